// cityloc-merge: git's merge driver for city location data files.
//
// git calls it with the common ancestor, our version and theirs; it merges
// them field by field, each of the 100 records' eight fields on its own, a
// text field as all of its bytes, and writes the result over ours.  A field
// that both sides changed, each in its own way, is a conflict: ours keeps
// its value, and the three values go to standard error in the dump's text
// form, so that the user can settle them in the editor.
#include "city_table.hpp"
#include "record_text.hpp"
#include "tool_output.hpp"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* program_name = "cityloc-merge";

const char* const usage = "usage: cityloc-merge BASE OURS THEIRS\n";

const char* const help =
    "Merges two changed versions of a city location data file, OURS and\n"
    "THEIRS, and their common ancestor BASE, field by field, and writes the\n"
    "result over OURS: git's merge driver for the data file.  A field both\n"
    "sides changed differently is a conflict: OURS keeps our side of it, it\n"
    "is shown on standard error, and the status is 1.\n"
    "\n"
    "  --help       show this help\n"
    "  --version    show the version\n";

enum Side { base, ours, theirs, side_count };

const char* const side_names[side_count] = {"base", "ours", "theirs"};

// Returns the exit status for arguments that end the program before any
// work (help, version, a mistake), or -1 to go on with the three paths.
int parse_arguments(int argc, char** argv, const char* (&paths)[side_count])
{
    int given = 0;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool option = !options_done && arg[0] == '-' && arg[1] != '\0';
        if (option && std::strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (option && print_help_or_version(arg, program_name, usage, help)) {
            return 0;
        } else if (option || given == side_count) {
            std::fputs(usage, stderr);
            return 2;
        } else {
            paths[given++] = arg;
        }
    }
    if (given != side_count) {
        std::fputs(usage, stderr);
        return 2;
    }
    return -1;
}

// Reads one of the three versions whole.  Returns false after telling why.
bool load_version(const char* path, CityRecord* table)
{
    long long length = 0;
    if (TableError error = load_whole_table(path, table, length)) {
        std::fprintf(stderr, "cityloc-merge: %s: %s\n", path, table_error_reason(error));
        return false;
    }
    if (length != static_cast<long long>(table_size)) {
        std::fprintf(stderr, "cityloc-merge: %s: %lld bytes long; a data file has exactly 6000\n",
                     path, length);
        return false;
    }
    return true;
}

bool same_field(const CityRecord& a, const CityRecord& b, const RecordField& field)
{
    return std::memcmp(bytes_of(a, field), bytes_of(b, field), field.width) == 0;
}

void report_conflict(int number, const RecordField& field, const CityRecord* (&versions)[side_count])
{
    std::fprintf(stderr, "cityloc-merge: conflict in #%i %s:", number, field.label);
    for (int side = base; side < side_count; ++side) {
        char value[field_text_size];
        format_text_value(value, sizeof value, *versions[side], field);
        std::fprintf(stderr, " %s=%s", side_names[side], value);
    }
    std::fputs("\n", stderr);
}

// Merges theirs into ours, field by field.  Returns the number of
// conflicts, each of them told on standard error.
int merge_tables(const CityRecord* base_table, CityRecord* ours_table,
                 const CityRecord* theirs_table)
{
    int conflicts = 0;
    for (int number = 0; number < city_count; ++number) {
        CityRecord& merged = ours_table[number];
        const CityRecord ours_record = merged;
        const CityRecord* versions[side_count] = {&base_table[number], &ours_record,
                                                  &theirs_table[number]};
        for (const RecordField& field : record_fields) {
            if (same_field(ours_record, *versions[theirs], field) ||
                same_field(*versions[base], *versions[theirs], field))
                continue;   // ours already holds the merged value
            if (same_field(*versions[base], ours_record, field)) {
                std::memcpy(bytes_of(merged, field), bytes_of(*versions[theirs], field),
                            field.width);
                continue;
            }
            report_conflict(number, field, versions);
            ++conflicts;
        }
    }
    return conflicts;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* paths[side_count] = {};
    int status = parse_arguments(argc, argv, paths);
    if (status == 0)
        return finish_output(program_name);   // after --help or --version
    if (status > 0)
        return status;

    static CityRecord tables[side_count][city_count];
    for (int side = base; side < side_count; ++side)
        if (!load_version(paths[side], tables[side]))
            return 2;

    int conflicts = merge_tables(tables[base], tables[ours], tables[theirs]);
    SaveResult saved = save_table(paths[ours], tables[ours]);
    if (saved) {
        std::fprintf(stderr, "cityloc-merge: %s: %s\n", paths[ours], table_error_reason(saved));
        return 2;
    }
    // The merged file is in place; only a crash soon after could undo it.
    if (saved.sync_error != 0)
        std::fprintf(stderr, "cityloc-merge: warning: cannot sync the folder of %s: %s\n",
                     paths[ours], std::strerror(saved.sync_error));
    return conflicts > 0 ? 1 : 0;
}
