// Paths between the programs, which hold them as UTF-8, and Windows, which
// takes them as UTF-16.  Private to the replace room's Windows back ends.
#pragma once

#include <cstring>

#include <windows.h>

/// A path as Windows takes it: UTF-16, and in the \\?\ form where it is
/// longer than the 260 characters of the old limit, which that form lifts.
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
    if (n < MAX_PATH - 12) {
        std::memcpy(wide.text, plain, static_cast<std::size_t>(n) * sizeof(wchar_t));
        return true;
    }
    std::memcpy(wide.text, L"\\\\?\\", 4 * sizeof(wchar_t));
    DWORD full = GetFullPathNameW(plain, 32768 - 4, wide.text + 4, nullptr);
    return full != 0 && full < 32768 - 4;
}

/// A name Windows gives (UTF-16) as the programs hold it, UTF-8, into
/// `out` of `size` bytes; false where it does not fit.
inline bool to_utf8(const wchar_t* name, char* out, int size)
{
    return WideCharToMultiByte(CP_UTF8, 0, name, -1, out, size, nullptr, nullptr) > 0;
}
