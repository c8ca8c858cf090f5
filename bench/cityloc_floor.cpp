// cityloc-floor: the least that a scripted session of the editor can cost,
// for cityloc-bench to hold the editor against.
//
//   cityloc-floor OUTPUT SAVES
//
// It does what the session makes the editor do, with nothing in between:
// reads its standard input to the end, makes SAVES durable saves of a
// 6,000-byte table to DAT/CITYLOC.DAT below the working directory (a new
// file beside it, written, fsync'd and renamed over it, then DAT fsync'd),
// and writes OUTPUT, the editor's captured output, in one write.  What it
// cannot do gives a line on standard error and status 1.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "cityloc-floor: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

std::string read_whole(int fd, const char* what)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            die(what);
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

void write_whole(int fd, const char* bytes, std::size_t size, const char* what)
{
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            die(what);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void save(const char* table, std::size_t size)
{
    const char* temporary = "DAT/.floor-save";
    int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        die(temporary);
    write_whole(fd, table, size, temporary);
    if (fsync(fd) != 0 || close(fd) != 0)
        die(temporary);
    if (rename(temporary, "DAT/CITYLOC.DAT") != 0)
        die("rename");
    int dir = open("DAT", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0 || close(dir) != 0)
        die("DAT");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: cityloc-floor OUTPUT SAVES\n");
        return 2;
    }
    int output_fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (output_fd < 0)
        die(argv[1]);
    std::string output = read_whole(output_fd, argv[1]);
    close(output_fd);
    int saves = std::atoi(argv[2]);

    read_whole(0, "standard input");
    static char table[6000];
    for (int i = 0; i < saves; ++i)
        save(table, sizeof table);
    // One write: a blocking pipe takes it whole, however long the reader takes.
    ssize_t n = write(1, output.data(), output.size());
    if (n < 0 || static_cast<std::size_t>(n) != output.size())
        die("standard output");
    return 0;
}
