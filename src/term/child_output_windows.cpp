// A child run for its output on Windows: CreateProcessW, which looks the
// program up beside this one and in PATH, with its standard output through
// a pipe.
#include "child_output.hpp"
#include "child_windows.hpp"

#include <cerrno>

namespace {

// An inheritable copy of `handle` for the child; null where there is none
// (a program started without that stream), which the child then lacks too.
HANDLE inheritable(HANDLE handle)
{
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

HANDLE open_null()
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    return null == INVALID_HANDLE_VALUE ? nullptr : null;
}

void close_quietly(HANDLE handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);   // a pipe's end or a copy: nothing written can be lost
}

// Everything the child writes, until every copy of the pipe's other end
// is closed.
Status read_all(HANDLE pipe, std::string& output)
{
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &n, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? Status() : last_windows_failure();
        if (n == 0)
            return Status();
        output.append(buffer, n);
    }
}

}  // namespace

Status run_for_output(const char* file, const char* const argv[], ChildErrors errors,
                      std::string& output, ChildEnd& end)
{
    output.clear();
    end = {};
    (void)file;   // CreateProcessW looks argv[0] up
    std::wstring line = command_line_of(argv);
    if (line.empty())
        return Status::from_errno(EILSEQ);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return last_windows_failure();
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = inheritable(GetStdHandle(STD_INPUT_HANDLE));
    HANDLE error = errors == ChildErrors::hidden ? open_null()
                                                 : inheritable(GetStdHandle(STD_ERROR_HANDLE));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = write_end;
    startup.hStdError = error;
    PROCESS_INFORMATION child{};
    const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &child);
    Status start_failure = started ? Status() : last_windows_failure();
    for (HANDLE handle : {write_end, input, error})
        close_quietly(handle);
    if (!started) {
        close_quietly(read_end);
        return start_failure;
    }
    CloseHandle(child.hThread);
    end.started = true;
    Status read = read_all(read_end, output);
    close_quietly(read_end);
    DWORD code = 0;
    const bool waited = WaitForSingleObject(child.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                        GetExitCodeProcess(child.hProcess, &code);
    Status wait = waited ? Status() : last_windows_failure();
    CloseHandle(child.hProcess);
    end.exited = waited;
    end.code = static_cast<int>(code);
    if (!read.ok())
        return read;
    return wait;
}
