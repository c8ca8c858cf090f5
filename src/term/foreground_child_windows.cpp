// A child in the foreground and the caller's console events, on Windows:
// CreateProcessW and a wait for its handle, and a console control handler
// that notes Ctrl-C, Ctrl-Break and the close, logoff and shutdown events
// as POSIX systems' signals are noted.
#include "child_windows.hpp"
#include "foreground_child.hpp"

#include <cerrno>

namespace {

// The kind noted, apart, so that a Ctrl-C after a close cannot hide it.
volatile LONG interrupt_caught = 0;
volatile LONG ending_caught = 0;

void (*volatile fault_tidy_up)() = nullptr;

// Windows' own exit status for a program that a Ctrl-C ended.
constexpr UINT ended_by_control_event = 0xC000013A;   // STATUS_CONTROL_C_EXIT

// Runs in a thread of its own that Windows starts for the event.  For a
// close, a logoff or a shutdown Windows ends the program as soon as this
// returns: the program is given a moment to see the note and tidy up, and
// ends itself.
BOOL WINAPI note_control_event(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        InterlockedExchange(&interrupt_caught, 1);
        return TRUE;
    }
    InterlockedExchange(&ending_caught, 1);
    Sleep(4000);
    return TRUE;
}

LONG WINAPI tidy_up_at_fault(EXCEPTION_POINTERS*)
{
    if (fault_tidy_up)
        fault_tidy_up();
    return EXCEPTION_CONTINUE_SEARCH;
}

// A program's C runtime splits its command line at blanks, takes quotes
// around an argument, and backslashes before a quote as escapes.
void append_argument(std::wstring& line, const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

}  // namespace

bool widen(const char* text, std::wstring& wide)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0)
        return false;
    wide.assign(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return true;
}

std::wstring command_line_of(const char* const argv[])
{
    std::wstring line;
    for (int i = 0; argv[i]; ++i) {
        std::wstring argument;
        if (!widen(argv[i], argument))
            return L"";
        if (i > 0)
            line += L' ';
        append_argument(line, argument);
    }
    return line;
}

void catch_work_signals(void (*at_fault)())
{
    fault_tidy_up = at_fault;
    SetUnhandledExceptionFilter(tidy_up_at_fault);
    SetConsoleCtrlHandler(note_control_event, TRUE);
}

Caught caught_signal()
{
    if (ending_caught != 0)
        return Caught::ending;
    return interrupt_caught != 0 ? Caught::interrupt : Caught::nothing;
}

void end_by_caught_signal()
{
    if (caught_signal() != Caught::nothing)
        ExitProcess(ended_by_control_event);
}

namespace {

// Runs the command line `line` with the program's console and standard
// streams, and waits for its end.
Status run_line_in_foreground(std::wstring& line, ChildEnd& end)
{
    end = ChildEnd{};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child))
        return last_windows_failure();
    CloseHandle(child.hThread);
    end.started = true;
    DWORD code = 0;
    const bool waited = WaitForSingleObject(child.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                        GetExitCodeProcess(child.hProcess, &code);
    Status result = waited ? Status() : last_windows_failure();
    CloseHandle(child.hProcess);
    InterlockedExchange(&interrupt_caught, 0);   // the child's own
    // Windows keeps all 32 bits of an exit status, and a program that a
    // Ctrl-C ended has STATUS_CONTROL_C_EXIT: there are no signals.
    end.exited = waited;
    end.code = static_cast<int>(code);
    return result;
}

}  // namespace

Status run_in_foreground(const char* file, const char* const argv[], ChildEnd& end)
{
    end = ChildEnd{};
    (void)file;   // CreateProcessW looks argv[0] up: beside the program, then in PATH
    std::wstring line = command_line_of(argv);
    if (line.empty())
        return Status::from_errno(EILSEQ);
    return run_line_in_foreground(line, end);
}

const char* signal_name(int)
{
    return "a signal";   // none ends a program on Windows: ChildEnd::signal stays 0
}

const char* default_editor()
{
    return "notepad";
}

// A command line is split by the program it starts, not by a shell: the
// person's command stands as it was written, quotes and all.
Status run_editor_command(const char* command, const char* path, ChildEnd& end)
{
    end = ChildEnd{};
    std::wstring line;
    std::wstring wide_path;
    if (!widen(command, line) || !widen(path, wide_path))
        return Status::from_errno(EILSEQ);
    line += L' ';
    append_argument(line, wide_path);
    return run_line_in_foreground(line, end);
}

bool wait_for_input_unless_caught(HANDLE handle)
{
    const DWORD type = GetFileType(handle);
    while (caught_signal() == Caught::nothing) {
        if (type == FILE_TYPE_CHAR) {
            DWORD ready = WaitForSingleObject(handle, 50);
            if (ready != WAIT_TIMEOUT)
                return caught_signal() == Caught::nothing;
            continue;
        }
        if (type != FILE_TYPE_PIPE)
            return true;   // a file's read does not wait
        DWORD available = 0;
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0)
            return caught_signal() == Caught::nothing;   // the read tells the end or failure
        Sleep(10);
    }
    return false;
}
