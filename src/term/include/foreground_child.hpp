// A program run for a person while the caller waits (their text editor),
// and the signals that may end the caller's work meanwhile.
#pragma once

#include "status.hpp"

/// What was caught since the signals were caught or last forgotten.
enum class Caught {
    nothing,
    interrupt,   ///< SIGINT or SIGQUIT: the keyboard's Ctrl-C or Ctrl-backslash
    ending,      ///< SIGHUP or SIGTERM: a hang-up, or a termination
};

/// From now on SIGINT, SIGQUIT, SIGHUP and SIGTERM are caught and noted
/// instead of ending the program, and a blocking read or wait that one
/// comes in ends.  Caught, not ignored: a child started afterwards has
/// each one's default action again.
void catch_work_signals();

/// The kind of the last signal caught, Caught::nothing if none.
Caught caught_signal();

/// Where a signal was caught: the program ends now by that signal's
/// default action, so that whoever ran it learns why.  Returns when none
/// was caught.
void end_by_caught_signal();

/// How a child ended.
struct ChildEnd {
    bool started = false;   ///< it was started (a failure after this was the wait's)
    bool exited = false;    ///< it exited, with status `code`
    int code = 0;           ///< (neither exited nor killed: the system's own word for the end)
    int signal = 0;         ///< it was killed by this signal (0: it was not)
};

/// Runs `file` with the arguments `argv` (argv[0] first, then a null
/// pointer) as the program's child, with the program's terminal, and waits
/// for its end.  A `file` without a slash is looked up in PATH; one that
/// cannot be run exits with status 127.  An interrupt caught while the
/// child runs was meant for the child (an editor's Ctrl-C is its own) and
/// is forgotten; an ending signal stays caught.  A failure says why the
/// child could not be started (`end.started` false) or waited for.
Status run_in_foreground(const char* file, const char* const argv[], ChildEnd& end);
