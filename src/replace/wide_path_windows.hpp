// Paths between the programs, which hold them as UTF-8, and Windows, which
// takes them as UTF-16.  Private to the replace room's Windows back ends.
#pragma once

#include <cerrno>
#include <cstring>
#include <cwchar>

#include <windows.h>

/// A path as Windows takes it: UTF-16, and in the \\?\ form where it is
/// near the 260 characters of the old limit, which that form lifts.
struct WidePath {
    wchar_t text[32768];
};

/// `path` (UTF-8) as Windows takes it; false for a path that is no UTF-8
/// (no file on Windows has such a name) or too long even so.
inline bool to_wide(const char* path, WidePath& wide)
{
    wchar_t plain[32768];
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, plain, 32768);
    if (n <= 0)
        return false;
    // A short name in a long current folder is a long path too: the limit
    // is on the whole path Windows makes of it, so that is what is measured.
    // Room is left in front for the longest prefix, \\?\UNC\.
    constexpr DWORD room = 32768 - 8;
    wchar_t* full = wide.text + 8;
    bool prefixed = std::wcsncmp(plain, L"\\\\?\\", 4) == 0 || std::wcsncmp(plain, L"\\\\.\\", 4) == 0;
    DWORD length = prefixed ? 0 : GetFullPathNameW(plain, room, full, nullptr);
    if (length >= room)
        return false;
    // The spare characters are for a temporary name beside the file, which
    // may be longer than the file's own.
    constexpr DWORD longest_plain = MAX_PATH - 32;
    bool long_path = length != 0 ? length >= longest_plain : static_cast<DWORD>(n) >= longest_plain;
    if (prefixed || !long_path) {
        std::memcpy(wide.text, plain, static_cast<std::size_t>(n) * sizeof(wchar_t));
        return true;
    }
    if (length == 0)
        return false;
    // \\server\share\... takes \\?\UNC\server\share\...; C:\... takes \\?\C:\...
    bool unc = full[0] == L'\\' && full[1] == L'\\';
    const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
    std::size_t prefix_length = std::wcslen(prefix);
    const wchar_t* rest = unc ? full + 1 : full;
    std::memmove(wide.text + prefix_length, rest,
                 (std::wcslen(rest) + 1) * sizeof(wchar_t));
    std::memcpy(wide.text, prefix, prefix_length * sizeof(wchar_t));
    return true;
}

/// The errno Linux gives for a name that Windows refused, where Windows'
/// own says less: ENOTDIR where a file stands where the name has a folder
/// (`notes.txt\` or `notes.txt\x`; Windows says the name is invalid or
/// missing), EISDIR for a folder named with a last separator (`DAT\`,
/// which cmd's completion types; the C library says access denied); else 0.
inline int linux_errno_of_name(const WidePath& path)
{
    WidePath part;
    const wchar_t* text = path.text;
    std::size_t start = std::wcsncmp(text, L"\\\\?\\", 4) == 0 ? 4 : 0;
    std::size_t length = std::wcslen(text);
    for (std::size_t i = start + 1; i < length; ++i) {
        bool separator = text[i] == L'\\' || text[i] == L'/';
        if (!separator || text[i - 1] == L'\\' || text[i - 1] == L'/' || text[i - 1] == L':')
            continue;
        std::memcpy(part.text, text, i * sizeof(wchar_t));
        part.text[i] = L'\0';
        DWORD attributes = GetFileAttributesW(part.text);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return 0;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return ENOTDIR;
    }
    DWORD attributes = GetFileAttributesW(text);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return EISDIR;
    return 0;
}

/// A name Windows gives (UTF-16) as the programs hold it, UTF-8, into
/// `out` of `size` bytes; false where it does not fit.
inline bool to_utf8(const wchar_t* name, char* out, int size)
{
    return WideCharToMultiByte(CP_UTF8, 0, name, -1, out, size, nullptr, nullptr) > 0;
}
