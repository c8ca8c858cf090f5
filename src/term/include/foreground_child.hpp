// A program run for a person while the caller waits (their text editor),
// and the signals that may end the caller's work meanwhile.
#pragma once

#include "status.hpp"

/// What was caught since the signals were caught or last forgotten.
enum class Caught {
    nothing,
    interrupt,   ///< SIGINT or SIGQUIT: the keyboard's Ctrl-C or Ctrl-backslash
    ending,      ///< any other that would end the program: a hang-up, a
                 ///< termination, a pipe whose reader has gone, a timer, ...
};

/// From now on every signal whose default action would end the program is
/// caught instead, so that the program can tidy up before it ends:
///   - SIGINT and SIGQUIT are noted as Caught::interrupt;
///   - the faults of the program's own instructions (SIGSEGV, SIGBUS,
///     SIGFPE, SIGILL), SIGABRT, SIGTRAP and SIGSYS, after which it cannot
///     go on, run `at_fault` in the handler (only calls a signal handler may
///     make; it may be null), and then their default action ends the
///     program;
///   - SIGXFSZ does nothing: a write beyond the file-size limit fails;
///   - every other one (SIGHUP, SIGTERM, SIGPIPE, SIGALRM, the user's and
///     the real-time signals, ...) is noted as Caught::ending.
/// A noted signal ends a wait for an answer (question.hpp) but not the
/// wait for a child.  A signal ignored at the start stays ignored, and one
/// blocked stays blocked, as whoever started the program meant.  Caught,
/// not ignored: a child started afterwards has each one's default action
/// again.
void catch_work_signals(void (*at_fault)());

/// The kind of the signals caught: Caught::ending where any such was,
/// else Caught::interrupt where one was, else Caught::nothing.
Caught caught_signal();

/// Where a signal was noted: the program ends now by that signal's
/// default action (an ending one's where both kinds came), so that
/// whoever ran it learns why.  Returns when none was.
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
/// is forgotten; an ending signal stays caught, and the wait goes on until
/// the child ends.  A failure says why the
/// child could not be started (`end.started` false) or waited for.
/// On Windows, where the console's Ctrl-C and Ctrl-Break are the
/// interrupts and its close, logoff and shutdown events the ending ones,
/// CreateProcessW looks argv[0] up (beside the program, then in PATH), a
/// program that cannot be started is such a failure rather than status
/// 127, and `end` is always an exit with the program's 32-bit status.
Status run_in_foreground(const char* file, const char* const argv[], ChildEnd& end);

/// The name of signal `signal` (ChildEnd::signal) for a person.
const char* signal_name(int signal);

/// The editor for a person who named none: vi on POSIX systems, Notepad
/// on Windows.
const char* default_editor();

/// Runs the person's editor `command` on the file `path` as run_in_foreground()
/// runs a child, the way git runs its editor.  On POSIX systems a command
/// that is one plain word is run itself, and any other is shell words
/// (`emacs -nw`, `code --wait`) run by /bin/sh, with `path` handed over as
/// "$@", never pasted into the command.  On Windows the command is the
/// start of a command line, to which `path` is added as one argument.
Status run_editor_command(const char* command, const char* path, ChildEnd& end);
