// Runs the real cityloc binary for end-to-end tests: through a pipe, or on a
// pseudo-terminal, in a scratch directory of its own.
#pragma once

#include <functional>
#include <string>

#include <sys/types.h>
#include <termios.h>

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the value goes away.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path;
    /// path + "/" + name
    std::string operator/(const std::string& name) const;
};

/// The working directory for the editor: a scratch directory holding DAT/.
struct Workspace : ScratchDir {
    Workspace();
    std::string data_file() const;   // path of DAT/CITYLOC.DAT
};

/// How a child process ended.
struct Ending {
    bool exited = false;   // by exit(): status holds the exit status
    int status = -1;
    int signal = 0;        // killed by this signal
};

std::string describe(const Ending& ending);

/// What runs in the child between fork and exec, such as setrlimit or
/// dropping to another user.  It must not return on failure: it calls _exit.
using ChildSetup = std::function<void()>;

struct PipedRun {
    std::string output;
    Ending ending;
};

/// Runs the editor in `dir` with `input` as its whole standard input (then
/// end of input), standard output captured.  Fails the test after
/// `timeout_ms`, killing the editor.
PipedRun run_piped(const std::string& dir, const std::string& input,
                   const ChildSetup& setup = nullptr, int timeout_ms = 20000);

/// The editor on a pseudo-terminal.
struct PtyEditor {
    pid_t pid = -1;
    int master = -1;
    int slave = -1;          // kept open so the settings can be read after exit
    std::string output;      // everything read from the terminal so far
    std::size_t seen = 0;    // how much of `output` earlier waits have matched
    struct termios initial{};  // the settings the editor started with
};

/// Starts the editor in `dir` on a new pseudo-terminal with the usual
/// line-mode settings (ICANON, ECHO, ISIG, OPOST), as its controlling
/// terminal, standard input, output and error.
PtyEditor start_on_pty(const std::string& dir, const ChildSetup& setup = nullptr);

/// Reads until `text` appears after what earlier waits matched; returns
/// false after `timeout_ms`.  On success, the match is consumed.
bool wait_for(PtyEditor& editor, const std::string& text, int timeout_ms = 5000);

/// Reads whatever arrives within `quiet_ms` and returns it (also appended
/// to output and consumed).
std::string read_for(PtyEditor& editor, int quiet_ms);

/// Types bytes into the terminal.
void type(PtyEditor& editor, const std::string& bytes);

/// The terminal's current settings.
struct termios settings(const PtyEditor& editor);

/// Waits up to `timeout_ms` for the editor to end; kills it after that.
Ending wait_end(PtyEditor& editor, int timeout_ms = 5000);

/// Closes the terminal's descriptors (after wait_end).
void close_pty(PtyEditor& editor);

/// True when both hold the same terminal settings, flags and control
/// characters alike.
bool same_settings(const struct termios& a, const struct termios& b);

/// `text` as a terminal shows it with OPOST and ONLCR: "\n" becomes "\r\n".
std::string on_terminal(const std::string& text);

/// File helpers.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
