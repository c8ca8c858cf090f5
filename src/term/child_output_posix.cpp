// A child run for its output on POSIX systems: fork, exec through PATH,
// its standard output through a pipe, an exec's failure through another.
#include "child_output.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void close_quietly(int fd)
{
    if (fd >= 0)
        close(fd);   // a pipe's end: nothing written can be lost
}

// In the child: the pipes in place, then the program.  Tells the parent
// why an exec failed through `report_fd`, which the exec closes when it
// works.
[[noreturn]] void become(const char* file, const char* const argv[], ChildErrors errors,
                         int output_fd, int report_fd)
{
    int err = 0;
    if (dup2(output_fd, STDOUT_FILENO) < 0)
        err = errno;
    if (err == 0 && errors == ChildErrors::hidden) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDERR_FILENO) < 0)
            err = errno;
    }
    if (err == 0) {
        execvp(file, const_cast<char* const*>(argv));
        err = errno;
    }
    // Only async-signal-safe calls between fork and _exit.
    ssize_t ignored = write(report_fd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

// Everything the child writes, until it closes its end.
Status read_all(int fd, std::string& output)
{
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Status::last_error();
        if (n == 0)
            return {};
        output.append(buffer, static_cast<std::size_t>(n));
    }
}

// The errno of a failed exec, or 0 once the program runs: the report
// pipe then ends without a byte.
int exec_failure(int fd)
{
    int err = 0;
    for (;;) {
        ssize_t n = read(fd, &err, sizeof err);
        if (n < 0 && errno == EINTR)
            continue;
        return n == static_cast<ssize_t>(sizeof err) ? err : 0;
    }
}

Status wait_for(pid_t pid, ChildEnd& end)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return Status::last_error();
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : status;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return {};
}

}  // namespace

Status run_for_output(const char* file, const char* const argv[], ChildErrors errors,
                      std::string& output, ChildEnd& end)
{
    output.clear();
    end = {};
    int out[2] = {-1, -1};
    int report[2] = {-1, -1};
    pid_t pid = -1;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0 || (pid = fork()) < 0) {
        Status failed = Status::last_error();
        for (int fd : {out[0], out[1], report[0], report[1]})
            close_quietly(fd);
        return failed;
    }
    if (pid == 0)
        become(file, argv, errors, out[1], report[1]);
    close_quietly(out[1]);
    close_quietly(report[1]);
    const int exec_error = exec_failure(report[0]);
    close_quietly(report[0]);
    Status read = exec_error == 0 ? read_all(out[0], output) : Status{};
    close_quietly(out[0]);
    Status waited = wait_for(pid, end);
    if (exec_error != 0)
        return Status::from_errno(exec_error);
    end.started = true;
    if (!read.ok())
        return read;
    return waited;
}
