// The durable replacement of a file's bytes: a failure never damages the old
// file where that can be avoided, and the new file looks like the old one.
// It knows bytes and files only, and prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>

/// How a replacement went, the one answer of every step of it.  `error` is
/// 0 when it succeeded, otherwise an errno value.  `reason` holds words of
/// our own for a failure that no errno says well, such as a file that is
/// not a regular file; it is null otherwise.  `sync_error`, for a
/// replacement that succeeded, is nonzero (an errno value) when the new file
/// took the old one's place but the folder could not be synced afterwards,
/// so that a crash soon after could still bring the old file back.
/// `in_place` is true when the old file was overwritten where it lies, so
/// that a failure may have left it half written.  `changed` is true for a
/// replacement refused because the file no longer holds what its image
/// says (see FileImage); `reason` then says so.
struct ReplaceResult {
    int error = 0;
    const char* reason = nullptr;
    int sync_error = 0;
    bool in_place = false;
    bool changed = false;

    /// True when the replacement failed.
    constexpr explicit operator bool() const { return error != 0; }
};

/// What a file held when this program last read or wrote it, so that a
/// replacement can tell whether someone else has written it since.  The
/// caller gives the room for its first bytes (`head`, `capacity` bytes);
/// of a longer file the rest is kept as its length and a digest.  No file
/// counts as an empty one.
struct FileImage {
    enum class Seen : unsigned char {
        nothing,   // not known: nothing is compared
        no_file,
        file,
    };
    Seen seen = Seen::nothing;
    long long length = 0;
    std::uint64_t tail_digest = 0;   // of the bytes beyond `capacity`
    unsigned char* head = nullptr;
    std::size_t capacity = 0;
};

/// Takes the image of the regular file open as `fd`, read from its start
/// (the descriptor's offset is left alone).  On failure `image` says
/// `Seen::nothing`.
ReplaceResult read_image(int fd, FileImage& image);

/// Makes the file at `path` hold exactly the `size` bytes at `bytes`: a new
/// file is written in the same folder, given the old file's owner, group,
/// mode and every extended attribute (the ACL among them), synced, and
/// renamed over it.  The file is overwritten in place instead where a
/// replacement would differ in a way the user would notice, or cannot take
/// its place: another owner, an attribute that cannot be copied, more hard
/// links, a folder we may not write to or that is read-only, a rename that
/// is refused (a mount point).  A symbolic link stays a link and its target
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
/// fails with `changed`, writing nothing, when the file now holds other
/// bytes; a file that is gone is no change.  After a replacement the image
/// is of the new bytes; after a failure in place it is `Seen::nothing`.
/// Where no lock can be taken (a file system without locks, a folder that
/// may not be read), it still compares but removes nothing.  A lock that
/// another keeps for seconds makes it fail, saying so: going ahead then
/// could let the holder's save overwrite this one unseen.
ReplaceResult replace_file(const char* path, const void* bytes, std::size_t size,
                           FileImage* image = nullptr);
