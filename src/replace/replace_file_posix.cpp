// One attempt at a replacement, and the attempts: the file found as the
// kernel finds it, its folder locked, leftovers cleared, the file compared
// with its image, and then replaced by a new file or written in place.
#include "files_posix.hpp"
#include "replace_posix.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Step close_reporting(int fd, Step step)
{
    if (close(fd) != 0 && step.ok())
        return failed_call();
    return step;
}

// Written without snprintf, as every text of a save is, so that a save
// never runs the C library's formatting code and its resident pages.
void name_descriptor(int fd, DescriptorPath& self)
{
    constexpr std::size_t prefix = sizeof "/proc/self/fd/" - 1;
    std::memcpy(self, "/proc/self/fd/", prefix);
    self[prefix + decimal_text(self + prefix, fd)] = '\0';
}

namespace {

// How an attempt went: its last step, whether the old file was written
// where it lies, and after a success whether the folder was synced.
struct Attempt {
    Step step;
    bool in_place = false;
    Status folder_sync;
};

// An attempt that ended with `step`, before anything was written.
Attempt ended(Step step)
{
    Attempt attempt;
    attempt.step = step;
    return attempt;
}

// Opens the old file, `st`, for reading through its place or, where it has
// none, through `path`.  What stands there now is not the file `st`
// describes when it is not even a regular file.
Step open_old_file(const Place* place, const char* path, ReadableFile& file)
{
    Status opened = place ? open_regular_at(place->dir_fd, place->base, LastLink::refuse, file)
                          : open_regular_file(path, file);
    if (opened.ok())
        return {};
    if (opened == not_a_regular_file || opened.error() == EISDIR)
        return moved_meanwhile();
    return failed(opened);
}

// Whether `file` holds what `image` says.
Step compare_file(const ReadableFile& file, const FileImage& image)
{
    Match match = Match::same;
    if (Status read = compare_with_image(file, image, match); !read.ok())
        return failed(read);
    if (match == Match::same)
        return {};
    return {Found::changed,
            Status::because("changed on disk since it was loaded or saved", ESTALE)};
}

// Compares the old file, `st`, with the image.  A file that cannot be
// read back (made write-only since the image was taken) cannot be shown
// to hold what the image says, so it counts as changed: another user may
// have saved into it meanwhile.  One that has gone, or is a link now, is
// looked at afresh.
Step compare_old_file(const Place* place, const char* path, const struct stat& st,
                      const FileImage& image)
{
    ReadableFile file;
    Step opened = open_old_file(place, path, file);
    int error = opened.status.error();
    if (opened.found == Found::failed && (error == ENOENT || error == ELOOP))
        return moved_meanwhile();
    if (opened.found == Found::failed)
        return {Found::changed, Status::because("cannot be read to see whether it changed on "
                                                "disk since it was loaded or saved",
                                                error)};
    if (!opened.ok())
        return opened;
    struct stat now;
    Step result = fstat(static_cast<int>(file.handle), &now) != 0 ? failed_call()
                  : !same_file(now, st)                         ? moved_meanwhile()
                                                                : compare_file(file, image);
    close_file(file);
    return result;
}

// Writes the old file where it lies, for a step that found that no new
// file can take its place, and closes it.
Attempt write_in_place(OldFile& old, Bytes bytes)
{
    bool touched = false;
    Step written = overwrite_in_place(old.fd, bytes, touched);
    Attempt attempt = ended(close_reporting(old.fd, written));
    // A failure that left the old bytes alone is a failure like any other.
    attempt.in_place = touched || written.ok();
    return attempt;
}

// Takes the old file's lock, after the folder's where that could be had
// (`lock_fd`), in that order for every save, so that two never wait for
// each other.  Every save of an existing file holds it, so it keeps two
// saves from comparing and replacing at once also where a folder that may
// not be read cannot be locked.  Where neither can be had, a comparison
// and its replacement could not be one step, and a save that compares
// fails rather than report a success that another save may undo unseen.
Step take_file_lock(int fd, int lock_fd, const FileImage* image)
{
    switch (lock_old_file(fd)) {
    case Lock::held:
        return {};
    case Lock::busy:
        return failed(Status::because("it is held locked by another program", EWOULDBLOCK));
    case Lock::not_possible:
        break;
    }
    if (lock_fd >= 0 || !knows(image))
        return {};
    return failed(Status::because("neither it nor its folder can be locked", ENOLCK));
}

// Replaces the regular file open for writing as `old.fd`, which `path`
// leads to: under its folder's lock, after the comparison with the image,
// by a new file where one can take its place, else in place.
Attempt replace_existing(const char* path, OldFile& old, Bytes bytes, const FileImage* image)
{
    if (fstat(old.fd, &old.st) != 0)
        return ended(close_reporting(old.fd, failed_call()));
    if (!S_ISREG(old.st.st_mode)) {
        close(old.fd);   // never written through: nothing to report
        return ended(failed(not_a_regular_file));
    }
    Place place;
    bool located = locate(old.fd, old.st, path, place);
    int lock_fd = located ? lock_folder(place.dir_fd) : -1;
    Attempt attempt;
    attempt.step = lock_fd == folder_busy ? held_by_another() : take_file_lock(old.fd, lock_fd, image);
    if (attempt.step.ok())
        attempt.step = located ? still_there(place, old.st) : still_reached(path, old.st);
    if (attempt.step.ok() && lock_fd >= 0)
        remove_leftovers(lock_fd);
    if (attempt.step.ok() && knows(image))
        attempt.step = compare_old_file(located ? &place : nullptr, path, old.st, *image);
    if (attempt.step.ok()) {
        // Renaming would split a file with other hard links from them.
        attempt.step = located && old.st.st_nlink == 1
                           ? replace_by_rename(place.dir_fd, place.base, &old, bytes,
                                               attempt.folder_sync)
                           : in_place_instead({});
    }
    if (attempt.step.found == Found::write_in_place)
        attempt = write_in_place(old, bytes);
    else
        close(old.fd);   // never written through: nothing to report
    unlock_folder(lock_fd);
    if (located)
        close(place.dir_fd);
    return attempt;
}

// No file and no link where `path` points: the new file is made in the
// folder of `path` itself.  A file that is absent holds nothing to lose,
// so there is nothing to compare; one that came meanwhile is looked at
// anew.
Attempt replace_missing(const char* path, Bytes bytes)
{
    Place place;
    if (Step opened = open_folder_of(path, place); !opened.ok())
        return ended(opened);
    int lock_fd = lock_folder(place.dir_fd);
    struct stat st;
    Attempt attempt;
    if (lock_fd == folder_busy) {
        attempt.step = held_by_another();
    } else if (fstatat(place.dir_fd, place.base, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        attempt.step = moved_meanwhile();
    } else {
        if (lock_fd >= 0)
            remove_leftovers(lock_fd);
        attempt.step = replace_by_rename(place.dir_fd, place.base, nullptr, bytes,
                                         attempt.folder_sync);
    }
    unlock_folder(lock_fd);
    close(place.dir_fd);
    return attempt;
}

// Whether the file `st` can be the kernel's new one: ours and empty, with
// one name.  Any other that came meanwhile is kept as it is.
bool can_be_just_created(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == geteuid() && st.st_nlink == 1;
}

// The kernel has just created, by its rules, the file that a link to
// nothing names, open as `old.fd`: that is where the new file goes.  The
// empty file makes way for it, so that a failed save leaves nothing there,
// as where there is no link.  Should it not be found, or not be empty, it
// is replaced as any file is.
Attempt replace_created(const char* path, OldFile& old, Bytes bytes, const FileImage* image)
{
    Place place;
    if (fstat(old.fd, &old.st) != 0 || !can_be_just_created(old.st) ||
        !locate(old.fd, old.st, path, place))
        return replace_existing(path, old, bytes, image);
    close(old.fd);   // never written through: nothing to report
    int lock_fd = lock_folder(place.dir_fd);
    Attempt attempt;
    attempt.step = still_there(place, old.st);
    if (attempt.step.ok() && lock_fd == folder_busy) {
        // The empty file is ours and holds nothing: a failed save leaves
        // nothing there.
        unlinkat(place.dir_fd, place.base, 0);
        attempt.step = held_by_another();
    } else if (attempt.step.ok()) {
        if (lock_fd >= 0)
            remove_leftovers(lock_fd);
        // Should the name not go, the new file is renamed over it instead.
        unlinkat(place.dir_fd, place.base, 0);
        attempt.step = replace_by_rename(place.dir_fd, place.base, nullptr, bytes,
                                         attempt.folder_sync);
    }
    unlock_folder(lock_fd);
    close(place.dir_fd);
    return attempt;
}

bool is_link(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// Opens the file that a save writes, as a save may: see replace_once().
int open_for_writing(const char* path)
{
    return open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
}

// Every symbolic link on the way is followed by the kernel, by its rules
// for this user, never by reading links ourselves: fs.protected_symlinks
// refuses a link that another user planted in a sticky world-writable
// folder, and that refusal is the save's.  The file found is then replaced
// in its own folder, so the link stays a link.
Attempt replace_once(const char* path, Bytes data, const FileImage* image)
{
    // O_PATH opens nothing: a FIFO or a device is looked at, not woken.
    int probe = open(path, O_PATH | O_CLOEXEC);
    if (probe < 0 && errno != ENOENT)
        return ended(failed_call());
    OldFile old;
    if (probe < 0) {
        if (!is_link(path))
            return replace_missing(path, data);
        // A link to nothing: its target is created exactly where an
        // open(O_CREAT) through the link may create it.
        old.fd = open_for_writing(path);
        return old.fd < 0 ? ended(failed_call()) : replace_created(path, old, data, image);
    }
    struct stat st;
    Step looked = fstat(probe, &st) == 0 ? Step{} : failed_call();
    close(probe);   // opens nothing: nothing to report
    if (!looked.ok())
        return ended(looked);
    if (S_ISDIR(st.st_mode))
        return ended(failed(Status::from_errno(EISDIR)));
    if (!S_ISREG(st.st_mode))
        return ended(failed(not_a_regular_file));
    // A file the user may not write is refused, whatever the folder would
    // allow; so is one that another user put in a sticky shared folder,
    // where fs.protected_regular refuses what a save opens, O_CREAT: its
    // owner could read or change whatever we write into it.  The descriptor
    // serves for its attributes and for a write in place.
    old.fd = open_for_writing(path);
    if (old.fd < 0)
        return ended(failed_call());
    struct stat opened;
    if (fstat(old.fd, &opened) != 0)
        return ended(close_reporting(old.fd, failed_call()));
    // Gone in the instant since the look: the kernel has just created the
    // file, as through a link to nothing.
    return same_file(opened, st) ? replace_existing(path, old, data, image)
                                 : replace_created(path, old, data, image);
}

// Looks afresh this many times at a file that others keep replacing.
constexpr int attempts = 5;

ReplaceResult result_of(const Attempt& attempt)
{
    switch (attempt.step.found) {
    case Found::go_on:
        return {attempt.in_place ? ReplaceOutcome::written_in_place : ReplaceOutcome::replaced,
                {}, attempt.folder_sync};
    case Found::changed:
        return {ReplaceOutcome::changed_on_disk, attempt.step.status, {}};
    default:
        return {attempt.in_place ? ReplaceOutcome::failed_in_place : ReplaceOutcome::failed,
                attempt.step.status, {}};
    }
}

}  // namespace

ReplaceResult replace_file(const char* path, const void* bytes, std::size_t size, FileImage* image,
                           Overwrite overwrite)
{
    // Whatever the file holds now is to go: nothing is compared.  The image
    // stays as it is, so that should this save write nothing, the next one
    // compares again, and does not go over what another saves meanwhile.
    const FileImage* compared = overwrite == Overwrite::yes ? nullptr : image;
    const Bytes data{bytes, size};
    Attempt attempt;
    for (int tries = 0; tries < attempts; ++tries) {
        attempt = replace_once(path, data, compared);
        if (attempt.step.found != Found::moved)
            break;
    }
    ReplaceResult result = result_of(attempt);
    if (image && result.ok())
        image_of_bytes(*image, bytes, size);
    else if (image && result.outcome == ReplaceOutcome::failed_in_place)
        image->seen = FileImage::Seen::nothing;   // half of it may be ours now
    return result;
}
