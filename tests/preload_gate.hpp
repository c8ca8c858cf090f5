// What every gate preloaded (LD_PRELOAD) into a real binary does at the one
// call it holds: a test that must act at exactly that moment (write the
// file in place, replace it, send a signal) is told the program is there,
// and the program waits until the test lets it go.
//
// The gate's variable holds "R,W", two descriptors the program inherits.
// At the gate the library writes one byte to W, to say it is there, and
// waits for one byte (or the end) on R.  Without the variable the call
// passes straight through.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

/// True once the gate has held the program: later calls pass straight
/// through.
inline bool gate_passed = false;

/// Holds the program at the gate named by the environment variable
/// `variable`, once, and leaves errno as the held call found it.
inline void hold_at_gate(const char* variable)
{
    gate_passed = true;
    int saved_errno = errno;
    const char* gate = std::getenv(variable);
    int release = -1;
    int report = -1;
    if (gate && std::sscanf(gate, "%d,%d", &release, &report) == 2) {
        char byte = 's';
        while (write(report, &byte, 1) < 0 && errno == EINTR) {
        }
        while (read(release, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    errno = saved_errno;
}
