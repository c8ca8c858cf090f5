// The table and its file: the only code that opens the data file.  It
// prints nothing and ends nothing: every failure goes back to the caller.
#include "city_table.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

const char* const data_file_path = "DAT/CITYLOC.DAT";

const RecordField record_fields[record_field_count] = {
    {"name", offsetof(CityRecord, name), sizeof CityRecord::name, RecordField::text},
    {"X", offsetof(CityRecord, overworld_x), sizeof(int32_t), RecordField::number},
    {"Y", offsetof(CityRecord, overworld_y), sizeof(int32_t), RecordField::number},
    {"PLX", offsetof(CityRecord, start_x), sizeof(int32_t), RecordField::number},
    {"PLY", offsetof(CityRecord, start_y), sizeof(int32_t), RecordField::number},
    {"EX", offsetof(CityRecord, exit_x), sizeof(int32_t), RecordField::number},
    {"EY", offsetof(CityRecord, exit_y), sizeof(int32_t), RecordField::number},
    {"datfile", offsetof(CityRecord, datfile), sizeof CityRecord::datfile, RecordField::text},
};

const unsigned char* bytes_of(const CityRecord& record, const RecordField& field)
{
    return reinterpret_cast<const unsigned char*>(&record) + field.offset;
}

unsigned char* bytes_of(CityRecord& record, const RecordField& field)
{
    return reinterpret_cast<unsigned char*>(&record) + field.offset;
}

int32_t number_of(const CityRecord& record, const RecordField& field)
{
    int32_t value = 0;
    std::memcpy(&value, bytes_of(record, field), sizeof value);
    return value;
}

std::size_t stored_length(const unsigned char* field, std::size_t width)
{
    const void* zero = std::memchr(field, 0, width);
    return zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - field)
                : width;
}

std::size_t stored_length(const char* field, std::size_t width)
{
    return stored_length(reinterpret_cast<const unsigned char*>(field), width);
}

bool has_name(const CityRecord& record)
{
    return record.name[0] != '\0';
}

