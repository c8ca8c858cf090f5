// The merge tool's private folder on Windows: a new folder under %TEMP%
// made by CreateDirectoryW with an ACL for its owner (and the system and
// the administrators) alone, held open while the tool runs, and told from
// any other by its volume's serial number and its file index.
#include "private_text.hpp"

#include "errno_windows.hpp"
#include "path.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <sddl.h>

namespace {

constexpr char folder_prefix[] = "cityloc-merge-";
constexpr char text_name[] = "merge.txt";

// How deep the folders that an editor makes in the text's folder are followed.
constexpr int deepest_folder = 8;

Status last_failure()
{
    return Status::from_errno(errno_of_windows(GetLastError()));
}

bool widen(const char* text, wchar_t (&wide)[private_path_room])
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide,
                               static_cast<int>(private_path_room)) > 0;
}

// `folder` + "\" + `name` into `out`; false where it does not fit.
bool join(char (&out)[private_path_room], const char* folder, const char* name)
{
    return join_path(out, sizeof out, folder, '\\', name);
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The folder at `path` itself, never where a link or junction there leads.
HANDLE open_folder(const wchar_t* path)
{
    return CreateFileW(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

// Whether the name `path` still leads to the folder held as `held`.
bool leads_to(const char* path, const BY_HANDLE_FILE_INFORMATION& held)
{
    wchar_t wide[private_path_room];
    if (!widen(path, wide))
        return false;
    HANDLE named = open_folder(wide);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool same = GetFileInformationByHandle(named, &info) && same_file(info, held);
    CloseHandle(named);
    return same;
}

// Six letters or digits that no other program is likely to choose; the
// folder is made new with it, so that a name taken is only tried again.
void unique_suffix(char (&out)[7], unsigned attempt)
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    unsigned long long mix = static_cast<unsigned long long>(now.QuadPart) ^
                             (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                             (attempt * 0x9E3779B97F4A7C15ull);
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 6; ++i) {
        mix = mix * 6364136223846793005ull + 1442695040888963407ull;
        out[i] = letters[(mix >> 33) % 36];
    }
    out[6] = '\0';
}

// Its owner, the system and the administrators may use the folder and
// what is in it, nobody else: the folder's ACL inherits nothing.
constexpr wchar_t private_acl[] = L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Makes a new folder under a new name in `parent`, as `text.folder`.
Status make_folder(PrivateText& text, const char* parent)
{
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            private_acl, SDDL_REVISION_1, &security.lpSecurityDescriptor, nullptr))
        return last_failure();
    Status made = Status::from_errno(EEXIST);
    for (unsigned attempt = 0; attempt < 100 && made.error() == EEXIST; ++attempt) {
        char name[sizeof folder_prefix + 6];
        char suffix[7];
        unique_suffix(suffix, attempt);
        std::memcpy(name, folder_prefix, sizeof folder_prefix - 1);
        std::memcpy(name + sizeof folder_prefix - 1, suffix, sizeof suffix);
        wchar_t wide[private_path_room];
        if (!join(text.folder, parent, name) || !widen(text.folder, wide)) {
            made = Status::from_errno(ENAMETOOLONG);
            break;
        }
        made = CreateDirectoryW(wide, &security) ? Status() : last_failure();
    }
    LocalFree(security.lpSecurityDescriptor);
    return made;
}

// Holds the folder just made, and makes sure it is a folder of its own.
Status hold_new_folder(PrivateText& text)
{
    wchar_t wide[private_path_room];
    if (!widen(text.folder, wide))
        return Status::from_errno(EILSEQ);
    HANDLE folder = open_folder(wide);
    if (folder == INVALID_HANDLE_VALUE)
        return last_failure();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folder, &info)) {
        Status failed = last_failure();
        CloseHandle(folder);
        return failed;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(folder);   // someone else's: left alone
        return Status::because("the new folder was replaced by another program at once", EEXIST);
    }
    text.hold = reinterpret_cast<std::intptr_t>(folder);
    return Status();
}

Status write_text(const char* path, const void* bytes, std::size_t size)
{
    wchar_t wide[private_path_room];
    if (!widen(path, wide))
        return Status::from_errno(EILSEQ);
    HANDLE file = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return last_failure();
    const char* data = static_cast<const char*>(bytes);
    Status written;
    while (size > 0 && written.ok()) {
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD n = 0;
        if (!WriteFile(file, data, chunk, &n, nullptr))
            written = last_failure();
        else if (n == 0)
            written = Status::from_errno(ENOSPC);
        data += n;
        size -= n;
    }
    if (!CloseHandle(file) && written.ok())
        written = last_failure();
    return written;
}

Status empty_folder(const wchar_t* folder, int depth);

// Removes `path`: a file (read-only or not), or a folder with all it holds.
bool remove_entry(const wchar_t* path, DWORD attributes, int depth, Status& first_failure)
{
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (!folder)
        return DeleteFileW(path);
    // A link or junction to a folder is removed, never followed.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && depth > 0) {
        Status emptied = empty_folder(path, depth - 1);
        if (!emptied.ok() && first_failure.ok())
            first_failure = emptied;
    }
    return RemoveDirectoryW(path);
}

