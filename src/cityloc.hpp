// The editor's menu loop, callable in-process.
#pragma once

/// Runs the editor on the given keyboard and screen descriptors: the banner,
/// then the main menu for as long as the program lives.  It ends only
/// through console_exit(), which an in-process caller can redirect with
/// console_set_exit_hook().
[[noreturn]] void run_editor(int in_fd, int out_fd);
