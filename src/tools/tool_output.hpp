// Standard output of the programs where they write it through stdio: the
// companion programs (cityloc-dump, cityloc-merge, cityloc-map), and the
// editor's answers to its options.
#pragma once

/// Writes out what is buffered on standard output and tells whether all
/// that was printed got there.  Returns 0, or 1 after one line
/// "PROGRAM: standard output: REASON" on standard error: a full disk or a
/// closed pipe must not pass for a complete answer, not even for --help.
int finish_output(const char* program);

/// Answers "--help" (the usage line, then the help) and "--version" (the
/// program's name and version) on standard output.  Returns true when
/// `option` was one of the two, false, having printed nothing, otherwise.
bool print_help_or_version(const char* option, const char* program, const char* usage,
                           const char* help);
