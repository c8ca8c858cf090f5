// Starts a real program for the tests and the benchmark, through pipes or
// on a pseudo-terminal, and always ends it: the one place that forks,
// signals and reaps.  Needs no test framework; a fault it cannot return to
// its caller goes to the fault reporter, which the tests turn into a
// failure.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>

/// How a child process ended.
struct Ending {
    bool exited = false;           // by exit(): status holds the exit status
    int status = -1;
    int signal = 0;                // killed by this signal
    bool killed_at_deadline = false;   // it did not end in time, so the harness killed it
    long peak_rss_kib = 0;         // its largest resident size, as wait4 counts it
};

/// "exit status 1", "killed by Interrupt" and the like, for messages.
std::string describe(const Ending& ending);

/// True when the child ended by exit() with `status`.
bool exited_with(const Ending& ending, int status);

/// What runs in the child between fork and exec, such as setrlimit or
/// dropping to another user.  It must not return on failure: it calls
/// _exit.  It may also fork: whichever process returns from it execs the
/// program.
using ChildSetup = std::function<void()>;

enum class Wiring {
    pipes,   // standard input and output are pipes to the harness
    pty,     // a new pseudo-terminal is the controlling terminal, input, output and error
};

/// What to start and how.  Designated initialisers name the fields in this
/// order: Launch{.program = ..., .args = ..., .dir = ...}.  (Every field has
/// a default, so that g++ does not warn about the ones left out.)
struct Launch {
    std::string program{};            // a path, or a name looked up in PATH
    std::vector<std::string> args{};  // after argv[0], which is the program's last path component
    std::string dir = ".";            // its working directory
    Wiring wiring = Wiring::pipes;
    std::vector<std::string> env{};   // NAME=value, added to the environment
    bool capture_errors = false;      // pipes: standard error is read into `errors`, else shared with us
    std::string output_file{};        // pipes: standard output goes to this file instead of a pipe
    ChildSetup setup{};               // after chdir, before exec
};

/// The window size a pseudo-terminal is opened with.
inline constexpr unsigned short pty_rows = 40;
inline constexpr unsigned short pty_columns = 100;

/// A started child and the harness's ends of its descriptors.  Whatever way
/// a test leaves, the destructor kills a child still running (SIGKILL),
/// reaps it and closes every descriptor, so an early return leaks nothing.
/// Move-only; a moved-from or default-made one holds no child.
class ChildProcess {
public:
    ChildProcess() = default;
    /// Starts `launch`.  Throws std::system_error when a pipe, the terminal
    /// or the fork cannot be made; then no child exists.
    explicit ChildProcess(const Launch& launch);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// The child's pid while it has not been reaped, else -1.
    pid_t pid() const { return pid_; }

    /// Sends `signal` to the child; false when kill fails.  Throws
    /// std::invalid_argument when there is no child (never started, moved
    /// from, or already reaped).
    bool send(int signal) const;

    /// Writes all of `bytes` to its standard input or its terminal.
    void type(std::string_view bytes);

    /// Pipes: closes its standard input, which it reads as end of input.
    void close_input();

    /// Reads what arrives within `wait_ms` once; false when nothing came or
    /// the output is closed.
    bool read_some(int wait_ms);

    /// True once its output (or terminal) has closed: nothing more will come.
    bool output_ended() const { return output_ < 0; }

    /// Reads until `text` appears after what earlier waits matched; false
    /// after `timeout_ms`, or when the output closes first.  On success, the
    /// match is consumed.
    bool wait_for(std::string_view text, int timeout_ms = 5000);

    /// Reads whatever arrives until nothing has come for `quiet_ms`, and
    /// returns what no wait has consumed yet (consuming it).
    std::string read_for(int quiet_ms);

    /// Pipes: writes all of `input` and then ends its input, while reading
    /// its output (and captured errors) until they close.  False when
    /// `timeout_ms` passed first.
    bool converse(std::string_view input, int timeout_ms);

    /// Waits up to `timeout_ms` for the child to end, reading its output
    /// meanwhile so that it never blocks on a full pipe or terminal; after
    /// that it kills it and reports the fault.  Once reaped, returns the
    /// same ending again.
    Ending wait_end(int timeout_ms = 5000);

    /// Pty: the terminal's current settings, readable after the child ended.
    struct termios settings() const;

    /// Pty: gives the terminal a new window size, which sends SIGWINCH to
    /// its foreground process group, as a terminal window's resize does.
    void resize(unsigned short rows, unsigned short columns) const;

    std::string output;           // everything read from its output or terminal so far
    std::string errors;           // its standard error, when captured
    std::size_t seen = 0;         // how much of `output` earlier waits have matched
    struct termios initial {};    // pty: the settings it started with
    /// When set, each piece of output goes here instead of into `output`
    /// (a long run need not keep it all).
    std::function<void(std::string_view)> on_output;

private:
    void take(ChildProcess& other) noexcept;
    void end_now() noexcept;
    bool reap(bool block) noexcept;
    void drain();
    bool read_from(int& fd, std::string& into);

    std::string name_;            // for messages
    pid_t pid_ = -1;
    int input_ = -1;              // its standard input, or the terminal's master side
    int output_ = -1;             // its standard output, or the terminal's master side
    int errors_ = -1;             // its standard error, when captured
    int terminal_ = -1;           // the master side, owned here
    int slave_ = -1;              // kept open so the settings can be read after it ends
    Ending ending_;
};

/// kill(pid, signal) for a single process, such as a grandchild a test
/// learned of; false when kill fails (errno says why).  A pid of 0 or less
/// names a process group or every process we may signal: it throws
/// std::invalid_argument and signals nothing.
bool signal_process(pid_t pid, int signal);

/// The whole output and ending of a program run through pipes.
struct ProgramRun {
    std::string output;
    std::string errors;   // when captured
    Ending ending;
};

/// Starts `launch` (on pipes or a pty, as it says), writes `input` and ends
/// its input, and waits for its end; kills it when `timeout_ms` passes first.
ProgramRun run_program(const Launch& launch, std::string_view input = {}, int timeout_ms = 20000);

/// Checks `ready` until it holds, first at once, then at growing intervals
/// of at most 2 ms; false when it still does not after `timeout_ms`.
bool wait_until(const std::function<bool()>& ready, int timeout_ms);

/// True when both hold the same terminal settings, flags, control
/// characters and speeds alike.
bool same_settings(const struct termios& a, const struct termios& b);

/// `text` as a terminal shows it with OPOST and ONLCR: "\n" becomes "\r\n".
std::string on_terminal(std::string_view text);

/// Where the harness reports what it cannot hand back to its caller: a
/// child killed at its deadline, a scratch directory it could not remove.
/// By default a line on standard error; the tests make it a test failure.
using FaultReporter = void (*)(const std::string& what);
void set_fault_reporter(FaultReporter reporter);
void report_fault(const std::string& what);
