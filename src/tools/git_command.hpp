// git run as a child of the program, for the setup of the drivers and for
// the driver's look at what is set up: its standard output read whole, its
// exit status, and a clear failure when there is no git at all.
#pragma once

#include "status.hpp"

#include <string>
#include <vector>

/// How a run of git ended, and what it printed on standard output.
struct GitRun {
    int exit_status = 0;   // git's exit status; 128 + N when signal N ended it
    std::string output;    // its standard output, every byte
};

/// Whether git's standard error reaches the person.
enum class GitErrors {
    shown,    // a failure of git's own says why, in git's words
    hidden,   // an answer such as "not set" is ours to tell
};

/// Runs git, found through PATH, with `args` after its name, this
/// program's standard input and its standard error as `errors` says, and
/// waits for it.  Fails with ENOENT (or the errno of the exec) when no git
/// could be started, or with the errno of the pipe, fork, read or wait
/// that failed; a git that ran and failed is a success here, with its
/// status in `run`.
Status run_git(const std::vector<std::string>& args, GitErrors errors, GitRun& run);
