// cityloc-merge --install and --uninstall, the real binary with real git:
// a friend's fresh clone that merges after the one command, the README's
// lines written once and taken back, --global, and the refusals.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"
#include "git_repository.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string merge_binary = CITYLOC_MERGE_BINARY;
const std::string build_dir = merge_binary.substr(0, merge_binary.rfind('/'));

// A repository of its own in a scratch folder, as `git init` leaves it:
// nothing of the drivers set up.
struct Repository : GitRepository {
    Repository() { must({"init", "-q", "-b", "main"}); }

    /// A clone of `origin`, as a friend makes it.
    explicit Repository(const Repository& origin)
    {
        must({"clone", "-q", origin.dir.path, "."});
    }

    /// cityloc-merge with `args` in `dir` (default the repository), git's
    /// settings as the repository's tests have them, plus `more_env`.
    ProgramRun merge_program(const std::vector<std::string>& args,
                             const std::vector<std::string>& more_env = {},
                             const std::string& dir = "") const
    {
        std::vector<std::string> all_env = env;
        all_env.insert(all_env.end(), more_env.begin(), more_env.end());
        return run_program(Launch{.program = merge_binary, .args = args,
                                  .dir = dir.empty() ? this->dir.path : dir, .env = all_env,
                                  .capture_errors = true});
    }

    /// Every setting of the drivers' sections in the repository's own config.
    std::string own_settings() const
    {
        return git({"config", "--local", "--get-regexp", "^(diff|merge|mergetool)\\.cityloc\\."})
            .output;
    }
};

// PATH with the built programs first, as after an install: the setup then
// names them as a person types them.
std::string path_with_build()
{
    const char* path = std::getenv("PATH");
    return "PATH=" + build_dir + ":" + (path ? path : "/usr/bin:/bin");
}

const std::string base_table = table_image({
    {1, record_bytes({.name = "Brindlemere", .overworld_x = 87, .overworld_y = 23,
                      .datfile = "BRINDLE.DAT"})},
    {4, record_bytes({.name = "Fenwick", .overworld_x = 61, .overworld_y = 12,
                      .datfile = "FENWICK.DAT"})},
});
const std::string brindlemere_moved = with_record(
    base_table, 1,
    record_bytes({.name = "Brindlemere", .overworld_x = 88, .overworld_y = 23,
                  .datfile = "BRINDLE.DAT"}));
const std::string fenwick_moved = with_record(
    base_table, 4,
    record_bytes({.name = "Fenwick", .overworld_x = 61, .overworld_y = 13, .datfile = "FENWICK.DAT"}));
const std::string both_moved = with_record(
    brindlemere_moved, 4,
    record_bytes({.name = "Fenwick", .overworld_x = 61, .overworld_y = 13, .datfile = "FENWICK.DAT"}));

// Two changes to different cities on two branches of `clone`, merged.
ProgramRun merge_two_cities(const Repository& clone)
{
    clone.must({"checkout", "-q", "-b", "east"});
    clone.commit(brindlemere_moved, "Brindlemere one east");
    clone.must({"checkout", "-q", "main"});
    clone.commit(fenwick_moved, "Fenwick one south");
    return clone.git({"merge", "--no-edit", "east"});
}

// The owner sets the repository up and commits .gitattributes; the friend
// clones it, and git alone cannot merge two changes to different cities
// until the friend runs the one command too.
TEST(GitSetup, FriendsCloneMergesAfterTheOneCommand)
{
    Repository owner;
    ProgramRun installed = owner.merge_program({"--install"});
    ASSERT_TRUE(exited_with(installed.ending, 0)) << describe(installed.ending) << installed.errors;
    mkdir((owner.dir / "DAT").c_str(), 0755);
    owner.must({"add", ".gitattributes"});
    owner.commit(base_table, "the cities");

    for (bool set_up : {false, true}) {
        SCOPED_TRACE(set_up ? "after cityloc-merge --install" : "a fresh clone");
        Repository clone(owner);
        if (set_up) {
            ProgramRun r = clone.merge_program({"--install"});
            ASSERT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
            EXPECT_NE(r.output.find("already in .gitattributes: CITYLOC.DAT diff=cityloc "
                                    "merge=cityloc\n"),
                      std::string::npos)
                << r.output;
        }
        ProgramRun merged = merge_two_cities(clone);
        if (set_up) {
            EXPECT_TRUE(exited_with(merged.ending, 0)) << describe(merged.ending) << merged.errors;
            EXPECT_TRUE(clone.data_file() == both_moved) << "not both changes";
            EXPECT_EQ(clone.git({"status", "--porcelain"}).output, "");
        } else {
            EXPECT_FALSE(exited_with(merged.ending, 0)) << "git merged a binary file by itself";
        }
    }
}

