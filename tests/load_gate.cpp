// A gate between two reads of one data file, preloaded (LD_PRELOAD) into
// the real binary by a test that writes the file in place at that moment:
// the first pread() of a regular file after a read() of that same file
// waits there.
//
// CITYLOC_TEST_LOAD_GATE="R,W" names two descriptors the editor inherits.
// At the gate the library writes one byte to W and waits for one byte (or
// the end) on R.  Later calls, and every call without the variable, pass
// straight through.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool gate_passed = false;
int file_read = -1;   // the regular file last read with read()

bool is_regular(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void wait_at_gate()
{
    const char* gate = std::getenv("CITYLOC_TEST_LOAD_GATE");
    int release = -1;
    int report = -1;
    if (!gate || std::sscanf(gate, "%d,%d", &release, &report) != 2)
        return;
    char byte = 's';
    while (write(report, &byte, 1) < 0 && errno == EINTR) {
    }
    while (read(release, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto real_read = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    int saved_errno = errno;
    if (!gate_passed && is_regular(fd))
        file_read = fd;
    errno = saved_errno;
    return real_read(fd, buffer, size);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    using Pread = ssize_t (*)(int, void*, size_t, off_t);
    static const auto real_pread = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
    if (!gate_passed && fd == file_read) {
        gate_passed = true;
        int saved_errno = errno;
        wait_at_gate();
        errno = saved_errno;
    }
    return real_pread(fd, buffer, size, offset);
}
