// The locks a save takes: flock() on the folder itself, so that it leaves
// nothing in the folder and outlives the rename of any file in it, and
// flock() on the old file, which needs no permission to read the folder.
#include "replace_posix.hpp"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// How long a save waits for another to let go of the folder, in steps of
// 10 ms.  A save takes milliseconds, but one held up (a slow disk's fsync)
// may take longer; going ahead without the lock then would let its rename
// overwrite ours unseen, so a save that waited this long fails instead.
constexpr int lock_waits = 500;

}  // namespace

Step held_by_another()
{
    return failed(Status::because("its folder is held locked by another program", EWOULDBLOCK));
}

namespace {

// Takes the exclusive lock on `fd`, waiting for another to let go.
Lock wait_for_lock(int fd)
{
    for (int waits = 0; waits < lock_waits; ++waits) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Lock::held;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Lock::not_possible;   // no locks on this file system
        struct timespec step = {0, 10'000'000};
        nanosleep(&step, nullptr);
    }
    return Lock::busy;
}

}  // namespace

int lock_folder(int dir_fd)
{
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    switch (wait_for_lock(fd)) {
    case Lock::held:
        return fd;
    case Lock::not_possible:
        close(fd);
        return -1;
    case Lock::busy:
        break;
    }
    close(fd);
    return folder_busy;
}

Lock lock_old_file(int fd)
{
    return wait_for_lock(fd);
}

// Closing the descriptor lets go of the lock.
void unlock_folder(int lock_fd)
{
    if (lock_fd >= 0)
        close(lock_fd);
}
