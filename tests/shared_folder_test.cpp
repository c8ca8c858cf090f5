// A save in a folder that other users share: the real editor, run as one
// user, saves through symbolic links that it or another user made, in a
// sticky world-writable folder and in its own folder, with the kernel's
// fs.protected_symlinks on.  A link is followed exactly where the kernel
// follows it for that user; elsewhere the save fails with the kernel's
// reason and nothing is written.  A file that another user put in such a
// folder is written only where the kernel's open(O_CREAT) of it would be
// allowed (fs.protected_regular), as for any program that saves a file.
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t saver = 1000;     // who runs the editor
constexpr uid_t planter = 65534;  // another user, who may write in the shared folder

const std::string precious = "precious\n";
const std::string saved_table(6000, '\0');   // the editor saves right after start

constexpr char sysctl_path[] = "/proc/sys/fs/protected_symlinks";
constexpr char regular_sysctl_path[] = "/proc/sys/fs/protected_regular";

// Sets a sysctl for the test and turns it back to what it was.
struct Sysctl {
    const char* path;
    std::string before = read_file(path);
    Sysctl(const char* path_, const char* value) : path(path_) { write_file(path, value); }
    ~Sysctl() { write_file(path, before); }
    Sysctl(const Sysctl&) = delete;
    Sysctl& operator=(const Sysctl&) = delete;
};

// Turns fs.protected_symlinks on for the test and back to what it was.
struct ProtectedSymlinks {
    Sysctl on{sysctl_path, "1\n"};
};

// The folders: shared/DAT, sticky and world-writable, owned by root; mine/DAT,
// the saver's own; victim/secret, a file of the saver's.
struct Folders {
    ScratchDir root;
    std::string shared = root / "shared";
    std::string mine = root / "mine";
    std::string victim = root / "victim";

    Folders()
    {
        make_folder(shared, 01777, 0);
        make_folder(shared + "/DAT", 01777, 0);
        make_folder(mine, 0755, saver);
        make_folder(mine + "/DAT", 0755, saver);
        make_folder(victim, 0755, saver);
        write_file(victim + "/secret", precious);
        EXPECT_EQ(chown((victim + "/secret").c_str(), saver, saver), 0);
    }

    static void make_folder(const std::string& path, mode_t mode, uid_t owner)
    {
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0) << path;
        EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
    }
};

// A symbolic link at `path` to `target`, owned by `owner`.
void plant(const std::string& path, const std::string& target, uid_t owner)
{
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
}

std::string link_text(const std::string& path)
{
    char text[4096];
    ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n < 0 ? "<not a link>" : std::string(text, static_cast<std::size_t>(n));
}

struct LinkCase {
    const char* name;
    const char* workspace;   // "shared" or "mine": the editor's -C
    void (*prepare)(const Folders&);
    const char* refusal;     // the reason a refused save gives; null when it saves
    void (*check)(const Folders&);
};

std::string data_link(const std::string& workspace)
{
    return workspace + "/DAT/CITYLOC.DAT";
}

const LinkCase link_cases[] = {
    // The reproduction: the kernel refuses to follow another user's
    // link in a sticky world-writable folder, so the save must too.
    {"AnotherUsersLinkInASharedFolder", "shared",
     [](const Folders& f) { plant(data_link(f.shared), f.victim + "/secret", planter); },
     "Permission denied",
     [](const Folders& f) {
         EXPECT_EQ(read_file(f.victim + "/secret"), precious);
         EXPECT_EQ(link_text(data_link(f.shared)), f.victim + "/secret");
     }},
    {"AnotherUsersDanglingLinkInASharedFolder", "shared",
     [](const Folders& f) { plant(data_link(f.shared), f.victim + "/.bashrc", planter); },
     "Permission denied",
     [](const Folders& f) {
         EXPECT_EQ(names_in(f.victim), std::vector<std::string>{"secret"});
     }},
    // A chain is as strong as its weakest link: the saver's own link leads
    // through another user's in the shared folder.
    {"AnotherUsersLinkInAChain", "mine",
     [](const Folders& f) {
         plant(f.shared + "/DAT/planted", f.victim + "/secret", planter);
         plant(data_link(f.mine), "../../shared/DAT/planted", saver);
     },
     "Permission denied",
     [](const Folders& f) { EXPECT_EQ(read_file(f.victim + "/secret"), precious); }},
    {"MyLinkInASharedFolder", "shared",
     [](const Folders& f) { plant(data_link(f.shared), f.victim + "/secret", saver); }, nullptr,
     [](const Folders& f) {
         EXPECT_TRUE(read_file(f.victim + "/secret") == saved_table);
         EXPECT_EQ(link_text(data_link(f.shared)), f.victim + "/secret");
     }},
    {"MyDanglingLinkInASharedFolder", "shared",
     [](const Folders& f) { plant(data_link(f.shared), f.victim + "/NEW.DAT", saver); }, nullptr,
     [](const Folders& f) {
         EXPECT_TRUE(read_file(f.victim + "/NEW.DAT") == saved_table);
         struct stat st;
         ASSERT_EQ(stat((f.victim + "/NEW.DAT").c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, saver);
         EXPECT_EQ(link_text(data_link(f.shared)), f.victim + "/NEW.DAT");
     }},
    // The kernel follows a link of the sticky folder's owner too.
    {"TheFolderOwnersLinkInASharedFolder", "shared",
     [](const Folders& f) { plant(data_link(f.shared), f.victim + "/secret", 0); }, nullptr,
     [](const Folders& f) { EXPECT_TRUE(read_file(f.victim + "/secret") == saved_table); }},
    // Outside a sticky folder, whoever made the link, it is followed.
    {"AnotherUsersLinkInMyFolder", "mine",
     [](const Folders& f) { plant(data_link(f.mine), "../../victim/secret", planter); }, nullptr,
     [](const Folders& f) {
         EXPECT_TRUE(read_file(f.victim + "/secret") == saved_table);
         EXPECT_EQ(link_text(data_link(f.mine)), "../../victim/secret");
     }},
    {"AChainOfRelativeLinksInMyFolder", "mine",
     [](const Folders& f) {
         plant(data_link(f.mine), "A.DAT", saver);
         plant(f.mine + "/DAT/A.DAT", "../../victim/secret", saver);
     },
     nullptr,
     [](const Folders& f) {
         EXPECT_TRUE(read_file(f.victim + "/secret") == saved_table);
         EXPECT_EQ(link_text(data_link(f.mine)), "A.DAT");
         EXPECT_EQ(link_text(f.mine + "/DAT/A.DAT"), "../../victim/secret");
         EXPECT_EQ(names_in(f.victim), std::vector<std::string>{"secret"});
     }},
};

// One test, not one per case: the cases share the sysctl, which a second
// test process running beside this one could turn back under them.
TEST(SharedFolder, ASaveFollowsALinkExactlyWhereTheKernelWould)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: it runs the editor as two users and sets fs.protected_symlinks";
    if (access(sysctl_path, W_OK) != 0)
        GTEST_SKIP() << sysctl_path << " cannot be written here";
    ProtectedSymlinks on;
    for (const LinkCase& c : link_cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        c.prepare(folders);
        std::string workspace = std::string(c.workspace) == "shared" ? folders.shared : folders.mine;
        ProgramRun run = run_program(
            {.program = "setpriv",
             .args = {"--reuid=" + std::to_string(saver), "--regid=" + std::to_string(saver),
                      "--clear-groups", CITYLOC_BINARY, "-C", workspace},
             .capture_errors = true},
            "50");
        if (c.refusal) {
            EXPECT_EQ(run.output, banner + menu + save_failure);
            EXPECT_EQ(run.errors, cannot_save_because(c.refusal));
            EXPECT_TRUE(exited_with(run.ending, 1)) << describe(run.ending);
        } else {
            EXPECT_EQ(run.output, banner + menu + save_confirmation + menu);
            EXPECT_EQ(run.errors, "");
            EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
        }
        c.check(folders);
    }
}

