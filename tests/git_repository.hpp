// A git repository in a scratch directory for the tests of the git drivers,
// cut off from the user's and the system's git settings, set up by the
// programs' own command to make git diff, merge and mergetool take the data
// file through them.
#pragma once

#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

struct GitRepository {
    ScratchDir dir{"cityloc-git"};
    std::vector<std::string> env = {
        "HOME=" + dir.path, "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null",
        "GIT_AUTHOR_NAME=Tester", "GIT_AUTHOR_EMAIL=tester@example.invalid",
        "GIT_COMMITTER_NAME=Tester", "GIT_COMMITTER_EMAIL=tester@example.invalid", "LC_ALL=C"};

    /// git with `args` in the repository, both output streams captured.
    ProgramRun git(const std::vector<std::string>& args) const
    {
        return run_program(
            {.program = "git", .args = args, .dir = dir.path, .env = env, .capture_errors = true});
    }

    /// A git command that must succeed; a failure fails the test.
    ProgramRun must(const std::vector<std::string>& args) const
    {
        ProgramRun r = git(args);
        EXPECT_TRUE(exited_with(r.ending, 0))
            << "git " << args[0] << ": " << describe(r.ending) << "\n" << r.errors << r.output;
        return r;
    }

    /// A new repository on branch main, with DAT/ and the drivers and the
    /// merge tool set up as the README says, by `cityloc-merge --install`,
    /// which names the programs by their full paths here.
    void create() const
    {
        must({"init", "-q", "-b", "main"});
        ProgramRun installed = run_program({.program = CITYLOC_MERGE_BINARY, .args = {"--install"},
                                            .dir = dir.path, .env = env, .capture_errors = true});
        EXPECT_TRUE(exited_with(installed.ending, 0))
            << "cityloc-merge --install: " << describe(installed.ending) << "\n" << installed.errors;
        mkdir((dir / "DAT").c_str(), 0755);
        must({"add", ".gitattributes"});
    }

    /// Writes `image` as DAT/CITYLOC.DAT and commits it.
    void commit(const std::string& image, const std::string& message) const
    {
        write_file(dir / "DAT/CITYLOC.DAT", image);
        must({"add", "DAT/CITYLOC.DAT"});
        must({"commit", "-q", "-m", message});
    }

    std::string data_file() const { return read_file(dir / "DAT/CITYLOC.DAT"); }

    /// Creates the repository with `base`, then "theirs" and "main" (ours)
    /// each one commit on from it, and merges theirs into ours.
    ProgramRun merge_branches(const std::string& base, const std::string& ours,
                              const std::string& theirs) const
    {
        create();
        commit(base, "base");
        must({"checkout", "-q", "-b", "theirs"});
        commit(theirs, "theirs");
        must({"checkout", "-q", "main"});
        commit(ours, "ours");
        return git({"merge", "--no-edit", "theirs"});
    }
};