// The settings are the README's lines, written through git config, and
// the line of .gitattributes; a second run changes nothing; --uninstall
// takes every one back and leaves other lines of .gitattributes alone.
TEST(GitSetup, InstallWritesTheReadmeLinesOnceAndUninstallTakesThemBack)
{
    Repository repo;
    write_file(repo.dir / ".gitattributes", "*.png binary");   // no line end
    ProgramRun first = repo.merge_program({"--install"}, {path_with_build()});
    EXPECT_TRUE(exited_with(first.ending, 0)) << describe(first.ending) << first.errors;
    EXPECT_EQ(first.errors, "");
    EXPECT_EQ(first.output,
              "set: diff.cityloc.textconv = cityloc-dump --all-bytes\n"
              "set: merge.cityloc.name = city location data file, merged field by field\n"
              "set: merge.cityloc.driver = cityloc-merge --path %P %O %A %B\n"
              "set: mergetool.cityloc.cmd = cityloc-merge --tool \"$BASE\" \"$LOCAL\" \"$REMOTE\" "
              "\"$MERGED\"\n"
              "set: mergetool.cityloc.trustExitCode = true\n"
              "added to .gitattributes: CITYLOC.DAT diff=cityloc merge=cityloc\n"
              "git diff, git merge and git mergetool --tool=cityloc now take CITYLOC.DAT through "
              "cityloc-dump and cityloc-merge in this repository\n"
              "commit .gitattributes, so that every clone has its line\n"
              "every other clone needs cityloc-merge --install once too, or cityloc-merge "
              "--install --global once for each user\n");
    // git names keys in lower case here.
    EXPECT_EQ(repo.own_settings(),
              "diff.cityloc.textconv cityloc-dump --all-bytes\n"
              "merge.cityloc.name city location data file, merged field by field\n"
              "merge.cityloc.driver cityloc-merge --path %P %O %A %B\n"
              "mergetool.cityloc.cmd cityloc-merge --tool \"$BASE\" \"$LOCAL\" \"$REMOTE\" "
              "\"$MERGED\"\n"
              "mergetool.cityloc.trustexitcode true\n");
    EXPECT_EQ(read_file(repo.dir / ".gitattributes"),
              "*.png binary\nCITYLOC.DAT diff=cityloc merge=cityloc\n");

    const std::string config = read_file(repo.dir / ".git/config");
    ProgramRun again = repo.merge_program({"--install"}, {path_with_build()});
    EXPECT_TRUE(exited_with(again.ending, 0)) << describe(again.ending) << again.errors;
    EXPECT_NE(again.output.find("already set: mergetool.cityloc.trustExitCode = true\n"
                                "already in .gitattributes: CITYLOC.DAT diff=cityloc merge=cityloc\n"
                                "nothing to change: git was set up in this repository already\n"),
              std::string::npos)
        << again.output;
    EXPECT_FALSE(again.output.starts_with("set: ") ||
                 again.output.find("\nset: ") != std::string::npos)
        << again.output;
    EXPECT_EQ(read_file(repo.dir / ".git/config"), config);

    ProgramRun removed = repo.merge_program({"--uninstall"}, {path_with_build()});
    EXPECT_TRUE(exited_with(removed.ending, 0)) << describe(removed.ending) << removed.errors;
    EXPECT_EQ(removed.output,
              "removed: diff.cityloc.textconv\n"
              "removed: merge.cityloc.name\n"
              "removed: merge.cityloc.driver\n"
              "removed: mergetool.cityloc.cmd\n"
              "removed: mergetool.cityloc.trustExitCode\n"
              "removed from .gitattributes: CITYLOC.DAT diff=cityloc merge=cityloc\n"
              "commit .gitattributes, so that other clones lose its line too\n");
    EXPECT_EQ(repo.own_settings(), "");
    EXPECT_EQ(read_file(repo.dir / ".git/config").find("cityloc"), std::string::npos)
        << read_file(repo.dir / ".git/config");
    EXPECT_EQ(read_file(repo.dir / ".gitattributes"), "*.png binary\n");

    ProgramRun nothing = repo.merge_program({"--uninstall"});
    EXPECT_TRUE(exited_with(nothing.ending, 0)) << describe(nothing.ending);
    EXPECT_EQ(nothing.output, "nothing to take back: git had no cityloc setup in this repository\n");
}

