// cityloc-path DIR: the installer's and the uninstaller's hand on the
// user's PATH (HKCU\Environment\Path).  `add DIR` puts DIR at the end when
// no entry names it yet; `remove DIR` takes out every entry that names it.
// Every other entry stays as it was, in its order, with its own spelling,
// and the value keeps its type (REG_EXPAND_SZ, where %VARIABLES% grow).  The
// value is read and written whole, however long: an installer's own string
// functions stop at 1024 characters, and writing back what they hold would
// cut a long PATH short.  A PATH longer than Windows lets a process have
// (32767 characters) is left alone and the program fails.
//
// Exit status: 0 done (or nothing to do), 1 failed, 2 wrong arguments.
#include <cstdio>
#include <cwchar>

#include <windows.h>

namespace {

constexpr DWORD longest = 32767;
wchar_t path[longest + 1];
wchar_t changed[longest + 1];

// Entries compare as Windows compares names: blind to case, and a
// trailing backslash is no difference.
bool same_entry(const wchar_t* entry, std::size_t length, const wchar_t* dir)
{
    std::size_t dir_length = std::wcslen(dir);
    while (length > 0 && entry[length - 1] == L'\\')
        --length;
    while (dir_length > 0 && dir[dir_length - 1] == L'\\')
        --dir_length;
    return length == dir_length &&
           CompareStringOrdinal(entry, static_cast<int>(length), dir, static_cast<int>(dir_length),
                                TRUE) == CSTR_EQUAL;
}

bool has_entry(const wchar_t* list, const wchar_t* dir)
{
    for (const wchar_t* start = list;;) {
        const wchar_t* end = std::wcschr(start, L';');
        std::size_t length = end ? static_cast<std::size_t>(end - start) : std::wcslen(start);
        if (same_entry(start, length, dir))
            return true;
        if (!end)
            return false;
        start = end + 1;
    }
}

// `list` without the entries that name `dir`, into `out`.  Every other
// entry keeps its place and so do empty ones (a PATH that starts or ends
// with ';'), so that a remove after an add gives back the PATH as it was.
void without_entry(const wchar_t* list, const wchar_t* dir, wchar_t* out)
{
    std::size_t n = 0;
    bool first = true;
    for (const wchar_t* start = list;;) {
        const wchar_t* end = std::wcschr(start, L';');
        std::size_t length = end ? static_cast<std::size_t>(end - start) : std::wcslen(start);
        if (!same_entry(start, length, dir)) {
            if (!first)
                out[n++] = L';';
            first = false;
            std::wmemcpy(out + n, start, length);
            n += length;
        }
        if (!end)
            break;
        start = end + 1;
    }
    out[n] = L'\0';
}

// Programs started from now on find the new PATH; a desktop that does not
// answer within the timeout is not waited for.
void announce_change()
{
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 3000, &answer);
}

int fail(const wchar_t* what)
{
    std::fwprintf(stderr, L"cityloc-path: %ls\n", what);
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || (std::wcscmp(argv[1], L"add") != 0 && std::wcscmp(argv[1], L"remove") != 0)) {
        std::fwprintf(stderr, L"usage: cityloc-path add|remove DIR\n");
        return 2;
    }
    bool add = std::wcscmp(argv[1], L"add") == 0;
    const wchar_t* dir = argv[2];
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return fail(L"cannot open HKEY_CURRENT_USER\\Environment");
    DWORD type = REG_EXPAND_SZ;
    DWORD size = sizeof path - sizeof(wchar_t);
    LONG read = RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    if (read == ERROR_FILE_NOT_FOUND) {
        path[0] = L'\0';
        type = REG_EXPAND_SZ;
    } else if (read == ERROR_MORE_DATA) {
        RegCloseKey(key);
        return fail(L"the PATH is longer than Windows allows; it is left as it is");
    } else if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        RegCloseKey(key);
        return fail(L"cannot read the PATH");
    } else {
        path[size / sizeof(wchar_t)] = L'\0';
    }
    bool present = has_entry(path, dir);
    if (add == present) {
        RegCloseKey(key);
        return 0;
    }
    if (add) {
        // A PATH that ends with ';' keeps ending with one: the folder goes
        // before it, and taking the folder out again leaves the ';'.
        std::size_t length = std::wcslen(path);
        bool open_end = length > 0 && path[length - 1] == L';';
        if (length + (length > 0 ? 1 : 0) + std::wcslen(dir) > longest) {
            RegCloseKey(key);
            return fail(L"the PATH has no room for another folder; it is left as it is");
        }
        std::wcscpy(changed, path);
        if (length > 0 && !open_end)
            std::wcscat(changed, L";");
        std::wcscat(changed, dir);
        if (open_end)
            std::wcscat(changed, L";");
    } else {
        without_entry(path, dir, changed);
    }
    DWORD bytes = static_cast<DWORD>((std::wcslen(changed) + 1) * sizeof(wchar_t));
    LONG written = RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(changed), bytes);
    RegCloseKey(key);
    if (written != ERROR_SUCCESS)
        return fail(L"cannot write the PATH");
    announce_change();
    return 0;
}
