// A child in the foreground and the caller's signals, on POSIX systems:
// fork, exec and waitpid, sigaction, and ppoll for a wait that a caught
// signal ends.
#include "foreground_child.hpp"
#include "work_signals_posix.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The signal's number, 0 for none; the two kinds apart, so that a Ctrl-C
// after a hang-up cannot hide it.
volatile sig_atomic_t interrupt_caught = 0;
volatile sig_atomic_t ending_caught = 0;

// Set before any handler that calls it is installed.
void (*volatile fault_tidy_up)() = nullptr;

// Every signal that note_signal() takes, for the waits that it must end.
sigset_t noted_signals;

void note_signal(int signal_number)
{
    if (signal_number == SIGINT || signal_number == SIGQUIT)
        interrupt_caught = signal_number;
    else
        ending_caught = signal_number;
}

// After one of these the program's next instruction cannot be trusted, or
// abort() insists: the tidying is done here and now, and the default
// action then ends the program as soon as the handler returns (a fault's
// instruction faults again, the raised signal is let through).
void end_at_fault(int signal_number)
{
    const int saved_errno = errno;
    if (fault_tidy_up)
        fault_tidy_up();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    errno = saved_errno;
}

// A write beyond the file-size limit fails with EFBIG instead, which is
// reported; a handler rather than SIG_IGN, which a child would inherit.
void let_write_fail(int) {}

constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Every other signal whose default action ends the program.  The real-time
// ones, SIGRTMIN to SIGRTMAX, are numbers known only at run time.
constexpr int ending_signals[] = {
    SIGINT,  SIGQUIT,   SIGHUP,  SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
};

// Whoever started the program with a signal ignored (nohup, a shell's
// background job) meant it so, for the program and for its children.
bool ignored_at_start(int signal_number)
{
    struct sigaction current {};
    return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// No SA_RESTART: a read at a question must end.  While one handler runs
// the others wait, so that a fault's tidying is never cut short.
void install(int signal_number, void (*handler)(int), const sigset_t& mask)
{
    if (ignored_at_start(signal_number))
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = mask;
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
}

// A child that cannot be run ends as a shell's does then.
[[noreturn]] void exec_child(const char* file, const char* const argv[])
{
    execvp(file, const_cast<char* const*>(argv));
    _exit(127);
}

void describe_end(int status, ChildEnd& end)
{
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : status;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

void catch_work_signals(void (*at_fault)())
{
    fault_tidy_up = at_fault;
    sigemptyset(&noted_signals);
    for (int signal_number : ending_signals)
        sigaddset(&noted_signals, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&noted_signals, signal_number);
    sigset_t every_handled = noted_signals;
    for (int signal_number : fault_signals)
        sigaddset(&every_handled, signal_number);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (sigismember(&noted_signals, signal_number) == 1)
            install(signal_number, note_signal, every_handled);
    for (int signal_number : fault_signals)
        install(signal_number, end_at_fault, every_handled);
    sigset_t none;
    sigemptyset(&none);
    install(SIGXFSZ, let_write_fail, none);
}

Caught caught_signal()
{
    if (ending_caught != 0)
        return Caught::ending;
    return interrupt_caught != 0 ? Caught::interrupt : Caught::nothing;
}

void end_by_caught_signal()
{
    const int signal_number = ending_caught != 0 ? ending_caught : interrupt_caught;
    if (signal_number == 0)
        return;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

Status run_in_foreground(const char* file, const char* const argv[], ChildEnd& end)
{
    end = ChildEnd{};
    pid_t pid = fork();
    if (pid < 0)
        return Status::last_error();
    if (pid == 0)
        exec_child(file, argv);
    end.started = true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return Status::last_error();
    }
    interrupt_caught = 0;   // the child's own
    describe_end(status, end);
    return Status();
}

// The noted signals are held from the look at what was caught until ppoll,
// which lets them through only while it waits: one that comes in between
// ends the wait instead of being seen only after the next key.
bool wait_for_input_unless_caught(int fd)
{
    sigset_t mask_before;
    if (sigprocmask(SIG_BLOCK, &noted_signals, &mask_before) != 0)
        return caught_signal() == Caught::nothing;
    bool ready = false;
    while (!ready && caught_signal() == Caught::nothing) {
        struct pollfd wanted {};
        wanted.fd = fd;
        wanted.events = POLLIN;
        ready = ppoll(&wanted, 1, nullptr, &mask_before) >= 0 || errno != EINTR;
    }
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);
    return ready && caught_signal() == Caught::nothing;
}

const char* signal_name(int signal)
{
    return strsignal(signal);
}

const char* default_editor()
{
    return "vi";
}

// A plain command is run itself: a shell that waits for it, dash among
// them, ends on the Ctrl-C that the editor took as its own, after the
// editor ended well.
Status run_editor_command(const char* command, const char* path, ChildEnd& end)
{
    // The characters that make git hand its editor's command to a shell.
    constexpr const char* shell_characters = "|&;<>()$`\\\"' \t\n*?[#~=%";
    if (std::strpbrk(command, shell_characters) == nullptr) {
        const char* const plain_command[] = {command, path, nullptr};
        return run_in_foreground(command, plain_command, end);
    }
    const std::string script = std::string(command) + " \"$@\"";
    const char* const shell_command[] = {"sh", "-c", script.c_str(), command, path, nullptr};
    return run_in_foreground("/bin/sh", shell_command, end);
}
