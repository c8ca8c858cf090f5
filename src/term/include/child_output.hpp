// A program run for what it prints, such as git asked for a setting: its
// standard output read whole while the caller waits.
#pragma once

#include "foreground_child.hpp"
#include "status.hpp"

#include <string>

/// Where the child's standard error goes.
enum class ChildErrors {
    shown,    ///< the program's own: a failure of the child's says why in its words
    hidden,   ///< /dev/null: an answer such as "not set" is the caller's to tell
};

/// Runs `file` with the arguments `argv` (argv[0] first, then a null
/// pointer) with the program's standard input, its standard error as
/// `errors` says, and every byte it writes to standard output put in
/// `output`; waits for its end.  A `file` without a slash is looked up in
/// PATH.  Fails with the errno of the exec (ENOENT where there is no such
/// program), `end.started` false, or with the errno of the pipe, fork,
/// read or wait that failed; a child that ran and failed is a success
/// here, with its end in `end`.
Status run_for_output(const char* file, const char* const argv[], ChildErrors errors,
                      std::string& output, ChildEnd& end);
