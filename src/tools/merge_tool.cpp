// The merge tool: the merge as text, a person's editor, and the text read
// back with the dump's own reader.
#include "merge_tool.hpp"
#include "front_end.hpp"

#include "foreground_child.hpp"
#include "question.hpp"

#include "escape.hpp"
#include "files.hpp"
#include "record_text.hpp"
#include "text_lines.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


namespace {

// ------------------------------------------------------------ the text

// git's diff3 form: our line, the base's, theirs.
const Side marked_sides[] = {ours, base, theirs};
const char* const side_markers[] = {"<<<<<<< ours", "||||||| base", "=======", ">>>>>>> theirs"};

// What opens a marker line, whatever a person left after it.
const char* const marker_openers[] = {"<<<<<<<", "|||||||", "=======", ">>>>>>>"};
constexpr std::size_t marker_length = 7;

const char* const header =
    "# cityloc-merge: %s has %i conflict%s, between the markers below.\n"
    "# Keep one line of each conflict: ours, the base's or theirs, changed as\n"
    "# you like, and delete the other two lines and the four markers.  The\n"
    "# lines of a conflict hold the clean changes of its record too, and\n"
    "# differ only in the fields the comment above them names.  Leave the\n"
    "# other lines as they are: they are the merge already.\n"
    "# In a text a blank is written \\x20 and a backslash \\\\.\n"
    "# Lines that begin with \"# \" are left out.  Save and quit when done;\n"
    "# to give up, quit without saving and answer n.\n";

// A comment is a "#" alone or followed by a blank; a record's line begins
// with "#" and its number.
bool is_comment(const char* line, std::size_t length)
{
    return length > 0 && line[0] == '#' && (length == 1 || line[1] == ' ' || line[1] == '\t');
}

bool is_marker(const char* line, std::size_t length)
{
    for (const char* opener : marker_openers)
        if (length >= marker_length && std::memcmp(line, opener, marker_length) == 0)
            return true;
    return false;
}

// "X", "X and EY", "name, X and EY": the fields in conflict in a record.
std::string conflicting_fields(const FieldMerge& merge, int number)
{
    std::string names[record_field_count];
    int count = 0;
    for (int f = 0; f < record_field_count; ++f)
        if (merge.conflict[number][f])
            names[count++] = record_fields[f].label;
    std::string list = names[0];
    for (int i = 1; i < count; ++i)
        list += (i + 1 == count ? " and " : ", ") + names[i];
    return list;
}

void write_record(std::FILE* out, int number, const CityRecord& record)
{
    char line[record_text_size];
    format_text_line(line, sizeof line, number, record, true);
    std::fputs(line, out);
}

void write_conflict(std::FILE* out, const FieldMerge& merge,
                    const CityRecord* const (&versions)[side_count], int number)
{
    std::fprintf(out, "# conflict in #%i: %s\n", number, conflicting_fields(merge, number).c_str());
    for (int i = 0; i < 3; ++i) {
        std::fprintf(out, "%s\n", side_markers[i]);
        write_record(out, number, record_taking(merge, versions, number, marked_sides[i]));
    }
    std::fprintf(out, "%s\n", side_markers[3]);
}

void write_text(std::FILE* out, const FieldMerge& merge,
                const CityRecord* const (&versions)[side_count], const char* merged_path)
{
    // The path as a comment shows it: on one line, whatever bytes it has.
    std::string shown(4 * std::strlen(merged_path) + 1, '\0');
    shown.resize(escape_bytes(shown.data(), merged_path, std::strlen(merged_path)));
    std::fprintf(out, header, shown.c_str(), merge.conflicts, merge.conflicts == 1 ? "" : "s");
    for (int number = 0; number < city_count; ++number) {
        if (record_in_conflict(merge, number))
            write_conflict(out, merge, versions, number);
        else
            write_record(out, number, merge.merged[number]);
    }
}

// The text's own file, in $TMPDIR (else /tmp), named by mkstemps: nothing
// of its name comes from the repository.
struct TextFile {
    char path[PATH_MAX];
};

// Creates the text's file and writes the merge into it.  Returns false
// after telling why it could not, with no file left behind.
bool make_text_file(TextFile& file, const FieldMerge& merge,
                    const CityRecord* const (&versions)[side_count], const char* merged_path)
{
    const char* dir = std::getenv("TMPDIR");
    if (!dir || *dir == '\0')
        dir = "/tmp";
    int n = std::snprintf(file.path, sizeof file.path, "%s/cityloc-merge-XXXXXX.txt", dir);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof file.path) {
        report("%s: %s", dir, std::strerror(ENAMETOOLONG));
        file.path[0] = '\0';
        return false;
    }
    std::FILE* out = nullptr;
    if (Status made = create_unique_file(file.path, 4, out); !made.ok()) {
        file.path[0] = '\0';   // nothing of ours to remove
        report("cannot make the text in %s: %s", dir, made.reason());
        return false;
    }
    write_text(out, merge, versions, merged_path);
    bool written = std::fflush(out) == 0 && !std::ferror(out);
    int err = errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        err = errno;
    }
    if (!written) {
        (void)remove_name(file.path);   // the failure to tell is the write's
        report("%s: %s", file.path, std::strerror(err));
        file.path[0] = '\0';
    }
    return written;
}

