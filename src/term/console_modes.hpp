// What the console's terminal modes and signals offer its input and output
// parts.  Private to the terminal room: it is not in the room's include
// directory, and the state behind it is read by signal handlers, so only
// console_modes.cpp writes it.
#pragma once

#include "line_edit.hpp"

#include <cstddef>

#include <sys/types.h>

/// The keyboard's and the screen's descriptors, as console_open() was given.
int keyboard_fd();
int screen_fd();

/// True while the terminal is in the program's own settings (the keyboard
/// is a terminal, and taking it succeeded).
bool console_owns_terminal();

/// On: answer mode, for a typed answer, which the console's line editor
/// reads key by key: key mode, and IEXTEN cleared too.  Off: key mode.  What
/// was printed under one mode is written out before the other one begins.
void set_line_mode(bool on);

/// True once after the window's size changed while answer mode was on; a
/// blocked read of the keyboard then ends with EINTR.
bool window_resized();

/// Waits for ever until `fd` has something to read, and returns true; or
/// returns false as soon as a signal comes instead.  In answer mode a resize
/// that came before the wait ends it at once too, however close before.
bool wait_for_keyboard(int fd);

/// What the line editor needs to know of the terminal: the screen's
/// width, the prompt's width (of the line begin_typed_line() found), the
/// locale's characters, the user's erase, kill, word-erase and literal-next
/// characters, and the screen's line end.
void typed_line_settings(LineSettings& settings);

/// A typed answer's line is edited behind the prompt the screen shows now,
/// until end_typed_line().  Meanwhile a stop shows the stop key behind the
/// line, `columns_to_end` right of the cursor, then that prompt again and
/// the picture last set: line_edit_picture() of the line.  Both are kept up
/// to date before every wait.
void begin_typed_line();
void set_typed_line_picture(const char* bytes, std::size_t length, int columns_to_end);
void end_typed_line();

/// Around every read that may block on the keyboard: begin_wait() writes out
/// what is printed and lets a Ctrl-Z that came meanwhile stop the program;
/// from then until end_wait() the signal handlers may write to the screen.
void begin_wait();
void end_wait();

/// A stop asked for while input was at hand, without a wait, happens now.
void honour_stop();

/// Waits up to `wait_ms` (negative: for ever) until `fd` is ready for
/// `events` (poll's).  True on a poll error too: the read or write that
/// follows reports it.
bool descriptor_ready(int fd, short events, int wait_ms);

/// True for the errno of a descriptor that answers instead of waiting.
bool must_wait(int err);

/// write(), except that a reader of a pipe that has gone does not end the
/// program by SIGPIPE: the write fails with EPIPE and the program goes on.
/// A SIGPIPE sent from outside still ends it; one that was ignored or
/// blocked when the console opened is left as it was.
ssize_t write_keeping_on(int fd, const char* text, std::size_t length);

/// The screen is about to show `text`: called before the text is written,
/// so that a signal handler finds the cursor where the text leaves it.
void note_shown(const char* text, std::size_t length);
