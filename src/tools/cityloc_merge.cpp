// cityloc-merge: git's merge driver for city location data files, and the
// merge tool that lets a person settle what the driver could not.
//
// As the driver, git calls it with the common ancestor, our version and
// theirs; it merges them field by field, each of the 100 records' eight
// fields on its own, a text field as all of its bytes, and writes the
// result over ours.  A field that both sides changed, each in its own way,
// is a conflict: ours keeps its value, the three values go to standard
// error in the dump's text form, and the last line says how to settle
// them with git mergetool, which runs the tool (merge_tool.hpp).
//
// --install sets git up for both in one command (git_setup.hpp).
#include "city_table.hpp"
#include "merge_files.hpp"
#include "git_setup.hpp"
#include "merge_tool.hpp"
#include "record_text.hpp"
#include "front_end.hpp"
#include "foreground_child.hpp"

#include <cstdio>
#include <cstring>
#include <string>

const char program_name[] = "cityloc-merge";

namespace {

enum OptionId { path_option = 1, tool_option, install_option, uninstall_option, global_option };

const Option options[] = {
    {.id = path_option, .long_name = "path", .value = "PATH", .value_is = "a path",
     .help = "the file's path in the repository (git's %P),\n"
             "for the line that says how to resolve the conflicts"},
    {.id = tool_option, .long_name = "tool",
     .help = "git's merge tool, on BASE LOCAL REMOTE MERGED: write\n"
             "the merge as text with conflict markers, open it in\n"
             "$VISUAL or $EDITOR (else vi), and write the text as\n"
             "edited over MERGED"},
    {.id = install_option, .long_name = "install",
     .help = "set git up to diff and merge CITYLOC.DAT with these\n"
             "programs, in this repository (its config and its\n"
             ".gitattributes); every clone needs it once"},
    {.id = uninstall_option, .long_name = "uninstall",
     .help = "take back what --install set"},
    {.id = global_option, .long_name = "global",
     .help = "with --install or --uninstall: for every repository\n"
             "of yours (git config --global) instead"},
};

// As the tool, the fourth is MERGED; as the driver, there is none.
const char* const operand_names[] = {"BASE", "OURS", "THEIRS", "MERGED"};

const Program program = {
    .usage = "usage: cityloc-merge [--path PATH] BASE OURS THEIRS\n"
             "       cityloc-merge --tool BASE LOCAL REMOTE MERGED\n"
             "       cityloc-merge --install | --uninstall [--global]\n",
    .summary = "Merges two changed versions of a city location data file, OURS and\n"
               "THEIRS, and their common ancestor BASE, field by field, and writes the\n"
               "result over OURS: git's merge driver for the data file.  A field both\n"
               "sides changed differently is a conflict: OURS keeps our side of it, it\n"
               "is shown on standard error, and the status is 1.\n",
    .example = "cityloc-merge --install    set git up in this repository's clone\n"
               "cityloc-merge BASE.DAT MINE.DAT THEIRS.DAT    merge into MINE.DAT",
    .options = options,
    .operand_names = operand_names,
    // Three for the driver, none for --install: told apart in main().
    .least_operands = 0,
    .closing = "See cityloc-merge(1) for setting it up in git.\n",
};

const char* const side_names[side_count] = {"base", "ours", "theirs"};

// What --install and --uninstall are to do; none for a merge.
enum class Setup { none, install, uninstall };

struct Arguments {
    bool tool = false;
    Setup setup = Setup::none;
    bool global = false;
    const char* path = nullptr;   // --path: the file as git names it
    const char* files[side_count + 1] = {};
};

Status take_option(int id, const char* value, void* context)
{
    Arguments& arguments = *static_cast<Arguments*>(context);
    switch (id) {
    case tool_option:
        arguments.tool = true;
        break;
    case install_option:
    case uninstall_option: {
        Setup setup = id == install_option ? Setup::install : Setup::uninstall;
        if (arguments.setup != Setup::none && arguments.setup != setup)
            return Status::because(id == install_option ? "cannot be used with --uninstall"
                                                        : "cannot be used with --install");
        arguments.setup = setup;
        break;
    }
    case global_option:
        arguments.global = true;
        break;
    default:
        arguments.path = value;
        break;
    }
    return {};
}

void report_conflict(int number, const RecordField& field,
                     const CityRecord* const (&versions)[side_count])
{
    char value[side_count][field_text_size];
    for (int side = base; side < side_count; ++side)
        format_text_value(value[side], sizeof value[side], versions[side][number], field);
    report("conflict in #%i %s: %s=%s %s=%s %s=%s", number, field.label, side_names[base],
           value[base], side_names[ours], value[ours], side_names[theirs], value[theirs]);
}

// What to do next, after the conflicts, so that a person who sees only the
// end of git's output still learns that the file needs them.  Where git
// has no command for the tool, git mergetool would end at once without a
// word of why: the line says first how to set it up.
void report_next_step(const FieldMerge& merge, const char* path)
{
    bool one = merge.conflicts == 1;
    std::string command = "git mergetool --tool=cityloc";
    if (path)   // "--" before a path that git would take for an option
        command += std::string(path[0] == '-' ? " -- " : " ") + shell_word(path);
    if (merge_tool_missing()) {
        report("%i conflict%s; our side is kept for now; git mergetool is not set up for it "
               "here: run %s --install once, then resolve %s with: %s",
               merge.conflicts, one ? "" : "s", program_word("cityloc-merge").c_str(),
               one ? "it" : "them", command.c_str());
        return;
    }
    report("%i conflict%s; our side is kept for now; resolve %s with: %s", merge.conflicts,
           one ? "" : "s", one ? "it" : "them", command.c_str());
}

int run_driver(const Arguments& arguments)
{
    const char* const paths[side_count] = {arguments.files[base], arguments.files[ours],
                                           arguments.files[theirs]};
    static MergedFiles files;
    if (!merge_files(paths, files))
        return 2;
    const FieldMerge& merge = files.merge;
    for (int number = 0; number < city_count; ++number)
        for (int f = 0; f < record_field_count; ++f)
            if (merge.conflict[number][f])
                report_conflict(number, record_fields[f], files.versions);
    if (!save_merged(paths[ours], merge.merged))
        return 2;
    if (merge.conflicts == 0)
        return 0;
    report_next_step(merge, arguments.path);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    Operands operands;
    if (CommandLine read = read_command_line(program, argc, argv, take_option, &arguments,
                                             operands);
        read.ends)
        return read.status;
    if (arguments.setup != Setup::none) {
        if (arguments.tool || arguments.path)
            return refuse_arguments(program, arguments.tool ? "--tool" : "--path",
                                    arguments.setup == Setup::install
                                        ? "cannot be used with --install"
                                        : "cannot be used with --uninstall");
        if (operands.count > 0)
            return refuse_arguments(program, operands.values[0], "too many arguments");
        SetupScope scope = arguments.global ? SetupScope::global : SetupScope::repository;
        return arguments.setup == Setup::install ? install_git_setup(scope)
                                                 : uninstall_git_setup(scope);
    }
    if (arguments.global)
        return refuse_arguments(program, "--global", "only with --install or --uninstall");
    if (operands.count < side_count)
        return refuse_arguments(program, operand_names[operands.count], "missing");
    // The driver takes three files, the tool four.
    if (!arguments.tool && operands.count > side_count)
        return refuse_arguments(program, operands.values[side_count], "too many arguments");
    if (arguments.tool && operands.count == side_count)
        return refuse_arguments(program, operand_names[side_count], "missing");
    for (std::size_t i = 0; i < operands.count; ++i)
        arguments.files[i] = operands.values[i];
    if (arguments.tool) {
        const char* const paths[side_count] = {arguments.files[0], arguments.files[1],
                                               arguments.files[2]};
        MergeToolEnd end = run_merge_tool(paths, arguments.files[side_count]);
        // As git does after its editor: the program ends as the signal that
        // ended the tool's work ends a program.
        if (end.signal != Caught::nothing)
            end_by_caught_signal();
        return end.status;
    }
    return run_driver(arguments);
}