// ------------------------------------------- another user's file, O_CREAT

// A file that `owner` made, with every write bit, holding nothing: what a
// user who may write in a shared folder can put where the data file will go.
void plant_file(const std::string& path, uid_t owner)
{
    write_file(path, "");
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), 0666), 0) << path;
}

struct RegularCase {
    const char* name;
    const char* protected_regular;   // the sysctl's value
    mode_t shared_mode;              // of shared/DAT, owned by root, group the saver's
    uid_t owner;                     // of the file found there
    bool through_my_link;            // reached through a link in mine/DAT
    const char* refusal;             // null when it saves
};

const RegularCase regular_cases[] = {
    {"AnotherUsersFileWithTheSysctlOff", "0\n", 01777, planter, false, nullptr},
    {"AnotherUsersFileInAWorldWritableFolder", "1\n", 01777, planter, false,
     "Permission denied"},
    {"AnotherUsersFileThroughMyLink", "1\n", 01777, planter, true, "Permission denied"},
    {"TheFolderOwnersFile", "1\n", 01777, 0, false, nullptr},
    {"MyFile", "2\n", 01777, saver, false, nullptr},
    {"AnotherUsersFileInAGroupWritableFolderAtOne", "1\n", 01770, planter, false, nullptr},
    {"AnotherUsersFileInAGroupWritableFolderAtTwo", "2\n", 01770, planter, false,
     "Permission denied"},
};

// One test for the same reason as above: the sysctl is the whole machine's.
TEST(SharedFolder, ASaveWritesAnotherUsersFileOnlyWhereOpenWithCreateWould)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: it runs the editor as two users and sets fs.protected_regular";
    if (access(regular_sysctl_path, W_OK) != 0)
        GTEST_SKIP() << regular_sysctl_path << " cannot be written here";
    for (const RegularCase& c : regular_cases) {
        SCOPED_TRACE(c.name);
        Sysctl setting(regular_sysctl_path, c.protected_regular);
        Folders folders;
        std::string target = data_link(folders.shared);
        ASSERT_EQ(chown((folders.shared + "/DAT").c_str(), 0, saver), 0);
        ASSERT_EQ(chmod((folders.shared + "/DAT").c_str(), c.shared_mode), 0);
        plant_file(target, c.owner);
        if (c.through_my_link)
            plant(data_link(folders.mine), target, saver);
        ProgramRun run = run_program(
            {.program = "setpriv",
             .args = {"--reuid=" + std::to_string(saver), "--regid=" + std::to_string(saver),
                      "--clear-groups", CITYLOC_BINARY, "-C",
                      c.through_my_link ? folders.mine : folders.shared},
             .capture_errors = true},
            "50");
        struct stat st;
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        if (c.refusal) {
            EXPECT_EQ(run.output, banner + menu + save_failure);
            EXPECT_EQ(run.errors, cannot_save_because(c.refusal));
            EXPECT_TRUE(exited_with(run.ending, 1)) << describe(run.ending);
            EXPECT_EQ(read_file(target), "");
        } else {
            EXPECT_EQ(run.output, banner + menu + save_confirmation + menu);
            EXPECT_EQ(run.errors, "");
            EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
            EXPECT_TRUE(read_file(target) == saved_table);
        }
        EXPECT_EQ(names_in(folders.shared + "/DAT"), std::vector<std::string>{"CITYLOC.DAT"});
        if (c.through_my_link) {
            EXPECT_EQ(link_text(data_link(folders.mine)), target);
        }
    }
}

}  // namespace
