// git as a child: fork, exec through PATH, its output through a pipe.
#include "git_command.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void close_quietly(int fd)
{
    if (fd >= 0)
        close(fd);   // a pipe's end or /dev/null: nothing written can be lost
}

// In the child: the pipes in place, then git.  Tells the parent why an
// exec failed through `report_fd`, which the exec closes when it works.
[[noreturn]] void become_git(char* const* argv, GitErrors errors, int output_fd, int report_fd)
{
    int err = 0;
    if (dup2(output_fd, STDOUT_FILENO) < 0)
        err = errno;
    if (err == 0 && errors == GitErrors::hidden) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDERR_FILENO) < 0)
            err = errno;
    }
    if (err == 0) {
        execvp("git", argv);
        err = errno;
    }
    // Nothing but async-signal-safe calls between fork and _exit.
    ssize_t ignored = write(report_fd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

// Everything git writes, until it closes its end.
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

// The errno of a failed exec, or 0 when git is running: the report pipe
// then ends without a byte.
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

Status wait_for(pid_t pid, int& exit_status)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return Status::last_error();
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {};
}

}  // namespace

Status run_git(const std::vector<std::string>& args, GitErrors errors, GitRun& run)
{
    run = {};
    // Made before the fork: the child only execs.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("git"));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int output[2] = {-1, -1};
    int report[2] = {-1, -1};
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
        Status failed = Status::last_error();
        for (int fd : {output[0], output[1], report[0], report[1]})
            close_quietly(fd);
        return failed;
    }
    pid_t pid = fork();
    if (pid < 0) {
        Status failed = Status::last_error();
        for (int fd : {output[0], output[1], report[0], report[1]})
            close_quietly(fd);
        return failed;
    }
    if (pid == 0)
        become_git(argv.data(), errors, output[1], report[1]);
    close_quietly(output[1]);
    close_quietly(report[1]);
    int exec_error = exec_failure(report[0]);
    close_quietly(report[0]);
    Status read = exec_error == 0 ? read_all(output[0], run.output) : Status{};
    close_quietly(output[0]);
    Status waited = wait_for(pid, run.exit_status);
    if (exec_error != 0)
        return Status::from_errno(exec_error);
    if (!read.ok())
        return read;
    return waited;
}
