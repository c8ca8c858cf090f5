// A path's last name and the folder that holds it, and a path made of a
// folder and a name, from their text alone: nothing asks the file system,
// so links and ".." stay as written.
#pragma once

#include <cstddef>
#include <cstring>

/// A path cut at its last '/'.
struct PathParts {
    const char* folder;          ///< into the path, or "." or "/"
    std::size_t folder_length;   ///< of `folder`, which ends there (no zero byte)
    const char* name;            ///< into the path, after its last '/'
};

/// The folder that holds `path`'s last name, and that name: the folder is
/// what stands before the last '/', "/" when nothing does, and "." for a
/// path without one.
inline PathParts split_path(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return {".", 1, path};
    if (slash == path)
        return {"/", 1, slash + 1};
    return {path, static_cast<std::size_t>(slash - path), slash + 1};
}

/// `folder`, `separator` and `name` into `out`, which has room for `room`
/// bytes with the zero byte; false, with `out` as it was, where they do
/// not fit.
inline bool join_path(char* out, std::size_t room, const char* folder, char separator,
                      const char* name)
{
    const std::size_t folder_length = std::strlen(folder);
    const std::size_t name_length = std::strlen(name);
    if (folder_length + 1 + name_length >= room)
        return false;
    std::memcpy(out, folder, folder_length + 1);   // its zero byte becomes the separator
    out[folder_length] = separator;
    std::memcpy(out + folder_length + 1, name, name_length + 1);
    return true;
}
