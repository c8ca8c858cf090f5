// A yes/no question's answer on POSIX systems: standard input or /dev/tty,
// and termios for the one key.
#include "foreground_child.hpp"
#include "question.hpp"
#include "work_signals_posix.hpp"

#include <cerrno>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// git mergetool hands its tool the standard input it was given: a
// terminal when a person runs it, but a script may pipe it something else,
// and then the person is at /dev/tty.
int open_answer_source()
{
    if (isatty(STDIN_FILENO))
        return STDIN_FILENO;
    int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return STDIN_FILENO;
    return fd;
}

bool says_yes(char c)
{
    return c == 'y' || c == 'Y';
}

// Line mode and echo off, one byte enough.  Returns false, the terminal
// as it was, where its modes cannot be set: the read then takes a line.
bool set_one_key_mode(int fd, const termios& saved)
{
    termios one_key = saved;
    one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    one_key.c_cc[VMIN] = 1;
    one_key.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &one_key) == 0;
}

// Reads at most one byte, unless a signal was caught before or comes
// meanwhile: then it fails with EINTR.
ssize_t read_unless_caught(int fd, char& byte)
{
    if (!wait_for_input_unless_caught(fd)) {
        errno = EINTR;
        return -1;
    }
    return read(fd, &byte, 1);
}

// One key, its first byte in `key`: what read() returns.
ssize_t read_key(int fd, char& key)
{
    termios saved{};
    const bool moded = tcgetattr(fd, &saved) == 0 && set_one_key_mode(fd, saved);
    ssize_t n = read_unless_caught(fd, key);
    const int err = errno;
    // A terminal left without its line mode would break the shell's next
    // line: retried across a signal, which the caller catches.
    while (moded && tcsetattr(fd, TCSANOW, &saved) != 0 && errno == EINTR) {
    }
    errno = err;
    return n;
}

// At a terminal the answer is one key, as the editor's questions are: no
// Enter.  The key is not shown; the question's line ends after it.
YesNo key_answer(int fd)
{
    char c = 0;
    ssize_t n = 0;
    do
        n = read_key(fd, c);
    while (n < 0 && errno == EINTR && caught_signal() == Caught::nothing);
    return YesNo{.yes = n == 1 && says_yes(c), .line_ends = 1};
}

// Otherwise a line, whose first character answers.
YesNo line_answer(int fd)
{
    YesNo answer;
    bool first = true;
    for (;;) {
        char c = 0;
        ssize_t n = read_unless_caught(fd, c);
        if (n < 0 && errno == EINTR && caught_signal() == Caught::nothing)
            continue;
        if (n <= 0) {   // the end, a failure, or Ctrl-C: no
            ++answer.line_ends;   // the question's line ends here
            break;
        }
        if (c == '\n')
            break;
        if (first)
            answer.yes = says_yes(c);
        first = false;
    }
    // An answer that was not typed on a terminal was not echoed either.
    if (!first)
        ++answer.line_ends;
    return answer;
}

}  // namespace

bool asked_at_terminal()
{
    if (isatty(STDERR_FILENO) != 1)
        return false;
    int fd = open_answer_source();
    const bool terminal = isatty(fd) == 1;
    if (fd != STDIN_FILENO)
        close(fd);   // only read
    return terminal;
}

YesNo read_yes_no()
{
    int fd = open_answer_source();
    YesNo answer = isatty(fd) == 1 ? key_answer(fd) : line_answer(fd);
    if (fd != STDIN_FILENO)
        close(fd);   // only read
    answer.yes = answer.yes && caught_signal() == Caught::nothing;
    return answer;
}
