// Leftovers: the temporary files of saves killed before their rename,
// told from running saves' by the lock each running save holds on its own.
#include "files_posix.hpp"
#include "replace_posix.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Whether `st` can be what a killed save left: a regular file with one
// name.  A FIFO or a device is never opened (that would wake whoever waits
// at its other end), and a second name of another file is no copy of ours.
bool can_be_left_over(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// Removes the temporary file `name` when no running save holds its lock:
// then a save was killed, or the machine stopped, before its rename.  A
// file we may not open, or that cannot be a save's, is left alone.
void remove_if_left_over(int dir, const char* name)
{
    struct stat seen;
    if (fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !can_be_left_over(seen))
        return;
    int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    struct stat there;
    if (fstat(fd, &st) == 0 && same_file(st, seen) && can_be_left_over(st) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, there))
        unlinkat(dir, name, 0);   // a leftover that stays is only a leftover
    close(fd);
}

void remove_if_temporary(const char* name, void* context)
{
    if (is_temporary_name(name))
        remove_if_left_over(*static_cast<const int*>(context), name);
}

}  // namespace

// Where the file system has no locks the mark is missing, and a save that
// clears leftovers cannot tell it from one; but it clears them only under
// the folder's lock, which there cannot be taken either.
void mark_alive(int fd)
{
    flock(fd, LOCK_EX | LOCK_NB);
}

void remove_leftovers(int lock_fd)
{
    int fd = openat(lock_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // A folder that cannot be read to its end keeps the rest for later.
    (void)each_entry(fd, remove_if_temporary, &lock_fd);
    close(fd);   // read-only: nothing can be lost here
}
