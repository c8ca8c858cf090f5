#include "front_end.hpp"

#include "escape.hpp"
#include "files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <getopt.h>

namespace {

// The options every program has, after its own in the table.
enum BuiltIn { directory_id = -1, help_id = -2, version_id = -3 };

const Option directory_row = {.id = directory_id, .short_name = 'C', .long_name = "directory",
                              .value = "DIR", .value_is = "a directory",
                              .help = "change to DIR first; each further -C starts\n"
                                      "from the one before"};
const Option help_row = {.id = help_id, .short_name = 'h', .long_name = "help",
                         .help = "show this help and exit"};
const Option version_row = {.id = version_id, .long_name = "version",
                            .help = "show the version and exit"};

constexpr std::size_t most_rows = 32;

// A program's rows in the order its help lists them: -C first, as the
// first thing done, then its own, then help and version.
struct Rows {
    const Option* row[most_rows];
    std::size_t count = 0;
};

Rows rows_of(const Program& program)
{
    Rows rows;
    auto add = [&rows](const Option& option) {
        if (rows.count < most_rows)
            rows.row[rows.count++] = &option;
    };
    if (program.directory_option)
        add(directory_row);
    for (const Option& option : program.options)
        add(option);
    add(help_row);
    add(version_row);
    return rows;
}

// getopt_long's view of the rows.  A long option comes back as
// long_code + its row's index, a short one as its letter.
constexpr int long_code = 256;

struct GetoptTable {
    // "-" hands every other argument back in its place, as code 1, so that
    // nothing is reordered and a wrong argument is met where it stands; ":"
    // tells a missing value from an unknown option and keeps getopt quiet.
    char short_names[3 + 2 * most_rows] = "-:";
    option long_names[most_rows + 1] = {};
};

void fill_getopt_table(const Rows& rows, GetoptTable& table)
{
    std::size_t letters = std::strlen(table.short_names);
    std::size_t longs = 0;
    for (std::size_t i = 0; i < rows.count; ++i) {
        const Option& row = *rows.row[i];
        if (row.short_name != '\0') {
            table.short_names[letters++] = row.short_name;
            if (row.value)
                table.short_names[letters++] = ':';
        }
        if (row.long_name)
            table.long_names[longs++] = {row.long_name, row.value ? required_argument : no_argument,
                                         nullptr, long_code + static_cast<int>(i)};
    }
    table.short_names[letters] = '\0';
    table.long_names[longs] = {nullptr, 0, nullptr, 0};
}

// The row that getopt_long's `code` (a letter or a long code) stands for.
const Option* row_of(const Rows& rows, int code)
{
    if (code >= long_code && static_cast<std::size_t>(code - long_code) < rows.count)
        return rows.row[code - long_code];
    for (std::size_t i = 0; i < rows.count; ++i)
        if (code != 0 && rows.row[i]->short_name == code)
            return rows.row[i];
    return nullptr;
}

bool is_long(const char* word)
{
    return std::strncmp(word, "--", 2) == 0;
}

// getopt_long takes a long option's unique beginning for the whole, so that
// today's --check would become tomorrow's ambiguity; only the full name is
// taken here.
bool spelt_in_full(const char* word, const char* name)
{
    std::size_t n = std::strlen(name);
    return is_long(word) && std::strncmp(word + 2, name, n) == 0 &&
           (word[2 + n] == '\0' || word[2 + n] == '=');
}

// An option as the user typed it: a long one up to its "=", a short one as
// its dash and letter, even inside a group such as -rx.  It points into
// the word, so that a word of any length is shown whole.
struct Typed {
    const char* text;
    int length;
};

Typed as_typed(const char* word, int letter, char (&dash_letter)[3])
{
    if (is_long(word))
        return {word, static_cast<int>(std::strcspn(word, "="))};
    dash_letter[0] = '-';
    dash_letter[1] = static_cast<char>(letter);
    dash_letter[2] = '\0';
    return {dash_letter, 2};
}

// refuse_arguments() for an option as typed, with the value it was given
// (nullptr for none) and the reason in two parts, the second may be "".
CommandLine refuse_option(const Program& program, Typed typed, const char* value,
                          const char* reason, const char* reason_end = "")
{
    report("%.*s%s%s: %s%s", typed.length, typed.text, value ? " " : "", value ? value : "",
           reason, reason_end);
    std::fputs(program.usage, stderr);
    return CommandLine::end_with(2);
}

// refuse_arguments(), as reading the command line ends with it.
CommandLine refuse_word(const Program& program, const char* word, const char* reason)
{
    return CommandLine::end_with(refuse_arguments(program, word, reason));
}

// ------------------------------------------------------------------ help

// An option's label in the help, such as "-C DIR, --directory=DIR".  The
// labels are the program's own words, far shorter than this.
struct Label {
    char text[96] = "";
    std::size_t length = 0;
};

void add(Label& label, const char* piece)
{
    int written = std::snprintf(label.text + label.length, sizeof label.text - label.length, "%s",
                                piece);
    label.length = std::min(label.length + static_cast<std::size_t>(written),
                            sizeof label.text - 1);
}

Label label_of(const Option& row)
{
    Label label;
    if (row.short_name != '\0') {
        const char short_form[] = {'-', row.short_name, '\0'};
        add(label, short_form);
        if (row.value && !row.long_name) {
            add(label, " ");
            add(label, row.value);
        }
    } else {
        add(label, "    ");   // where a short name would stand, so long names align
    }
    if (row.long_name) {
        if (row.short_name != '\0') {
            if (row.value) {
                add(label, " ");
                add(label, row.value);
            }
            add(label, ", ");
        }
        add(label, "--");
        add(label, row.long_name);
        if (row.value) {
            add(label, "=");
            add(label, row.value);
        }
    }
    return label;
}

void print_indented(const char* text, std::size_t indent)
{
    for (const char* line = text; *line;) {
        std::size_t length = std::strcspn(line, "\n");
        std::printf("%*s%.*s\n", static_cast<int>(indent), "", static_cast<int>(length), line);
        line += length;
        if (*line == '\n')
            ++line;
    }
}

void print_help(const Program& program, const Rows& rows)
{
    std::fputs(program.usage, stdout);
    std::printf("\n%s\nOptions:\n", program.summary);
    std::size_t width = 0;
    for (std::size_t i = 0; i < rows.count; ++i)
        width = std::max(width, label_of(*rows.row[i]).length);
    for (std::size_t i = 0; i < rows.count; ++i) {
        const Option& row = *rows.row[i];
        std::size_t first_line = std::strcspn(row.help, "\n");
        std::printf("  %-*s  %.*s\n", static_cast<int>(width), label_of(row).text,
                    static_cast<int>(first_line), row.help);
        if (row.help[first_line] == '\n')
            print_indented(row.help + first_line + 1, width + 4);
    }
    std::printf("\nExample:\n");
    print_indented(program.example, 2);
    if (program.closing)
        std::printf("\n%s", program.closing);
}

// ------------------------------------------------------------------ reading

enum class Answer { none, help, version };

// What the first reading of the command line found.
struct Found {
    Answer answer = Answer::none;
    bool directory = false;
};

// Adds one argument that is not an option, or says why it cannot be taken.
Status take_operand(const Program& program, const char* value, Operands& operands)
{
    if (operands.count == program.operand_names.size() || operands.count == Operands::most)
        return Status::because(program.operand_names.empty() ? "takes no arguments"
                                                             : "too many arguments");
    operands.values[operands.count++] = value;
    return {};
}

// Reads every argument once, each option given to its taker.  Goes on, or
// ends with 2 after telling what is wrong.
CommandLine read_arguments(const Program& program, const Rows& rows, int argc, char** argv,
                           OptionTaker take, void* context, Operands& operands, Found& found)
{
    GetoptTable table;
    fill_getopt_table(rows, table);
    opterr = 0;
    optind = 0;   // glibc: start afresh, whatever an earlier reading left
    for (;;) {
        // Nothing is reordered, so the word being read is the one at optind.
        int at = optind == 0 ? 1 : optind;
        const char* word = at < argc ? argv[at] : "";
        int code = getopt_long(argc, argv, table.short_names, table.long_names, nullptr);
        if (code == -1)
            break;
        if (code == 1) {
            if (Status taken = take_operand(program, optarg, operands); !taken.ok())
                return refuse_word(program, optarg, taken.reason());
            continue;
        }
        char dash_letter[3];
        // A value given to a long option that takes none: glibc's
        // getopt_long answers '?', the BSD one of Windows' mingw-w64 ':'.
        if (code == ':' && is_long(word) && std::strchr(word, '=') != nullptr)
            code = '?';
        if (code == '?') {
            if (is_long(word))
                return refuse_word(program, word, "unknown option");
            return refuse_option(program, as_typed(word, optopt, dash_letter), nullptr,
                                 "unknown option");
        }
        const Option* row = row_of(rows, code == ':' ? optopt : code);
        if (!row)
            return refuse_option(program, as_typed(word, optopt, dash_letter), nullptr,
                                 "unknown option");
        // getopt_long does not say which long option it matched when the
        // value is missing, so the word itself tells a long option.
        if (row->long_name && is_long(word) && !spelt_in_full(word, row->long_name))
            return refuse_option(program, as_typed(word, 0, dash_letter), nullptr,
                                 "unknown option");
        if (code == ':')
            return refuse_option(program, as_typed(word, optopt, dash_letter), nullptr, "needs ",
                                 row->value_is ? row->value_is : "a value");
        if (row->id == help_id || row->id == version_id) {
            if (found.answer == Answer::none)
                found.answer = row->id == help_id ? Answer::help : Answer::version;
        } else if (row->id == directory_id) {
            found.directory = true;
        } else if (Status taken = take(row->id, row->value ? optarg : nullptr, context);
                   !taken.ok()) {
            // A value that is refused is shown with its option.
            return refuse_option(program, as_typed(word, code, dash_letter),
                                 row->value ? optarg : nullptr, taken.reason());
        }
    }
    for (int i = optind; i < argc; ++i)
        if (Status taken = take_operand(program, argv[i], operands); !taken.ok())
            return refuse_word(program, argv[i], taken.reason());
    // --help and --version need none of the arguments a run needs.
    if (operands.count < program.least_operands && found.answer == Answer::none)
        return refuse_word(program, program.operand_names[operands.count], "missing");
    return CommandLine::go_on();
}

// Enters the directory of each -C in turn, on a second reading of a
// command line already found right.  Goes on, or ends with 1 after saying
// why a directory could not be entered.
CommandLine enter_directories(const Rows& rows, int argc, char** argv)
{
    GetoptTable table;
    fill_getopt_table(rows, table);
    opterr = 0;
    optind = 0;
    for (;;) {
        int code = getopt_long(argc, argv, table.short_names, table.long_names, nullptr);
        if (code == -1)
            return CommandLine::go_on();
        const Option* row = row_of(rows, code);
        if (row && row->id == directory_id) {
            if (Status entered = enter_folder(optarg); !entered.ok()) {
                report("%s: %s", optarg, entered.reason());
                return CommandLine::end_with(1);
            }
        }
    }
}

}  // namespace