namespace {

// A FIFO, a device or a socket where the data file belongs: no system call
// fails, so no errno would say what is wrong.
constexpr TableError not_regular{EINVAL, "not a regular file"};

constexpr TableError from_errno(int err)
{
    return {err, nullptr};
}

// ---------------------------------------------------------------- loading

// Why a file could not be opened for reading.  A socket, or a device with
// nothing behind it, cannot be opened at all, and its errno ("No such
// device or address") would send the user looking for a missing file; a
// directory we may not read would send them mending permissions that
// could never make it load.
TableError refused_open(const char* path, int err)
{
    struct stat st;
    if (stat(path, &st) != 0 || S_ISREG(st.st_mode))
        return from_errno(err);
    return S_ISDIR(st.st_mode) ? from_errno(EISDIR) : not_regular;
}

// Reads until `size` bytes are in or the file ends; returns the count, or
// -1 with errno set.
ssize_t read_fully(int fd, unsigned char* buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Reads up to `size` bytes of the regular file at `path` into `buffer`;
// leaves the count in `got` and the length fstat() gives in `file_size`.
TableError read_regular_file(const char* path, unsigned char* buffer, std::size_t size,
                             std::size_t& got, off_t& file_size)
{
    // O_NONBLOCK: a FIFO put where the data file belongs must not hang the
    // open; it is refused below like every other file that is not regular.
    int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return refused_open(path, errno);
    struct stat st;
    TableError error = fstat(fd, &st) != 0 ? from_errno(errno)
                       : S_ISDIR(st.st_mode) ? from_errno(EISDIR)
                       : !S_ISREG(st.st_mode) ? not_regular
                       : TableError{};
    if (error) {
        close(fd);
        return error;
    }
    ssize_t n = read_fully(fd, buffer, size);
    int err = n < 0 ? errno : 0;
    close(fd);   // read-only: nothing can be lost here
    got = n < 0 ? 0 : static_cast<std::size_t>(n);
    file_size = st.st_size;
    return from_errno(err);
}

// ----------------------------------------------------------------- saving

int write_fully(int fd, const void* data, std::size_t size, off_t offset)
{
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Closes fd and reports the first error of the two.
int close_reporting(int fd, int err)
{
    if (close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

// Follows symbolic links from `path` to the file they name, so that a save
// replaces the target and the link stays a link.  A dangling link yields
// the missing target, which the save then creates.
int resolve_links(const char* path, char (&resolved)[PATH_MAX])
{
    if (std::strlen(path) >= sizeof resolved)
        return ENAMETOOLONG;
    std::strcpy(resolved, path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(resolved, &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        char link[PATH_MAX];
        ssize_t length = readlink(resolved, link, sizeof link - 1);
        if (length < 0)
            return errno;
        link[length] = '\0';
        if (link[0] == '/') {
            std::strcpy(resolved, link);
            continue;
        }
        // A relative link is relative to the directory that holds it.
        char* slash = std::strrchr(resolved, '/');
        std::size_t keep = slash ? static_cast<std::size_t>(slash - resolved) + 1 : 0;
        if (keep + static_cast<std::size_t>(length) >= sizeof resolved)
            return ENAMETOOLONG;
        std::memcpy(resolved + keep, link, static_cast<std::size_t>(length) + 1);
    }
    return ELOOP;
}

// Overwrites the file's bytes where they lie: keeps its inode, owner, links,
// permissions and attributes, at the cost of a half-written file if the
// disk fails.
int overwrite_in_place(int fd, const CityRecord* table)
{
    int err = write_fully(fd, table, table_size, 0);
    if (err == 0 && ftruncate(fd, static_cast<off_t>(table_size)) != 0)
        err = errno;
    if (err == 0 && fsync(fd) != 0)
        err = errno;
    return err;
}

// The folder that holds `path`, and the name in it.
void split_path(const char* path, char (&dir)[PATH_MAX], const char*& name)
{
    const char* slash = std::strrchr(path, '/');
    name = slash ? slash + 1 : path;
    if (!slash)
        std::strcpy(dir, ".");
    else if (slash == path)
        std::strcpy(dir, "/");
    else
        std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - path), path);
}

// ------------------------------------------------------- temporary names

// The name a new file has in the folder between being written and being
// renamed over the data file.  Its length is fixed, whatever the data
// file's name, so it always fits.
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
// the folder hands one to every new file).  Returns 0, or the errno of the
// first attribute that could not be copied.
int copy_attributes(int from, int to)
{
    char names[XATTR_LIST_MAX];
    ssize_t length = flistxattr(from, names, sizeof names);
    if (length < 0)
        return errno == ENOTSUP ? 0 : errno;
    bool has_acl = false;
    char value[XATTR_SIZE_MAX];
    for (const char* name = names; name < names + length; name += std::strlen(name) + 1) {
        ssize_t size = fgetxattr(from, name, value, sizeof value);
        if (size < 0 && errno == ENODATA)
            continue;   // removed since the list was made
        if (size < 0)
            return errno;
        if (fsetxattr(to, name, value, static_cast<std::size_t>(size), 0) != 0)
            return errno;
        has_acl = has_acl || std::strcmp(name, access_acl) == 0;
    }
    if (!has_acl && fremovexattr(to, access_acl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return errno;
    return 0;
}

// ------------------------------------------------------------- new file

// Where a replacement cannot be made to look like the old file (owner,
// attributes) or cannot take its place (a rename that is refused), the
// save writes in place instead.
enum class Replace { done, failed, write_in_place };

// The old file, when there is one: what it is, and a descriptor open for
// writing, for its attributes and for a write in place.
struct OldFile {
    int fd = -1;
    struct stat st {};
};

// The new file: open, and either still without a name (O_TMPFILE) or
// under a temporary name we created.
struct NewFile {
    int fd = -1;
    bool named = false;
    TemporaryName name{};
};

// Fills the new file and makes it the old one's twin: owner, group,
// attributes and mode.  The data is on the disk when this returns done.
Replace fill_new_file(int fd, const OldFile* old, const CityRecord* table, int& err)
{
    if (old) {
        struct stat mine;
        if (fstat(fd, &mine) != 0) {
            err = errno;
            return Replace::failed;
        }
        if ((mine.st_uid != old->st.st_uid || mine.st_gid != old->st.st_gid) &&
            fchown(fd, old->st.st_uid, old->st.st_gid) != 0)
            return Replace::write_in_place;
    }
    err = write_fully(fd, table, table_size, 0);
    if (err != 0)
        return Replace::failed;
    // After the data: a write clears file capabilities and set-id bits.
    if (old && copy_attributes(old->fd, fd) != 0)
        return Replace::write_in_place;
    // After the owner and the ACL: a change of owner clears set-id bits,
    // and the mode must end up as the old one's.  A file of our own keeps
    // the mode it was created with.
    if ((old && fchmod(fd, old->st.st_mode & 07777) != 0) || fsync(fd) != 0) {
        err = errno;
        return Replace::failed;
    }
    return Replace::done;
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
// the program dies before it is linked in.  False with errno set where
// the file system cannot make one.
bool open_unnamed(int dir_fd, mode_t mode, NewFile& file)
{
    file.fd = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    file.named = false;
    return file.fd >= 0;
}

// A file under a fresh temporary name in the folder.
int open_named(int dir_fd, mode_t mode, NewFile& file)
{
    for (int tries = 0; tries < name_tries; ++tries) {
        make_temporary_name(file.name);
        file.fd = openat(dir_fd, file.name, O_CREAT | O_EXCL | O_WRONLY | O_NOCTTY | O_CLOEXEC, mode);
        if (file.fd >= 0) {
            file.named = true;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Gives the unnamed file `name` in the folder.  The AT_EMPTY_PATH form
// needs no /proc but is refused to unprivileged callers by older kernels;
// the /proc/self/fd form works wherever /proc is mounted.
bool link_unnamed(int fd, int dir_fd, const char* name)
{
    if (linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, dir_fd, name, AT_SYMLINK_FOLLOW) == 0;
}

// Gives the finished unnamed file a temporary name, or its final name
// when no file has that yet.  False when the file system will not link it.
bool name_unnamed(int dir_fd, const char* final_name, NewFile& file)
{
    if (final_name && link_unnamed(file.fd, dir_fd, final_name))
        return true;   // under its final name already: nothing to rename
    for (int tries = 0; tries < name_tries; ++tries) {
        make_temporary_name(file.name);
        if (link_unnamed(file.fd, dir_fd, file.name)) {
            file.named = true;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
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
}

// Whether a failure to make a new file in the folder means that only the
// old file, which we already hold open for writing, can take the data: a
// folder the user may not write to, or one on a read-only file system (a
// writable file mounted into it).
bool folder_refuses_new_files(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

// Writes the finished new file into the folder: unnamed and then linked in
// where the file system can do that, else under a temporary name from the
// start.  On done, the file has a temporary name (file.named) or already
// its final name `base` (only when there was no old file); a linked
// unnamed file is still open, so that nothing stands between the link and
// the rename.
Replace write_new_file(int dir_fd, const char* base, const OldFile* old,
                       const CityRecord* table, NewFile& file, int& err)
{
    if (open_unnamed(dir_fd, creation_mode(old), file)) {
        Replace outcome = fill_new_file(file.fd, old, table, err);
        if (outcome == Replace::done && name_unnamed(dir_fd, old ? nullptr : base, file))
            return Replace::done;
        discard_new_file(dir_fd, file);
        if (outcome != Replace::done)
            return outcome;
        // Not linkable here: start again with a named file.
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        err = errno;
        return old && folder_refuses_new_files(err) ? Replace::write_in_place : Replace::failed;
    }
    err = open_named(dir_fd, creation_mode(old), file);
    if (err != 0)
        return old && folder_refuses_new_files(err) ? Replace::write_in_place : Replace::failed;
    Replace outcome = fill_new_file(file.fd, old, table, err);
    if (outcome == Replace::done) {
        err = close_reporting(file.fd, 0);
        file.fd = -1;
        if (err != 0)
            outcome = Replace::failed;
    }
    if (outcome != Replace::done)
        discard_new_file(dir_fd, file);
    return outcome;
}

// Makes the rename last: the folder's entry is on the disk only once the
// folder is synced.
int sync_folder(int dir_fd)
{
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    // Some file systems cannot sync a directory; the rename stands anyway.
    if (fsync(fd) != 0 && errno != EINVAL)
        err = errno;
    return close_reporting(fd, err);
}

// Writes a new file beside the target and renames it over it, so that the
// old file stays whole until the new one is complete on disk.
//
// With an unnamed file, a kill before the link leaves nothing.  Between
// the link to the temporary name and the rename (two system calls, no work
// between them) a kill leaves that name holding a complete copy: linkat
// cannot replace a name, so the rename is needed.  Where there is no old
// file the unnamed file is linked straight under its final name.
Replace replace_by_rename(const char* target, const OldFile* old, const CityRecord* table,
                          SaveResult& result)
{
    char dir[PATH_MAX];
    const char* base = nullptr;
    split_path(target, dir, base);
    int dir_fd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        result.code = errno;
        return Replace::failed;
    }
    NewFile file;
    Replace outcome = write_new_file(dir_fd, base, old, table, file, result.code);
    if (outcome == Replace::done && file.named && renameat(dir_fd, file.name, dir_fd, base) != 0) {
        result.code = errno;
        // A mount point (a bind-mounted file) cannot be renamed over, but
        // its file can be written.
        outcome = old && (errno == EBUSY || errno == EXDEV) ? Replace::write_in_place
                                                            : Replace::failed;
        discard_new_file(dir_fd, file);
    }
    // Once the new file is in place the save has succeeded: a folder that
    // cannot be synced is worth a warning, not a failure.
    if (outcome == Replace::done) {
        if (file.fd >= 0)
            close(file.fd);   // an unnamed file's data was synced before its link
        result.sync_error = sync_folder(dir_fd);
    }
    close(dir_fd);
    return outcome;
}

}  // namespace

const char* table_error_reason(const TableError& error)
{
    return error.reason ? error.reason : std::strerror(error.code);
}

TableError load_table(const char* path, CityRecord* table)
{
    // Read into a scratch block first: a read error half way leaves the
    // table as it was.
    unsigned char scratch[table_size];
    std::size_t got = 0;
    off_t file_size = 0;
    TableError error = read_regular_file(path, scratch, sizeof scratch, got, file_size);
    if (error)
        return error;
    std::memcpy(static_cast<void*>(table), scratch, got);
    return {};
}

TableError load_whole_table(const char* path, CityRecord* table, long long& length)
{
    // One byte more than a table tells a longer file from a whole one, even
    // one that grew after fstat().
    unsigned char scratch[table_size + 1];
    std::size_t got = 0;
    off_t file_size = 0;
    TableError error = read_regular_file(path, scratch, sizeof scratch, got, file_size);
    if (error)
        return error;
    length = got <= table_size ? static_cast<long long>(got)
                               : std::max(static_cast<long long>(file_size),
                                          static_cast<long long>(got));
    if (got == table_size)
        std::memcpy(static_cast<void*>(table), scratch, table_size);
    return {};
}

SaveResult save_table(const char* path, const CityRecord* table)
{
    char target[PATH_MAX];
    int err = resolve_links(path, target);
    if (err != 0)
        return {from_errno(err)};
    struct stat st;
    bool exists = stat(target, &st) == 0;
    if (!exists && errno != ENOENT)
        return {from_errno(errno)};
    SaveResult result;
    if (!exists) {
        replace_by_rename(target, nullptr, table, result);
        return result;
    }
    if (S_ISDIR(st.st_mode))
        return {from_errno(EISDIR)};
    if (!S_ISREG(st.st_mode))
        return {not_regular};
    // A file the user may not write is refused, whatever the folder would
    // allow.  The descriptor serves for its attributes and for a write in
    // place.
    int fd = open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {from_errno(errno)};
    OldFile old;
    old.fd = fd;
    if (fstat(fd, &old.st) != 0) {
        err = errno;
        close(fd);
        return {from_errno(err)};
    }
    // Renaming would split a file with other hard links from them.
    Replace outcome = old.st.st_nlink > 1 ? Replace::write_in_place
                                          : replace_by_rename(target, &old, table, result);
    if (outcome == Replace::write_in_place)
        return {from_errno(close_reporting(old.fd, overwrite_in_place(old.fd, table)))};
    close(old.fd);   // never written through: nothing to report
    return result;
}
