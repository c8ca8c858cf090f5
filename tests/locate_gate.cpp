// A gate in a save, preloaded (LD_PRELOAD) into a real binary by a test
// that replaces the file at that moment: the first readlink() of a
// /proc/self/fd name, which a save makes right after it opened the file,
// waits there.
//
// CITYLOC_TEST_LOCATE_GATE="R,W" names two descriptors the program
// inherits.  At the gate the library writes one byte to W and waits for one
// byte (or the end) on R.  Later calls, and every call without the
// variable, pass straight through.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

namespace {

bool gate_passed = false;

void wait_at_gate()
{
    const char* gate = std::getenv("CITYLOC_TEST_LOCATE_GATE");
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

extern "C" ssize_t readlink(const char* path, char* buffer, size_t size)
{
    using Readlink = ssize_t (*)(const char*, char*, size_t);
    static const auto real_readlink = reinterpret_cast<Readlink>(dlsym(RTLD_NEXT, "readlink"));
    if (!gate_passed && std::strncmp(path, "/proc/self/fd/", 14) == 0) {
        gate_passed = true;
        int saved_errno = errno;
        wait_at_gate();
        errno = saved_errno;
    }
    return real_readlink(path, buffer, size);
}