// -------------------------------------------------------- reading back

// Takes one line of the edited text into `reader`.  Returns false with the
// reason in `why` for a line that cannot stand.
bool take_line(TextReader& reader, const char* line, std::size_t length, std::string& why)
{
    if (is_comment(line, length)) {
        ++reader.line_number;
        return true;
    }
    if (is_marker(line, length)) {
        why = "line " + std::to_string(++reader.line_number) +
              ": a conflict marker is still here; keep one line of the conflict and delete "
              "the other lines and the markers";
        return false;
    }
    char error[text_error_size] = "";
    if (read_text_line(reader, line, length, error))
        return true;
    why = error;
    return false;
}

// Every record keeps its line: a line deleted by mistake, say both sides
// of a conflict, must not empty a city unseen.
bool every_record_named(const TextReader& reader, std::string& why)
{
    for (int number = 0; number < city_count; ++number) {
        if (reader.named_on[number] == 0) {
            why = "record #" + std::to_string(number) +
                  " has no line; every record keeps one, an empty one too";
            return false;
        }
    }
    return true;
}

// How the edited text read back.
enum class ReadBack {
    good,
    refused,   // a line or a record that cannot stand: edit it again
    lost,      // no text left to edit again: gone, empty, or not a file
};

// Opens the edited text for reading, only as the plain file the tool made:
// an editor that left a link, a FIFO or a device in its place must not
// make the tool read elsewhere or wait for ever.
std::FILE* open_text(const char* path, ReadBack& how, std::string& why)
{
    how = ReadBack::lost;
    std::FILE* in = nullptr;
    long long length = 0;
    Status opened = open_regular_stream(path, LastLink::refuse, in, length);
    if (opened.error() == ELOOP)
        why = std::string(path) + ": the editor left a link in its place";
    else if (opened == not_a_regular_file || opened.error() == EISDIR)
        why = std::string(path) + ": the editor left something other than a plain file in its place";
    else if (!opened.ok())
        why = std::string(path) + ": " + opened.reason();
    else if (length == 0)
        why = "the text is empty";
    if (!opened.ok())
        return nullptr;
    if (length == 0) {
        std::fclose(in);   // only read
        return nullptr;
    }
    how = ReadBack::refused;
    return in;
}

// Reads the edited text at `path` into `reader`.  Gives the reason in
// `why` when it does not read back whole.
ReadBack read_back(const char* path, TextReader& reader, std::string& why)
{
    ReadBack how = ReadBack::refused;
    std::FILE* in = open_text(path, how, why);
    if (!in)
        return how;
    start_text(reader);
    static char line[longest_text_line];
    bool good = true;
    for (bool more = true; more && good;) {
        std::size_t length = 0;
        switch (read_text_line_from(in, line, length)) {
        case LineRead::end:
            more = false;
            break;
        case LineRead::failed:
            why = std::string(path) + ": " + std::strerror(errno);
            good = false;
            break;
        case LineRead::too_long:
            why = "line " + std::to_string(reader.line_number + 1) + ": longer than " +
                  std::to_string(longest_text_line) + " characters";
            good = false;
            break;
        case LineRead::line:
            good = take_line(reader, line, length, why);
            break;
        }
    }
    std::fclose(in);   // only read: nothing can be lost
    return good && every_record_named(reader, why) ? ReadBack::good : ReadBack::refused;
}

// --------------------------------------------------------- interrupts

// A Ctrl-C or Ctrl-\ while the editor runs is the editor's, as git has
// it: the tool waits on.  A hangup or a termination, and an interrupt at
// the question, end the tool, but only after it has removed its text, so
// that no copy of the merge is left behind in $TMPDIR.  The signals are
// caught from the start of the work (catch_work_signals()).
bool work_ended_by_signal()
{
    return caught_signal() != Caught::nothing;
}

// ------------------------------------------------------------ a person

const char* chosen_editor()
{
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(variable);
        if (value && *value != '\0')
            return value;
    }
    return "vi";
}

std::string describe_end(const ChildEnd& end)
{
    if (end.exited)
        return "exit status " + std::to_string(end.code);
    if (end.signal != 0)
        return std::string("killed by ") + strsignal(end.signal);
    return "status " + std::to_string(end.code);
}

// The characters that make git hand its editor's command to a shell.
constexpr const char* shell_characters = "|&;<>()$`\\\"' \t\n*?[#~=%";

