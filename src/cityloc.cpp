// cityloc: an editor for the table of city locations, DAT/CITYLOC.DAT.
//
// A plain `cityloc` takes no arguments and runs as it always has.  The
// options are the ones people type by habit.  They are answered before the
// editor's console exists, with stdio, as any command line tool answers.

#include "editor.hpp"
#include "tool_output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

const char* const usage = "usage: cityloc [-C DIR] [-h | --help] [--version]\n";

const char* const help =
    "Edits the table of city locations, DAT/CITYLOC.DAT below the working\n"
    "directory, in a menu on the console.\n"
    "\n"
    "  -C DIR, --directory=DIR  change to DIR first; each further -C starts\n"
    "                           from the one before\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "See cityloc(1) for the menu, the keys and the data file.\n";

enum class Answer { run, help, version };

// One pass over the arguments.  With `enter`, changes into each -C
// directory in turn; without, only checks them.  Returns the exit status
// to end with, or -1 to go on; `answer` becomes the first of --help and
// --version given.
int walk_options(int argc, char** argv, bool enter, Answer& answer)
{
    auto wrong = [](const char* arg, const char* what) {
        std::fprintf(stderr, "cityloc: %s: %s\n", arg, what);
        std::fputs(usage, stderr);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* dir = nullptr;
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            if (answer == Answer::run)
                answer = Answer::help;
        } else if (std::strcmp(arg, "--version") == 0) {
            if (answer == Answer::run)
                answer = Answer::version;
        } else if (std::strncmp(arg, "--directory=", 12) == 0) {
            dir = arg + 12;
        } else if (std::strcmp(arg, "-C") == 0 || std::strcmp(arg, "--directory") == 0) {
            if (i + 1 == argc)
                return wrong(arg, "needs a directory");
            dir = argv[++i];
        } else if (std::strncmp(arg, "-C", 2) == 0) {
            dir = arg + 2;
        } else if (std::strcmp(arg, "--") == 0) {
            if (i + 1 < argc)
                return wrong(argv[i + 1], "takes no arguments");
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return wrong(arg, "unknown option");
        } else {
            return wrong(arg, "takes no arguments");
        }
        if (dir && enter && chdir(dir) != 0) {
            std::fprintf(stderr, "cityloc: %s: %s\n", dir, std::strerror(errno));
            return 1;
        }
    }
    return -1;
}

// Writes `text` to standard output; a full disk or a closed pipe gets a
// line on standard error and status 1.
int answer_with(const char* text)
{
    std::fputs(text, stdout);
    return finish_output("cityloc");
}

}  // namespace

int main(int argc, char** argv)
{
    Answer answer = Answer::run;
    // All arguments are checked before anything is done, so that a wrong
    // one is never met after a change of directory.
    if (int status = walk_options(argc, argv, false, answer); status >= 0)
        return status;
    if (answer == Answer::help)
        return answer_with(usage) == 0 ? answer_with(help) : 1;
    if (answer == Answer::version)
        return answer_with("cityloc " CITYLOC_VERSION "\n");
    if (int status = walk_options(argc, argv, true, answer); status >= 0)
        return status;
    // The working directory's DAT/ is the whole configuration; the
    // environment is not read.
    run_editor(0, 1);
}
