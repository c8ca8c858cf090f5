// cityloc-merge --install and --uninstall: git set up in one command to
// show the data file's changes through cityloc-dump and to merge it, and
// settle its conflicts, through cityloc-merge.  Every setting goes through
// `git config`; in a repository the line of .gitattributes that names the
// data file is written too.  What is right already is left alone.
#pragma once

#include <string>

/// Where the setup goes.
enum class SetupScope {
    repository,   // the repository the program runs in: its .git/config and .gitattributes
    global,       // every repository of the user: git config --global
};

/// The line of .gitattributes that hands the data file to the drivers.
inline constexpr const char* attributes_line = "CITYLOC.DAT diff=cityloc merge=cityloc";

/// Writes every setting that is not right yet, says on standard output
/// what it set and what was right already, and how other clones get the
/// same.  Returns 0 when all is set, 1 when git refused a setting (its
/// message and ours on standard error), 2 when git cannot be run or, for
/// the repository, no repository's work tree is here (one line on
/// standard error).
int install_git_setup(SetupScope scope);

/// Takes back what install_git_setup() writes: the settings, each whatever
/// its value, and in a repository the line of .gitattributes.  Says what
/// it removed, or that there was nothing to remove.  Returns as
/// install_git_setup() does.
int uninstall_git_setup(SetupScope scope);

/// True when the working directory is in a git repository whose
/// configuration, as it applies here, has no command for the merge tool,
/// so that `git mergetool --tool=cityloc` would fail with no word of why.
/// False when it has one, outside a repository, or when git cannot tell.
bool merge_tool_missing();

/// How the setup names a program of this package in a command: the name
/// alone where PATH finds this very program under its own name, so that
/// the commands are the ones a person would type; otherwise its full path
/// beside this program, as a shell word.
std::string program_word(const char* name);
