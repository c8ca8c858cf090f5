// A child in the foreground and the caller's signals, on POSIX systems:
// fork, exec and waitpid, and sigaction.
#include "foreground_child.hpp"

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t caught = 0;   // the signal's number, 0 for none

void note_signal(int signal_number)
{
    caught = signal_number;
}

constexpr int work_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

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

void catch_work_signals()
{
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no SA_RESTART: a read at a question must end
    for (int signal_number : work_signals)
        sigaction(signal_number, &action, nullptr);
}

Caught caught_signal()
{
    switch (caught) {
    case 0:
        return Caught::nothing;
    case SIGINT:
    case SIGQUIT:
        return Caught::interrupt;
    default:
        return Caught::ending;
    }
}

void end_by_caught_signal()
{
    int signal_number = caught;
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
    caught = 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return Status::last_error();
    }
    if (caught_signal() != Caught::ending)
        caught = 0;   // the child's own
    describe_end(status, end);
    return Status();
}
