// Load and save of the real binary against a file system that says no: a
// file-size limit, missing and read-only places, directories, links, and
// files of odd lengths; and against files a save must not change beyond
// their bytes: ACLs and extended attributes, mount points, long names.
// Each case starts the editor on a terminal, loads a known table, then
// changes DAT to the case's state and types the keys; on a terminal a
// failure brings the menu back, so the keys end with a 0 for Exit.  Then
// the line that says why a load or save failed, on a terminal and through
// a pipe, and a person mending a failed save.  Last, editors killed in the
// middle of saves.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// Byte patterns that hold every byte value, 13, 10 and 26 among them.
std::string pattern(std::size_t size, unsigned step, unsigned start)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * step + start) & 0xff);
    return bytes;
}

// What the editor holds after its first load: every save writes this.
const std::string table = pattern(6000, 7, 3);
// What a case's data file holds before the save.
const std::string old_file = pattern(6000, 13, 1);
const std::string long_file = pattern(7000, 29, 5);
// A data file shorter than the table: a save in place has to grow it.
const std::string short_file = pattern(500, 11, 9);

// ----------------------------------------------------------- file helpers

constexpr uid_t tester = static_cast<uid_t>(-1);   // whoever runs the tests

// A fresh file; its owner is changed only for the cases run as root.
void put(const std::string& path, const std::string& bytes, mode_t mode, uid_t owner = tester)
{
    unlink(path.c_str());
    write_file(path, bytes);
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    if (owner != tester) {
        ASSERT_EQ(chown(path.c_str(), owner, owner == 0 ? 0 : nogroup), 0) << path;
    }
}

void own_dat(const Workspace& ws, mode_t mode)
{
    ASSERT_EQ(chown((ws / "DAT").c_str(), nobody, nogroup), 0);
    ASSERT_EQ(chmod((ws / "DAT").c_str(), mode), 0);
}

// A regular file with exactly these bytes and permission bits.
void expect_file(const std::string& path, const std::string& bytes, mode_t mode)
{
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path << " is missing";
    ASSERT_TRUE(S_ISREG(st.st_mode)) << path << " is not a regular file";
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
    EXPECT_TRUE(read_file(path) == bytes)
        << path << ": " << read_file(path).size() << " bytes, not the expected " << bytes.size();
}

void expect_link(const std::string& path, const std::string& target)
{
    char text[4096];
    ssize_t n = readlink(path.c_str(), text, sizeof text);
    ASSERT_GE(n, 0) << path << " is no longer a symbolic link";
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(n)), target);
}

void expect_owner(const std::string& path, uid_t owner)
{
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner) << path;
}

using Names = std::vector<std::string>;

// ----------------------------------------------- attributes, ACLs, mounts

// What a shell command prints on standard output; "<failed>" when it does
// not end with status 0.
std::string output_of(const std::string& command)
{
    ProgramRun run = run_program({.program = "sh", .args = {"-c", command}});
    return exited_with(run.ending, 0) ? run.output : "<failed>";
}
bool have_command(const char* name)
{
    return output_of(std::string("command -v ") + name + " >/dev/null && echo yes") == "yes\n";
}

// The ACL as getfacl prints it, with numeric ids and no header.
std::string acl_of(const std::string& path)
{
    return output_of("getfacl -cn '" + path + "' 2>/dev/null");
}

// After a helper below: whether the case must stop here (skipped or failed).
bool stopped()
{
    return testing::Test::IsSkipped() || testing::Test::HasFailure();
}

void set_acl(const std::string& path, const std::string& arguments)
{
    ASSERT_TRUE(have_command("setfacl"))
        << "needs setfacl and getfacl (Debian package acl; scripts/deps installs it)";
    EXPECT_EQ(output_of("setfacl " + arguments + " '" + path + "' 2>&1"), "")
        << "setfacl " << arguments << " " << path;
}

void set_attribute(const std::string& path, const std::string& name, const std::string& value)
{
    if (setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0)
        return;
    if (errno == ENOTSUP)
        GTEST_SKIP() << "the temporary folder's file system keeps no " << name << " attributes";
    ADD_FAILURE() << "cannot set " << name << " on " << path << ": " << std::strerror(errno);
}

std::string attribute_of(const std::string& path, const std::string& name)
{
    char value[256];
    ssize_t n = getxattr(path.c_str(), name.c_str(), value, sizeof value);
    return n < 0 ? "<" + std::string(std::strerror(errno)) + ">"
                 : std::string(value, static_cast<std::size_t>(n));
}

// Mounts made by the cases live in a mount namespace of the test process's
// own, so that a test that dies leaves none behind.  The editors started
// afterwards share it.
bool mounts_are_private()
{
    static const bool done = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return done;
}

