// cityloc-dump: prints a city location data file as text, one record a
// line in the editor's listing format, for reading, grep and diff; with -r
// it turns such text back into the data file, and with --check it looks
// for what would trouble a mod that ships it.
//
// The file is read as the editor's Load reads it, over a table of zeros,
// so a short file shows zero records at its end; a file that is not 6,000
// bytes long says so in a line before the records, and with all bytes the
// bytes of a long one beyond the table follow them (file_extent.hpp).
// Input and output go through stdio: this is a filter, not the editor's
// console.
#include "city_table.hpp"
#include "dump_csv.hpp"
#include "file_extent.hpp"
#include "files.hpp"
#include "path.hpp"
#include "record_check.hpp"
#include "record_text.hpp"
#include "front_end.hpp"
#include "text_lines.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

const char program_name[] = "cityloc-dump";

namespace {

enum OptionId { all_bytes_option = 1, check_option, reverse_option, csv_option };

const Option options[] = {
    {.id = all_bytes_option, .long_name = "all-bytes",
     .help = "show the bytes behind each text's zero byte too,\n"
             "and a long file's bytes beyond the table, so that\n"
             "the text holds every byte of a file of up to 1 MiB"},
    {.id = check_option, .long_name = "check",
     .help = "report what would trouble a mod that ships FILE:\n"
             "a length other than 6000 bytes, missing data files,\n"
             "names DOS cannot hold, texts without a zero byte or\n"
             "with control bytes, lower-case data file names,\n"
             "cities that share a name, a spot or a data file,\n"
             "records with no name but data"},
    {.id = reverse_option, .short_name = 'r',
     .help = "read such text from FILE (default standard input)\n"
             "and write the data file it describes to standard\n"
             "output"},
    {.id = csv_option, .long_name = "csv",
     .help = "a spreadsheet's CSV instead of the text: a header\n"
             "row and a row per record; with -r, read such CSV"},
};

const char* const operand_names[] = {"FILE"};

const Program program = {
    .usage = "usage: cityloc-dump [-C DIR] [--csv] [--all-bytes | --check | -r] [FILE]\n",
    .summary = "Prints the city location data file FILE (default DAT/CITYLOC.DAT) as text,\n"
               "one record a line, for reading, grep and git diff.\n",
    .example = "cityloc-dump DAT/CITYLOC.DAT > cities.txt\n"
               "cityloc-dump -r cities.txt > DAT/CITYLOC.DAT",
    .options = options,
    .directory_option = true,
    .operand_names = operand_names,
    .closing = "See cityloc-dump(1) for the text form and the findings of --check.\n",
};

enum class Mode { dump, check, reverse };

struct Arguments {
    Mode mode = Mode::dump;
    bool all_bytes = false;
    bool csv = false;
    const char* path = nullptr;   // none given
};

// -r reads text that already says whether it holds all bytes, and the
// check prints no records, so of the three at most one is given, or
// --all-bytes alone, as often as the user likes.
Status take_option(int id, const char*, void* context)
{
    Arguments& arguments = *static_cast<Arguments*>(context);
    // The CSV is another form of the dump and of the way back; the check
    // prints findings, not the file.
    if (id == csv_option && arguments.mode == Mode::check)
        return Status::because("cannot be used with --check");
    if (id == csv_option) {
        arguments.csv = true;
        return {};
    }
    if (id == check_option && arguments.csv)
        return Status::because("cannot be used with --csv");
    Mode asked = id == check_option ? Mode::check : Mode::reverse;
    if (arguments.mode != Mode::dump && id != all_bytes_option && arguments.mode == asked)
        return Status::because("given twice");
    if (arguments.mode == Mode::reverse)
        return Status::because("cannot be used with -r");
    if (arguments.mode == Mode::check)
        return Status::because("cannot be used with --check");
    if (id == all_bytes_option) {
        arguments.all_bytes = true;
        return {};
    }
    if (arguments.all_bytes)
        return Status::because("cannot be used with --all-bytes");
    arguments.mode = asked;
    return {};
}

// A data file as the dump shows it: the table as the editor's Load reads
// it, over zeros, and the file's length, and what lies beyond the table.
struct DumpedFile {
    CityRecord table[city_count];
    long long length;
    std::size_t got;                                  // bytes read into `bytes`
    unsigned char bytes[largest_whole_file + 1];     // one more tells a longer file
};

// Reads the data file at `path`: its first 1 MiB and a byte, and its
// length.  Returns false after saying why it cannot be read.
bool load_data_file(const char* path, DumpedFile& file)
{
    if (Status loaded = load_file_bytes(path, file.bytes, sizeof file.bytes, file.got,
                                        file.length);
        !loaded.ok()) {
        report("%s: %s", path, loaded.reason());
        return false;
    }
    std::memset(static_cast<void*>(file.table), 0, sizeof file.table);   // as at the editor's start
    std::memcpy(static_cast<void*>(file.table), file.bytes,
                file.got < table_size ? file.got : table_size);
    return true;
}

bool whole_table(const DumpedFile& file)
{
    return file.length == static_cast<long long>(table_size);
}

int dump(const Arguments& arguments)
{
    const char* path = arguments.path ? arguments.path : data_file_path;
    static DumpedFile file;
    if (!load_data_file(path, file))
        return 1;
    if (arguments.all_bytes && file.length > static_cast<long long>(largest_whole_file)) {
        report("%s: %lld bytes; --all-bytes shows files of up to %zu bytes", path, file.length,
               largest_whole_file);
        return 1;
    }
    if (arguments.csv) {
        std::size_t beyond = file.got > table_size ? file.got - table_size : 0;
        print_csv(stdout, file.table, file.length, file.bytes + table_size, beyond,
                  arguments.all_bytes ? LineBytes::all : LineBytes::texts);
        return finish_output();
    }
    if (!whole_table(file))
        print_size_line(stdout, file.length);
    for (int number = 0; number < city_count; ++number) {
        char line[record_text_size];
        format_text_line(line, sizeof line, number, file.table[number],
                         arguments.all_bytes ? LineBytes::all : LineBytes::texts);
        std::fputs(line, stdout);
    }
    if (arguments.all_bytes && file.got > table_size)
        print_tail_line(stdout, file.bytes + table_size, file.got - table_size);
    return finish_output();
}

void add_name(const char* name, void* names)
{
    static_cast<std::vector<std::string>*>(names)->emplace_back(name);
}

// The names of the entries in `folder` but "." and "..", which are folders
// and never a city's data file.
Status names_in_folder(const std::string& folder, std::vector<std::string>& names)
{
    return list_folder(folder.c_str(), add_name, &names);
}

struct CheckedFile {
    const char* path;
};

void print_finding(int record, const char* what, void* context)
{
    const auto* file = static_cast<const CheckedFile*>(context);
    print_visible(stdout, file->path);
    std::printf(": record %i: ", record);
    print_visible(stdout, what);
    std::fputc('\n', stdout);
}

// Prints one line per finding.  Returns 0 for none, 1 for some, and 2 when
// the check could not be made.
int check(const Arguments& arguments)
{
    const char* path = arguments.path ? arguments.path : data_file_path;
    static DumpedFile file;
    if (!load_data_file(path, file))
        return 2;
    PathParts parts = split_path(path);
    std::string folder(parts.folder, parts.folder_length);
    std::vector<std::string> names;
    if (Status listed = names_in_folder(folder, names); !listed.ok()) {
        report("%s: %s", folder.c_str(), listed.reason());
        return 2;
    }
    std::vector<const char*> name_list;
    name_list.reserve(names.size());
    for (const std::string& name : names)
        name_list.push_back(name.c_str());

    // The game reads 6,000 bytes: of a short file it reads records that are
    // not there, and what a long one holds beyond them is lost on it.
    int findings = 0;
    if (!whole_table(file)) {
        print_visible(stdout, path);
        std::printf(": the file is %lld bytes, not 6000\n", file.length);
        ++findings;
    }
    // A table wiped by a save before any load is clean record by record,
    // and would ship without a city.
    if (table_is_empty(file.table)) {
        print_visible(stdout, path);
        std::printf(": the table holds no city: every record is empty\n");
        ++findings;
    }
    CheckedFile checked{path};
    findings += check_table(file.table, folder.c_str(), {name_list.data(), name_list.size()},
                            print_finding, &checked);
    if (finish_output() != 0)
        return 2;
    return findings > 0 ? 1 : 0;
}

// Takes a size line or a tail line, which are the file's rather than a
// record's, numbered among the record lines.  Returns false after telling
// why it is not right.
bool take_extent_line(std::FILE* in, const char* line, std::size_t length, bool whole,
                      TextReader& reader, FileExtent& extent)
{
    int number = ++reader.line_number;
    std::string message;
    Status taken = is_size_line(line, length)
                       ? read_size_line(extent, line, length, number, message)
                       : read_tail_line(extent, line, length, whole, in, number, message);
    if (!taken.ok())
        report("%s", message.c_str());
    return taken.ok();
}

// Reads the whole text into `reader` and `extent`; the first bad line ends
// it.  Returns 0, or 1 after telling why.
int read_text(std::FILE* in, const char* name, TextReader& reader, FileExtent& extent)
{
    static char line[longest_text_line];
    for (;;) {
        std::size_t length = 0;
        LineRead read = read_text_line_from(in, line, length);
        switch (read) {
        case LineRead::end:
            return 0;
        case LineRead::failed:
            report("%s: %s", name, std::strerror(errno));
            return 1;
        case LineRead::too_long:
            if (is_tail_line(line, length))
                break;   // the bytes of a long file's tail
            report("line %i: longer than %zu characters", reader.line_number + 1,
                   longest_text_line);
            return 1;
        case LineRead::line:
            break;
        }
        if (is_size_line(line, length) || is_tail_line(line, length)) {
            if (!take_extent_line(in, line, length, read == LineRead::line, reader, extent))
                return 1;
            continue;
        }
        MessageRoom room;
        if (Status read = read_text_line(reader, line, length, room); !read.ok()) {
            report("%s", read.reason());
            return 1;
        }
    }
}

int reverse(const Arguments& arguments)
{
    if (standard_output_is_terminal()) {
        report("standard output is a terminal; the data file is binary, "
               "so redirect it to a file");
        return 2;
    }
    std::FILE* in = stdin;
    const char* name = "standard input";
    if (arguments.path) {
        in = std::fopen(arguments.path, "r");
        name = arguments.path;
        if (!in) {
            report("%s: %s", name, std::strerror(errno));
            return 1;
        }
    }
    static TextReader reader;
    start_text(reader);
    FileExtent extent;
    int status = arguments.csv ? read_csv(in, name, reader.table, extent)
                               : read_text(in, name, reader, extent);
    if (in != stdin)
        std::fclose(in);   // only read: nothing can be lost
    if (status != 0)
        return status;
    std::string message;
    if (!check_extent(extent, reader.table, message).ok()) {
        report("%s", message.c_str());
        return 1;
    }
    // A failed write is left to finish_output(), which tells it once with
    // the other writes' failures.
    (void)write_file_bytes(stdout, extent, reader.table);
    return finish_output();
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (CommandLine read = read_command_line(program, argc, argv, take_option, &arguments,
                                             arguments.path);
        read.ends)
        return read.status;
    switch (arguments.mode) {
    case Mode::reverse: return reverse(arguments);
    case Mode::check: return check(arguments);
    case Mode::dump: break;
    }
    return dump(arguments);
}
