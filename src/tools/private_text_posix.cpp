// The merge tool's private folder on POSIX systems: mkdtemp, a descriptor
// of the folder held open, openat and fstat to read the text back, and
// getdents64 and unlinkat to remove it.
#include "private_text.hpp"

#include "path.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char folder_pattern[] = "cityloc-merge-XXXXXX";
constexpr char text_name[] = "merge.txt";

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `folder` + "/" + `name` into `out`; false where it does not fit.
bool join(char (&out)[private_path_room], const char* folder, const char* name)
{
    return join_path(out, sizeof out, folder, '/', name);
}

// A folder of this user alone: a folder, ours, and no one else's to enter.
bool is_private_folder(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

Status write_fully(int fd, const void* bytes, std::size_t size)
{
    const char* data = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Status::last_error();
        if (n == 0)
            return Status::from_errno(ENOSPC);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return Status();
}

// The text as a new file in the folder held as `dir`.
Status write_text(int dir, const void* bytes, std::size_t size)
{
    int fd = openat(dir, text_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    0600);
    if (fd < 0)
        return Status::last_error();
    Status written = write_fully(fd, bytes, size);
    // A close that fails may have lost what the writes took.
    if (close(fd) != 0 && written.ok())
        written = Status::last_error();
    return written;
}

// Opens the folder mkdtemp just made at `text.folder`, and makes sure it is
// that folder: in a folder for temporary files that others may write and
// that is not sticky, another user could have put their own in its place.
// mkdtemp makes it 0700 less the umask: it is made 0700 whatever the umask.
Status hold_new_folder(PrivateText& text)
{
    int fd = open(text.folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Status::last_error();
    struct stat st {};
    if (fstat(fd, &st) != 0 || fchmod(fd, 0700) != 0) {
        Status failed = Status::last_error();
        close(fd);   // only looked at: nothing to lose
        return failed;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);   // someone else's: left alone
        return Status::because("the new folder was replaced by another user's at once", EEXIST);
    }
    text.hold = fd;
    return Status();
}

// How deep the folders that an editor makes in the text's folder are
// followed: each level takes a block of the stack.
constexpr int deepest_folder = 8;

Status empty_folder(int dir, int depth);

// Removes the entry `name` of the folder read as `fd`: a file or a link, or
// a folder with all it holds (an editor's folder of backups or swap files
// keeps copies of the merge).  Returns whether it is gone.
bool remove_entry(int fd, const char* name, int depth, Status& first_failure)
{
    if (unlinkat(fd, name, 0) == 0)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    if (unlinkat(fd, name, AT_REMOVEDIR) == 0)
        return true;
    if ((errno != ENOTEMPTY && errno != EEXIST) || depth == 0)
        return false;
    int inner = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0)
        return false;
    Status emptied = empty_folder(inner, depth - 1);
    close(inner);   // only read: nothing to lose
    if (!emptied.ok() && first_failure.ok())
        first_failure = emptied;
    return unlinkat(fd, name, AT_REMOVEDIR) == 0;
}

// Removes every entry of the folder held as `dir`: its files and links, and
// its folders with what they hold.  The folder is read with getdents64 into
// a block on the stack, which a signal handler may do, unlike readdir.
// Entries removed while it is read may make it skip others, so it is read
// again until a reading removes nothing.
Status empty_folder(int dir, int depth)
{
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::last_error();
    Status first_failure;
    for (bool removed_some = true; removed_some;) {
        removed_some = false;
        if (lseek(fd, 0, SEEK_SET) != 0)
            break;
        alignas(struct dirent64) char block[4096];
        for (;;) {
            ssize_t length = getdents64(fd, block, sizeof block);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(block + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                if (remove_entry(fd, name, depth, first_failure))
                    removed_some = true;
                else if (errno != ENOENT && first_failure.ok())
                    first_failure = Status::last_error();
            }
        }
    }
    close(fd);   // only read: nothing to lose
    return first_failure;
}

}  // namespace

const char* temporary_folder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder != '\0' ? folder : "/tmp";
}

Status make_private_text(PrivateText& text, const char* parent, const void* bytes,
                         std::size_t size)
{
    text.hold = -1;
    text.path[0] = '\0';
    if (!join(text.folder, parent, folder_pattern) || !join(text.path, text.folder, text_name)) {
        text.folder[0] = '\0';
        return Status::from_errno(ENAMETOOLONG);
    }
    if (!mkdtemp(text.folder)) {
        text.folder[0] = '\0';
        return Status::last_error();
    }
    if (Status held = hold_new_folder(text); !held.ok()) {
        // Ours is gone or elsewhere: nothing at this name is ours to remove.
        text.folder[0] = '\0';
        return held;
    }
    join(text.path, text.folder, text_name);   // fits: the pattern's length did
    Status written = write_text(static_cast<int>(text.hold), bytes, size);
    if (!written.ok())
        (void)remove_private_text(text);   // the failure to write is the one to tell
    return written;
}

TextFound open_private_text(const PrivateText& text, std::FILE*& in, Status& why)
{
    in = nullptr;
    const int dir = static_cast<int>(text.hold);
    struct stat held {};
    struct stat named {};
    if (dir < 0 || fstat(dir, &held) != 0) {
        why = Status::from_errno(dir < 0 ? EBADF : errno);
        return TextFound::failed;
    }
    if (lstat(text.folder, &named) != 0 || !same_file(named, held)) {
        why = Status::because("its folder was moved or replaced by another program", EEXIST);
        return TextFound::not_ours;
    }
    if (!is_private_folder(held)) {
        why = Status::because("its folder is open to other users now", EACCES);
        return TextFound::not_ours;
    }
    // O_NONBLOCK: a FIFO that the editor left has no writer to wait for.
    int fd = openat(dir, text_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return TextFound::link;
        why = Status::last_error();
        return TextFound::failed;
    }
    struct stat st {};
    TextFound found = TextFound::text;
    if (fstat(fd, &st) != 0) {
        why = Status::last_error();
        found = TextFound::failed;
    } else if (!S_ISREG(st.st_mode)) {
        found = TextFound::not_plain;
    } else if (st.st_uid != geteuid()) {
        why = Status::because("the file is another user's", EACCES);
        found = TextFound::not_ours;
    } else if (st.st_dev != held.st_dev) {
        why = Status::because("the file is on another file system than its folder", EXDEV);
        found = TextFound::not_ours;
    } else if (st.st_size == 0) {
        found = TextFound::empty;
    }
    if (found == TextFound::text && !(in = fdopen(fd, "r"))) {
        why = Status::last_error();
        found = TextFound::failed;
    }
    if (found != TextFound::text)
        close(fd);   // only read: nothing to lose
    return found;
}

Status remove_private_text(PrivateText& text)
{
    const int dir = static_cast<int>(text.hold);
    if (dir < 0)
        return Status();
    Status result = empty_folder(dir, deepest_folder);
    struct stat held {};
    struct stat named {};
    if (fstat(dir, &held) != 0) {
        if (result.ok())
            result = Status::last_error();
    } else if (held.st_nlink == 0) {
        // Removed already, by the person or the editor: nothing left.
    } else if (lstat(text.folder, &named) == 0 && same_file(named, held)) {
        if (rmdir(text.folder) != 0 && result.ok())
            result = Status::last_error();
    } else if (result.ok()) {
        result = Status::because("its folder was moved by another program, and is left there empty",
                                 EEXIST);
    }
    close(dir);   // a folder: nothing written through it
    text.hold = -1;
    text.folder[0] = '\0';
    text.path[0] = '\0';
    return result;
}
