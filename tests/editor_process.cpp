#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

Ending ending_of(int status)
{
    Ending e;
    if (WIFEXITED(status)) {
        e.exited = true;
        e.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        e.signal = WTERMSIG(status);
    }
    return e;
}

// Waits for the child with a deadline; kills it when the deadline passes.
Ending reap(pid_t pid, Clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return ending_of(status);
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the editor did not end in time and was killed";
            return ending_of(status);
        }
        usleep(2000);
    }
}

[[noreturn]] void exec_editor(const std::string& dir, const ChildSetup& setup)
{
    if (chdir(dir.c_str()) != 0)
        _exit(126);
    if (setup)
        setup();
    execl(CITYLOC_BINARY, "cityloc", static_cast<char*>(nullptr));
    _exit(127);
}

void remove_tree(const std::string& path)
{
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0)
        ADD_FAILURE() << "could not remove " << path;
}

// Tests write into pipes whose reader may be gone.
const bool sigpipe_ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

}  // namespace

// -------------------------------------------------------------- directories

ScratchDir::ScratchDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/cityloc-test-XXXXXX";
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, "%s", pattern.c_str());
    if (!mkdtemp(buffer))
        throw std::runtime_error("mkdtemp failed");
    // Readable to all: some tests run the editor as an unprivileged user.
    chmod(buffer, 0755);
    path = buffer;
}

ScratchDir::~ScratchDir()
{
    // Tests may leave read-only directories behind.
    std::string command = "chmod -R u+rwx '" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
    }
    remove_tree(path);
}

std::string ScratchDir::operator/(const std::string& name) const
{
    return path + "/" + name;
}

Workspace::Workspace()
{
    if (mkdir((*this / "DAT").c_str(), 0755) != 0)
        throw std::runtime_error("mkdir DAT failed");
}

std::string Workspace::data_file() const
{
    return *this / "DAT/CITYLOC.DAT";
}

std::string describe(const Ending& ending)
{
    if (ending.exited)
        return "exit status " + std::to_string(ending.status);
    if (ending.signal)
        return std::string("killed by ") + strsignal(ending.signal);
    return "did not end";
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string on_terminal(const std::string& text)
{
    std::string shown;
    for (char c : text) {
        if (c == '\n')
            shown += '\r';
        shown += c;
    }
    return shown;
}

// -------------------------------------------------------------------- pipes

PipedRun run_piped(const std::string& dir, const std::string& input, const ChildSetup& setup,
                   int timeout_ms)
{
    (void)sigpipe_ignored;
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[0]);
        close(to_child[1]);
        close(from_child[0]);
        close(from_child[1]);
        exec_editor(dir, setup);
    }
    close(to_child[0]);
    close(from_child[1]);
    fcntl(to_child[1], F_SETFL, O_NONBLOCK);

    PipedRun run;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::size_t sent = 0;
    int writer = to_child[1];
    if (input.empty()) {
        close(writer);
        writer = -1;
    }
    for (;;) {
        struct pollfd fds[2] = {{from_child[0], POLLIN, 0}, {writer, POLLOUT, 0}};
        int ready = poll(fds, writer >= 0 ? 2 : 1, remaining_ms(deadline));
        if (ready == 0)
            break;
        if (writer >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(writer, input.data() + sent, input.size() - sent);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN)
                sent = input.size();   // the editor is gone
            if (sent == input.size()) {
                close(writer);
                writer = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[65536];
            ssize_t n = read(from_child[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            run.output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (writer >= 0)
        close(writer);
    close(from_child[0]);
    run.ending = reap(pid, deadline);
    return run;
}

// ---------------------------------------------------------- pseudo-terminal

PtyEditor start_on_pty(const std::string& dir, const ChildSetup& setup)
{
    PtyEditor editor;
    struct winsize size {};
    size.ws_row = 40;
    size.ws_col = 100;
    if (openpty(&editor.master, &editor.slave, nullptr, nullptr, &size) != 0)
        throw std::runtime_error("openpty failed");
    tcgetattr(editor.slave, &editor.initial);
    pid_t pid = fork();
    if (pid == 0) {
        close(editor.master);
        setsid();
        ioctl(editor.slave, TIOCSCTTY, 0);
        dup2(editor.slave, 0);
        dup2(editor.slave, 1);
        dup2(editor.slave, 2);
        if (editor.slave > 2)
            close(editor.slave);
        exec_editor(dir, setup);
    }
    editor.pid = pid;
    return editor;
}

namespace {

// Reads what is there within `wait_ms`; false when nothing came.
bool read_some(PtyEditor& editor, int wait_ms)
{
    struct pollfd fd = {editor.master, POLLIN, 0};
    if (poll(&fd, 1, wait_ms) <= 0)
        return false;
    char buffer[65536];
    ssize_t n = read(editor.master, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    editor.output.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

bool wait_for(PtyEditor& editor, const std::string& text, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::size_t at = editor.output.find(text, editor.seen);
        if (at != std::string::npos) {
            editor.seen = at + text.size();
            return true;
        }
        if (Clock::now() >= deadline)
            return false;
        read_some(editor, remaining_ms(deadline));
    }
}

std::string read_for(PtyEditor& editor, int quiet_ms)
{
    while (read_some(editor, quiet_ms)) {
    }
    std::string fresh = editor.output.substr(editor.seen);
    editor.seen = editor.output.size();
    return fresh;
}

void type(PtyEditor& editor, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = write(editor.master, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("cannot type into the terminal");
        sent += static_cast<std::size_t>(n);
    }
}

struct termios settings(const PtyEditor& editor)
{
    struct termios t {};
    tcgetattr(editor.slave, &t);
    return t;
}

Ending wait_end(PtyEditor& editor, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Keep draining the terminal so that the editor never blocks on output.
    for (;;) {
        int status = 0;
        pid_t done = waitpid(editor.pid, &status, WNOHANG);
        if (done == editor.pid) {
            read_some(editor, 0);
            editor.pid = -1;
            return ending_of(status);
        }
        if (Clock::now() >= deadline)
            break;
        read_some(editor, 5);
    }
    Ending e = reap(editor.pid, Clock::now());
    editor.pid = -1;
    return e;
}

void close_pty(PtyEditor& editor)
{
    if (editor.pid > 0)
        wait_end(editor, 0);
    if (editor.master >= 0)
        close(editor.master);
    if (editor.slave >= 0)
        close(editor.slave);
    editor.master = editor.slave = -1;
}

bool same_settings(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}