void bind_mount(const std::string& from, const std::string& onto)
{
    if (!mounts_are_private())
        GTEST_SKIP() << "needs root and a mount namespace of its own for a bind mount";
    if (mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "mount --bind is not permitted here: " << std::strerror(errno);
}

// A FUSE file system that mirrors a folder, and makes no O_TMPFILE files.
void bindfs_mount(const std::string& from, const std::string& onto)
{
    if (!mounts_are_private())
        GTEST_SKIP() << "needs root and a mount namespace of its own for a FUSE mount";
    ASSERT_TRUE(have_command("bindfs")) << "needs bindfs (Debian package bindfs; scripts/deps installs it)";
    std::string said = output_of("bindfs '" + from + "' '" + onto + "' 2>&1; echo status $?");
    if (said.find("status 0\n") == std::string::npos)
        GTEST_SKIP() << "bindfs cannot mount here: " << said;
}

// Makes a bind mount read-only; what is mounted below it stays as it was.
void remount_read_only(const std::string& path)
{
    if (mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "a bind mount cannot be made read-only here: " << std::strerror(errno);
}

void unmount(const std::string& path)
{
    EXPECT_EQ(umount2(path.c_str(), 0), 0) << "umount " << path << ": " << std::strerror(errno);
}

// DAT as a file system of one page, which the short file fills: the
// table cannot grow out of it.  Its user may write the file, not DAT.
void short_file_in_a_full_dat(const Workspace& ws)
{
    if (!mounts_are_private())
        GTEST_SKIP() << "needs root and a mount namespace of its own for a small tmpfs";
    if (mount("tmpfs", (ws / "DAT").c_str(), "tmpfs", 0, "size=4k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    put(ws / "DAT/CITYLOC.DAT", short_file, 0644, nobody);
    own_dat(ws, 0555);
}

// Sets or clears a folder's append-only flag (chattr +a, -a): names can
// be added to it but none removed or renamed.
void set_append_only(const std::string& dir, bool on)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << dir;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    int err = errno;
    close(fd);
    if (!done)
        GTEST_SKIP() << "the append-only flag cannot be set here: " << std::strerror(err);
}

bool makes_unnamed_files(const std::string& dir)
{
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// ---------------------------------------------------------------- cases

enum class User { root, nobody };

// What the keys print.  (The texts are defined in another file, so the
// outputs are put together when a case runs, not here.)  A failure's
// reason line comes to the terminal too, on standard error.
// The asked_ kinds: the case's DAT holds other bytes than the editor
// loaded, as if another program had saved, so Save asks first and y is typed.
enum class Printed {
    cannot_save, cannot_load, saved, saved_unsynced, loaded, loaded_and_saved,
    asked_then_cannot_save, asked_then_saved, asked_then_saved_unsynced,
};

std::string text_of(Printed printed, const char* reason)
{
    switch (printed) {
    case Printed::cannot_save: return save_failure + cannot_save_because(reason) + menu;
    case Printed::cannot_load: return load_failure + cannot_load_because(reason) + menu;
    case Printed::saved: return save_confirmation + menu;
    // A save whose rename succeeded and whose folder could not be opened.
    case Printed::saved_unsynced: return cannot_sync_dat("Permission denied") + save_confirmation + menu;
    case Printed::loaded: return load_confirmation + menu;
    case Printed::loaded_and_saved: return load_confirmation + menu + save_confirmation + menu;
    case Printed::asked_then_cannot_save: return text_of(Printed::cannot_save, reason);
    case Printed::asked_then_saved: return text_of(Printed::saved, reason);
    case Printed::asked_then_saved_unsynced: return text_of(Printed::saved_unsynced, reason);
    }
    return "";
}

// The asked_ kinds print the changed-on-disk question, with a line for
// each record the other program changed, before their text.
bool asks_first(Printed printed)
{
    return printed == Printed::asked_then_cannot_save || printed == Printed::asked_then_saved ||
           printed == Printed::asked_then_saved_unsynced;
}

struct FaultCase {
    const char* name;
    User user;
    rlim_t size_limit;   // RLIMIT_FSIZE in bytes, 0 for none
    mode_t umask;
    void (*prepare)(const Workspace&);   // DAT as the case needs it, after the first load
    const char* keys;                    // typed after that
    Printed printed;                     // what is printed after the first load's menu
    const char* reason;                  // a failure's, as its line on standard error says it
    bool same_inode;                     // the data file (or its target) keeps its inode
    void (*check)(const Workspace&);
};

const std::string data_path = "DAT/CITYLOC.DAT";
const std::string long_name = std::string(244, 'L') + ".DAT";   // 248 bytes

const FaultCase cases[] = {
    // ----- saving
    {"SaveUnderAFileSizeLimitFailsAndKeepsTheOldFile", User::root, 1000, 022,
     [](const Workspace& ws) { put(ws / data_path, old_file, 0644); },
     "5y0", Printed::asked_then_cannot_save, "File too large", true,
     [](const Workspace& ws) {
         expect_file(ws / data_path, old_file, 0644);
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    {"SaveOfANewFileUnderAFileSizeLimitCreatesNothing", User::root, 1000, 022,
     [](const Workspace& ws) { unlink((ws / data_path).c_str()); },
     "50", Printed::cannot_save, "File too large", false,
     [](const Workspace& ws) { EXPECT_EQ(names_in(ws / "DAT"), Names{}); }},
    {"SaveCreatesAMissingFileWithTheUmasksMode", User::root, 0, 077,
     [](const Workspace& ws) { unlink((ws / data_path).c_str()); },
     "50", Printed::saved, nullptr, false,
     [](const Workspace& ws) {
         expect_file(ws / data_path, table, 0600);
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    // The folder's default ACL, not the umask, decides a new file's
    // permissions, as for any program that creates a file there: others may
    // not read it, user 65534 may write it.
    {"SaveCreatesAMissingFileWithTheFoldersDefaultAcl", User::root, 0, 022,
     [](const Workspace& ws) {
         unlink((ws / data_path).c_str());
         set_acl(ws / "DAT", "-d -m u:65534:rw,g::r,o::-,m::rw");
     },
     "50", Printed::saved, 0, false,
     [](const Workspace& ws) {
         expect_file(ws / data_path, table, 0660);
         EXPECT_EQ(acl_of(ws / data_path),
                   "user::rw-\nuser:65534:rw-\ngroup::r--\nmask::rw-\nother::---\n\n");
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    {"SaveKeepsTheFilesMode", User::root, 0, 022,
     [](const Workspace& ws) { put(ws / data_path, old_file, 0640); },
     "5y0", Printed::asked_then_saved, nullptr, false,
     [](const Workspace& ws) {
         expect_file(ws / data_path, table, 0640);
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    {"SaveOntoAReadOnlyFileFailsAndKeepsIt", User::nobody, 0, 022,
     [](const Workspace& ws) {
         own_dat(ws, 0755);
         put(ws / data_path, old_file, 0444, nobody);
     },
     "50", Printed::cannot_save, "Permission denied", true,
     [](const Workspace& ws) {
         expect_file(ws / data_path, old_file, 0444);
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    {"SaveWithoutDatFailsAndCreatesNothing", User::root, 0, 022,
     [](const Workspace& ws) {
         unlink((ws / data_path).c_str());
         rmdir((ws / "DAT").c_str());
     },
     "50", Printed::cannot_save, "No such file or directory", false,
     [](const Workspace& ws) { EXPECT_EQ(names_in(ws.path), Names{}); }},
    {"SaveInAReadOnlyDatWritesTheWritableFileInPlace", User::nobody, 0, 022,
     [](const Workspace& ws) {
         put(ws / data_path, old_file, 0644, nobody);
         own_dat(ws, 0555);
     },
     "5y0", Printed::asked_then_saved, nullptr, true,
     [](const Workspace& ws) {
         expect_file(ws / data_path, table, 0644);
         expect_owner(ws / data_path, nobody);
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    // The new bytes beyond the old file's end could not be written: the
    // old file keeps all it held, and its length.
    {"SaveInPlaceUnderAFileSizeLimitKeepsTheShorterOldFile", User::nobody, 1000, 022,
     [](const Workspace& ws) {
         put(ws / data_path, short_file, 0644, nobody);
         own_dat(ws, 0555);
     },
     "5y0", Printed::asked_then_cannot_save, "File too large", true,
     [](const Workspace& ws) {
         expect_file(ws / data_path, short_file, 0644);
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    {"SaveInPlaceOntoAFullDiskKeepsTheShorterOldFile", User::nobody, 0, 022,
     short_file_in_a_full_dat, "5y0", Printed::asked_then_cannot_save,
     "No space left on device", true,
     [](const Workspace& ws) {
         std::string kept = read_file(ws / data_path);
         unmount(ws / "DAT");
         EXPECT_TRUE(kept == short_file) << kept.size() << " bytes, not the old file's 500";
     }},
    // Nothing can be renamed in an append-only folder, nor removed: a new
    // file would stay there beside the old one, at every save.
    {"SaveInAnAppendOnlyDatWritesTheFileInPlace", User::root, 0, 022,
     [](const Workspace& ws) {
         put(ws / data_path, old_file, 0644);
         set_append_only(ws / "DAT", true);
     },
     "5y0", Printed::asked_then_saved, nullptr, true,
     [](const Workspace& ws) {
         set_append_only(ws / "DAT", false);
         expect_file(ws / data_path, table, 0644);
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    {"SaveInAReadOnlyDatOfAReadOnlyFileFails", User::nobody, 0, 022,
     [](const Workspace& ws) {
         put(ws / data_path, old_file, 0444, nobody);
         own_dat(ws, 0555);
     },
     "50", Printed::cannot_save, "Permission denied", true,
     [](const Workspace& ws) {
         expect_file(ws / data_path, old_file, 0444);
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    // A replacement could not keep root as the owner: written in place.
    {"SaveOfAnotherUsersWritableFileKeepsItsOwner", User::nobody, 0, 022,
     [](const Workspace& ws) {
         own_dat(ws, 0755);
         put(ws / data_path, old_file, 0666, 0);
     },
     "5y0", Printed::asked_then_saved, nullptr, true,
     [](const Workspace& ws) {
         expect_file(ws / data_path, table, 0666);
         expect_owner(ws / data_path, 0);
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    {"SaveOntoADirectoryFailsAndLeavesIt", User::root, 0, 022,
     [](const Workspace& ws) {
         unlink((ws / data_path).c_str());
         ASSERT_EQ(mkdir((ws / data_path).c_str(), 0755), 0);
     },
     "50", Printed::cannot_save, "Is a directory", false,
     [](const Workspace& ws) {
         struct stat st;
         ASSERT_EQ(lstat((ws / data_path).c_str(), &st), 0);
         EXPECT_TRUE(S_ISDIR(st.st_mode));
         EXPECT_EQ(names_in(ws / data_path), Names{});
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    // The link is kept and the file it names is created.
    {"SaveThroughADanglingLinkCreatesItsTarget", User::root, 0, 027,
     [](const Workspace& ws) {
         unlink((ws / data_path).c_str());
         ASSERT_EQ(symlink("CITY.NEW", (ws / data_path).c_str()), 0);
     },
     "50", Printed::saved, nullptr, false,
     [](const Workspace& ws) {
         expect_link(ws / data_path, "CITY.NEW");
         expect_file(ws / "DAT/CITY.NEW", table, 0640);
         EXPECT_EQ(names_in(ws / "DAT"), (Names{"CITY.NEW", "CITYLOC.DAT"}));
     }},
    {"SaveThroughALinkIntoAMissingDirectoryFails", User::root, 0, 022,
     [](const Workspace& ws) {
         unlink((ws / data_path).c_str());
         ASSERT_EQ(symlink("gone/CITY.DAT", (ws / data_path).c_str()), 0);
     },
     "50", Printed::cannot_save, "No such file or directory", false,
     [](const Workspace& ws) {
         expect_link(ws / data_path, "gone/CITY.DAT");
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    {"SaveThroughALinkToAFileReplacesTheTargetAndKeepsTheLink", User::root, 0, 022,
     [](const Workspace& ws) {
         ASSERT_EQ(mkdir((ws / "store").c_str(), 0755), 0);
         put(ws / "store/CITY.DAT", old_file, 0600);
         unlink((ws / data_path).c_str());
         ASSERT_EQ(symlink("../store/CITY.DAT", (ws / data_path).c_str()), 0);
     },
     "5y0", Printed::asked_then_saved, nullptr, false,
     [](const Workspace& ws) {
         expect_link(ws / data_path, "../store/CITY.DAT");
         expect_file(ws / "store/CITY.DAT", table, 0600);
         EXPECT_EQ(names_in(ws / "store"), Names{"CITY.DAT"});
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    // Longer than a table, so the file must also be cut to 6,000 bytes.
    {"SaveOfAFileWithASecondHardLinkWritesBothNames", User::root, 0, 022,
     [](const Workspace& ws) {
         put(ws / data_path, long_file, 0644);
         ASSERT_EQ(link((ws / data_path).c_str(), (ws / "DAT/COPY.DAT").c_str()), 0);
     },
     "5y0", Printed::asked_then_saved, nullptr, true,
     [](const Workspace& ws) {
         expect_file(ws / data_path, table, 0644);
         expect_file(ws / "DAT/COPY.DAT", table, 0644);
         EXPECT_EQ(names_in(ws / "DAT"), (Names{"CITYLOC.DAT", "COPY.DAT"}));
     }},
    // The group may only read and one other user may write: the ACL's mask
    // is rw, so a file without the ACL would let the group write.
    {"SaveKeepsTheFilesAclAndExtendedAttributes", User::root, 0, 022,
     [](const Workspace& ws) {
         put(ws / data_path, old_file, 0640);
         set_acl(ws / data_path, "-m u:65534:rw,g::r,m::rw");
         if (!stopped())
             set_attribute(ws / data_path, "user.origin", "hand-made");
     },
     "5y0", Printed::asked_then_saved, nullptr, false,
     [](const Workspace& ws) {
         expect_file(ws / data_path, table, 0660);
         EXPECT_EQ(acl_of(ws / data_path),
                   "user::rw-\nuser:65534:rw-\ngroup::r--\nmask::rw-\nother::---\n\n");
         EXPECT_EQ(attribute_of(ws / data_path, "user.origin"), "hand-made");
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    // A file without an ACL in a folder with a default ACL: the new file
    // must not take the folder's.
    {"SaveGivesTheFileNoAclItDidNotHave", User::root, 0, 022,
     [](const Workspace& ws) {
         set_acl(ws / "DAT", "-d -m u:65534:rw");
         put(ws / data_path, old_file, 0644);
         if (!stopped())
             set_acl(ws / data_path, "-b");
     },
     "5y0", Printed::asked_then_saved, nullptr, false,
     [](const Workspace& ws) {
         expect_file(ws / data_path, table, 0644);
         EXPECT_EQ(acl_of(ws / data_path), "user::rw-\ngroup::r--\nother::r--\n\n");
     }},
    // Only root may set a security.* attribute, so only the old file can
    // keep it.
    {"SaveOfAFileWithAnAttributeItCannotCopyWritesInPlace", User::nobody, 0, 022,
     [](const Workspace& ws) {
         own_dat(ws, 0755);
         put(ws / data_path, old_file, 0644, nobody);
         set_attribute(ws / data_path, "security.cityloc-test", "kept");
     },
     "5y0", Printed::asked_then_saved, nullptr, true,
     [](const Workspace& ws) {
         expect_file(ws / data_path, table, 0644);
         EXPECT_EQ(attribute_of(ws / data_path, "security.cityloc-test"), "kept");
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    // Write and search only: the rename works, the folder cannot be opened
    // to sync it.  The file is saved all the same.
    {"SaveInADatThatCannotBeReadSucceedsWithAWarning", User::nobody, 0, 022,
     [](const Workspace& ws) {
         put(ws / data_path, old_file, 0644, nobody);
         own_dat(ws, 0300);
     },
     "5y0", Printed::asked_then_saved_unsynced, nullptr, false,
     [](const Workspace& ws) {
         expect_file(ws / data_path, table, 0644);
         expect_owner(ws / data_path, nobody);
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    // A mount point cannot be renamed over (EBUSY), but its file can be
    // written.
    {"SaveOfABindMountedFileWritesItInPlace", User::root, 0, 022,
     [](const Workspace& ws) {
         ASSERT_EQ(mkdir((ws / "store").c_str(), 0755), 0);
         put(ws / "store/CITY.DAT", old_file, 0640);
         bind_mount(ws / "store/CITY.DAT", ws / data_path);
     },
     "5y0", Printed::asked_then_saved, nullptr, true,
     [](const Workspace& ws) {
         unmount(ws / data_path);
         expect_file(ws / "store/CITY.DAT", table, 0640);
         EXPECT_EQ(names_in(ws / "store"), Names{"CITY.DAT"});
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    // A writable file mounted into a read-only folder (a container's data
    // file): no new file can be made beside it, but it can be written.
    {"SaveOfABindMountedFileInAReadOnlyFolderWritesItInPlace", User::root, 0, 022,
     [](const Workspace& ws) {
         ASSERT_EQ(mkdir((ws / "store").c_str(), 0755), 0);
         put(ws / "store/CITY.DAT", old_file, 0640);
         bind_mount(ws / "DAT", ws / "DAT");
         if (!stopped())
             bind_mount(ws / "store/CITY.DAT", ws / data_path);
         if (!stopped())
             remount_read_only(ws / "DAT");
     },
     "5y0", Printed::asked_then_saved, 0, true,
     [](const Workspace& ws) {
         unmount(ws / data_path);
         unmount(ws / "DAT");
         expect_file(ws / "store/CITY.DAT", table, 0640);
         EXPECT_EQ(names_in(ws / "store"), Names{"CITY.DAT"});
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    // A temporary name made from the target's would pass NAME_MAX.
    {"SaveThroughALinkToALongNameReplacesTheTarget", User::root, 0, 022,
     [](const Workspace& ws) {
         ASSERT_EQ(mkdir((ws / "store").c_str(), 0755), 0);
         put(ws / ("store/" + long_name), old_file, 0644);
         unlink((ws / data_path).c_str());
         ASSERT_EQ(symlink(("../store/" + long_name).c_str(), (ws / data_path).c_str()), 0);
     },
     "5y0", Printed::asked_then_saved, nullptr, false,
     [](const Workspace& ws) {
         expect_link(ws / data_path, "../store/" + long_name);
         expect_file(ws / ("store/" + long_name), table, 0644);
         EXPECT_EQ(names_in(ws / "store"), Names{long_name});
     }},
    // Where the file system cannot make a file without a name, a named
    // temporary file does the work and goes again.
    {"SaveOnAFileSystemWithoutUnnamedFilesReplacesTheFile", User::root, 0, 022,
     [](const Workspace& ws) {
         ASSERT_EQ(mkdir((ws / "store").c_str(), 0755), 0);
         put(ws / "store/CITYLOC.DAT", old_file, 0640);
         unlink((ws / data_path).c_str());   // FUSE mounts only on an empty folder
         bindfs_mount(ws / "store", ws / "DAT");
         if (!stopped() && makes_unnamed_files(ws / "DAT")) {
             unmount(ws / "DAT");
             GTEST_SKIP() << "this bindfs makes O_TMPFILE files: the case would not test the named file";
         }
     },
     "5y0", Printed::asked_then_saved, nullptr, false,
     [](const Workspace& ws) {
         unmount(ws / "DAT");
         expect_file(ws / "store/CITYLOC.DAT", table, 0640);
         EXPECT_EQ(names_in(ws / "store"), Names{"CITYLOC.DAT"});
         EXPECT_EQ(names_in(ws / "DAT"), Names{});
     }},
    // ----- loading; a successful load is followed by a save of the table
    {"LoadOfAnUnreadableFileFails", User::nobody, 0, 022,
     [](const Workspace& ws) { put(ws / data_path, old_file, 0600, 0); },
     "10", Printed::cannot_load, "Permission denied", true,
     [](const Workspace& ws) {
         expect_file(ws / data_path, old_file, 0600);
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    {"LoadOfAMissingFileFails", User::root, 0, 022,
     [](const Workspace& ws) { unlink((ws / data_path).c_str()); },
     "10", Printed::cannot_load, "No such file or directory", false,
     [](const Workspace& ws) { EXPECT_EQ(names_in(ws / "DAT"), Names{}); }},
    {"LoadOfADirectoryFails", User::root, 0, 022,
     [](const Workspace& ws) {
         unlink((ws / data_path).c_str());
         ASSERT_EQ(mkdir((ws / data_path).c_str(), 0755), 0);
     },
     "10", Printed::cannot_load, "Is a directory", false,
     [](const Workspace& ws) {
         struct stat st;
         ASSERT_EQ(lstat((ws / data_path).c_str(), &st), 0);
         EXPECT_TRUE(S_ISDIR(st.st_mode));
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
    {"LoadOfAnEmptyFileKeepsTheTable", User::root, 0, 022,
     [](const Workspace& ws) { put(ws / data_path, "", 0644); },
     "150", Printed::loaded_and_saved, nullptr, false,
     [](const Workspace& ws) { expect_file(ws / data_path, table, 0644); }},
    {"LoadOf100BytesFillsTheStartOfTheTable", User::root, 0, 022,
     [](const Workspace& ws) { put(ws / data_path, old_file.substr(0, 100), 0644); },
     "150", Printed::loaded_and_saved, nullptr, false,
     [](const Workspace& ws) {
         expect_file(ws / data_path, old_file.substr(0, 100) + table.substr(100), 0644);
     }},
    {"LoadOf6000BytesReplacesTheTable", User::root, 0, 022,
     [](const Workspace& ws) { put(ws / data_path, old_file, 0644); },
     "150", Printed::loaded_and_saved, nullptr, false,
     [](const Workspace& ws) { expect_file(ws / data_path, old_file, 0644); }},
    {"LoadOf7000BytesTakesTheFirst6000", User::root, 0, 022,
     [](const Workspace& ws) { put(ws / data_path, long_file, 0644); },
     "150", Printed::loaded_and_saved, nullptr, false,
     [](const Workspace& ws) { expect_file(ws / data_path, long_file.substr(0, 6000), 0644); }},
    {"LoadOf7000BytesLeavesTheFileAsItWas", User::root, 0, 022,
     [](const Workspace& ws) { put(ws / data_path, long_file, 0644); },
     "10", Printed::loaded, nullptr, true,
     [](const Workspace& ws) {
         expect_file(ws / data_path, long_file, 0644);
         EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
     }},
};

// ------------------------------------------------------------ the child

// Runs in the editor's child: the umask and file-size limit (0: none),
// then, for an unprivileged case, uid and gid 65534 with no supplementary
// groups.  The binary is opened before the privileges go, so that it runs
// even from a build directory that user may not enter.
void child_setup(User user, rlim_t size_limit, mode_t mask)
{
    umask(mask);
    if (size_limit != 0) {
        struct rlimit limit = {size_limit, size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(125);
    }
    if (user == User::root)
        return;
    int binary = open(CITYLOC_BINARY, O_RDONLY | O_CLOEXEC);
    if (binary < 0 || setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0)
        _exit(125);
    char name[] = "cityloc";
    char* argv[] = {name, nullptr};
    fexecve(binary, argv, environ);
    _exit(127);
}

std::string stat_inode(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return "none";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Test names show the case, not its bytes.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class Faults : public testing::TestWithParam<FaultCase> {
protected:
    // Before any editor starts, so that the editors see the cases' mounts.
    static void SetUpTestSuite() { mounts_are_private(); }
};

TEST_P(Faults, OutputStatusAndFilesAreAsExpected)
{
    const FaultCase& c = GetParam();
    if (c.user == User::nobody && geteuid() != 0)
        GTEST_SKIP() << "needs root to run the editor as uid 65534";

    Workspace ws;
    put(ws / data_path, table, 0644);
    ChildProcess editor = start_on_pty(ws.path, [&c] { child_setup(c.user, c.size_limit, c.umask); });
    ASSERT_TRUE(editor.wait_for(on_terminal(banner + menu)));
    editor.type("1");
    ASSERT_TRUE(editor.wait_for(on_terminal(load_confirmation + menu))) << editor.output;

    c.prepare(ws);
    if (HasFailure() || IsSkipped())
        return;
    std::string inode = stat_inode(ws / data_path);
    editor.type(c.keys);
    Ending end = editor.wait_end();
    std::string shown = editor.output.substr(editor.seen);
    if (asks_first(c.printed)) {
        // A whole table can be merged: its change lines, then the merge
        // question; any other file has the plain question.
        std::string heading = on_terminal(changed_on_disk_heading);
        std::string question = on_terminal(merge_question);
        std::string plain = on_terminal(changed_on_disk_question);
        EXPECT_EQ(shown.substr(0, heading.size()), heading);
        std::size_t at = shown.find(question);
        if (at != std::string::npos)
            shown.erase(0, at + question.size());
        else if (shown.compare(0, plain.size(), plain) == 0)
            shown.erase(0, plain.size());
        else
            ADD_FAILURE() << "no changed-on-disk question: " << shown;
    }
    EXPECT_EQ(shown, on_terminal(text_of(c.printed, c.reason) + line_end_at_exit));
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);   // by the Exit that ends the keys
    EXPECT_TRUE(same_settings(editor.settings(), editor.initial));

    if (c.same_inode) {
        EXPECT_EQ(stat_inode(ws / data_path), inode) << "the file was replaced, not written in place";
    }
    c.check(ws);
}

INSTANTIATE_TEST_SUITE_P(Files, Faults, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------ why a load or save failed

// One failed load or save as the user meets it: DAT as the case makes it,
// then the key.  Run on a terminal and through pipes alike.
struct ReasonCase {
    const char* name;
    User user;
    rlim_t size_limit;                   // RLIMIT_FSIZE in bytes, 0 for none
    void (*prepare)(const Workspace&);   // DAT, before the editor starts
    char key;                            // '1' Load or '5' Save
    const char* reason;                  // as the line on standard error gives it
};

void make_fifo(const Workspace& ws)
{
    ASSERT_EQ(mkfifo((ws / data_path).c_str(), 0644), 0);
}

void make_directory(const Workspace& ws)
{
    ASSERT_EQ(mkdir((ws / data_path).c_str(), 0755), 0);
}

// A socket cannot be opened at all: its errno, ENXIO, would say "No such
// device or address".
void make_socket(const Workspace& ws)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = ws / data_path;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    close(fd);
}

// DAT as a file system of one page, too small for the table.
void make_full_dat(const Workspace& ws)
{
    if (!mounts_are_private())
        GTEST_SKIP() << "needs root and a mount namespace of its own for a small tmpfs";
    if (mount("tmpfs", (ws / "DAT").c_str(), "tmpfs", 0, "size=4k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
}

// A regular file at `path` that holds a byte other than zero.
bool regular_file_with_data(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return read_file(path).find_first_not_of('\0') != std::string::npos;
}

const ReasonCase reason_cases[] = {
    {"SaveWithoutDat", User::root, 0,
     [](const Workspace& ws) { ASSERT_EQ(rmdir((ws / "DAT").c_str()), 0); }, '5',
     "No such file or directory"},
    {"SaveOntoADirectory", User::root, 0, make_directory, '5', "Is a directory"},
    {"SaveOntoAFifo", User::root, 0, make_fifo, '5', "not a regular file"},
    {"SaveUnderAFileSizeLimit", User::root, 1000, [](const Workspace&) {}, '5', "File too large"},
    {"SaveOntoAFullDisk", User::root, 0, make_full_dat, '5', "No space left on device"},
    {"SaveOntoAReadOnlyFile", User::nobody, 0,
     [](const Workspace& ws) {
         own_dat(ws, 0755);
         put(ws / data_path, old_file, 0444, nobody);
     },
     '5', "Permission denied"},
    {"LoadOfAMissingFile", User::root, 0, [](const Workspace&) {}, '1', "No such file or directory"},
    {"LoadOfADirectory", User::root, 0, make_directory, '1', "Is a directory"},
    {"LoadOfAFifo", User::root, 0, make_fifo, '1', "not a regular file"},
    {"LoadOfASocket", User::root, 0, make_socket, '1', "not a regular file"},
    {"LoadOfAnUnreadableFile", User::nobody, 0,
     [](const Workspace& ws) { put(ws / data_path, old_file, 0600, 0); }, '1',
     "Permission denied"},
    // Not "Permission denied": no permission would make it load.
    {"LoadOfAnUnreadableDirectory", User::nobody, 0,
     [](const Workspace& ws) { ASSERT_EQ(mkdir((ws / data_path).c_str(), 0700), 0); }, '1',
     "Is a directory"},
};

void PrintTo(const ReasonCase& c, std::ostream* out)
{
    *out << c.name;
}

using ReasonRun = std::tuple<ReasonCase, Wiring>;

class Reasons : public testing::TestWithParam<ReasonRun> {
protected:
    static void SetUpTestSuite() { mounts_are_private(); }
};

// The stdout texts are the ones they always were; after them one line on
// standard error names the file and why.  On a terminal the menu comes
// back and the editor goes on; through pipes it ends at once with status 1,
// the rest of its input unread.
TEST_P(Reasons, AFailureSaysWhyOnStandardError)
{
    const ReasonCase& c = std::get<0>(GetParam());
    const Wiring wiring = std::get<1>(GetParam());
    if (c.user == User::nobody && geteuid() != 0)
        GTEST_SKIP() << "needs root to run the editor as uid 65534";
    Workspace ws;
    c.prepare(ws);
    // Whatever way the test leaves, the small file system goes before DAT.
    struct Unmount {
        std::string dir;
        ~Unmount()
        {
            if (!dir.empty())
                unmount(dir);
        }
    } full_dat{c.prepare == make_full_dat && !IsSkipped() ? ws / "DAT" : ""};
    if (HasFailure() || IsSkipped())
        return;
    const std::string& failure = c.key == '5' ? save_failure : load_failure;
    std::string why = c.key == '5' ? cannot_save_because(c.reason) : cannot_load_because(c.reason);
    ChildSetup setup = [&c] { child_setup(c.user, c.size_limit, 022); };

    if (wiring == Wiring::pipes) {
        ProgramRun run = run_program({.program = CITYLOC_BINARY, .dir = ws.path,
                                      .capture_errors = true, .setup = setup},
                                     std::string(1, c.key) + "0");
        EXPECT_EQ(run.output, banner + menu + failure);
        EXPECT_EQ(run.errors, why);
        EXPECT_TRUE(exited_with(run.ending, 1)) << describe(run.ending);
    } else {
        bool asks_first = c.key == '5' && regular_file_with_data(ws / data_path);
        ChildProcess editor = start_on_pty(ws.path, setup);
        ASSERT_TRUE(next_on_screen(editor, banner + menu));
        editor.type(std::string(1, c.key));
        if (asks_first) {
            // A Save before any Load over a file with data asks first.
            EXPECT_TRUE(next_on_screen(editor, save_unloaded_question));
            editor.type("y");
        }
        EXPECT_TRUE(next_on_screen(editor, failure + why + menu));
        EXPECT_TRUE(nothing_more(editor));
        editor.type("0");
        Ending end = editor.wait_end();
        EXPECT_TRUE(exited_with(end, 0)) << describe(end);
        EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Reasons,
                         testing::Combine(testing::ValuesIn(reason_cases),
                                          testing::Values(Wiring::pty, Wiring::pipes)),
                         [](const testing::TestParamInfo<ReasonRun>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Wiring::pty ? "OnATerminal"
                                                                            : "ThroughPipes");
                         });

// ------------------------------------------------ mending a failed save

// A person whose Load and Save fail because DAT has gone keeps every edit:
// once DAT is back, Save writes the table as it was before the failures.
TEST(FailedSaveOnATerminal, KeepsTheEditsUntilTheCauseIsMended)
{
    const std::string before = table_image({
        {0, record_bytes({.name = "Ashford", .overworld_x = 12, .overworld_y = 40,
                          .datfile = "ASHFORD.DAT"})},
        {7, record_bytes({.name = "Eastwatch", .overworld_x = 201, .datfile = "EASTWTCH.DAT"})},
    });
    const std::string after = with_record(
        before, 4,
        record_bytes({.name = "Fenwick", .overworld_x = 61, .overworld_y = 12, .exit_x = 3,
                      .exit_y = 0, .start_x = 3, .start_y = 4, .datfile = "FENWICK.DAT"}));
    Workspace ws;
    put(ws / data_path, before, 0644);
    ChildProcess editor = start_on_pty(ws.path);
    ASSERT_TRUE(loads_on_screen(editor));
    editor.type("3");
    ASSERT_TRUE(editor.wait_for(on_terminal(record_prompt)));
    editor.type("4\nFenwick\n61\n12\n3\n4\n3\n0\nfenwick.dat\n");
    ASSERT_TRUE(editor.wait_for(on_terminal(closing_line(4, "Fenwick") + menu)));

    ASSERT_EQ(rename((ws / "DAT").c_str(), (ws / "AWAY").c_str()), 0);
    editor.type("1");
    EXPECT_TRUE(next_on_screen(editor, load_question));
    editor.type("y");
    EXPECT_TRUE(next_on_screen(editor, load_failure +
                                           cannot_load_because("No such file or directory") + menu));
    editor.type("5");
    EXPECT_TRUE(next_on_screen(editor, save_failure +
                                           cannot_save_because("No such file or directory") + menu));

    ASSERT_EQ(mkdir((ws / "DAT").c_str(), 0755), 0);
    editor.type("5");
    EXPECT_TRUE(next_on_screen(editor, save_confirmation + menu));
    editor.type("0");
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
    expect_file(ws / data_path, after, 0644);
    EXPECT_TRUE(read_file(ws / "AWAY/CITYLOC.DAT") == before) << "the file that went away changed";
}

// A person who said to save over another program's file has said so for
// those bytes only: when that save fails, writing nothing, and the other
// program saves again, the next Save asks again instead of replacing them.
TEST(FailedSaveOnATerminal, OverAnotherProgramsSaveAsksAgainAfterItFailed)
{
    const std::string loaded = table_image({{3, record_bytes({.name = "Ashford"})}});
    const std::string theirs = pattern(100, 5, 3);
    const std::string theirs_again = pattern(200, 17, 1);
    Workspace ws;
    put(ws / data_path, loaded, 0644);
    ChildProcess editor = start_on_pty(ws.path);
    ASSERT_TRUE(loads_on_screen(editor));

    put(ws / data_path, theirs, 0644);
    editor.type("5");
    ASSERT_TRUE(next_on_screen(editor, changed_on_disk_question));
    ASSERT_EQ(unlink((ws / data_path).c_str()), 0);
    ASSERT_EQ(mkdir((ws / data_path).c_str(), 0755), 0);
    editor.type("y");
    ASSERT_TRUE(next_on_screen(editor, save_failure + cannot_save_because("Is a directory") +
                                           menu));

    ASSERT_EQ(rmdir((ws / data_path).c_str()), 0);
    put(ws / data_path, theirs_again, 0644);
    editor.type("5");
    EXPECT_TRUE(next_on_screen(editor, changed_on_disk_question));
    EXPECT_TRUE(read_file(ws / data_path) == theirs_again) << "saved over without asking";
    editor.type("y");
    EXPECT_TRUE(next_on_screen(editor, save_confirmation + menu));
    editor.type("0");
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    expect_file(ws / data_path, loaded, 0644);
}

// ------------------------------------------------------- killed saves

// An editor that loads and then saves again and again, its keys all
// waiting in its input, its output read by the test.  The keys fit in any
// pipe (a page at the least), so typing them never waits for the editor.
ChildProcess start_saving(const std::string& dir, int saves)
{
    std::string typed = "1" + std::string(static_cast<std::size_t>(saves), '5');
    if (typed.size() > 4096)
        throw std::runtime_error("more keys than a pipe surely holds");
    ChildProcess editor({.program = CITYLOC_BINARY, .dir = dir});
    editor.type(typed);
    editor.close_input();
    return editor;
}

// Reads the editor's output for `wait`, so that it never stops at a full
// pipe; false when its output ended first.
bool keep_reading(ChildProcess& editor, std::chrono::microseconds wait)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        editor.read_some(static_cast<int>(left.count()) + 1);
        if (editor.output_ended())
            return false;
    }
    return true;
}

// Each editor is killed at a random moment within its first saves; its
// file system must make unnamed files (O_TMPFILE), or a save is done under
// a temporary name that a kill can leave behind.
//
// One leftover remains possible: a kill in the instant between the link
// under the temporary name and the rename, two system calls with nothing
// between them, leaves that name holding a whole copy.  Such copies are
// counted and shown.  They come from well under one kill in a hundred; a
// save that writes under a temporary name leaves one from about half the
// kills, so more than one in twenty fails the test.  Any other leftover,
// and a data file that is not whole, fail it at once.
TEST(KilledSaves, LeaveNothingButTheWholeDataFile)
{
    constexpr int editors = 200;
    constexpr int saves = 2000;                               // far more than the kills leave time for
    constexpr std::chrono::microseconds longest_wait{30000};   // after the first save
    std::random_device seed_source;
    const unsigned seed = seed_source();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> wait_us(0, longest_wait.count());
    SCOPED_TRACE("seed " + std::to_string(seed));

    int leftover_copies = 0;
    for (int n = 0; n < editors && !HasFailure(); ++n) {
        Workspace ws;
        if (n == 0 && !makes_unnamed_files(ws / "DAT"))
            GTEST_SKIP() << "the temporary folder's file system makes no O_TMPFILE files";
        put(ws / data_path, table, 0644);
        ChildProcess editor = start_saving(ws.path, saves);
        bool saving = editor.wait_for(save_confirmation, 20000);
        bool waited = saving && keep_reading(editor, std::chrono::microseconds(wait_us(random)));
        editor.send(SIGKILL);
        Ending end = editor.wait_end();
        ASSERT_TRUE(saving && waited) << "editor " << n << " never saved, or stopped saving";
        ASSERT_TRUE(end.signal == SIGKILL) << "editor " << n << " ended before the kill";

        SCOPED_TRACE("editor " + std::to_string(n));
        expect_file(ws / data_path, table, 0644);
        for (const std::string& name : names_in(ws / "DAT")) {
            if (name == "CITYLOC.DAT")
                continue;
            bool copy = name.size() == 15 && name.rfind(".cityloc-", 0) == 0 &&
                        read_file(ws / ("DAT/" + name)) == table;
            EXPECT_TRUE(copy) << "left behind: " << name;
            leftover_copies += copy ? 1 : 0;
        }
    }
    std::printf("%d of %d killed editors left a whole copy under a temporary name\n",
                leftover_copies, editors);
    EXPECT_LE(leftover_copies, editors / 20)
        << "far more than kills between the link and the rename can leave";
}

}  // namespace
