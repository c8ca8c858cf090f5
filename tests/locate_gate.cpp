// A gate in a save, preloaded into a real binary by a test that replaces
// the file at that moment: the first readlink() of a /proc/self/fd name,
// which a save makes right after it opened the file, waits there.  Its
// variable is CITYLOC_TEST_LOCATE_GATE; preload_gate.hpp says how the gate
// is passed.
#include "preload_gate.hpp"

#include <cstring>

#include <dlfcn.h>

extern "C" ssize_t readlink(const char* path, char* buffer, size_t size)
{
    using Readlink = ssize_t (*)(const char*, char*, size_t);
    static const auto real_readlink = reinterpret_cast<Readlink>(dlsym(RTLD_NEXT, "readlink"));
    if (!gate_passed && std::strncmp(path, "/proc/self/fd/", 14) == 0)
        hold_at_gate("CITYLOC_TEST_LOCATE_GATE");
    return real_readlink(path, buffer, size);
}
