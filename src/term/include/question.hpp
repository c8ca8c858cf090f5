// The answer to a yes/no question that a person is asked at the terminal.
#pragma once

/// What the person answered.
struct YesNo {
    bool yes = false;   ///< y or Y, and no signal caught meanwhile
    int line_ends = 0;  ///< line ends the question's line still wants on
                        ///< standard error: the answer was not echoed, or
                        ///< the input ended before a line did
};

/// True when a person at a terminal is there to see a question and answer
/// it: standard error is a terminal, and so is where read_yes_no() would
/// read the answer.
bool asked_at_terminal();

/// Reads the answer to the question just asked on standard error.  It
/// comes from standard input where that is a terminal, else from the
/// person's terminal, /dev/tty (a script may pipe standard input), else
/// from standard input all the same.  At a terminal the answer is one key,
/// without Enter and not shown, the terminal's modes given back after it;
/// otherwise it is a line, whose first character answers.  Anything but y
/// or Y says no: the end of the input, a failure, and a signal caught by
/// catch_work_signals() (foreground_child.hpp) among it, before the
/// question or while it waits, which ends the wait.
YesNo read_yes_no();
