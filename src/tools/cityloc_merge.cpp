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
#include "city_table.hpp"
#include "field_merge.hpp"
#include "merge_tool.hpp"
#include "record_text.hpp"
#include "tool_output.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* program_name = "cityloc-merge";

const char* const usage = "usage: cityloc-merge [--path PATH] BASE OURS THEIRS\n"
                          "       cityloc-merge --tool BASE LOCAL REMOTE MERGED\n";

const char* const help =
    "Merges two changed versions of a city location data file, OURS and\n"
    "THEIRS, and their common ancestor BASE, field by field, and writes the\n"
    "result over OURS: git's merge driver for the data file.  A field both\n"
    "sides changed differently is a conflict: OURS keeps our side of it, it\n"
    "is shown on standard error, and the status is 1.\n"
    "\n"
    "  --path PATH  the file's path in the repository (git's %P), for the\n"
    "               line that says how to resolve the conflicts\n"
    "  --tool BASE LOCAL REMOTE MERGED\n"
    "               git's merge tool: write the merge as text with conflict\n"
    "               markers, open it in $VISUAL or $EDITOR (else vi), and\n"
    "               write the text as edited over MERGED\n"
    "  --help       show this help\n"
    "  --version    show the version\n";

const char* const side_names[side_count] = {"base", "ours", "theirs"};

struct Arguments {
    bool tool = false;
    const char* path = nullptr;   // --path: the file as git names it
    const char* files[side_count + 1] = {};
    int given = 0;
};

// Returns the exit status for arguments that end the program before any
// work (help, version, a mistake), or -1 to go on with the files.
int parse_arguments(int argc, char** argv, Arguments& arguments)
{
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool option = !options_done && arg[0] == '-' && arg[1] != '\0';
        if (option && std::strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (option && std::strcmp(arg, "--tool") == 0) {
            arguments.tool = true;
        } else if (option && std::strcmp(arg, "--path") == 0 && i + 1 < argc) {
            arguments.path = argv[++i];
        } else if (option && print_help_or_version(arg, program_name, usage, help)) {
            return 0;
        } else if (option || arguments.given == side_count + 1) {
            std::fputs(usage, stderr);
            return 2;
        } else {
            arguments.files[arguments.given++] = arg;
        }
    }
    if (arguments.given != (arguments.tool ? side_count + 1 : side_count)) {
        std::fputs(usage, stderr);
        return 2;
    }
    return -1;
}

void report_conflict(int number, const RecordField& field,
                     const CityRecord* const (&versions)[side_count])
{
    std::fprintf(stderr, "cityloc-merge: conflict in #%i %s:", number, field.label);
    for (int side = base; side < side_count; ++side) {
        char value[field_text_size];
        format_text_value(value, sizeof value, versions[side][number], field);
        std::fprintf(stderr, " %s=%s", side_names[side], value);
    }
    std::fputs("\n", stderr);
}

// What to do next, after the conflicts, so that a person who sees only the
// end of git's output still learns that the file needs them.
void report_next_step(const FieldMerge& merge, const char* path)
{
    bool one = merge.conflicts == 1;
    std::string command = "git mergetool --tool=cityloc";
    if (path)
        command += " " + shell_word(path);
    std::fprintf(stderr,
                 "cityloc-merge: %i conflict%s; our side is kept for now; resolve %s with: %s\n",
                 merge.conflicts, one ? "" : "s", one ? "it" : "them", command.c_str());
}

int run_driver(const Arguments& arguments)
{
    const char* const paths[side_count] = {arguments.files[base], arguments.files[ours],
                                           arguments.files[theirs]};
    static CityRecord tables[side_count][city_count];
    if (!load_versions(paths, tables))
        return 2;
    const CityRecord* const versions[side_count] = {tables[base], tables[ours], tables[theirs]};
    static FieldMerge merge;
    merge_fields(versions, merge);
    for (int number = 0; number < city_count; ++number)
        for (int f = 0; f < record_field_count; ++f)
            if (merge.conflict[number][f])
                report_conflict(number, record_fields[f], versions);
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
    int status = parse_arguments(argc, argv, arguments);
    if (status == 0)
        return finish_output(program_name);   // after --help or --version
    if (status > 0)
        return status;
    if (arguments.tool) {
        const char* const paths[side_count] = {arguments.files[0], arguments.files[1],
                                               arguments.files[2]};
        return run_merge_tool(paths, arguments.files[side_count]);
    }
    return run_driver(arguments);
}
