// The programs' one front end: the command line, the messages and the
// check of standard output, so that every program has the same manners.
//
// A program declares its options as a table of Option rows and its words
// as one Program; read_command_line() does the rest:
//   - -h and --help print the help (usage, what the program does, its
//     options, an example) on standard output, status 0;
//   - --version prints "NAME 0.12", status 0;
//   - a wrong option, a missing value or a wrong number of arguments gives
//     one line "NAME: WORD: reason", then the usage line, on standard error,
//     status 2;
//   - with Program::directory_option, -C DIR and --directory=DIR change the
//     working directory, each from the one before, once every argument has
//     been found right.
// Options may stand anywhere before "--", as in most GNU tools; a long
// option is taken only when spelt in full.
#pragma once

#include "status.hpp"

#include <cstddef>
#include <cstdio>
#include <span>

/// The program's name, as every message begins with it: each program
/// defines it once, e.g. `const char program_name[] = "cityloc-dump";`.
extern const char program_name[];

/// One option of a program, one row of its table.
struct Option {
    int id = 0;                       // what the program's OptionTaker is told; > 0
    char short_name = '\0';           // 'r' for -r; '\0' for none
    const char* long_name = nullptr;  // "check" for --check; nullptr for none
    const char* value = nullptr;      // the value's name in the help ("DIR"); nullptr: takes none
    const char* value_is = nullptr;   // what a missing value is said to be ("a directory")
    const char* help = "";            // its lines in --help, '\n' between them
};

/// Takes one option the user gave, in the order given, with its value
/// (nullptr for none).  Returns success to go on, or a failure whose reason
/// says why the option cannot stand here, such as "cannot be used with
/// --check" (Status::because): the front end
/// shows it after the option as typed (and its value, if it takes one),
/// then the usage line.
using OptionTaker = Status (*)(int id, const char* value, void* context);

/// What a program says of itself.
struct Program {
    const char* usage;                  // "usage: NAME ...\n"
    const char* summary;                // --help's text on what it does and its arguments
    const char* example;                // --help's example, one or more command lines
    std::span<const Option> options;    // its own, without -h, --help, --version, -C
    bool directory_option = false;      // takes -C DIR and --directory=DIR
    std::span<const char* const> operand_names = {};   // "FILE"; "BASE", "OURS", "THEIRS"
    std::size_t least_operands = 0;     // the first ones of operand_names are needed
    const char* closing = nullptr;      // a last paragraph of --help, such as where the manual is
};

/// The arguments that are not options, in order, as many as the program's
/// operand_names at most.
struct Operands {
    static constexpr std::size_t most = 4;
    const char* values[most] = {};
    std::size_t count = 0;
};

/// What reading the command line decided: the program goes on, or it ends
/// at once with the exit status `status`.
struct CommandLine {
    bool ends = false;
    int status = 0;

    static constexpr CommandLine go_on() { return {}; }
    static constexpr CommandLine end_with(int status) { return {true, status}; }
};

/// Reads the whole command line against `program`'s table, calling `take`
/// with `context` for each of the program's own options.  Goes on with
/// `operands`, having entered the directories of -C; or ends at once, after
/// the help or the version (0, or 1 when they could not be written), a
/// wrong argument (2) or a directory that could not be entered (1).  A
/// wrong argument beats --help; the first of --help and --version given is
/// answered.
CommandLine read_command_line(const Program& program, int argc, char** argv, OptionTaker take,
                              void* context, Operands& operands);

/// read_command_line() for a program whose one argument, a FILE, may be
/// left out: `file` is set to it when it is given, and left as it is when
/// not.
CommandLine read_command_line(const Program& program, int argc, char** argv, OptionTaker take,
                              void* context, const char*& file);

/// Tells that the arguments are wrong where only the whole command line
/// shows it: "NAME: WORD: REASON", then the usage line, on standard error.
/// Returns 2, the status to end with.
int refuse_arguments(const Program& program, const char* word, const char* reason);

/// Writes `text` to `out` with every control byte (0x00 to 0x1f and 0x7f)
/// and every byte 0x80 to 0x9f, which some terminals take as commands, as
/// \xhh; other bytes are written as they are.
void print_visible(std::FILE* out, const char* text);

/// The one way to say what went wrong: "NAME: " and the formatted text on
/// standard error as one line, its line end added.  All of it is written
/// as print_visible() writes, so a path, an argument or a quoted input
/// that holds control bytes cannot send a terminal commands.
__attribute__((format(printf, 1, 2))) void report(const char* format, ...);

/// Writes out what is buffered on standard output and tells whether all
/// that was printed got there.  Returns 0, or 1 after one line
/// "NAME: standard output: REASON" on standard error: a full disk or a
/// closed pipe must not pass for a complete answer, not even for --help.
int finish_output();
