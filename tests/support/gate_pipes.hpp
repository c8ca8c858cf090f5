// The test's side of a gate preloaded into a real binary (preload_gate.hpp
// beside the tests): one pipe on which the program says it is at the gate,
// one whose byte or end lets it go on.
#pragma once

#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

struct GatePipes {
    int arrived = -1;   // a byte comes here when the program is at the gate
    int release = -1;   // a byte, or closing it, lets the program go on
    int program_release = -1;   // the program's ends, until it has started
    int program_arrived = -1;

    GatePipes() = default;
    GatePipes(const GatePipes&) = delete;
    GatePipes& operator=(const GatePipes&) = delete;
    ~GatePipes()
    {
        for (int fd : {arrived, release, program_release, program_arrived})
            if (fd >= 0)
                close(fd);
    }
};

/// Opens the two pipes.  The test's ends are close-on-exec: reaching a
/// later child, they would keep the gate shut after the test closed them.
inline bool open_gate_pipes(GatePipes& gate)
{
    int to_gate[2], from_gate[2];
    if (pipe(to_gate) != 0)
        return false;
    if (pipe(from_gate) != 0) {
        close(to_gate[0]);
        close(to_gate[1]);
        return false;
    }
    gate.program_release = to_gate[0];
    gate.release = to_gate[1];
    gate.arrived = from_gate[0];
    gate.program_arrived = from_gate[1];
    return fcntl(gate.release, F_SETFD, FD_CLOEXEC) == 0 &&
           fcntl(gate.arrived, F_SETFD, FD_CLOEXEC) == 0;
}

/// The value of the gate's variable for the program: "R,W", its ends.
inline std::string gate_variable_value(const GatePipes& gate)
{
    return std::to_string(gate.program_release) + "," + std::to_string(gate.program_arrived);
}

/// Once the program has started with its own copies, the test lets go of
/// the program's ends, so that the gate's pipes end with the program.
inline void program_started(GatePipes& gate)
{
    close(gate.program_release);
    close(gate.program_arrived);
    gate.program_release = -1;
    gate.program_arrived = -1;
}

/// Waits up to `timeout_ms` for the program to arrive at the gate.
inline bool at_gate(const GatePipes& gate, int timeout_ms = 5000)
{
    struct pollfd fd = {gate.arrived, POLLIN, 0};
    char byte = 0;
    return poll(&fd, 1, timeout_ms) == 1 && read(gate.arrived, &byte, 1) == 1;
}

/// Lets the program go on through the gate, and through every later one.
inline void open_gate(GatePipes& gate)
{
    if (gate.release >= 0)
        close(gate.release);
    gate.release = -1;
}
