// Windows' console reports each key as an event: the key's virtual-key
// code, its scan code, the character it typed (a UTF-16 unit) and the
// modifiers and locks held.  This turns one such event into the PC key
// code the key decoder (keys.hpp) gives for the same key at a terminal, so
// that the menu, the page waits and the line editor take the same codes on
// both systems.
//
// It knows the event's numbers only, not Windows' headers: the flags and
// virtual-key codes it reads are named below with Windows' own values.
#pragma once

#include <cstddef>

/// One key event as ReadConsoleInputW() reports it.
struct ConsoleKeyEvent {
    bool down = true;                ///< pressed (or repeated), not released
    unsigned virtual_key = 0;        ///< wVirtualKeyCode
    unsigned scan_code = 0;          ///< wVirtualScanCode
    unsigned character = 0;          ///< uChar.UnicodeChar, 0 where none
    unsigned control_state = 0;      ///< dwControlKeyState
};

/// The flags of ConsoleKeyEvent::control_state.
namespace key_state {
constexpr unsigned right_alt = 0x0001;
constexpr unsigned left_alt = 0x0002;
constexpr unsigned right_ctrl = 0x0004;
constexpr unsigned left_ctrl = 0x0008;
constexpr unsigned shift = 0x0010;
constexpr unsigned num_lock = 0x0020;
constexpr unsigned scroll_lock = 0x0040;
constexpr unsigned caps_lock = 0x0080;
constexpr unsigned enhanced = 0x0100;
}  // namespace key_state

/// What an event gives when it gives no key: a key released, a modifier or
/// lock alone, a key the PC has no code for, a character that code page
/// 437 cannot hold.
constexpr int no_key = -1;

/// The key `event` gives, as decode_key() gives keys (a plain code 0 to
/// 255 or extended_key(scan)), or no_key.
///   - A character is its byte in code page 437, the console's code page
///     while the editor runs (a control character as itself: Backspace 8,
///     Ctrl+Backspace 127, Ctrl+letter 1 to 26).  AltGr, which Windows
///     reports as Ctrl and Alt held, types its character.  A character
///     code page 437 lacks gives no_key.
///   - Esc is 27 (the console gives it no character); Ctrl+@ is 0, 3.
///   - F1 to F12, the cursor keys, Home, End, PgUp, PgDn, Insert, Delete
///     and the keypad's 5 give 0 and the PC's code for them with the
///     modifiers held (pc_key()); Shift+Tab is 0, 15, Ctrl+Tab 0, 148.
///   - Alt (not AltGr) with a key that types a printable character is 0 and
///     that key's Alt scan code (alt_key(): 0, 0 where the PC has none);
///     Alt with Esc, Backspace, Enter and Tab is 0, 1, 0, 14, 0, 28 and
///     0, 165.
///   - Alt and digits on the keypad give nothing: the character of that
///     number arrives with the release of Alt, and is that character.
int key_of_event(const ConsoleKeyEvent& event);

/// The byte that stands for the character `unit` (a UTF-16 unit) in code
/// page 437, or -1 where it has none.  ASCII is itself; the characters
/// that code page 437 shows for the bytes 0x01 to 0x1F and 0x7F (smileys,
/// arrows, a house) are not taken for those bytes, which are controls.
int code_page_437_byte(unsigned unit);

/// Room for the longest sequence key_sequence() writes.
constexpr std::size_t key_sequence_size = 16;

/// Writes into `out` the bytes a terminal sends for the key `code` (a code
/// key_of_event() gives) and returns their number, so that a console of
/// key events can feed the key decoder as a terminal does: decode_key()
/// reads each back as `code`, when the bytes come alone, with nothing after
/// them within its waits.  Alt with Esc, Backspace, Enter and Tab are sent
/// as a terminal sends them, ESC and the key's control byte: Alt+Backspace
/// and Alt+Enter decode to their codes, Alt+Esc and Alt+Tab as they do at
/// a terminal (Esc, then the key).
std::size_t key_sequence(int code, unsigned char* out);
