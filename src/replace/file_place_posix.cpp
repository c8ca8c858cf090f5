// Finding the file: the folder and name of the very file the kernel opened,
// through /proc/self/fd or, failing that, along the links' own texts.
#include "replace_posix.hpp"

#include "path.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Follows symbolic links from `path` to the file they name.  A dangling
// link yields the missing target.
Step resolve_links(const char* path, char (&resolved)[PATH_MAX])
{
    if (std::strlen(path) >= sizeof resolved)
        return failed(Status::from_errno(ENAMETOOLONG));
    std::strcpy(resolved, path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(resolved, &st) != 0)
            return errno == ENOENT ? Step{} : failed_call();
        if (!S_ISLNK(st.st_mode))
            return {};
        char link[PATH_MAX];
        ssize_t length = readlink(resolved, link, sizeof link - 1);
        if (length < 0)
            return failed_call();
        link[length] = '\0';
        if (link[0] == '/') {
            std::strcpy(resolved, link);
            continue;
        }
        // A relative link is relative to the directory that holds it.
        char* slash = std::strrchr(resolved, '/');
        std::size_t keep = slash ? static_cast<std::size_t>(slash - resolved) + 1 : 0;
        if (keep + static_cast<std::size_t>(length) >= sizeof resolved)
            return failed(Status::from_errno(ENAMETOOLONG));
        std::memcpy(resolved + keep, link, static_cast<std::size_t>(length) + 1);
    }
    return failed(Status::from_errno(ELOOP));
}

// The first `length` bytes of `text` into `out`, cut to fit, and a zero byte.
template <std::size_t Size>
void copy_cut(char (&out)[Size], const char* text, std::size_t length)
{
    length = std::min(length, Size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// The folder that holds `path`, into `dir`, and the name in it.
void folder_of(const char* path, char (&dir)[PATH_MAX], const char*& name)
{
    PathParts parts = split_path(path);
    copy_cut(dir, parts.folder, parts.folder_length);
    name = parts.name;
}

// Opens the folder of `place.path` and keeps it when the name in it is the
// file `st` describes.
bool holds_file(Place& place, const struct stat& st)
{
    char dir[PATH_MAX];
    folder_of(place.path, dir, place.base);
    place.dir_fd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat there;
    if (place.dir_fd >= 0 && fstatat(place.dir_fd, place.base, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(there, st))
        return true;
    if (place.dir_fd >= 0)
        close(place.dir_fd);
    place.dir_fd = -1;
    return false;
}

}  // namespace

Step open_folder_of(const char* path, Place& place)
{
    folder_of(path, place.path, place.base);   // the base in `path` itself
    place.dir_fd = open(place.path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return place.dir_fd < 0 ? failed_call() : Step{};
}

// The kernel names the file under /proc/self/fd; where /proc is missing,
// or that name cannot be reached from here, a walk along the links' own
// texts may still find it.
bool locate(int fd, const struct stat& st, const char* path, Place& place)
{
    DescriptorPath self;
    name_descriptor(fd, self);
    ssize_t length = readlink(self, place.path, sizeof place.path - 1);
    if (length > 0 && place.path[0] == '/') {
        place.path[length] = '\0';
        if (holds_file(place, st))
            return true;
    }
    return resolve_links(path, place.path).ok() && holds_file(place, st);
}

Step moved_meanwhile()
{
    return {Found::moved,
            Status::because("replaced by another program during the save", EAGAIN)};
}

Step still_there(const Place& place, const struct stat& st)
{
    struct stat there;
    if (fstatat(place.dir_fd, place.base, &there, AT_SYMLINK_NOFOLLOW) == 0 && same_file(there, st))
        return {};
    return moved_meanwhile();
}

// One that another program renamed a new file over, or removed, since we
// opened it has no name at all, and bytes written into it would be lost
// unseen.
Step still_reached(const char* path, const struct stat& st)
{
    struct stat now;
    if (stat(path, &now) == 0 && same_file(now, st))
        return {};
    return moved_meanwhile();
}
