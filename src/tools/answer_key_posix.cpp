// The one-key answer on a POSIX terminal: termios for the one read.
#include "answer_key.hpp"

#include <cerrno>

#include <termios.h>
#include <unistd.h>

namespace {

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

}  // namespace

bool is_terminal(int fd)
{
    return isatty(fd) == 1;
}

long read_answer_key(int fd, char& key)
{
    termios saved{};
    const bool moded = tcgetattr(fd, &saved) == 0 && set_one_key_mode(fd, saved);
    ssize_t n = read(fd, &key, 1);
    const int err = errno;
    // A terminal left without its line mode would break the shell's next
    // line: retried across a signal, which the tool catches.
    while (moded && tcsetattr(fd, TCSANOW, &saved) != 0 && errno == EINTR) {
    }
    errno = err;
    return static_cast<long>(n);
}
