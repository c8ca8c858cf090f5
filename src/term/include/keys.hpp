// The key decoder: the bytes a terminal sends in, the PC keyboard's key
// codes out.
//
// It knows bytes and codes only: no descriptor, no clock.  It asks a byte
// source for the bytes of one key in turn, saying how long it is prepared to
// wait for each, and hears back a byte, "none came within the wait" or "the
// input has ended".  A lone Esc is told from the start of a sequence only
// by the waits after it.  The source does the waiting: on a descriptor and
// a clock, or by playing a script of arrivals.
//
// The decoder takes from the source the bytes that belong to the key it
// decodes, as it goes, so that a sequence of any length passes.  It looks
// at most a few bytes further before it takes them; a byte it looked at
// and did not take is the start of the next key.
#pragma once

#include <cstddef>

/// How long the decoder is prepared to wait for a byte that has not arrived.
/// A terminal sends a key's sequence at once, but a slow link can split it,
/// and a person types slowly; so:
enum class Wait {
    forever,        ///< the first byte of a key: until it comes or the input ends
    escape,         ///< the byte right after an ESC: short_wait_ms
    continuation,   ///< a UTF-8 character's continuation bytes: short_wait_ms
    sequence,       ///< each further byte once ESC [ or ESC O (or its 8-bit
                    ///< form) has arrived, the byte after a late tail's `[`
                    ///< or `O` too: sequence_wait_ms
    late_tail,      ///< the first byte after a lone Esc, for as long as it can
                    ///< still be the rest of a sequence split after its ESC:
                    ///< until late_tail_ms after the moment that ESC's escape
                    ///< wait began; at once when that is over
};

/// The waits, in milliseconds.
constexpr int short_wait_ms = 50;
constexpr int sequence_wait_ms = 1000;
constexpr int late_tail_ms = 1000;

/// What a byte source answers instead of a byte 0 to 255.
constexpr int no_byte = -1;     ///< nothing came within the wait (yet)
constexpr int input_end = -2;   ///< the input has ended: nothing more will come

/// Where the decoder gets its bytes.
struct ByteSource {
    /// The byte `ahead` places after the last one taken (0: the next one),
    /// waiting for it as `wait` says if it has not arrived yet; or no_byte
    /// or input_end.  The decoder asks for bytes in order, so every byte
    /// before `ahead` has been given, and never more than 3 ahead; asking
    /// again for a byte that was given gives it again at once.
    int (*peek)(void* context, std::size_t ahead, Wait wait);
    /// Takes the next `count` bytes, all given by peek: they belong to the
    /// key being decoded.
    void (*take)(void* context, std::size_t count);
    void* context;
    /// Whether the bytes 0x9B and 0x8F, alone or in UTF-8 (C2 9B, C2 8F),
    /// are CSI and SS3: where the character set has the C1 controls there
    /// (UTF-8 and the single-byte sets), not in code page 437, where they
    /// are letters (a cent sign, an A with a ring).
    bool c1_introducers = true;
};

/// A key is a plain code 0 to 255, or extended_key(scan) for a key that
/// reaches the program as two codes, 0 and then its scan code.
constexpr int extended_key(int scan)
{
    return 0x100 | scan;
}

constexpr bool is_extended(int key)
{
    return key >= 0x100;
}

/// The second code of an extended key.
constexpr int scan_code(int key)
{
    return key & 0xff;
}

/// The scan codes of the cursor and editing keys alone (or with Shift,
/// which leaves them as they are): their code is extended_key() of it.
constexpr int home_scan = 71, up_scan = 72, page_up_scan = 73, left_scan = 75,
              keypad_5_scan = 76, right_scan = 77, end_scan = 79, down_scan = 80,
              page_down_scan = 81, insert_scan = 82, del_scan = 83;

/// Alt with Backspace and with Enter, whose codes the PC has too.
constexpr int alt_backspace_scan = 14, alt_enter_scan = 28;

/// The PC's keys that reach a program as 0 and a scan code, whose code
/// changes with Shift, Ctrl and Alt.
enum class PcKey {
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    up, down, left, right, home, end, page_up, page_down, insert, del,
    keypad_5,   ///< the keypad's 5 with NumLock off
};

/// The modifier keys held with a key.
struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

/// The code the PC gives for `key` with `held`: extended_key() of its scan
/// code, or extended_key(0) where the PC has none.  With several modifiers
/// Alt wins over Ctrl and Ctrl over Shift; Shift with a cursor key gives
/// the plain key's code.
int pc_key(PcKey key, Modifiers held);

/// The code the PC gives for Alt and the key that types `c`, a printable
/// ASCII character of either case: extended_key() of its Alt scan code
/// (Alt+B is 0, 48), or extended_key(0) where the PC has none.
int alt_key(int c);

/// What the decoder remembers from one key to the next, and the text of the
/// key it gave last.  A value of its own (KeyState{}) forgets: use one for a
/// new input, and again when bytes after the last key went elsewhere, so
/// that the next key's byte is not the one that came right after it.
struct KeyState {
    bool after_lone_escape = false;   ///< the last key was an Esc that nothing followed in time
    /// The last key's text: for a plain key, the bytes of the character it
    /// stands for, as a line takes them: the byte itself, a UTF-8 character
    /// with its continuation bytes, or the character that a sequence names
    /// by its code (ESC [ 117 ; 5 u is Ctrl+U, text 0x15; a code above 0x7F
    /// in UTF-8).  Empty (0) for an extended key.
    unsigned char text[4] = {};
    std::size_t text_length = 0;
};

/// Takes the next key from `source` and returns it, or input_end when the
/// input ends before a key begins; `state` gets its text.  A key is made of
/// at least one byte:
///   - NUL is 0, 3, so that a bare 0 always means "a scan code follows";
///   - a UTF-8 lead byte with all its continuation bytes is one key, the
///     lead byte; any other byte but ESC and the 8-bit introducers is a key
///     of its own;
///   - ESC and nothing within the wait is Esc (27); ESC and DEL or BS is
///     Alt+Backspace (0, 14), ESC and CR or LF Alt+Enter (0, 28); ESC and
///     another control byte, a byte 0x80-0xFF or another ESC is Esc, and
///     that byte starts the next key;
///   - ESC [ starts a CSI sequence (ESC [ [ x the Linux console's F1-F5,
///     ESC [ M and three bytes of any value an X10 mouse report), ESC O an
///     SS3 sequence, which may carry a modifier (ESC O 1 ; 5 P); ESC and
///     any other printable byte is Alt and that key;
///   - CSI as the byte 0x9B and SS3 as 0x8F, alone or in UTF-8 (C2 9B,
///     C2 8F), start the same sequences where the source says they are
///     introducers; with nothing of a sequence right behind them they are
///     plain keys;
///   - a sequence the PC has a key for gives 0 and its scan code; one that
///     names a character by its code (xterm's modifyOtherKeys ESC [ 27 ; m
///     ; c ~, the CSI u form ESC [ c ; m u) gives that character with its
///     modifiers; any other is 0, 0, swallowed whole, so that none of its
///     bytes reaches the program as a key; ESC [ alone is Alt+[ and ESC O
///     alone Alt+O;
///   - a late tail: after an Esc that nothing followed within the escape
///     wait, a `[` or `O` that comes within late_tail_ms of that ESC is the
///     rest of a sequence split after its ESC, and is decoded as if the ESC
///     had come with it.
int decode_key(const ByteSource& source, KeyState& state);
