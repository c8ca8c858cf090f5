// The durable replacement of a file's bytes: a failure never damages the old
// file where that can be avoided, and the new file looks like the old one.
// It knows bytes and files only, and prints nothing.  Each system has its
// own back end (replace_file_posix.cpp and the files beside it).
#pragma once

#include "file_image.hpp"
#include "status.hpp"

#include <cstddef>

/// How a replacement ended.
enum class ReplaceOutcome : unsigned char {
    replaced,           // a new file took the old one's place, or was made
    written_in_place,   // the old file was overwritten where it lies
    failed,             // nothing was written: the old file is as it was
    failed_in_place,    // overwriting the old file where it lies failed:
                        // it may be half written
    changed_on_disk,    // refused, nothing written: the file no longer
                        // holds what the image says
};

/// How a replacement went.  `status` is ok() exactly when the file holds
/// the new bytes (`replaced` or `written_in_place`), else it says why not.
/// `folder_sync`, after a success, is a failure when the new file took the
/// old one's place but the folder could not be synced afterwards, so that
/// a crash soon after could still bring the old file back.
struct ReplaceResult {
    ReplaceOutcome outcome = ReplaceOutcome::replaced;
    Status status;
    Status folder_sync;

    constexpr bool ok() const { return status.ok(); }
};

/// Whether a replacement with an image may go over bytes that another
/// program wrote since the image was taken.
enum class Overwrite : unsigned char {
    if_unchanged,   // refuse with `changed_on_disk`
    yes,            // the person said so: whatever the file holds goes
};

/// Makes the file at `path` hold exactly the `size` bytes at `bytes`: a new
/// file is written in the same folder, given the old file's owner, group,
/// mode and every extended attribute (the ACL among them), synced, and
/// renamed over it.  The file is overwritten in place instead where a
/// replacement would differ in a way the user would notice, or cannot take
/// its place: another owner, an attribute that cannot be copied, more hard
/// links, a folder we may not write to, that is read-only or that keeps
/// every name it is given (append-only), a rename that is refused (a mount
/// point).  A symbolic link stays a link and its target
/// is replaced; links are followed only as the kernel follows them for
/// this user (fs.protected_symlinks), and a link to nothing gets its target
/// only where open(O_CREAT) through it would create it.  Otherwise it fails
/// with the kernel's errno.  A missing file is created as any program's new file there:
/// mode 0666, narrowed by the umask or the folder's default ACL.
///
/// The new file has no name until it is complete, where the file system
/// allows that (O_TMPFILE), so a killed replacement leaves nothing, except
/// when killed in the instant between linking it under a temporary name
/// (".cityloc-" and six characters) and the rename.  Elsewhere it is written
/// under that name from the start.
///
/// Each replacement holds a lock on the file's folder (flock, on the folder
/// itself, so that it leaves nothing behind and outlives the rename), and
/// one on its temporary file, which shows that it is alive.  Under the
/// folder's lock it first removes what killed replacements left: regular
/// files of the temporary names, with no other name, that no running
/// replacement holds (anything else of such a name is never opened).  With an
/// `image` that knows what the file held (not `Seen::nothing`), it then
/// fails with `changed_on_disk`, writing nothing, when the file now holds
/// other bytes, or when it cannot be read back to tell (made write-only
/// since), unless `overwrite` says yes; a file that is gone is no change.  After a replacement the image is of the new bytes; after a
/// failure in place it is `Seen::nothing`; after any other failure it is
/// as it was, also with `Overwrite::yes`: the next replacement compares
/// again.
/// Each replacement of an existing file also holds a lock on that file,
/// which needs no permission to read the folder: in a folder that may be
/// written and entered but not read, whose own lock cannot be had, saves
/// still take turns (and no leftovers are removed there).  A missing file
/// is made only where no file has come meanwhile; one that has is looked
/// at afresh.  Where neither lock can be had (a file system without locks)
/// a replacement that would compare fails, since its comparison and its
/// replacement could not be one step.  A lock that another keeps for
/// seconds makes it fail, saying so: going ahead then could let the
/// holder's save overwrite this one unseen.
ReplaceResult replace_file(const char* path, const void* bytes, std::size_t size,
                           FileImage* image = nullptr,
                           Overwrite overwrite = Overwrite::if_unchanged);
