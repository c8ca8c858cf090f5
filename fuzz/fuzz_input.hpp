// What the fuzz targets share: a keyboard that is a closed pipe, and a way
// to fail loudly.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

/// Reports a broken invariant and aborts, which libFuzzer records as a
/// crash together with its input.
[[noreturn]] inline void fuzz_fail(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

/// A pipe that holds `bytes` and whose write end is already closed, so the
/// console reads them and then meets end of input at once: no read ever
/// waits.  Returns the read end, or -1 when the bytes do not fit the pipe.
inline int input_pipe(const uint8_t* bytes, std::size_t size)
{
    int fds[2];
    if (pipe(fds) != 0)
        fuzz_fail("pipe");
    // A pipe holds 64 KiB unless asked for more; a write beyond what it
    // holds would wait for ever, since nobody reads yet.
    int capacity = fcntl(fds[1], F_GETPIPE_SZ);
    if (capacity >= 0 && static_cast<std::size_t>(capacity) < size)
        capacity = fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(size));
    if (capacity < 0 || static_cast<std::size_t>(capacity) < size) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(fds[1], bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fuzz_fail("write to the input pipe");
        done += static_cast<std::size_t>(n);
    }
    close(fds[1]);
    return fds[0];
}

/// The screen: /dev/null, opened once.
inline int null_output()
{
    static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        fuzz_fail("open /dev/null");
    return fd;
}
