// Between the two POSIX back ends of the terminal room that deal with the
// work's signals (foreground_child_posix.cpp, question_posix.cpp): a wait
// for input that a caught signal ends, with no gap between the look at
// what was caught and the wait.
#pragma once

/// Waits until `fd` has input, or a poll error that the read after it is
/// to report.  False, without waiting, when catch_work_signals() has noted
/// a signal, or as soon as it notes one.
bool wait_for_input_unless_caught(int fd);