CommandLine read_command_line(const Program& program, int argc, char** argv, OptionTaker take,
                              void* context, Operands& operands)
{
    Rows rows = rows_of(program);
    Found found;
    // Every argument is checked before anything is done, so that a wrong
    // one is never met after a change of directory.
    if (CommandLine read = read_arguments(program, rows, argc, argv, take, context, operands,
                                          found);
        read.ends)
        return read;
    if (found.answer == Answer::help) {
        print_help(program, rows);
        return CommandLine::end_with(finish_output());
    }
    if (found.answer == Answer::version) {
        std::printf("%s %s\n", program_name, CITYLOC_VERSION);
        return CommandLine::end_with(finish_output());
    }
    if (found.directory)
        return enter_directories(rows, argc, argv);
    return CommandLine::go_on();
}

CommandLine read_command_line(const Program& program, int argc, char** argv, OptionTaker take,
                              void* context, const char*& file)
{
    Operands operands;
    CommandLine read = read_command_line(program, argc, argv, take, context, operands);
    if (!read.ends && operands.count > 0)
        file = operands.values[0];
    return read;
}

int refuse_arguments(const Program& program, const char* word, const char* reason)
{
    report("%s: %s", word, reason);
    std::fputs(program.usage, stderr);
    return 2;
}

void print_visible(std::FILE* out, const char* text)
{
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (is_terminal_control(*c)) {
            char escaped[escaped_byte_size];
            std::size_t length = escape_byte(escaped, *c);
            std::fwrite(escaped, 1, length, out);
        } else {
            std::fputc(*c, out);
        }
    }
}

void report(const char* format, ...)
{
    // Longer than any message: two words of the command line as long as
    // Linux lets one be (128 KiB), with a path and the words around them.
    // Static rather than on the stack, and untouched beyond what a message
    // writes, so that it costs the memory of the messages alone.
    static char text[2 * 131072 + 8192];
    std::va_list args;
    va_start(args, format);
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    va_end(args);
    std::fprintf(stderr, "%s: ", program_name);
    print_visible(stderr, text);
    std::fputc('\n', stderr);
}

int finish_output()
{
    // A write that failed earlier leaves the error flag and its errno;
    // stdio makes no call after it that would change errno.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    report("standard output: %s", std::strerror(errno));
    return 1;
}