// A setting someone got wrong is set right; the ones that are right stay.
TEST(GitSetup, InstallMendsOnlyWhatIsWrong)
{
    Repository repo;
    repo.must({"config", "merge.cityloc.driver", "cityloc-merge %O %A %B"});
    repo.must({"config", "mergetool.cityloc.trustExitCode", "yes"});
    ProgramRun r = repo.merge_program({"--install"}, {path_with_build()});
    EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
    EXPECT_NE(r.output.find("set: merge.cityloc.driver = cityloc-merge --path %P %O %A %B\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("already set: mergetool.cityloc.trustExitCode = true\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(repo.git({"config", "--get-all", "merge.cityloc.driver"}).output,
              "cityloc-merge --path %P %O %A %B\n");
}

// --global writes git's settings for the user, needs no repository, and a
// repository with the line in its .gitattributes then merges.
TEST(GitSetup, GlobalInstallServesEveryRepository)
{
    Repository repo;
    ScratchDir home{"cityloc-home"};
    const std::string global = "GIT_CONFIG_GLOBAL=" + (home / "gitconfig");
    ProgramRun r = repo.merge_program({"--install", "--global"}, {global}, home.path);
    EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
    EXPECT_NE(r.output.find("now take CITYLOC.DAT through cityloc-dump and cityloc-merge for "
                            "every repository of yours\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(read_file(home / "gitconfig").find("[mergetool \"cityloc\"]"), std::string::npos);

    repo.env.push_back(global);
    write_file(repo.dir / ".gitattributes", "CITYLOC.DAT diff=cityloc merge=cityloc\n");
    mkdir((repo.dir / "DAT").c_str(), 0755);
    repo.must({"add", ".gitattributes"});
    repo.commit(base_table, "the cities");
    ProgramRun merged = merge_two_cities(repo);
    EXPECT_TRUE(exited_with(merged.ending, 0)) << describe(merged.ending) << merged.errors;
    EXPECT_TRUE(repo.data_file() == both_moved) << "not both changes";

    // In the repository, what the user's settings give is right already.
    ProgramRun local = repo.merge_program({"--install"});
    EXPECT_NE(local.output.find("nothing to change"), std::string::npos) << local.output;
    EXPECT_EQ(repo.own_settings(), "");

    ProgramRun removed = repo.merge_program({"--uninstall", "--global"}, {}, home.path);
    EXPECT_TRUE(exited_with(removed.ending, 0)) << describe(removed.ending) << removed.errors;
    EXPECT_EQ(read_file(home / "gitconfig").find("cityloc"), std::string::npos)
        << read_file(home / "gitconfig");
}

// Without git, outside a repository, in a bare one, or with arguments that
// do not go together: one line and status 2, and nothing written.
TEST(GitSetup, RefusesWhereItCannotSetUp)
{
    Repository repo;
    ScratchDir outside{"cityloc-outside"};
    ScratchDir no_git{"cityloc-no-git"};
    repo.must({"init", "-q", "--bare", repo.dir / "bare.git"});
    const std::string& usage = merge_usage;
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::string dir;
        std::vector<std::string> env;
        std::string errors;
    } cases[] = {
        {"outside a repository", {"--install"}, outside.path, {},
         "cityloc-merge: --install: not in a git repository; run it in the repository's folder, "
         "or use --install --global for every repository of yours\n"},
        {"uninstall outside a repository", {"--uninstall"}, outside.path, {},
         "cityloc-merge: --uninstall: not in a git repository; run it in the repository's "
         "folder, or use --uninstall --global for every repository of yours\n"},
        {"no git on PATH", {"--install"}, repo.dir.path, {"PATH=" + no_git.path},
         "cityloc-merge: --install: git is not installed: no git on PATH\n"},
        {"no git on PATH, global", {"--install", "--global"}, repo.dir.path,
         {"PATH=" + no_git.path}, "cityloc-merge: --install: git is not installed: no git on PATH\n"},
        {"a bare repository", {"--install"}, repo.dir / "bare.git", {},
         "cityloc-merge: --install: not in a work tree (a bare repository, or inside .git); run "
         "it in the folder of a clone\n"},
        {"--global alone", {"--global"}, repo.dir.path, {},
         "cityloc-merge: --global: only with --install or --uninstall\n" + usage},
        {"an argument more", {"--install", "A.DAT"}, repo.dir.path, {},
         "cityloc-merge: A.DAT: too many arguments\n" + usage},
        {"with --tool", {"--tool", "--install"}, repo.dir.path, {},
         "cityloc-merge: --tool: cannot be used with --install\n" + usage},
        {"both", {"--install", "--uninstall"}, repo.dir.path, {},
         "cityloc-merge: --uninstall: cannot be used with --install\n" + usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun r = repo.merge_program(c.args, c.env, c.dir);
        EXPECT_TRUE(exited_with(r.ending, 2)) << describe(r.ending) << r.errors;
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(r.output, "");
    }
    EXPECT_EQ(repo.own_settings(), "");
    EXPECT_NE(access((repo.dir / ".gitattributes").c_str(), F_OK), 0);
}

// A repository whose merge driver is set up but not the tool: the driver's
// last line says how to set it up, since git mergetool would end without
// a word.
TEST(GitSetup, DriverPointsToTheSetupWhereTheToolIsMissing)
{
    Repository repo;
    repo.create();
    repo.must({"config", "--unset", "mergetool.cityloc.cmd"});
    repo.commit(base_table, "base");
    repo.must({"checkout", "-q", "-b", "theirs"});
    repo.commit(fenwick_moved, "theirs");
    repo.must({"checkout", "-q", "main"});
    repo.commit(with_record(base_table, 4,
                            record_bytes({.name = "Fenwick", .overworld_x = 61, .overworld_y = 14,
                                          .datfile = "FENWICK.DAT"})),
                "ours");
    ProgramRun merged = repo.git({"merge", "--no-edit", "theirs"});
    EXPECT_TRUE(exited_with(merged.ending, 1)) << describe(merged.ending);
    EXPECT_NE(merged.errors.find(
                  "cityloc-merge: 1 conflict; our side is kept for now; git mergetool is not set "
                  "up for it here: run " +
                  merge_binary + " --install once, then resolve it with: git mergetool "
                                 "--tool=cityloc DAT/CITYLOC.DAT\n"),
              std::string::npos)
        << merged.errors;
}

}  // namespace

namespace {

// A copy of the built `name` in `dir`, runnable.
void copy_program(const std::string& name, const std::string& dir)
{
    const std::string to = dir + "/" + name;
    write_file(to, read_file(build_dir + "/" + name));
    ASSERT_EQ(chmod(to.c_str(), 0755), 0) << to;
}

// Programs installed in a folder whose name has a space, a quote, a letter
// of more than one byte (ł: bytes C5 82) and git's own %A: the commands git
// runs through /bin/sh (dash here, which knows no $'...') find them, and
// the merge driver's %A stays part of the path.
TEST(GitSetup, ProgramsInAFolderOfAnyNameStillRun)
{
    Repository owner;
    ScratchDir programs{"cityloc-programs"};
    const std::string folder = programs / "\xc5\x82odz 100%A it's";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    copy_program("cityloc-merge", folder);
    copy_program("cityloc-dump", folder);

    ProgramRun installed = run_program({.program = folder + "/cityloc-merge", .args = {"--install"},
                                        .dir = owner.dir.path, .env = owner.env,
                                        .capture_errors = true});
    ASSERT_TRUE(exited_with(installed.ending, 0)) << describe(installed.ending) << installed.errors;
    mkdir((owner.dir / "DAT").c_str(), 0755);
    owner.must({"add", ".gitattributes"});
    owner.commit(base_table, "the cities");

    ProgramRun merged = merge_two_cities(owner);
    EXPECT_TRUE(exited_with(merged.ending, 0)) << describe(merged.ending) << merged.errors;
    EXPECT_TRUE(owner.data_file() == both_moved) << "not both changes";

    ProgramRun diff = owner.must({"diff", "HEAD~2", "--", "DAT/CITYLOC.DAT"});
    EXPECT_NE(diff.output.find("Fenwick"), std::string::npos) << diff.output << diff.errors;
    EXPECT_EQ(diff.output.find("Binary files"), std::string::npos) << diff.output;
}

}  // namespace

namespace {

// Where git cannot read the user's settings (no HOME), --uninstall --global
// does not say there was nothing to take back: it says it failed.
TEST(GitSetup, UninstallFailsWhereGitCannotReadTheSettings)
{
    Repository repo;
    ProgramRun r = run_program({.program = merge_binary, .args = {"--uninstall", "--global"},
                                .dir = repo.dir.path, .env = repo.env, .capture_errors = true,
                                .setup = [] {
                                    unsetenv("HOME");
                                    unsetenv("XDG_CONFIG_HOME");
                                    unsetenv("GIT_CONFIG_GLOBAL");
                                }});
    EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending) << r.output << r.errors;
    EXPECT_EQ(r.output.find("nothing to take back"), std::string::npos) << r.output;
    EXPECT_NE(r.errors.find("cityloc-merge: git config --global --get-all diff.cityloc.textconv: "
                            "failed with status 128\n"),
              std::string::npos)
        << r.errors;
}

}  // namespace

namespace {

// A .gitattributes written on Windows keeps its CRLF line ends, also where
// its last line had none, and --uninstall gives back its own lines.
TEST(GitSetup, AttributesKeepTheirLineEnds)
{
    Repository repo;
    write_file(repo.dir / ".gitattributes", "*.png binary\r\n*.txt text");
    ProgramRun installed = repo.merge_program({"--install"});
    EXPECT_TRUE(exited_with(installed.ending, 0)) << describe(installed.ending) << installed.errors;
    EXPECT_EQ(read_file(repo.dir / ".gitattributes"),
              "*.png binary\r\n*.txt text\r\nCITYLOC.DAT diff=cityloc merge=cityloc\r\n");
    ProgramRun again = repo.merge_program({"--install"});
    EXPECT_NE(again.output.find("nothing to change"), std::string::npos) << again.output;
    ProgramRun removed = repo.merge_program({"--uninstall"});
    EXPECT_TRUE(exited_with(removed.ending, 0)) << describe(removed.ending) << removed.errors;
    EXPECT_EQ(read_file(repo.dir / ".gitattributes"), "*.png binary\r\n*.txt text\r\n");
}

}  // namespace

namespace {

// Programs in a folder whose name holds ESC: git still runs them, and what
// the setup prints shows the ESC as \x1b, its UTF-8 letters as they are,
// so that the name cannot send the terminal a command.
TEST(GitSetup, AFolderWithAControlByteIsShownEscaped)
{
    Repository owner;
    ScratchDir programs{"cityloc-programs"};
    const std::string folder = programs / "\xc5\x82\x1b[31m";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    copy_program("cityloc-merge", folder);
    copy_program("cityloc-dump", folder);
    ProgramRun installed = run_program({.program = folder + "/cityloc-merge", .args = {"--install"},
                                        .dir = owner.dir.path, .env = owner.env,
                                        .capture_errors = true});
    ASSERT_TRUE(exited_with(installed.ending, 0)) << describe(installed.ending) << installed.errors;
    EXPECT_EQ(installed.output.find('\x1b'), std::string::npos) << installed.output;
    EXPECT_NE(installed.output.find("set: merge.cityloc.driver = '" + programs.path +
                                    "/\xc5\x82\\x1b[31m/cityloc-merge' --path %P %O %A %B\n"),
              std::string::npos)
        << installed.output;

    mkdir((owner.dir / "DAT").c_str(), 0755);
    owner.must({"add", ".gitattributes"});
    owner.commit(base_table, "the cities");
    ProgramRun merged = merge_two_cities(owner);
    EXPECT_TRUE(exited_with(merged.ending, 0)) << describe(merged.ending) << merged.errors;
    EXPECT_TRUE(owner.data_file() == both_moved) << "not both changes";
}

}  // namespace

namespace {

// A .gitattributes that is a folder cannot take the line: --install and
// --uninstall say so in one line and end with status 1, not in a crash.
TEST(GitSetup, AnAttributesFolderIsAFailureNotACrash)
{
    Repository repo;
    ASSERT_EQ(mkdir((repo.dir / ".gitattributes").c_str(), 0755), 0);
    for (const char* option : {"--install", "--uninstall"}) {
        SCOPED_TRACE(option);
        ProgramRun r = repo.merge_program({option});
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending) << r.errors;
        EXPECT_NE(r.errors.find("cityloc-merge: " + (repo.dir / ".gitattributes") +
                                ": Is a directory\n"),
                  std::string::npos)
            << r.errors;
    }
}

}  // namespace
