// Every step answers with a ReplaceResult: its errno, or nothing; a step
// that finds a new file cannot stand in for the old one says so with
// `in_place`, and the caller then writes the old file where it lies.
#include "replace_file.hpp"

#include "decimal.hpp"
#include "path.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <linux/limits.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The bytes to write, as one value to pass down.
struct Bytes {
    const void* data;
    std::size_t size;
};

constexpr ReplaceResult failure(int err)
{
    return {err, nullptr, 0, false};
}

// A step that found that a new file cannot take the old one's place.
constexpr ReplaceResult in_place_instead(int err)
{
    return {err, nullptr, 0, true};
}

// A FIFO, a device or a socket where the file belongs: no system call
// fails, so no errno would say what is wrong.
constexpr ReplaceResult not_regular{EINVAL, "not a regular file", 0, false};

ReplaceResult write_fully(int fd, Bytes bytes, off_t offset)
{
    const char* data = static_cast<const char*>(bytes.data);
    std::size_t done = 0;
    while (done < bytes.size) {
        ssize_t n = pwrite(fd, data + done, bytes.size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure(errno);
        if (n == 0)
            return failure(ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Closes fd and reports the first error of the two.
ReplaceResult close_reporting(int fd, ReplaceResult result)
{
    if (close(fd) != 0 && !result)
        result.error = errno;
    return result;
}

// Follows symbolic links from `path` to the file they name, so that a save
// replaces the target and the link stays a link.  A dangling link yields
// the missing target, which the save then creates.
ReplaceResult resolve_links(const char* path, char (&resolved)[PATH_MAX])
{
    if (std::strlen(path) >= sizeof resolved)
        return failure(ENAMETOOLONG);
    std::strcpy(resolved, path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(resolved, &st) != 0)
            return errno == ENOENT ? ReplaceResult{} : failure(errno);
        if (!S_ISLNK(st.st_mode))
            return {};
        char link[PATH_MAX];
        ssize_t length = readlink(resolved, link, sizeof link - 1);
        if (length < 0)
            return failure(errno);
        link[length] = '\0';
        if (link[0] == '/') {
            std::strcpy(resolved, link);
            continue;
        }
        // A relative link is relative to the directory that holds it.
        char* slash = std::strrchr(resolved, '/');
        std::size_t keep = slash ? static_cast<std::size_t>(slash - resolved) + 1 : 0;
        if (keep + static_cast<std::size_t>(length) >= sizeof resolved)
            return failure(ENAMETOOLONG);
        std::memcpy(resolved + keep, link, static_cast<std::size_t>(length) + 1);
    }
    return failure(ELOOP);
}

// Overwrites the file's bytes where they lie: keeps its inode, owner, links,
// permissions and attributes, at the cost of a half-written file if the
// disk fails.
ReplaceResult overwrite_in_place(int fd, Bytes bytes)
{
    ReplaceResult result = write_fully(fd, bytes, 0);
    if (!result && ftruncate(fd, static_cast<off_t>(bytes.size)) != 0)
        result = failure(errno);
    if (!result && fsync(fd) != 0)
        result = failure(errno);
    result.in_place = true;
    return result;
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

// The name under /proc/self/fd by which the kernel reaches descriptor `fd`.
// Written without snprintf, as every text of a save is, so that a save
// never runs the C library's formatting code and its resident pages.
using DescriptorPath = char[sizeof "/proc/self/fd/" + decimal_text_size];

void name_descriptor(int fd, DescriptorPath& self)
{
    constexpr std::size_t prefix = sizeof "/proc/self/fd/" - 1;
    std::memcpy(self, "/proc/self/fd/", prefix);
    self[prefix + decimal_text(self + prefix, fd)] = '\0';
}

// ------------------------------------------------------- temporary names

// The name a new file has in the folder between being written and being
// renamed over the old file.  Its length is fixed, whatever the old file's
// name, so it always fits.
constexpr char temporary_prefix[] = ".cityloc-";
constexpr std::size_t temporary_random = 6;
using TemporaryName = char[sizeof temporary_prefix + temporary_random];

void make_temporary_name(TemporaryName& name)
{
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[temporary_random];
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
        // Only uniqueness matters here, and O_EXCL or linkat still guard it.
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                            (static_cast<unsigned long>(getpid()) << 16);
        for (unsigned char& byte : noise) {
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
            byte = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::memcpy(name, temporary_prefix, sizeof temporary_prefix - 1);
    for (std::size_t i = 0; i < temporary_random; ++i)
        name[sizeof temporary_prefix - 1 + i] = letters[noise[i] % (sizeof letters - 1)];
    name[sizeof name - 1] = '\0';
}

// Tries fresh names until one is free; gives up after this many taken ones.
constexpr int name_tries = 100;

// ---------------------------------------------------- extended attributes

constexpr char access_acl[] = "system.posix_acl_access";

// Gives the new file every extended attribute of the old one, the access
// ACL among them, and no access ACL the old one lacked (a default ACL of
// the folder hands one to every new file).  Fails with the errno of the
// first attribute that could not be copied.
ReplaceResult copy_attributes(int from, int to)
{
    char names[XATTR_LIST_MAX];
    ssize_t length = flistxattr(from, names, sizeof names);
    if (length < 0)
        return errno == ENOTSUP ? ReplaceResult{} : failure(errno);
    bool has_acl = false;
    char value[XATTR_SIZE_MAX];
    for (const char* name = names; name < names + length; name += std::strlen(name) + 1) {
        ssize_t size = fgetxattr(from, name, value, sizeof value);
        if (size < 0 && errno == ENODATA)
            continue;   // removed since the list was made
        if (size < 0)
            return failure(errno);
        if (fsetxattr(to, name, value, static_cast<std::size_t>(size), 0) != 0)
            return failure(errno);
        has_acl = has_acl || std::strcmp(name, access_acl) == 0;
    }
    if (!has_acl && fremovexattr(to, access_acl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return failure(errno);
    return {};
}

// ------------------------------------------------------------- new file

// The old file, when there is one: what it is, and a descriptor open for
// writing, for its attributes and for a write in place.
struct OldFile {
    int fd = -1;
    struct stat st {};
};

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

// Marks the new file as a running save's.  Where the file system has no
// locks the mark is missing, and a save that clears leftovers cannot tell
// it from one; but it clears them only under the folder's lock, which
// there cannot be taken either.
void mark_alive(int fd)
{
    flock(fd, LOCK_EX | LOCK_NB);
}

// Fills the new file and makes it the old one's twin: owner, group,
// attributes and mode.  The data is on the disk when this succeeds.  Where
// the twin cannot be made (owner, attributes), the old file is to be
// written in place instead.
ReplaceResult fill_new_file(int fd, const OldFile* old, Bytes bytes)
{
    if (old) {
        struct stat mine;
        if (fstat(fd, &mine) != 0)
            return failure(errno);
        if ((mine.st_uid != old->st.st_uid || mine.st_gid != old->st.st_gid) &&
            fchown(fd, old->st.st_uid, old->st.st_gid) != 0)
            return in_place_instead(errno);
    }
    if (ReplaceResult written = write_fully(fd, bytes, 0))
        return written;
    // After the data: a write clears file capabilities and set-id bits.
    if (old) {
        if (ReplaceResult copied = copy_attributes(old->fd, fd))
            return in_place_instead(copied.error);
    }
    // After the owner and the ACL: a change of owner clears set-id bits,
    // and the mode must end up as the old one's.  A file of our own keeps
    // the mode it was created with.
    if ((old && fchmod(fd, old->st.st_mode & 07777) != 0) || fsync(fd) != 0)
        return failure(errno);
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
ReplaceResult open_unnamed(int dir_fd, mode_t mode, NewFile& file)
{
    file.fd = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    file.named = false;
    if (file.fd < 0)
        return failure(errno);
    mark_alive(file.fd);
    return {};
}

// A file under a fresh temporary name in the folder.
ReplaceResult open_named(int dir_fd, mode_t mode, NewFile& file)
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
            return failure(errno);
    }
    return failure(EEXIST);
}

// Gives the unnamed file `name` in the folder.  The AT_EMPTY_PATH form
// needs no /proc but is refused to unprivileged callers by older kernels;
// the /proc/self/fd form works wherever /proc is mounted.
ReplaceResult link_unnamed(int fd, int dir_fd, const char* name)
{
    if (linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0)
        return {};
    if (errno == EEXIST)
        return failure(errno);
    DescriptorPath self;
    name_descriptor(fd, self);
    if (linkat(AT_FDCWD, self, dir_fd, name, AT_SYMLINK_FOLLOW) != 0)
        return failure(errno);
    return {};
}

// Gives the finished unnamed file a temporary name, or its final name
// when no file has that yet.  Fails when the file system will not link it.
ReplaceResult name_unnamed(int dir_fd, const char* final_name, NewFile& file)
{
    if (final_name && !link_unnamed(file.fd, dir_fd, final_name))
        return {};   // under its final name already: nothing to rename
    for (int tries = 0; tries < name_tries; ++tries) {
        make_temporary_name(file.name);
        ReplaceResult linked = link_unnamed(file.fd, dir_fd, file.name);
        if (!linked) {
            file.named = true;
            return {};
        }
        if (linked.error != EEXIST)
            return linked;
    }
    return failure(EEXIST);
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
ReplaceResult refused_new_file(const OldFile* old, ReplaceResult refused)
{
    return old && folder_refuses_new_files(refused.error) ? in_place_instead(refused.error)
                                                          : refused;
}

// Writes the finished new file into the folder: unnamed and then linked in
// where the file system can do that, else under a temporary name from the
// start.  On success, the file has a temporary name (file.named) or already
// its final name `base` (only when there was no old file); a linked
// unnamed file is still open, so that nothing stands between the link and
// the rename.
ReplaceResult write_new_file(int dir_fd, const char* base, const OldFile* old, Bytes bytes,
                             NewFile& file)
{
    ReplaceResult opened = open_unnamed(dir_fd, creation_mode(old), file);
    if (!opened) {
        ReplaceResult filled = fill_new_file(file.fd, old, bytes);
        if (!filled && !name_unnamed(dir_fd, old ? nullptr : base, file))
            return {};
        discard_new_file(dir_fd, file);
        if (filled)
            return filled;
        // Not linkable here: start again with a named file.
    } else if (opened.error != EOPNOTSUPP && opened.error != EISDIR && opened.error != EINVAL) {
        return refused_new_file(old, opened);
    }
    if (ReplaceResult named = open_named(dir_fd, creation_mode(old), file))
        return refused_new_file(old, named);
    ReplaceResult filled = fill_new_file(file.fd, old, bytes);
    if (!filled) {
        file.alive = dup(file.fd);   // without it the mark goes; the save still stands
        filled = close_reporting(file.fd, filled);
        file.fd = -1;
    }
    if (filled)
        discard_new_file(dir_fd, file);
    return filled;
}

// Makes the rename last: the folder's entry is on the disk only once the
// folder is synced.
ReplaceResult sync_folder(int dir_fd)
{
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failure(errno);
    ReplaceResult result;
    // Some file systems cannot sync a directory; the rename stands anyway.
    if (fsync(fd) != 0 && errno != EINVAL)
        result = failure(errno);
    return close_reporting(fd, result);
}

// Writes a new file beside the old one, `base` in the folder `dir_fd`, and
// renames it over it, so that the old file stays whole until the new one
// is complete on disk.
//
// With an unnamed file, a kill before the link leaves nothing.  Between
// the link to the temporary name and the rename (two system calls, no work
// between them) a kill leaves that name holding a complete copy: linkat
// cannot replace a name, so the rename is needed.  Where there is no old
// file the unnamed file is linked straight under its final name.
ReplaceResult replace_by_rename(int dir_fd, const char* base, const OldFile* old, Bytes bytes)
{
    NewFile file;
    ReplaceResult result = write_new_file(dir_fd, base, old, bytes, file);
    if (!result && file.named && renameat(dir_fd, file.name, dir_fd, base) != 0) {
        // A mount point (a bind-mounted file) cannot be renamed over, but
        // its file can be written.
        result = old && (errno == EBUSY || errno == EXDEV) ? in_place_instead(errno)
                                                           : failure(errno);
        discard_new_file(dir_fd, file);
    }
    // Once the new file is in place the replacement has succeeded: a
    // folder that cannot be synced is worth a warning, not a failure.
    if (!result) {
        if (file.fd >= 0)
            close(file.fd);   // an unnamed file's data was synced before its link
        let_go(file);
        result.sync_error = sync_folder(dir_fd).error;
    }
    return result;
}

// ------------------------------------------------------------ file images

// FNV-1a, 64 bits: enough to tell one version of the bytes beyond an
// image's head from another, which is all it is for.
constexpr std::uint64_t digest_start = 14695981039346656037ULL;

std::uint64_t digest_more(std::uint64_t digest, const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        digest = (digest ^ bytes[i]) * 1099511628211ULL;
    return digest;
}

// What a scan of a file found: its length, whether its head differs from
// an image's, the digest of the rest.
struct Scan {
    long long length = 0;
    std::uint64_t tail_digest = digest_start;
    bool head_differs = false;
};

// Adds `size` bytes found at `offset` to the scan.  The head's bytes go
// into `image` when `fill`, else they are compared with its.
void scan_bytes(Scan& scan, const unsigned char* bytes, std::size_t size, off_t offset,
                FileImage& image, bool fill)
{
    auto at = static_cast<std::size_t>(offset);
    std::size_t in_head = at < image.capacity ? std::min(size, image.capacity - at) : 0;
    if (fill)
        std::memcpy(image.head + at, bytes, in_head);
    else if (in_head > 0) {
        std::size_t end = at + in_head;
        scan.head_differs = scan.head_differs || static_cast<long long>(end) > image.length ||
                            std::memcmp(image.head + at, bytes, in_head) != 0;
    }
    scan.tail_digest = digest_more(scan.tail_digest, bytes + in_head, size - in_head);
    scan.length += static_cast<long long>(size);
}

// Reads the whole file open as `fd`, from its start, into the scan.
ReplaceResult scan_file(int fd, Scan& scan, FileImage& image, bool fill)
{
    unsigned char chunk[4096];
    for (off_t offset = 0;;) {
        ssize_t n = pread(fd, chunk, sizeof chunk, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure(errno);
        if (n == 0)
            return {};
        scan_bytes(scan, chunk, static_cast<std::size_t>(n), offset, image, fill);
        offset += n;
    }
}

constexpr char changed_reason[] = "changed on disk since it was loaded or saved";

// Whether the file open as `fd` holds what `remembered` says it held.
ReplaceResult compare_with_image(int fd, const FileImage& remembered)
{
    FileImage image = remembered;
    if (image.seen == FileImage::Seen::no_file) {   // no file was seen as no bytes at all
        image.length = 0;
        image.tail_digest = digest_start;
    }
    Scan scan;
    if (ReplaceResult read = scan_file(fd, scan, image, false))
        return read;
    if (scan.length == image.length && !scan.head_differs && scan.tail_digest == image.tail_digest)
        return {};
    ReplaceResult changed = failure(ESTALE);
    changed.reason = changed_reason;
    changed.changed = true;
    return changed;
}

// The image of the bytes just written.
void image_of_bytes(FileImage& image, Bytes bytes)
{
    const auto* data = static_cast<const unsigned char*>(bytes.data);
    std::size_t in_head = std::min(bytes.size, image.capacity);
    std::memcpy(image.head, data, in_head);
    image.tail_digest = digest_more(digest_start, data + in_head, bytes.size - in_head);
    image.length = static_cast<long long>(bytes.size);
    image.seen = FileImage::Seen::file;
}

// ------------------------------------------------------ the folder's lock

// How long a save waits for another to let go of the folder, in steps of
// 10 ms.  A save takes milliseconds, but one held up (a slow disk's fsync)
// may take longer; going ahead without the lock then would let its rename
// overwrite ours unseen, so a save that waited this long fails instead.
constexpr int lock_waits = 500;

// What lock_folder() gives when another holds the lock past the wait.
constexpr int folder_busy = -2;

constexpr char busy_reason[] = "its folder is held locked by another program";

ReplaceResult held_by_another()
{
    ReplaceResult busy = failure(EWOULDBLOCK);
    busy.reason = busy_reason;
    return busy;
}

// Takes the lock on the folder open (O_PATH) as `dir_fd` that every save
// here holds while it compares and replaces.  Returns the descriptor that
// holds it; -1 where no lock can be had (a file system without locks, a
// folder we may not read), and the save goes ahead without; or
// folder_busy when another kept it past the wait.
int lock_folder(int dir_fd)
{
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    for (int waits = 0; waits < lock_waits; ++waits) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            close(fd);
            return -1;   // no locks on this file system
        }
        struct timespec step = {0, 10'000'000};
        nanosleep(&step, nullptr);
    }
    close(fd);
    return folder_busy;
}

// Closing the descriptor lets go of the lock.
void unlock_folder(int lock_fd)
{
    if (lock_fd >= 0)
        close(lock_fd);
}

// A name that a save of ours gives its new file: the prefix and exactly
// six letters or digits.
bool is_temporary_name(const char* name)
{
    constexpr std::size_t prefix = sizeof temporary_prefix - 1;
    if (std::strncmp(name, temporary_prefix, prefix) != 0 ||
        std::strlen(name) != prefix + temporary_random)
        return false;
    for (std::size_t i = prefix; i < prefix + temporary_random; ++i) {
        char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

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

// Removes what killed saves left in the folder whose lock `lock_fd` holds.
// The folder is read in blocks of its own, with no memory of the C
// library's; an entry it cannot read waits for the next save.
void remove_leftovers(int lock_fd)
{
    int fd = openat(lock_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(struct dirent64) char block[4096];
    for (;;) {
        ssize_t length = getdents64(fd, block, sizeof block);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(block + at);
            if (is_temporary_name(entry->d_name))
                remove_if_left_over(lock_fd, entry->d_name);
            at += entry->d_reclen;
        }
    }
    close(fd);   // read-only: nothing can be lost here
}

// ------------------------------------------------------ finding the file

// Where a file lives: its folder, open, and its name there.
struct Place {
    int dir_fd = -1;
    const char* base = nullptr;   // in `path`
    char path[PATH_MAX]{};
};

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

// Finds the folder and name of the file that the kernel opened as `fd`
// when it followed `path`.  The kernel names it under /proc/self/fd; where
// /proc is missing, or that name cannot be reached from here, a walk along
// the links' own texts may still find it.  A name is taken only when it is
// that very file, so no reading of links of ours can lead the replacement
// anywhere the kernel did not.  False when no name is found.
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
    return !resolve_links(path, place.path) && holds_file(place, st);
}

// ----------------------------------------------------------- one attempt

// Another program put a new file in the place between our first look and
// the lock: the save starts again and looks anew.
constexpr char moved_reason[] = "replaced by another program during the save";

ReplaceResult moved_meanwhile()
{
    ReplaceResult moved = failure(EAGAIN);
    moved.reason = moved_reason;
    return moved;
}

bool moved(const ReplaceResult& result)
{
    return result.reason == moved_reason;
}

// Under the lock: the name in the place is still the file `st` describes.
ReplaceResult still_there(const Place& place, const struct stat& st)
{
    struct stat there;
    if (fstatat(place.dir_fd, place.base, &there, AT_SYMLINK_NOFOLLOW) == 0 && same_file(there, st))
        return {};
    return moved_meanwhile();
}

// For a file with no name found: `path` still leads to the file `st`
// describes.  One that another program renamed a new file over, or
// removed, since we opened it has no name at all, and bytes written into
// it would be lost unseen.
ReplaceResult still_reached(const char* path, const struct stat& st)
{
    struct stat now;
    if (stat(path, &now) == 0 && same_file(now, st))
        return {};
    return moved_meanwhile();
}

// Compares the old file, `st`, with the image, reading it through its
// place or, where it has none, through `path`.  A file we may not read
// cannot be compared: the save goes ahead, as for a file never read.
ReplaceResult compare_old_file(const Place* place, const char* path, const struct stat& st,
                               const FileImage& image)
{
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = place ? openat(place->dir_fd, place->base, flags | O_NOFOLLOW) : open(path, flags);
    if (fd < 0)
        return {};
    struct stat now;
    ReplaceResult result = fstat(fd, &now) != 0 ? failure(errno)
                           : !same_file(now, st) ? moved_meanwhile()
                                                 : compare_with_image(fd, image);
    close(fd);   // read-only: nothing can be lost here
    return result;
}

bool knows(const FileImage* image)
{
    return image && image->seen != FileImage::Seen::nothing;
}

// Replaces the regular file open for writing as `old.fd`, which `path`
// leads to: under its folder's lock, after the comparison with the image,
// by a new file where one can take its place, else in place.
ReplaceResult replace_existing(const char* path, OldFile& old, Bytes bytes, const FileImage* image)
{
    if (fstat(old.fd, &old.st) != 0)
        return close_reporting(old.fd, failure(errno));
    if (!S_ISREG(old.st.st_mode)) {
        close(old.fd);   // never written through: nothing to report
        return not_regular;
    }
    Place place;
    bool located = locate(old.fd, old.st, path, place);
    int lock_fd = located ? lock_folder(place.dir_fd) : -1;
    ReplaceResult result = lock_fd == folder_busy ? held_by_another()
                           : located             ? still_there(place, old.st)
                                                 : still_reached(path, old.st);
    if (!result && lock_fd >= 0)
        remove_leftovers(lock_fd);
    if (!result && knows(image))
        result = compare_old_file(located ? &place : nullptr, path, old.st, *image);
    if (!result) {
        // Renaming would split a file with other hard links from them.
        result = located && old.st.st_nlink == 1
                     ? replace_by_rename(place.dir_fd, place.base, &old, bytes)
                     : in_place_instead(0);
    }
    if (result.in_place)
        result = close_reporting(old.fd, overwrite_in_place(old.fd, bytes));
    else
        close(old.fd);   // never written through: nothing to report
    unlock_folder(lock_fd);
    if (located)
        close(place.dir_fd);
    return result;
}

// No file and no link where `path` points: the new file is made in the
// folder of `path` itself.  A file that is absent holds nothing to lose,
// so there is nothing to compare; one that came meanwhile is looked at
// anew.
ReplaceResult replace_missing(const char* path, Bytes bytes)
{
    Place place;
    folder_of(path, place.path, place.base);   // the base in `path` itself
    place.dir_fd = open(place.path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (place.dir_fd < 0)
        return failure(errno);
    int lock_fd = lock_folder(place.dir_fd);
    struct stat st;
    ReplaceResult result;
    if (lock_fd == folder_busy) {
        result = held_by_another();
    } else if (fstatat(place.dir_fd, place.base, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        result = moved_meanwhile();
    } else {
        if (lock_fd >= 0)
            remove_leftovers(lock_fd);
        result = replace_by_rename(place.dir_fd, place.base, nullptr, bytes);
    }
    unlock_folder(lock_fd);
    close(place.dir_fd);
    return result;
}

// The kernel has just created, by its rules, the file that a link to
// nothing names, open as `old.fd`: that is where the new file goes.  The
// empty file makes way for it, so that a failed save leaves nothing there,
// as where there is no link.  Should it not be found, or not be empty, it
// is replaced as any file is.
ReplaceResult replace_created(const char* path, OldFile& old, Bytes bytes, const FileImage* image)
{
    Place place;
    // Only a file that can be the kernel's new one, ours and empty with one
    // name, makes way; any other that came meanwhile is kept as it is.
    if (fstat(old.fd, &old.st) != 0 || !S_ISREG(old.st.st_mode) || old.st.st_size != 0 ||
        old.st.st_uid != geteuid() || old.st.st_nlink != 1 || !locate(old.fd, old.st, path, place))
        return replace_existing(path, old, bytes, image);
    close(old.fd);   // never written through: nothing to report
    int lock_fd = lock_folder(place.dir_fd);
    ReplaceResult result = still_there(place, old.st);
    if (!result && lock_fd == folder_busy) {
        // The empty file is ours and holds nothing: a failed save leaves
        // nothing there.
        unlinkat(place.dir_fd, place.base, 0);
        result = held_by_another();
    } else if (!result) {
        if (lock_fd >= 0)
            remove_leftovers(lock_fd);
        // Should the name not go, the new file is renamed over it instead.
        unlinkat(place.dir_fd, place.base, 0);
        result = replace_by_rename(place.dir_fd, place.base, nullptr, bytes);
    }
    unlock_folder(lock_fd);
    close(place.dir_fd);
    return result;
}

bool is_link(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// Every symbolic link on the way is followed by the kernel, by its rules
// for this user, never by reading links ourselves: fs.protected_symlinks
// refuses a link that another user planted in a sticky world-writable
// folder, and that refusal is the save's.  The file found is then replaced
// in its own folder, so the link stays a link.
ReplaceResult replace_once(const char* path, Bytes data, const FileImage* image)
{
    // O_PATH opens nothing: a FIFO or a device is looked at, not woken.
    int probe = open(path, O_PATH | O_CLOEXEC);
    if (probe < 0 && errno != ENOENT)
        return failure(errno);
    OldFile old;
    if (probe < 0) {
        if (!is_link(path))
            return replace_missing(path, data);
        // A link to nothing: its target is created exactly where an
        // open(O_CREAT) through the link may create it.
        old.fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
        return old.fd < 0 ? failure(errno) : replace_created(path, old, data, image);
    }
    struct stat st;
    ReplaceResult looked = fstat(probe, &st) == 0 ? ReplaceResult{} : failure(errno);
    close(probe);   // opens nothing: nothing to report
    if (looked)
        return looked;
    if (S_ISDIR(st.st_mode))
        return failure(EISDIR);
    if (!S_ISREG(st.st_mode))
        return not_regular;
    // A file the user may not write is refused, whatever the folder would
    // allow; so is one that another user put in a sticky shared folder,
    // where fs.protected_regular refuses what a save opens, O_CREAT: its
    // owner could read or change whatever we write into it.  The descriptor
    // serves for its attributes and for a write in place.
    old.fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
    if (old.fd < 0)
        return failure(errno);
    struct stat opened;
    if (fstat(old.fd, &opened) != 0)
        return close_reporting(old.fd, failure(errno));
    // Gone in the instant since the look: the kernel has just created the
    // file, as through a link to nothing.
    return same_file(opened, st) ? replace_existing(path, old, data, image)
                                 : replace_created(path, old, data, image);
}

// Looks afresh this many times at a file that others keep replacing.
constexpr int attempts = 5;

}  // namespace

ReplaceResult read_image(int fd, FileImage& image)
{
    Scan scan;
    image.seen = FileImage::Seen::nothing;
    if (ReplaceResult read = scan_file(fd, scan, image, true))
        return read;
    image.length = scan.length;
    image.tail_digest = scan.tail_digest;
    image.seen = FileImage::Seen::file;
    return {};
}

ReplaceResult replace_file(const char* path, const void* bytes, std::size_t size, FileImage* image)
{
    const Bytes data{bytes, size};
    ReplaceResult result;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        result = replace_once(path, data, image);
        if (!moved(result))
            break;
    }
    if (image && !result)
        image_of_bytes(*image, data);
    else if (image && result.in_place)
        image->seen = FileImage::Seen::nothing;   // half of it may be ours now
    return result;
}
