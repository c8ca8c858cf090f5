// One key as an answer at a terminal, as the editor's questions take it:
// no Enter, no echo.
#pragma once

/// True when `fd` is a terminal.
bool is_terminal(int fd);

/// Waits for one key at the terminal `fd` and puts its first byte in
/// `key`, with the terminal's line mode and echo off for that one read and
/// its modes given back after, whatever the read gave.  The terminal's
/// signal keys keep working: a Ctrl-C ends the wait.  Returns what read()
/// returns (1, 0 at the end of the input, -1 with errno kept, EINTR for a
/// signal).
long read_answer_key(int fd, char& key);
