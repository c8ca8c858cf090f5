#include "child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_after(int timeout_ms)
{
    return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

int remaining_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

[[noreturn]] void throw_errno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void close_fd(int& fd) noexcept
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void print_fault(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
}

FaultReporter fault_reporter = print_fault;

Ending ending_of(int status, const struct rusage& usage)
{
    Ending e;
    if (WIFEXITED(status)) {
        e.exited = true;
        e.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        e.signal = WTERMSIG(status);
    }
    e.peak_rss_kib = usage.ru_maxrss;
    return e;
}

// ---------------------------------------------------------------- the child

// Everything the child needs, made before the fork: after it, the child
// only calls what is safe there and ends in exec or _exit.
struct ChildPlan {
    std::string program;
    std::vector<std::string> argv;
    std::string dir;
    std::vector<std::string> env;
    const ChildSetup* setup;
};

[[noreturn]] void exec_plan(const ChildPlan& plan)
{
    if (chdir(plan.dir.c_str()) != 0)
        _exit(126);
    for (const std::string& setting : plan.env)
        putenv(const_cast<char*>(setting.c_str()));
    // The program starts as from a shell, which ignores no SIGPIPE: the
    // harness's own choice (see ignore_sigpipe) would be inherited across
    // exec, and a program keeps a signal ignored that it was started with.
    // A set-up may still choose otherwise.
    signal(SIGPIPE, SIG_DFL);
    try {
        if (*plan.setup)
            (*plan.setup)();
    } catch (...) {
        _exit(125);
    }
    std::vector<char*> args;
    for (const std::string& arg : plan.argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(plan.program.c_str(), args.data());
    _exit(127);
}

// Puts `fd` where `target` is, open across exec.  A descriptor may already
// sit there when we were started with that stream closed; dup2 then does
// nothing and would leave it close-on-exec, so the flag is cleared.
void move_to(int fd, int target)
{
    if (fd == target ? fcntl(fd, F_SETFD, 0) != 0 : dup2(fd, target) < 0)
        _exit(126);
}

std::string last_component(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Tests write into pipes whose reader may be gone: a write fails with EPIPE
// instead of ending the test program.
void ignore_sigpipe()
{
    static const bool ignored = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignored;
}

// Both ends of a new pipe, closed on exec so that no other child holds them.
void make_pipe(int (&fds)[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw_errno("pipe");
}

// Descriptors made before a fork that the harness closes if it fails.
struct Made {
    std::vector<int> fds;
    ~Made()
    {
        for (int& fd : fds)
            close_fd(fd);
    }
    int add(int fd)
    {
        fds.push_back(fd);
        return fd;
    }
    int keep(int fd)   // the harness keeps it: not closed here
    {
        std::erase(fds, fd);
        return fd;
    }
};

}  // namespace

// ------------------------------------------------------------- ChildProcess

ChildProcess::ChildProcess(const Launch& launch) : name_(last_component(launch.program))
{
    ignore_sigpipe();
    ChildPlan plan{launch.program, {name_}, launch.dir, launch.env, &launch.setup};
    plan.argv.insert(plan.argv.end(), launch.args.begin(), launch.args.end());

    Made made;
    int to_child[2] = {-1, -1}, from_child[2] = {-1, -1}, errors_from_child[2] = {-1, -1};
    int output_file = -1;
    if (launch.wiring == Wiring::pty) {
        struct winsize size {};
        size.ws_row = pty_rows;
        size.ws_col = pty_columns;
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
            throw_errno("openpty");
        made.add(master);
        made.add(slave);
        if (fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || fcntl(slave, F_SETFD, FD_CLOEXEC) != 0)
            throw_errno("fcntl");
        if (tcgetattr(slave, &initial) != 0)
            throw_errno("tcgetattr");
        terminal_ = master;
        slave_ = slave;
    } else {
        make_pipe(to_child);
        made.add(to_child[0]);
        made.add(to_child[1]);
        if (launch.output_file.empty()) {
            make_pipe(from_child);
            made.add(from_child[0]);
            made.add(from_child[1]);
        } else {
            output_file = open(launch.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (output_file < 0)
                throw_errno(launch.output_file.c_str());
            made.add(output_file);
        }
        if (launch.capture_errors) {
            make_pipe(errors_from_child);
            made.add(errors_from_child[0]);
            made.add(errors_from_child[1]);
        }
    }

    pid_t pid = fork();
    if (pid < 0)
        throw_errno("fork");   // `made` closes what was opened; no child to end
    if (pid == 0) {
        if (launch.wiring == Wiring::pty) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            for (int target : {0, 1, 2})
                move_to(slave_, target);
        } else {
            move_to(to_child[0], 0);
            move_to(output_file >= 0 ? output_file : from_child[1], 1);
            if (errors_from_child[1] >= 0)
                move_to(errors_from_child[1], 2);
        }
        // Closed here, not only on exec: a set-up that forks keeps none.
        for (int fd : made.fds)
            if (fd > 2)
                close(fd);
        exec_plan(plan);
    }
    pid_ = pid;
    if (launch.wiring == Wiring::pty) {
        input_ = output_ = made.keep(terminal_);
        made.keep(slave_);
    } else {
        input_ = made.keep(to_child[1]);
        output_ = from_child[0] >= 0 ? made.keep(from_child[0]) : -1;
        errors_ = errors_from_child[0] >= 0 ? made.keep(errors_from_child[0]) : -1;
    }
}

ChildProcess::~ChildProcess()
{
    end_now();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
{
    take(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        end_now();
        take(other);
    }
    return *this;
}

void ChildProcess::take(ChildProcess& other) noexcept
{
    output = std::move(other.output);
    errors = std::move(other.errors);
    seen = other.seen;
    initial = other.initial;
    on_output = std::move(other.on_output);
    name_ = std::move(other.name_);
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::exchange(other.input_, -1);
    output_ = std::exchange(other.output_, -1);
    errors_ = std::exchange(other.errors_, -1);
    terminal_ = std::exchange(other.terminal_, -1);
    slave_ = std::exchange(other.slave_, -1);
    ending_ = other.ending_;
}

// Kills and reaps a child still running, and closes every descriptor.
void ChildProcess::end_now() noexcept
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    if (input_ == terminal_)
        input_ = -1;
    if (output_ == terminal_)
        output_ = -1;
    close_fd(input_);
    close_fd(output_);
    close_fd(errors_);
    close_fd(terminal_);
    close_fd(slave_);
}

// True once the child is reaped; `block` waits for that.
bool ChildProcess::reap(bool block) noexcept
{
    if (pid_ <= 0)
        return true;   // waitpid(0 or -1) would reap some other child
    int status = 0;
    struct rusage usage {};
    pid_t done;
    do
        done = wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
    while (done < 0 && errno == EINTR);
    if (done == 0)
        return false;
    if (done == pid_)
        ending_ = ending_of(status, usage);
    pid_ = -1;   // reaped, or not ours to wait for (ECHILD)
    return true;
}

bool ChildProcess::send(int signal) const
{
    return signal_process(pid_, signal);
}

void ChildProcess::type(std::string_view bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = write(input_, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw_errno("typing into the child");
        sent += static_cast<std::size_t>(n);
    }
}

void ChildProcess::close_input()
{
    if (input_ != terminal_)
        close_fd(input_);
}

// One read from `fd` into `into` (or on_output); closes `fd` at its end.
// False when nothing was read.
bool ChildProcess::read_from(int& fd, std::string& into)
{
    char buffer[65536];
    ssize_t n;
    do
        n = read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        return false;
    if (n <= 0) {
        // End of output, or EIO from a terminal nobody holds any more.
        if (fd == terminal_)
            output_ = input_ = -1;   // terminal_ itself stays open for close
        else
            close_fd(fd);
        return false;
    }
    std::string_view piece(buffer, static_cast<std::size_t>(n));
    if (&into == &output && on_output)
        on_output(piece);
    else
        into.append(piece);
    return true;
}

bool ChildProcess::read_some(int wait_ms)
{
    if (output_ < 0)
        return false;
    struct pollfd fd = {output_, POLLIN, 0};
    int ready;
    do
        ready = poll(&fd, 1, wait_ms);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    return read_from(output_, output);
}

// Reads whatever is there now, from every open stream.
void ChildProcess::drain()
{
    while (read_some(0)) {
    }
    while (errors_ >= 0) {
        struct pollfd fd = {errors_, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0 || !read_from(errors_, errors))
            break;
    }
}

bool ChildProcess::wait_for(std::string_view text, int timeout_ms)
{
    auto deadline = deadline_after(timeout_ms);
    for (;;) {
        std::size_t at = output.find(text, seen);
        if (at != std::string::npos) {
            seen = at + text.size();
            return true;
        }
        if (output_ < 0 || Clock::now() >= deadline)
            return false;
        read_some(remaining_ms(deadline));
    }
}

std::string ChildProcess::read_for(int quiet_ms)
{
    while (read_some(quiet_ms)) {
    }
    std::string fresh = output.substr(std::min(seen, output.size()));
    seen = output.size();
    return fresh;
}

bool ChildProcess::converse(std::string_view input, int timeout_ms)
{
    auto deadline = deadline_after(timeout_ms);
    std::size_t sent = 0;
    if (input.empty())
        close_input();
    else if (input_ >= 0 && fcntl(input_, F_SETFL, O_NONBLOCK) != 0)
        throw_errno("fcntl");
    while (output_ >= 0 || errors_ >= 0 || (input_ >= 0 && sent < input.size())) {
        // A terminal stays writable when everything is sent: ask about the
        // input only while some of it is left, or poll never waits.
        int to_send = sent < input.size() ? input_ : -1;
        struct pollfd fds[3] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}, {to_send, POLLOUT, 0}};
        // We hold the terminal's other side open (its settings are read
        // after the child ends), so a pty never reports the end of output:
        // look in on the child now and then instead.
        int wait_ms = remaining_ms(deadline);
        if (terminal_ >= 0)
            wait_ms = std::min(wait_ms, 20);
        int ready = poll(fds, 3, wait_ms);   // poll skips the closed (-1) ones
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw_errno("poll");
        if (ready == 0 && terminal_ >= 0 && reap(false)) {
            drain();
            break;
        }
        if (Clock::now() >= deadline) {
            close_input();
            return false;
        }
        if (ready == 0)
            continue;
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            ssize_t n = write(input_, input.data() + sent, input.size() - sent);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                sent = input.size();   // it has stopped reading: the rest cannot go
            if (sent == input.size())
                close_input();
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            read_from(output_, output);
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            read_from(errors_, errors);
    }
    close_input();
    return true;
}

Ending ChildProcess::wait_end(int timeout_ms)
{
    if (pid_ <= 0)
        return ending_;
    bool ended = wait_until(
        [&] {
            drain();
            return reap(false);
        },
        timeout_ms);
    if (!ended) {
        kill(pid_, SIGKILL);
        reap(true);
        ending_.killed_at_deadline = true;
        report_fault(name_ + " did not end in time and was killed");
    }
    drain();
    return ending_;
}

struct termios ChildProcess::settings() const
{
    struct termios t {};
    if (tcgetattr(slave_, &t) != 0)
        throw_errno("tcgetattr");
    return t;
}

void ChildProcess::resize(unsigned short rows, unsigned short columns) const
{
    struct winsize size {};
    size.ws_row = rows;
    size.ws_col = columns;
    if (ioctl(terminal_, TIOCSWINSZ, &size) != 0)
        throw_errno("TIOCSWINSZ");
}

// ------------------------------------------------------------------- others

bool signal_process(pid_t pid, int signal)
{
    if (pid <= 0)
        throw std::invalid_argument("refusing to signal pid " + std::to_string(pid) +
                                    ": that is no single process");
    return kill(pid, signal) == 0;
}

ProgramRun run_program(const Launch& launch, std::string_view input, int timeout_ms)
{
    auto deadline = deadline_after(timeout_ms);
    ChildProcess child(launch);
    child.converse(input, timeout_ms);
    ProgramRun run;
    run.ending = child.wait_end(remaining_ms(deadline));
    run.output = std::move(child.output);
    run.errors = std::move(child.errors);
    return run;
}

bool wait_until(const std::function<bool()>& ready, int timeout_ms)
{
    auto deadline = deadline_after(timeout_ms);
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (ready())
            return true;
        auto now = Clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

std::string describe(const Ending& ending)
{
    std::string text = ending.exited ? "exit status " + std::to_string(ending.status)
                       : ending.signal ? std::string("killed by ") + strsignal(ending.signal)
                                       : "did not end";
    return ending.killed_at_deadline ? text + ", at its deadline" : text;
}

bool exited_with(const Ending& ending, int status)
{
    return ending.exited && ending.status == status;
}

bool same_settings(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string on_terminal(std::string_view text)
{
    std::string shown;
    for (char c : text) {
        if (c == '\n')
            shown += '\r';
        shown += c;
    }
    return shown;
}

void set_fault_reporter(FaultReporter reporter)
{
    fault_reporter = reporter ? reporter : print_fault;
}

void report_fault(const std::string& what)
{
    fault_reporter(what);
}