// Runs the editor on the text as git runs its editor: a plain command is
// run itself, so that a Ctrl-C the editor takes as its own, as vi does,
// stays its own (a shell that waits for it, dash among them, ends on that
// Ctrl-C after the editor ended well).  Anything else is shell words, so
// that "emacs -nw" or "code --wait" work, and the text's name is handed
// over as "$@", never pasted into the command.  Returns false after
// telling why the editor failed.
bool run_editor(const char* text, const char* merged_path)
{
    const char* editor = chosen_editor();
    const bool plain = std::strpbrk(editor, shell_characters) == nullptr;
    const std::string script = std::string(editor) + " \"$@\"";
    const char* const plain_command[] = {editor, text, nullptr};
    const char* const shell_command[] = {"sh", "-c", script.c_str(), editor, text, nullptr};
    std::fflush(stderr);
    ChildEnd end;
    Status ran = plain ? run_in_foreground(editor, plain_command, end)
                       : run_in_foreground("/bin/sh", shell_command, end);
    if (!ran.ok()) {
        report(end.started ? "cannot wait for the editor: %s" : "cannot start the editor: %s",
               ran.reason());
        return false;
    }
    if (end.exited && end.code == 0)
        return true;
    report("the editor (%s) failed: %s; %s is left as it was",
                 editor, describe_end(end).c_str(), merged_path);
    return false;
}

// Asks whether to edit again; "y" says yes, anything else, the end of the
// input among it, says no.
bool wants_to_edit_again(const char* merged_path)
{
    std::fprintf(stderr, "%s: edit the text again (y), or give up and leave ", program_name);
    print_visible(stderr, merged_path);
    std::fputs(" as it is (anything else)? ", stderr);
    std::fflush(stderr);
    YesNo answer = read_yes_no();
    for (int i = 0; i < answer.line_ends; ++i)
        std::fputs("\n", stderr);
    return answer.yes;
}

// Removes what is at the text's name: the text, or what the editor left
// in its place, a link (not its target) or an empty directory among it.
void remove_text(const TextFile& text)
{
    if (text.path[0] == '\0')
        return;
    Status removed = remove_name(text.path);
    if (removed.ok() || removed.error() == ENOENT)
        return;
    report("warning: cannot remove %s: %s", text.path, removed.reason());
}

// Puts a new text of the merge where the last one was lost, under a new
// name: the old one, in a folder others may write, could be anyone's now.
bool make_text_again(TextFile& text, const FieldMerge& merge,
                     const CityRecord* const (&versions)[side_count], const char* merged_path)
{
    remove_text(text);
    return make_text_file(text, merge, versions, merged_path);
}

// Edits and reads back until the text is right or the person gives up.
int settle(TextFile& text, const FieldMerge& merge,
           const CityRecord* const (&versions)[side_count], const char* merged_path)
{
    static TextReader reader;
    for (;;) {
        if (!run_editor(text.path, merged_path) || work_ended_by_signal())
            return 1;
        std::string why;
        ReadBack how = read_back(text.path, reader, why);
        if (how == ReadBack::good)
            return save_merged(merged_path, reader.table) ? 0 : 2;
        if (how == ReadBack::lost)
            why += "; y edits a new text of the merge";
        report("%s", why.c_str());
        if (!wants_to_edit_again(merged_path)) {
            report("gave up; %s is left as it was", merged_path);
            return 1;
        }
        if (how == ReadBack::lost && !make_text_again(text, merge, versions, merged_path))
            return 2;
    }
}

}  // namespace

int run_merge_tool(const char* const (&paths)[side_count], const char* merged_path)
{
    static MergedFiles files;
    if (!merge_files(paths, files))
        return 2;
    const FieldMerge& merge = files.merge;
    const auto& versions = files.versions;
    if (merge.conflicts == 0)   // nothing for a person to settle
        return save_merged(merged_path, merge.merged) ? 0 : 2;
    TextFile text{};
    if (!make_text_file(text, merge, versions, merged_path))
        return 2;
    catch_work_signals();
    int status = settle(text, merge, versions, merged_path);
    remove_text(text);
    // After a signal that ended the tool's work (a hangup, a termination, a
    // Ctrl-C at the question), the tool ends as that signal ends a program,
    // so that whoever ran it learns why, as git does after its editor.
    end_by_caught_signal();
    return status;
}

std::string shell_word(const char* word)
{
    bool plain = *word != '\0';
    bool escaped = false;
    for (const char* c = word; *c; ++c) {
        plain = plain && (std::isalnum(static_cast<unsigned char>(*c)) ||
                          std::strchr("%+,-./:=@_", *c));
        // A byte a message shows as \xhh (print_visible): the word is
        // quoted so that the shell, not the message, makes the byte.
        escaped = escaped || is_terminal_control(static_cast<unsigned char>(*c));
    }
    if (plain)
        return word;
    if (escaped) {
        // $'...', which bash, zsh, ksh and busybox sh read: the message stays
        // on one line and shows no control byte, yet pastes as the path.
        std::string quoted = "$'";
        for (const char* c = word; *c; ++c) {
            auto byte = static_cast<unsigned char>(*c);
            char hex[escaped_byte_size];
            // Every byte from 0x80 on, so that no character is cut in two.
            quoted += is_terminal_control(byte) || byte >= 0x80
                          ? std::string(hex, escape_byte(hex, byte))
                      : *c == '\'' || *c == '\\' ? std::string("\\") + *c
                                                 : std::string(1, *c);
        }
        return quoted + "'";
    }
    std::string quoted = "'";
    for (const char* c = word; *c; ++c)
        quoted += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
    return quoted + "'";
}
