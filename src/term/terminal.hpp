// What the console asks of the system's terminal: the one seam between the
// console's input and output parts and the operating system.  A back end
// (terminal_posix.cpp) implements every function here; the parts above it
// include no system header.  Private to the terminal room: it is not in the
// room's include directory.
//
// A back end owns:
//   - the two ends: which descriptor is the keyboard and which the screen,
//     whether each is a terminal, and the character set of its text;
//   - the terminal's modes: key mode (each key at once, no echo, the
//     signal keys still the terminal's) and answer mode (the same, with no
//     character left for the terminal to act on but the signal keys), and
//     the settings found at start, put back whenever the program ends;
//   - the signals: every one from outside that would end the program gives
//     the terminal back first, also from the background; a stop key gives
//     it back and takes it again on going on; a save may hold them off;
//   - the waits for the keyboard, with a deadline, and what may interrupt
//     them (a change of the window's size at a typed answer);
//   - the end of what the screen shows, which a handler of those signals
//     needs: where the cursor stands, and the line to show again after a
//     stop;
//   - writing bytes out whole, and a monotonic clock for the key decoder's
//     waits.
// The keyboard yields bytes as a terminal sends them, escape sequences
// included: a back end whose system gives key events instead (a console
// of records) sends the sequences a terminal would, which the key decoder
// (keys.hpp) reads.
#pragma once

#include "charset.hpp"
#include "line_edit.hpp"
#include "status.hpp"

#include <cstddef>
#include <cstdint>

// ----------------------------------------------------------------- the ends

/// Takes over the descriptors as the keyboard and the screen: finds which
/// of them is a terminal and the terminal's character set, installs the
/// signal handlers, and puts a keyboard that is a terminal into key mode.
/// Call once before anything else here; a later call starts afresh.
void terminal_open(int keyboard, int screen);

/// As the program ends, after the last output: a cursor that stands after
/// the start of a line on a terminal screen gets a line end, and the
/// terminal gets back the settings found by terminal_open().
void terminal_close();

/// True when the keyboard (the screen) is a terminal.
bool keyboard_is_terminal();
bool screen_is_terminal();

/// The character set of the terminal's text, as the user's locale names
/// it; UTF-8 when neither end is a terminal.
Charset terminal_charset();

/// True while the terminal is in the program's own settings (the keyboard
/// is a terminal, and taking it succeeded).
bool console_owns_terminal();

// ---------------------------------------------------------------- the modes

/// Key mode between typed answers; answer mode, for a typed answer, which
/// the console's line editor reads key by key.
enum class InputMode { keys, answer };

/// Puts the terminal into `mode`.  What was printed under one mode is
/// written out before the other one begins.  Nothing on a keyboard that is
/// no terminal.
void set_input_mode(InputMode mode);

/// What the line editor needs to know of the terminal: the screen's width
/// (80 where none can be found), the prompt's width (of the line
/// begin_typed_line() found), the locale's characters, the user's erase,
/// kill, word-erase and literal-next characters, and the screen's line end.
void typed_line_settings(LineSettings& settings);

// -------------------------------------------------------------- the signals

/// From hold_signals() until release_signals() every signal from outside
/// that would end or stop the program waits; on release one that came
/// meanwhile takes effect.  The program's own faults are never held.  A
/// second hold while holding does nothing; a release restores the signal
/// mask the first hold found.
void hold_signals();
void release_signals();

// ---------------------------------------------------------------- the waits

/// Around every read that may block on the keyboard: begin_wait() writes out
/// what is printed and lets a stop key that came meanwhile stop the program;
/// from then until end_wait() the signal handlers may write to the screen.
/// read_keyboard() makes both calls itself.
void begin_wait();
void end_wait();

/// A stop asked for while input was at hand, without a wait, happens now.
void honour_stop();

/// What one read of the keyboard brought.
enum class KeyboardRead {
    bytes,         ///< at least one byte
    timed_out,     ///< none within the wait
    interrupted,   ///< a signal came instead (window_resized() may say which)
    ended,         ///< end of input, or a read error (a hung-up terminal): no more will come
};

/// Reads what the keyboard has, at most `room` bytes, into `into`, and
/// stores their number in `got`.  Waits up to `wait_ms` for the first byte
/// (negative: for ever; 0: only looks at what is there, never blocking, and
/// does not count as a wait).  A keyboard left non-blocking is waited for
/// all the same.
KeyboardRead read_keyboard(unsigned char* into, std::size_t room, int wait_ms, std::size_t& got);

/// True once after the window's size changed while answer mode was on.
bool window_resized();

/// Milliseconds of a clock that only goes forward, for timing waits.
int64_t monotonic_ms();

// ---------------------------------------------------- what the screen shows

/// A typed answer's line is edited behind the prompt the screen shows now,
/// until end_typed_line().  Meanwhile a stop shows the stop key behind the
/// line, `columns_to_end` right of the cursor, then that prompt again and
/// the picture last set: line_edit_picture() of the line.  Both are kept up
/// to date before every wait.
void begin_typed_line();
void set_typed_line_picture(const char* bytes, std::size_t length, int columns_to_end);
void end_typed_line();

/// The screen is about to show `text`: called before the text is written,
/// so that a signal handler finds the cursor where the text leaves it.
void note_shown(const char* text, std::size_t length);

// ------------------------------------------------------------------ writing

/// Where bytes go: the screen, the keyboard's terminal (the line editor's
/// echo where the screen is no terminal), standard error.
enum class Channel { screen, keyboard, errors };

/// Writes all `length` bytes to `channel`, waiting for a channel left
/// non-blocking and going on after signals.  A reader of a pipe that has
/// gone does not end the program: the write fails with EPIPE.  A failure
/// drops the rest of the bytes.
Status write_out(Channel channel, const char* text, std::size_t length);
