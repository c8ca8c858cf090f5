// A path's last name and the folder that holds it, read from its text
// alone: nothing asks the file system, so links and ".." stay as written.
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
