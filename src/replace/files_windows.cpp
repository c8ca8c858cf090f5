// The files seam on Windows, through the C library's descriptors (which the
// replacement's back end reaches the handles of): _wopen(), _read() at an
// offset, the folder listed with FindFirstFileW.  Every path
// reaches Windows as UTF-16, so that any Unicode name, and a path past 260
// characters, is found; the C library's narrow calls would take it in the
// ANSI code page.
#include "files.hpp"
#include "wide_path_windows.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

namespace {

Status kind_failure(unsigned short mode)
{
    if ((mode & _S_IFMT) == _S_IFREG)
        return {};
    return (mode & _S_IFMT) == _S_IFDIR ? Status::from_errno(EISDIR) : not_a_regular_file;
}

}  // namespace

// Windows has no FIFOs in its file systems and no controlling terminal, so
// the file is opened first and looked at through the open file; a folder,
// which cannot be opened so, is looked at by its name.
Status open_regular_file(const char* path, ReadableFile& file, LastLink)
{
    file = ReadableFile{};
    WidePath wide;
    if (!to_wide(path, wide))
        return Status::from_errno(ENOENT);
    struct _stat64 st;
    int fd = _wopen(wide.text, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        Status refused = Status::last_error();
        int as_linux = linux_errno_of_name(wide);
        return as_linux != 0 ? Status::from_errno(as_linux) : refused;
    }
    Status opened = _fstat64(fd, &st) != 0 ? Status::last_error() : kind_failure(st.st_mode);
    if (!opened.ok()) {
        _close(fd);   // read-only: nothing can be lost here
        return opened;
    }
    file.handle = fd;
    file.length = static_cast<long long>(st.st_size);
    return {};
}

Status read_file_at(const ReadableFile& file, long long offset, void* into, std::size_t size,
                    std::size_t& got)
{
    auto* bytes = static_cast<unsigned char*>(into);
    got = 0;
    int fd = static_cast<int>(file.handle);
    if (_lseeki64(fd, offset, SEEK_SET) < 0)
        return Status::last_error();
    while (got < size) {
        std::size_t step = size - got > 0x40000000u ? 0x40000000u : size - got;
        int n = _read(fd, bytes + got, static_cast<unsigned>(step));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Status::last_error();
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return {};
}

void close_file(ReadableFile& file)
{
    if (file.handle >= 0)
        _close(static_cast<int>(file.handle));   // read-only: nothing can be lost here
    file.handle = -1;
}

namespace {

// The errno of a folder that could not be listed, as Linux's opendir() says it.
int listing_errno(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return ENOENT;
    }
}

}  // namespace

// FindFirstFileW rather than the C library's _wopendir(), which cuts a
// folder's path at 260 characters.
Status list_folder(const char* path, void (*each)(const char* name, void* context), void* context)
{
    WidePath pattern;
    if (!to_wide(path, pattern))
        return Status::from_errno(ENOENT);
    std::size_t length = std::wcslen(pattern.text);
    if (length + 3 > sizeof pattern.text / sizeof(wchar_t))
        return Status::from_errno(ENAMETOOLONG);
    if (length > 0 && pattern.text[length - 1] != L'\\' && pattern.text[length - 1] != L'/')
        pattern.text[length++] = L'\\';
    pattern.text[length++] = L'*';
    pattern.text[length] = L'\0';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.text, &found);
    if (search == INVALID_HANDLE_VALUE)
        return Status::from_errno(listing_errno(GetLastError()));
    do {
        char name[4 * MAX_PATH];
        if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0 &&
            to_utf8(found.cFileName, name, sizeof name))
            each(name, context);
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? Status{} : Status::from_errno(listing_errno(error));
}

// The errno Linux's chdir() gives, where Windows' C library gives another:
// EINVAL for a file, where a folder was asked for (ENOTDIR on Linux), and
// for an empty name (ENOENT).
Status enter_folder(const char* path)
{
    WidePath wide;
    if (*path == '\0' || !to_wide(path, wide))
        return Status::from_errno(ENOENT);
    if (_wchdir(wide.text) == 0)
        return {};
    Status refused = Status::last_error();
    struct _stat64 st;
    if (_wstat64(wide.text, &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFDIR)
        return Status::from_errno(ENOTDIR);
    return refused;
}

// Only a console shows text; NUL, which the C library's _isatty() takes
// for a terminal, is not one.
bool standard_output_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

namespace {

// The volume and index of the file at `path`, through a handle that asks
// for no access, so that a file another program holds open still answers;
// false when it cannot be opened.
bool identity_of(const char* path, BY_HANDLE_FILE_INFORMATION& info)
{
    WidePath wide;
    if (!to_wide(path, wide))
        return false;
    HANDLE file = CreateFileW(wide.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

// One file is one volume's one index, whatever names lead to it.
bool same_file(const char* a, const char* b)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return identity_of(a, first) && identity_of(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

Status open_regular_stream(const char* path, LastLink link, std::FILE*& stream, long long& length)
{
    stream = nullptr;
    ReadableFile file;
    if (Status opened = open_regular_file(path, file, link); !opened.ok())
        return opened;
    length = file.length;
    stream = _fdopen(static_cast<int>(file.handle), "rb");
    if (stream)
        return {};
    Status failure = Status::last_error();
    close_file(file);
    return failure;
}
