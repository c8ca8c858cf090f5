// Between the POSIX back end's files of the durable replacement: the steps'
// one answer, and what the steps pass each other.
#pragma once

#include "replace_file.hpp"
#include "status.hpp"

#include "decimal.hpp"

#include <cstddef>

#include <linux/limits.h>
#include <sys/stat.h>

/// What one step of a replacement found, and so what comes next.
enum class Found : unsigned char {
    go_on,            // the step succeeded
    failed,           // it failed, with `status`: nothing more is done
    write_in_place,   // a new file cannot take the old one's place, with
                      // `status` saying why: the old one is to be
                      // written where it lies instead
    moved,            // another program put a new file in the place since
                      // the first look: the replacement looks afresh
    changed,          // the file no longer holds what the image says
};

/// A step's answer.
struct Step {
    Found found = Found::go_on;
    Status status;

    constexpr bool ok() const { return found == Found::go_on; }
};

/// A step that failed with `status`.
constexpr Step failed(Status status)
{
    return {Found::failed, status};
}

/// A step that failed with the last system call's errno.
inline Step failed_call()
{
    return failed(Status::last_error());
}

/// A step that found that a new file cannot take the old one's place.
constexpr Step in_place_instead(Status why)
{
    return {Found::write_in_place, why};
}

/// The bytes to write, as one value to pass down.
struct Bytes {
    const void* data;
    std::size_t size;
};

/// The old file, when there is one: what it is, and a descriptor open for
/// writing, for its attributes and for a write in place.
struct OldFile {
    int fd = -1;
    struct stat st {};
};

/// Whether `a` and `b` describe the same file.
bool same_file(const struct stat& a, const struct stat& b);

/// Closes `fd` and reports the first failure of the two: `step`'s, else
/// the close's.
Step close_reporting(int fd, Step step);

/// The name under /proc/self/fd by which the kernel reaches descriptor `fd`.
using DescriptorPath = char[sizeof "/proc/self/fd/" + decimal_text_size];
void name_descriptor(int fd, DescriptorPath& self);

// ------------------------------------------------------- temporary names

/// The name a new file has in the folder between being written and being
/// renamed over the old file: ".cityloc-" and six letters or digits.  Its
/// length is fixed, whatever the old file's name, so it always fits.
inline constexpr char temporary_prefix[] = ".cityloc-";
inline constexpr std::size_t temporary_random = 6;
using TemporaryName = char[sizeof temporary_prefix + temporary_random];

/// A fresh temporary name, random where the system gives randomness.
void make_temporary_name(TemporaryName& name);

/// Whether `name` is of the form make_temporary_name() gives.
bool is_temporary_name(const char* name);

/// How many taken temporary names a step tries before it gives up.
inline constexpr int name_tries = 100;

// ---------------------------------------------------- extended attributes

/// Gives the file open as `to` every extended attribute of the file open as
/// `from`, the access ACL among them, and no access ACL `from` lacks (a
/// default ACL of the folder hands one to every new file).  Fails with the
/// errno of the first attribute that could not be copied; a file system
/// without attributes has none to copy.
Status copy_attributes(int from, int to);

// ------------------------------------------------------------- new file

/// Overwrites the file open as `fd` with `bytes` where they lie, synced:
/// keeps its inode, owner, links, permissions and attributes, at the cost
/// of a half-written file if the disk fails.  A file that must grow grows
/// first: where it cannot (no room, a quota, a file-size limit) it fails
/// with the old file as it was.  `touched` says whether the old bytes may
/// have changed.
Step overwrite_in_place(int fd, Bytes bytes, bool& touched);

/// Writes a new file beside the old one, `base` in the folder `dir_fd`, and
/// renames it over it, so that the old file stays whole until the new one
/// is complete on disk; `old` is null where there is no old file.  After a
/// success `folder_sync` says whether the folder could be synced.
Step replace_by_rename(int dir_fd, const char* base, const OldFile* old, Bytes bytes,
                       Status& folder_sync);

// ------------------------------------------------------ the folder's lock

/// What lock_folder() gives when another holds the lock past the wait.
inline constexpr int folder_busy = -2;

/// Takes the lock on the folder open (O_PATH) as `dir_fd` that every save
/// here holds while it compares and replaces.  Returns the descriptor that
/// holds it; -1 where no lock can be had (a file system without locks, a
/// folder we may not read), and the save goes ahead without; or
/// folder_busy when another kept it past the wait.
int lock_folder(int dir_fd);

/// Lets go of a lock lock_folder() gave (any value it gives).
void unlock_folder(int lock_fd);

/// How a lock went.
enum class Lock : unsigned char {
    held,
    not_possible,   // a file system without locks
    busy,           // another kept it past the wait
};

/// Takes the lock on the old file open (for writing) as `fd` that every
/// save of an existing file holds while it compares and replaces, as the
/// folder's lock; it needs no permission to read the folder, so it holds
/// where the folder's cannot be had (a folder one may write and enter but
/// not read).  Closing `fd` lets go of it.  A new file renamed over the
/// old one is another file: a save that waited for the lock then finds
/// the name no longer leads to the file it locked, and looks afresh.
Lock lock_old_file(int fd);

/// The failure of a save whose folder another keeps locked.
Step held_by_another();

// ------------------------------------------------------------ leftovers

/// Removes what killed saves left in the folder whose lock `lock_fd`
/// holds: regular files of the temporary names, with one name, that no
/// running save holds.  An entry it cannot read waits for the next save.
void remove_leftovers(int lock_fd);

/// Marks the new file open as `fd` as a running save's, for
/// remove_leftovers() to leave it alone.
void mark_alive(int fd);

// ------------------------------------------------------ finding the file

/// Where a file lives: its folder, open, and its name there.
struct Place {
    int dir_fd = -1;
    const char* base = nullptr;   // in `path`
    char path[PATH_MAX]{};
};

/// Opens the folder that holds `path` (O_PATH) into `place`, with the
/// name in it.  Fails as open() does.
Step open_folder_of(const char* path, Place& place);

/// Finds the folder and name of the file that the kernel opened as `fd`
/// (described by `st`) when it followed `path`.  A name is taken only when
/// it is that very file, so no reading of links of ours can lead the
/// replacement anywhere the kernel did not.  False when no name is found.
bool locate(int fd, const struct stat& st, const char* path, Place& place);

/// The step that tells the replacement to look afresh: another program put
/// a new file in the place since the first look.
Step moved_meanwhile();

/// Under the lock: the name in the place is still the file `st` describes.
Step still_there(const Place& place, const struct stat& st);

/// For a file with no name found: `path` still leads to the file `st`
/// describes.
Step still_reached(const char* path, const struct stat& st);
