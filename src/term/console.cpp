// The console's whole: opening and closing it, and what it says of the two
// ends.  The terminal's own work is the back end's (terminal.hpp).
#include "console.hpp"
#include "console_input.hpp"
#include "console_output.hpp"
#include "terminal.hpp"

namespace {
// How many SignalHold objects live: only the last one to end releases.
int holds = 0;
}  // namespace

void console_open(int in_fd, int out_fd)
{
    reset_input();
    reset_output();
    terminal_open(in_fd, out_fd);
}

int console_close(int status)
{
    flush_output();
    status = report_lost_output(status);
    terminal_close();
    return status;
}

SignalHold::SignalHold()
{
    // A save waits on the disk, which can take long: the screen is whole
    // meanwhile, and a reader of a pipe sees each save's confirmation
    // before the next save begins.
    flush_output();
    if (holds++ == 0)
        hold_signals();
}

SignalHold::~SignalHold()
{
    if (--holds == 0)
        release_signals();
}

bool console_keyboard_is_terminal()
{
    return keyboard_is_terminal();
}

bool console_screen_is_terminal()
{
    return screen_is_terminal();
}

Charset console_charset()
{
    return terminal_charset();
}
