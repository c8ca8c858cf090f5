// The console's whole: opening and closing it, and what it says of the two
// ends.  The terminal's own work is the back end's (terminal.hpp).
#include "console.hpp"
#include "console_input.hpp"
#include "console_output.hpp"
#include "terminal.hpp"

#include <cstdlib>

namespace {
void (*exit_hook)(int) = nullptr;
}  // namespace

void console_open(int in_fd, int out_fd)
{
    reset_input();
    reset_output();
    terminal_open(in_fd, out_fd);
}

void console_set_exit_hook(void (*hook)(int status))
{
    exit_hook = hook;
}

void console_exit(int status)
{
    flush_output();
    status = report_lost_output(status);
    terminal_close();
    if (exit_hook)
        exit_hook(status);
    std::exit(status);
}

void console_hold_signals(bool hold)
{
    // A save waits on the disk, which can take long: the screen is whole
    // meanwhile, and a reader of a pipe sees each save's confirmation
    // before the next save begins.
    if (hold) {
        flush_output();
        hold_signals();
    } else {
        release_signals();
    }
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
