// A gate between two reads of one data file, preloaded into the real
// binary by a test that writes the file in place at that moment: the first
// pread() of a regular file after a read() of that same file waits there.
// Its variable is CITYLOC_TEST_LOAD_GATE; preload_gate.hpp says how the
// gate is passed.
#include "preload_gate.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

int file_read = -1;   // the regular file last read with read()

bool is_regular(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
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
    if (!gate_passed && fd == file_read)
        hold_at_gate("CITYLOC_TEST_LOAD_GATE");
    return real_pread(fd, buffer, size, offset);
}
