// The durable replacement of a file's bytes on Windows (replace_file.hpp):
// a new file in the same folder, written, flushed to the disk and moved over
// the old one with MoveFileExW, which replaces a name in one step; where
// another program holds the old file open (the game, a virus scanner), a
// short retry and then the old file written in place.  Paths are UTF-8 and
// reach Windows as UTF-16, past 260 characters too.
#include "replace_file.hpp"

#include "errno_windows.hpp"
#include "wide_path_windows.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// How a step went: an errno, or words of our own; whether the old file was
// written in place; whether the file changed since its image.
struct Result {
    int error = 0;
    const char* reason = nullptr;
    int sync_error = 0;
    bool in_place = false;
    bool changed = false;

    /// True when the step failed.
    constexpr explicit operator bool() const { return error != 0; }
};

constexpr Result failure(int err)
{
    return {err, nullptr, 0, false, false};
}

constexpr Result not_regular{EINVAL, "not a regular file", 0, false, false};

Result last_failure()
{
    return failure(errno_of_windows(GetLastError()));
}

// ------------------------------------------------------------------ paths

// The folder part of `file` (up to its last separator) into `folder`, "."
// where it has none; `name` points at the name in `file`.
void split_folder(const wchar_t* file, WidePath& folder, const wchar_t*& name)
{
    const wchar_t* last = nullptr;
    for (const wchar_t* p = file; *p; ++p)
        if (*p == L'\\' || *p == L'/' || (*p == L':' && p == file + 1))
            last = p;
    name = last ? last + 1 : file;
    if (!last) {
        std::wcscpy(folder.text, L".");
        return;
    }
    std::size_t length = static_cast<std::size_t>(last - file) + 1;
    std::memcpy(folder.text, file, length * sizeof(wchar_t));
    folder.text[length] = L'\0';
}

// folder + name into `out`.
void join(const WidePath& folder, const wchar_t* name, WidePath& out)
{
    std::size_t length = std::wcslen(folder.text);
    std::memcpy(out.text, folder.text, length * sizeof(wchar_t));
    wchar_t last = length > 0 ? folder.text[length - 1] : L'\\';
    if (last != L'\\' && last != L'/' && last != L':')
        out.text[length++] = L'\\';
    std::size_t room = sizeof out.text / sizeof(wchar_t) - length;
    std::wcsncpy(out.text + length, name, room - 1);
    out.text[sizeof out.text / sizeof(wchar_t) - 1] = L'\0';
}

// ------------------------------------------------------------ file images

// Whether the file open as `file` holds what `image` says, read through
// the files seam as on every system (file_image.hpp).  The descriptor made
// for the handle owns it from then on, and closing it closes the handle.
Result compare_handle_with_image(HANDLE file, const FileImage& image)
{
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return failure(EBADF);
    }
    ReadableFile readable{fd, 0};
    Match match = Match::same;
    Status read = compare_with_image(readable, image, match);
    close_file(readable);
    if (!read.ok())
        return failure(read.error());
    if (match == Match::same)
        return {};
    // Windows' C library has no ESTALE; the words say what happened.
    Result changed = failure(EBUSY);
    changed.reason = "changed on disk since it was loaded or saved";
    changed.changed = true;
    return changed;
}

// ------------------------------------------------------ the folder's lock

// Windows cannot lock a folder's handle, and a lock file would be left in
// the folder: the lock is a named mutex of the folder's identity (its
// volume and file index), which every save of this program on this machine
// takes.  A holder that was killed leaves it abandoned, which is taken.
constexpr DWORD lock_wait_ms = 5000;
constexpr char busy_reason[] = "its folder is held locked by another program";

Result held_by_another()
{
    Result busy = failure(EWOULDBLOCK);
    busy.reason = busy_reason;
    return busy;
}

