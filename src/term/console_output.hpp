// What the console's output offers its other parts.  Private to the
// terminal room: it is not in the room's include directory.
#pragma once

/// Writes out everything printed so far.
void flush_output();

/// Drops what is printed and not yet written (console_open() starts afresh).
void discard_output();
