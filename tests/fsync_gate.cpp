// A gate in the editor's first fsync of a regular file, preloaded into the
// real binary by tests that need it held in the middle of a save: the new
// file is written, nothing is renamed yet.  Its variable is
// CITYLOC_TEST_FSYNC_GATE; preload_gate.hpp says how the gate is passed.
#include "preload_gate.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto real_fsync = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    if (!gate_passed && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        hold_at_gate("CITYLOC_TEST_FSYNC_GATE");
    return real_fsync(fd);
}
