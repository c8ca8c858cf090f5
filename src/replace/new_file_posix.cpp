// The new file: made unnamed (O_TMPFILE) or under a temporary name,
// filled and made the old file's twin, synced, and renamed over the old
// one; or, where no new file can take its place, the old file written
// where it lies.
#include "replace_posix.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

Step write_fully(int fd, Bytes bytes, off_t offset)
{
    const char* data = static_cast<const char*>(bytes.data);
    std::size_t done = 0;
    while (done < bytes.size) {
        ssize_t n = pwrite(fd, data + done, bytes.size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed_call();
        if (n == 0)
            return failed(Status::from_errno(ENOSPC));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The new file: open, and either still without a name (O_TMPFILE) or
// under a temporary name we created.  Its lock tells a save that clears
// leftovers that this one is alive; a named file's data is closed before
// the rename, to hear of a failed write, so a second descriptor keeps it.
struct NewFile {
    int fd = -1;
    bool named = false;
    TemporaryName name{};
    int alive = -1;
};

// Fills the new file and makes it the old one's twin: owner, group,
// attributes and mode.  The data is on the disk when this succeeds.  Where
// the twin cannot be made (owner, attributes), the old file is to be
// written in place instead.
Step fill_new_file(int fd, const OldFile* old, Bytes bytes)
{
    if (old) {
        struct stat mine;
        if (fstat(fd, &mine) != 0)
            return failed_call();
        if ((mine.st_uid != old->st.st_uid || mine.st_gid != old->st.st_gid) &&
            fchown(fd, old->st.st_uid, old->st.st_gid) != 0)
            return in_place_instead(Status::last_error());
    }
    if (Step written = write_fully(fd, bytes, 0); !written.ok())
        return written;
    // After the data: a write clears file capabilities and set-id bits.
    if (old) {
        if (Status copied = copy_attributes(old->fd, fd); !copied.ok())
            return in_place_instead(copied);
    }
    // After the owner and the ACL: a change of owner clears set-id bits,
    // and the mode must end up as the old one's.  A file of our own keeps
    // the mode it was created with.
    if ((old && fchmod(fd, old->st.st_mode & 07777) != 0) || fsync(fd) != 0)
        return failed_call();
    return {};
}

// The mode a new file is created with.  A copy of an old file is the
// owner's alone until it has the old one's attributes and mode.  A file of
// our own gets 0666, which the kernel narrows by the umask or by the
// folder's default ACL, as for any program that creates a file there.
mode_t creation_mode(const OldFile* old)
{
    return old ? 0600 : 0666;
}

// A file in the folder without a name, so that nothing is left of it if
// the program dies before it is linked in.  Fails where the file system
// cannot make one.
Step open_unnamed(int dir_fd, mode_t mode, NewFile& file)
{
    file.fd = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    file.named = false;
    if (file.fd < 0)
        return failed_call();
    mark_alive(file.fd);
    return {};
}

// A file under a fresh temporary name in the folder.
Step open_named(int dir_fd, mode_t mode, NewFile& file)
{
    for (int tries = 0; tries < name_tries; ++tries) {
        make_temporary_name(file.name);
        file.fd = openat(dir_fd, file.name, O_CREAT | O_EXCL | O_WRONLY | O_NOCTTY | O_CLOEXEC, mode);
        if (file.fd >= 0) {
            file.named = true;
            mark_alive(file.fd);
            return {};
        }
        if (errno != EEXIST)
            return failed_call();
    }
    return failed(Status::from_errno(EEXIST));
}

// Gives the unnamed file `name` in the folder.  The AT_EMPTY_PATH form
// needs no /proc but is refused to unprivileged callers by older kernels;
// the /proc/self/fd form works wherever /proc is mounted.
Step link_unnamed(int fd, int dir_fd, const char* name)
{
    if (linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0)
        return {};
    if (errno == EEXIST)
        return failed_call();
    DescriptorPath self;
    name_descriptor(fd, self);
    if (linkat(AT_FDCWD, self, dir_fd, name, AT_SYMLINK_FOLLOW) != 0)
        return failed_call();
    return {};
}

// Gives the finished unnamed file a temporary name, or its final name
// when no file has that yet; a file that has come under that name since
// the look is never replaced unseen: the save looks afresh.  Fails when
// the file system will not link it.
Step name_unnamed(int dir_fd, const char* final_name, NewFile& file)
{
    if (final_name) {
        Step linked = link_unnamed(file.fd, dir_fd, final_name);
        if (linked.ok())
            return {};   // under its final name already: nothing to rename
        if (linked.status.error() == EEXIST)
            return moved_meanwhile();
    }
    for (int tries = 0; tries < name_tries; ++tries) {
        make_temporary_name(file.name);
        Step linked = link_unnamed(file.fd, dir_fd, file.name);
        if (linked.ok()) {
            file.named = true;
            return {};
        }
        if (linked.status.error() != EEXIST)
            return linked;
    }
    return failed(Status::from_errno(EEXIST));
}

// Lets go of the new file's mark of life once it is in place or gone.
void let_go(NewFile& file)
{
    if (file.alive >= 0)
        close(file.alive);
    file.alive = -1;
}

// Closes the new file and takes back the name we gave it, if any.
void discard_new_file(int dir_fd, NewFile& file)
{
    if (file.fd >= 0)
        close(file.fd);
    file.fd = -1;
    if (file.named)
        unlinkat(dir_fd, file.name, 0);
    file.named = false;
    let_go(file);
}

// Whether a failure to make a new file in the folder means that only the
// old file, which we already hold open for writing, can take the data: a
// folder the user may not write to, or one on a read-only file system (a
// writable file mounted into it).
bool folder_refuses_new_files(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

// A new file that could not be made in the folder: the old file, if any,
// may still take the data in place.
Step refused_new_file(const OldFile* old, Step refused)
{
    return old && folder_refuses_new_files(refused.status.error()) ? in_place_instead(refused.status)
                                                                  : refused;
}

// Whether open_unnamed()'s failure means only that this file system makes
// no unnamed files, so a named one is tried.
bool makes_no_unnamed_files(int err)
{
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// Writes the finished new file into the folder: unnamed and then linked in
// where the file system can do that, else under a temporary name from the
// start.  On success, the file has a temporary name (file.named) or already
// its final name `base` (only when there was no old file); a linked
// unnamed file is still open, so that nothing stands between the link and
// the rename.
Step write_new_file(int dir_fd, const char* base, const OldFile* old, Bytes bytes, NewFile& file)
{
    Step opened = open_unnamed(dir_fd, creation_mode(old), file);
    if (opened.ok()) {
        Step filled = fill_new_file(file.fd, old, bytes);
        Step named = filled.ok() ? name_unnamed(dir_fd, old ? nullptr : base, file) : filled;
        if (named.ok())
            return {};
        discard_new_file(dir_fd, file);
        if (!filled.ok() || named.found == Found::moved)
            return named;
        // Not linkable here: start again with a named file.
    } else if (!makes_no_unnamed_files(opened.status.error())) {
        return refused_new_file(old, opened);
    }
    if (Step named = open_named(dir_fd, creation_mode(old), file); !named.ok())
        return refused_new_file(old, named);
    Step filled = fill_new_file(file.fd, old, bytes);
    if (filled.ok()) {
        file.alive = dup(file.fd);   // without it the mark goes; the save still stands
        filled = close_reporting(file.fd, filled);
        file.fd = -1;
    }
    if (!filled.ok())
        discard_new_file(dir_fd, file);
    return filled;
}

// Makes the rename last: the folder's entry is on the disk only once the
// folder is synced.
Status sync_folder(int dir_fd)
{
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::last_error();
    Step synced;
    // Some file systems cannot sync a directory; the rename stands anyway.
    if (fsync(fd) != 0 && errno != EINVAL)
        synced = failed_call();
    return close_reporting(fd, synced).status;
}

// Renames the new file `from` to `to`, where there was no file: one that
// has come there since the look is never replaced unseen, the save looks
// afresh.  A file system that cannot refuse to replace (RENAME_NOREPLACE)
// renames as ever.
Step rename_into_empty_place(int dir_fd, const char* from, const char* to)
{
    if (renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EEXIST)
        return moved_meanwhile();
    if ((errno == EINVAL || errno == ENOSYS) && renameat(dir_fd, from, dir_fd, to) == 0)
        return {};
    return failed_call();
}

// Whether the folder open as `dir_fd` lets names be added but never taken
// away (chattr +a): a new file could be linked in but never renamed over
// the old one, nor its temporary name removed again.  False where that
// cannot be told (a folder that may not be read, a file system without
// these flags).
bool keeps_every_name(int dir_fd)
{
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool append_only = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
    close(fd);   // read-only: nothing can be lost here
    return append_only;
}

}  // namespace

// The part of the new bytes that lies beyond the old file's end goes first,
// where it touches none of the old bytes: a disk that is full, a quota or
// a file-size limit then fails the save with the old file cut back to its
// own length, whole, instead of half overwritten.
Step overwrite_in_place(int fd, Bytes bytes, bool& touched)
{
    touched = false;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return failed_call();
    const auto old_size = static_cast<std::size_t>(st.st_size);
    if (bytes.size > old_size) {
        const Bytes tail{static_cast<const char*>(bytes.data) + old_size, bytes.size - old_size};
        if (Step grown = write_fully(fd, tail, st.st_size); !grown.ok()) {
            touched = ftruncate(fd, st.st_size) != 0;
            return grown;
        }
    }
    touched = true;
    Step written = write_fully(fd, {bytes.data, std::min(bytes.size, old_size)}, 0);
    if (written.ok() && ftruncate(fd, static_cast<off_t>(bytes.size)) != 0)
        written = failed_call();
    if (written.ok() && fsync(fd) != 0)
        written = failed_call();
    return written;
}

// With an unnamed file, a kill before the link leaves nothing.  Between
// the link to the temporary name and the rename (two system calls, no work
// between them) a kill leaves that name holding a complete copy: linkat
// cannot replace a name, so the rename is needed.  Where there is no old
// file the unnamed file is linked straight under its final name.
Step replace_by_rename(int dir_fd, const char* base, const OldFile* old, Bytes bytes,
                       Status& folder_sync)
{
    if (old && keeps_every_name(dir_fd))
        return in_place_instead(Status::from_errno(EPERM));
    NewFile file;
    Step result = write_new_file(dir_fd, base, old, bytes, file);
    if (result.ok() && file.named && !old) {
        result = rename_into_empty_place(dir_fd, file.name, base);
        if (!result.ok())
            discard_new_file(dir_fd, file);
    } else if (result.ok() && file.named && renameat(dir_fd, file.name, dir_fd, base) != 0) {
        // A mount point (a bind-mounted file) cannot be renamed over, but
        // its file can be written.
        Status refused = Status::last_error();
        bool mount_point = refused.error() == EBUSY || refused.error() == EXDEV;
        result = old && mount_point ? in_place_instead(refused) : failed(refused);
        discard_new_file(dir_fd, file);
    }
    // Once the new file is in place the replacement has succeeded: a
    // folder that cannot be synced is worth a warning, not a failure.
    if (result.ok()) {
        if (file.fd >= 0)
            close(file.fd);   // an unnamed file's data was synced before its link
        let_go(file);
        folder_sync = sync_folder(dir_fd);
    }
    return result;
}
