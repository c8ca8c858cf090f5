// What the console's output offers its other parts.  Private to the
// terminal room: it is not in the room's include directory.
#pragma once

#include <cstddef>

/// Writes out everything printed so far.
void flush_output();

/// Gathers `length` bytes as they are, as print() gathers its text.
void add_output(const char* text, std::size_t length);

/// Writes `length` bytes to the keyboard's terminal at once: the line
/// editor's echo where the screen is no terminal.
void write_to_keyboard(const char* text, std::size_t length);

/// Drops what is printed and not yet written, and forgets a failed write
/// (console_open() starts afresh).
void reset_output();

/// As the program ends, after the last flush_output(): when a write to a
/// screen that is no terminal (a file, a pipe) failed, one line on standard
/// error says why and the status becomes 1 where it was 0.  Returns the
/// status to end with.
int report_lost_output(int status);