// Removes every entry of `folder`, and its folders with what they hold.
Status empty_folder(const wchar_t* folder, int depth)
{
    std::wstring pattern = std::wstring(folder) + L"\\*";
    WIN32_FIND_DATAW entry{};
    HANDLE listing = FindFirstFileW(pattern.c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Status() : last_failure();
    Status first_failure;
    do {
        if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0)
            continue;
        std::wstring path = std::wstring(folder) + L"\\" + entry.cFileName;
        if (!remove_entry(path.c_str(), entry.dwFileAttributes, depth, first_failure) &&
            first_failure.ok())
            first_failure = last_failure();
    } while (FindNextFileW(listing, &entry));
    FindClose(listing);
    return first_failure;
}

}  // namespace

const char* temporary_folder()
{
    static char folder[private_path_room] = "";
    wchar_t wide[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, wide);
    if (n == 0 || n > MAX_PATH)
        return ".";
    while (n > 3 && (wide[n - 1] == L'\\' || wide[n - 1] == L'/'))
        wide[--n] = L'\0';   // "C:\" keeps its backslash
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, folder, sizeof folder, nullptr, nullptr) <= 0)
        return ".";
    return folder;
}

Status make_private_text(PrivateText& text, const char* parent, const void* bytes,
                         std::size_t size)
{
    text.hold = -1;
    text.path[0] = '\0';
    // A parent of a drive's root, "C:\", ends in its separator already.
    char base[private_path_room];
    std::size_t length = std::strlen(parent);
    if (length >= sizeof base) {
        text.folder[0] = '\0';
        return Status::from_errno(ENAMETOOLONG);
    }
    std::memcpy(base, parent, length + 1);
    if (length > 0 && (base[length - 1] == '\\' || base[length - 1] == '/'))
        base[length - 1] = '\0';
    if (Status made = make_folder(text, base); !made.ok()) {
        text.folder[0] = '\0';
        return made;
    }
    if (!join(text.path, text.folder, text_name)) {
        wchar_t wide[private_path_room];
        if (widen(text.folder, wide))
            RemoveDirectoryW(wide);
        text.folder[0] = '\0';
        return Status::from_errno(ENAMETOOLONG);
    }
    if (Status held = hold_new_folder(text); !held.ok()) {
        text.folder[0] = '\0';
        return held;
    }
    Status written = write_text(text.path, bytes, size);
    if (!written.ok())
        (void)remove_private_text(text);   // the failure to write is the one to tell
    return written;
}

TextFound open_private_text(const PrivateText& text, std::FILE*& in, Status& why)
{
    in = nullptr;
    HANDLE folder = reinterpret_cast<HANDLE>(text.hold);
    BY_HANDLE_FILE_INFORMATION held{};
    if (text.hold == -1 || !GetFileInformationByHandle(folder, &held)) {
        why = text.hold == -1 ? Status::from_errno(EBADF) : last_failure();
        return TextFound::failed;
    }
    if (!leads_to(text.folder, held)) {
        why = Status::because("its folder was moved or replaced by another program", EEXIST);
        return TextFound::not_ours;
    }
    wchar_t wide[private_path_room];
    if (!widen(text.path, wide)) {
        why = Status::from_errno(EILSEQ);
        return TextFound::failed;
    }
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return TextFound::link;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return TextFound::not_plain;
    HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = last_failure();
        return TextFound::failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    TextFound found = TextFound::text;
    if (!GetFileInformationByHandle(file, &info)) {
        why = last_failure();
        found = TextFound::failed;
    } else if (GetFileType(file) != FILE_TYPE_DISK ||
               (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        found = TextFound::not_plain;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        found = TextFound::link;
    } else if (info.dwVolumeSerialNumber != held.dwVolumeSerialNumber) {
        why = Status::because("the file is on another file system than its folder", EXDEV);
        found = TextFound::not_ours;
    } else if (info.nFileSizeHigh == 0 && info.nFileSizeLow == 0) {
        found = TextFound::empty;
    }
    if (found == TextFound::text) {
        int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
        if (fd < 0 || !(in = _fdopen(fd, "rb"))) {
            why = Status::last_error();
            if (fd >= 0)
                _close(fd);   // closes the handle: only read
            return TextFound::failed;
        }
        return found;
    }
    CloseHandle(file);   // only read: nothing to lose
    return found;
}

Status remove_private_text(PrivateText& text)
{
    if (text.hold == -1)
        return Status();
    HANDLE folder = reinterpret_cast<HANDLE>(text.hold);
    Status result;
    BY_HANDLE_FILE_INFORMATION held{};
    wchar_t wide[private_path_room];
    if (!GetFileInformationByHandle(folder, &held)) {
        result = last_failure();
    } else if (!widen(text.folder, wide)) {
        result = Status::from_errno(EILSEQ);
    } else if (!leads_to(text.folder, held)) {
        result = Status::because(
            "its folder was moved by another program, and is left there", EEXIST);
    } else {
        result = empty_folder(wide, deepest_folder);
        // The hold shares deletion: the folder goes as the hold is let go.
        if (!RemoveDirectoryW(wide) && result.ok())
            result = last_failure();
    }
    CloseHandle(folder);   // a folder: nothing written through it
    text.hold = -1;
    text.folder[0] = '\0';
    text.path[0] = '\0';
    return result;
}
