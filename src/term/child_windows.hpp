// Between the Windows back ends of the terminal room that start children
// (foreground_child_windows.cpp, child_output_windows.cpp, question_windows.cpp):
// the errno for Windows' errors, a command line from arguments, and the
// wait for input that a caught Ctrl-C or close ends.
#pragma once

#include "errno_windows.hpp"
#include "status.hpp"

#include <string>

#include <windows.h>

/// The failure Windows' last error says.
inline Status last_windows_failure()
{
    return Status::from_errno(errno_of_windows(GetLastError()));
}

/// `argv` (UTF-8, a null pointer last) as one UTF-16 command line that a
/// program's C runtime splits back into the same arguments.  Empty where an
/// argument is no UTF-8.
std::wstring command_line_of(const char* const argv[]);

/// `text` (UTF-8) in UTF-16; false where it is no UTF-8.
bool widen(const char* text, std::wstring& wide);

/// Waits until `handle` (a console, a pipe or a file) has input, or a
/// failure the read after it is to report.  False, without waiting, when
/// catch_work_signals() has noted an event, or as soon as it notes one.
bool wait_for_input_unless_caught(HANDLE handle);
