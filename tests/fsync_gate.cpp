// A gate in the editor's first fsync of a regular file, preloaded
// (LD_PRELOAD) into the real binary by tests that need it held in the
// middle of a save: the new file is written, nothing is renamed yet.
//
// CITYLOC_TEST_FSYNC_GATE="R,W" names two descriptors the editor inherits.
// At the gate the library writes one byte to W, to say it is there, and
// waits for one byte (or the end) on R before it lets the fsync go on.
// Later calls, and every call without the variable, pass straight through.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool gate_passed = false;

void wait_at_gate()
{
    const char* gate = std::getenv("CITYLOC_TEST_FSYNC_GATE");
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

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto real_fsync = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    if (!gate_passed && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        gate_passed = true;
        int saved_errno = errno;
        wait_at_gate();
        errno = saved_errno;
    }
    return real_fsync(fd);
}