// The lock's mutex, or null where the folder's identity cannot be had (the
// save then goes ahead without, as on a file system without locks); sets
// `busy` when another kept it past the wait.
HANDLE lock_folder(const WidePath& folder, bool& busy)
{
    busy = false;
    HANDLE dir = CreateFileW(folder.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(dir, &info) != 0;
    CloseHandle(dir);
    if (!known)
        return nullptr;
    wchar_t name[80] = L"Local\\cityloc-folder-";
    std::size_t at = std::wcslen(name);
    for (DWORD part : {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow})
        for (int shift = 28; shift >= 0; shift -= 4)
            name[at++] = L"0123456789abcdef"[(part >> shift) & 0xf];
    name[at] = L'\0';
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (!mutex)
        return nullptr;
    DWORD waited = WaitForSingleObject(mutex, lock_wait_ms);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        return mutex;
    CloseHandle(mutex);
    busy = waited == WAIT_TIMEOUT;
    return nullptr;
}

void unlock_folder(HANDLE mutex)
{
    if (!mutex)
        return;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// ------------------------------------------------------ temporary names

constexpr wchar_t temporary_prefix[] = L".cityloc-";
constexpr std::size_t temporary_random = 6;

bool is_temporary_name(const wchar_t* name)
{
    constexpr std::size_t prefix = sizeof temporary_prefix / sizeof(wchar_t) - 1;
    if (std::wcsncmp(name, temporary_prefix, prefix) != 0 ||
        std::wcslen(name) != prefix + temporary_random)
        return false;
    for (std::size_t i = prefix; i < prefix + temporary_random; ++i) {
        wchar_t c = name[i];
        if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')))
            return false;
    }
    return true;
}

void make_temporary_name(wchar_t (&name)[16])
{
    static constexpr wchar_t letters[] =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    static unsigned long long state = 0;
    state = state * 6364136223846793005ULL + static_cast<unsigned long long>(now.QuadPart) +
            GetCurrentProcessId() + 1442695040888963407ULL;
    constexpr std::size_t prefix = sizeof temporary_prefix / sizeof(wchar_t) - 1;
    std::memcpy(name, temporary_prefix, prefix * sizeof(wchar_t));
    unsigned long long bits = state;
    for (std::size_t i = 0; i < temporary_random; ++i) {
        name[prefix + i] = letters[bits % 62];
        bits /= 62;
    }
    name[prefix + temporary_random] = L'\0';
}

// Removes `path` when it is what a killed save left: a file on the disk
// with no other name, that nobody holds open.  A save that runs keeps its
// new file open, so the exclusive open fails for it; it fails too for a
// file another program has open, which is left alone.
void remove_if_left_over(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info;
    constexpr DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & not_plain) == 0 && info.nNumberOfLinks == 1) {
        FILE_DISPOSITION_INFO remove{TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
    }
    CloseHandle(file);   // the file goes as the handle closes
}

// Clears the folder of what killed saves left under the temporary names.
void remove_leftovers(const WidePath& folder)
{
    WidePath pattern;
    join(folder, L".cityloc-*", pattern);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.text, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        constexpr DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                    FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY;
        if ((found.dwFileAttributes & not_plain) == 0 && is_temporary_name(found.cFileName)) {
            WidePath leftover;
            join(folder, found.cFileName, leftover);
            remove_if_left_over(leftover.text);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// ------------------------------------------------------------- the writes

Result write_all(HANDLE file, const void* bytes, std::size_t size)
{
    const auto* data = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        DWORD want = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, want, &written, nullptr))
            return last_failure();
        if (written == 0)
            return failure(EIO);
        data += written;
        size -= written;
    }
    return {};
}

// Writes the new file under a temporary name in the folder and flushes it
// to the disk; on success `temporary` names it and `file` holds it open
// (closed by the caller once it has its place, so that no leftover sweep
// takes it before).
Result write_new_file(const WidePath& folder, const void* bytes, std::size_t size,
                             DWORD attributes, WidePath& temporary, HANDLE& file)
{
    for (int tries = 0; tries < 100; ++tries) {
        wchar_t name[16];
        make_temporary_name(name);
        join(folder, name, temporary);
        file = CreateFileW(temporary.text, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           attributes, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            break;
        if (GetLastError() != ERROR_FILE_EXISTS)
            return last_failure();
    }
    if (file == INVALID_HANDLE_VALUE)
        return failure(EEXIST);
    Result result = write_all(file, bytes, size);
    if (!result && !FlushFileBuffers(file))
        result = last_failure();
    if (result) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        DeleteFileW(temporary.text);
    }
    return result;
}

