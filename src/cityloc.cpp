// cityloc: an editor for the table of city locations, DAT/CITYLOC.DAT.
//
// A plain `cityloc` takes no arguments and runs as it always has.  The
// options are the ones people type by habit.  They are answered before the
// editor's console exists, with stdio, as any command line tool answers.

#include "editor.hpp"
#include "front_end.hpp"

const char program_name[] = "cityloc";

namespace {

const Program program = {
    .usage = "usage: cityloc [-C DIR] [-h | --help] [--version]\n",
    .summary = "Edits the table of city locations, DAT/CITYLOC.DAT below the working\n"
               "directory, in a menu on the console.  It takes no arguments.\n",
    .example = "cityloc -C ~/quelmark     edit ~/quelmark/DAT/CITYLOC.DAT",
    .options = {},
    .directory_option = true,
    .closing = "See cityloc(1) for the menu, the keys and the data file.\n",
};

// The editor has no options of its own beyond the front end's.
Status take_option(int, const char*, void*)
{
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    Operands operands;
    if (CommandLine read = read_command_line(program, argc, argv, take_option, nullptr, operands);
        read.ends)
        return read.status;
    // The working directory's DAT/ is the whole configuration; of the
    // environment only the locale's character set counts, and only for what
    // a terminal may be shown.
    return run_editor(0, 1);
}