// Another program holding the old file open without sharing its deletion
// keeps any new file from taking its name: that passes in a moment (a
// virus scanner) or not (the game); the retry waits about half a second.
bool held_by_another_program(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

constexpr int move_tries = 10;
constexpr DWORD move_retry_ms = 50;

bool move_over(const WidePath& from, const wchar_t* to, DWORD& error)
{
    for (int tries = 0; tries < move_tries; ++tries) {
        if (MoveFileExW(from.text, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        error = GetLastError();
        if (!held_by_another_program(error))
            return false;
        Sleep(move_retry_ms);
    }
    return false;
}

// The old file's bytes replaced where they lie, as another program holds
// it: it keeps its name, attributes and security, and a failure half way
// may leave it half written (`in_place` says so).
Result overwrite_in_place(const wchar_t* path, const void* bytes, std::size_t size)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return last_failure();   // nothing written: the old file is whole
    Result written = write_all(file, bytes, size);
    if (!written && !SetEndOfFile(file))
        written = last_failure();
    if (!written && !FlushFileBuffers(file))
        written = last_failure();
    if (!CloseHandle(file) && !written)
        written = last_failure();
    written.in_place = true;
    return written;
}

// ------------------------------------------------------------ one replace

struct Target {
    WidePath path;
    WidePath folder;
    const wchar_t* name = nullptr;
    bool exists = false;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
};

// A symbolic link stays a link: the file it leads to is what is replaced,
// in its own folder.  A link to nothing is refused as a missing file.
Result follow_link(Target& target)
{
    HANDLE file = CreateFileW(target.path.text, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return last_failure();
    WidePath final_path;
    DWORD length = GetFinalPathNameByHandleW(file, final_path.text, 32768, FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (length == 0 || length >= 32768)
        return failure(ENAMETOOLONG);
    target.path = final_path;
    return {};
}

Result find_target(const char* path, Target& target)
{
    if (!to_wide(path, target.path))
        return failure(ENAMETOOLONG);
    DWORD attributes = GetFileAttributesW(target.path.text);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (Result followed = follow_link(target))
            return followed;
        attributes = GetFileAttributesW(target.path.text);
    }
    split_folder(target.path.text, target.folder, target.name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (int as_linux = linux_errno_of_name(target.path))
            return failure(as_linux);
        if (error == ERROR_FILE_NOT_FOUND)
            return {};   // a new file, in a folder that exists
        return failure(errno_of_windows(error));
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return failure(EISDIR);
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return not_regular;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return failure(EACCES);
    target.exists = true;
    // The new file looks like the old one: hidden, archive, not indexed.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    target.attributes = (attributes & kept) != 0 ? attributes & kept : FILE_ATTRIBUTE_NORMAL;
    return {};
}

// Under the lock: the old file holds what the image says.  A file that
// cannot be read back cannot be shown to hold it, and counts as changed:
// another user may have saved into it meanwhile.  One that has gone is no
// change.
Result compare_old_file(const Target& target, const FileImage* image)
{
    if (!image || image->seen == FileImage::Seen::nothing)
        return {};
    HANDLE file = CreateFileW(target.path.text, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return {};
        Result unreadable = failure(errno_of_windows(error));
        unreadable.reason = "cannot be read to see whether it changed on disk since it was "
                            "loaded or saved";
        unreadable.changed = true;
        return unreadable;
    }
    return compare_handle_with_image(file, *image);
}

Result replace_under_lock(const Target& target, const void* bytes, std::size_t size,
                                 const FileImage* image)
{
    if (Result changed = compare_old_file(target, image))
        return changed;
    WidePath temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (Result written =
            write_new_file(target.folder, bytes, size, target.attributes, temporary, file)) {
        // A folder that takes no new file (no right to create one) may
        // still let the old file be written where it lies.
        if (target.exists && written.error == EACCES)
            return overwrite_in_place(target.path.text, bytes, size);
        return written;
    }
    CloseHandle(file);
    DWORD error = 0;
    if (move_over(temporary, target.path.text, error))
        return {};
    DeleteFileW(temporary.text);
    if (target.exists && held_by_another_program(error))
        return overwrite_in_place(target.path.text, bytes, size);
    return failure(errno_of_windows(error));
}

// The replacement's answer from the last step's.
ReplaceResult result_of(const Result& step)
{
    ReplaceResult result;
    if (!step) {
        result.outcome = step.in_place ? ReplaceOutcome::written_in_place : ReplaceOutcome::replaced;
        if (step.sync_error != 0)
            result.folder_sync = Status::from_errno(step.sync_error);
        return result;
    }
    result.outcome = step.changed    ? ReplaceOutcome::changed_on_disk
                     : step.in_place ? ReplaceOutcome::failed_in_place
                                     : ReplaceOutcome::failed;
    result.status = step.reason ? Status::because(step.reason, step.error)
                                : Status::from_errno(step.error);
    return result;
}

Result replace_once(const char* path, const void* bytes, std::size_t size, FileImage* image)
{
    Target target;
    if (Result refused = find_target(path, target))
        return refused;
    bool busy = false;
    HANDLE lock = lock_folder(target.folder, busy);
    if (busy)
        return held_by_another();
    if (lock)
        remove_leftovers(target.folder);
    Result result = replace_under_lock(target, bytes, size, image);
    unlock_folder(lock);
    return result;
}

}  // namespace

ReplaceResult replace_file(const char* path, const void* bytes, std::size_t size, FileImage* image,
                           Overwrite overwrite)
{
    // Whatever the file holds now is to go: nothing is compared.  The image
    // stays as it is, so that should this save write nothing, the next one
    // compares again, and does not go over what another saves meanwhile.
    Result step = replace_once(path, bytes, size, overwrite == Overwrite::yes ? nullptr : image);
    if (image && !step)
        image_of_bytes(*image, bytes, size);
    else if (image && step.in_place)
        image->seen = FileImage::Seen::nothing;
    return result_of(step);
}
