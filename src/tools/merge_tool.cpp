// The merge tool: the merge as text, a person's editor, and the text read
// back with the dump's own reader.
#include "merge_tool.hpp"
#include "front_end.hpp"

#include "private_text.hpp"

#include "foreground_child.hpp"
#include "question.hpp"

#include "escape.hpp"
#include "record_text.hpp"
#include "text_lines.hpp"

#include <cctype>
#include <cstdarg>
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

__attribute__((format(printf, 2, 3))) void append(std::string& text, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length > 0) {
        const std::size_t at = text.size();
        text.resize(at + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data() + at, static_cast<std::size_t>(length) + 1, format, again);
        text.resize(at + static_cast<std::size_t>(length));
    }
    va_end(again);
}

void append_record(std::string& text, int number, const CityRecord& record)
{
    char line[record_text_size];
    format_text_line(line, sizeof line, number, record, LineBytes::all);
    text += line;
}

void append_conflict(std::string& text, const FieldMerge& merge,
                     const CityRecord* const (&versions)[side_count], int number)
{
    append(text, "# conflict in #%i: %s\n", number, conflicting_fields(merge, number).c_str());
    for (int i = 0; i < 3; ++i) {
        append(text, "%s\n", side_markers[i]);
        append_record(text, number, record_taking(merge, versions, number, marked_sides[i]));
    }
    append(text, "%s\n", side_markers[3]);
}

std::string merge_text(const FieldMerge& merge, const CityRecord* const (&versions)[side_count],
                       const char* merged_path)
{
    // The path as a comment shows it: on one line, whatever bytes it has.
    std::string shown(4 * std::strlen(merged_path) + 1, '\0');
    shown.resize(escape_bytes(shown.data(), merged_path, std::strlen(merged_path)));
    std::string text;
    append(text, header, shown.c_str(), merge.conflicts, merge.conflicts == 1 ? "" : "s");
    for (int number = 0; number < city_count; ++number) {
        if (record_in_conflict(merge, number))
            append_conflict(text, merge, versions, number);
        else
            append_record(text, number, merge.merged[number]);
    }
    return text;
}

// The text, in a folder of its own that only this user may enter, so that
// no other user who may write $TMPDIR can read the merge or put a text of
// their own in its place.  Static, for the fault handler that removes it.
PrivateText the_text;

// Makes the text of the merge in a new private folder.  Returns false
// after telling why it could not, with nothing left behind.
bool make_text(PrivateText& text, const FieldMerge& merge,
               const CityRecord* const (&versions)[side_count], const char* merged_path)
{
    const std::string bytes = merge_text(merge, versions, merged_path);
    const char* folder = temporary_folder();
    if (Status made = make_private_text(text, folder, bytes.data(), bytes.size()); !made.ok()) {
        report("cannot make the text in %s: %s", folder, made.reason());
        return false;
    }
    return true;
}

// -------------------------------------------------------- reading back

// Takes one line of the edited text into `reader`.  A line that cannot
// stand fails, with the reason for the person, which names the line, in
// `why`.
Status take_line(TextReader& reader, const char* line, std::size_t length, std::string& why)
{
    if (is_comment(line, length)) {
        ++reader.line_number;
        return {};
    }
    if (is_marker(line, length)) {
        why = "line " + std::to_string(++reader.line_number) +
              ": a conflict marker is still here; keep one line of the conflict and delete "
              "the other lines and the markers";
        return Status::because("a conflict marker is still here");
    }
    MessageRoom room;
    if (Status read = read_text_line(reader, line, length, room); !read.ok()) {
        why = read.reason();
        return Status::because("a line does not read back");
    }
    return {};
}

// Every record keeps its line: a line deleted by mistake, say both sides
// of a conflict, must not empty a city unseen.  A record without one
// fails, with the reason for the person, which names it, in `why`.
Status every_record_named(const TextReader& reader, std::string& why)
{
    for (int number = 0; number < city_count; ++number) {
        if (reader.named_on[number] == 0) {
            why = "record #" + std::to_string(number) +
                  " has no line; every record keeps one, an empty one too";
            return Status::because("a record has no line");
        }
    }
    return {};
}

// How the edited text read back.
enum class ReadBack {
    good,
    refused,   // a line or a record that cannot stand: edit it again
    lost,      // no text left to edit again: gone, empty, or not a file
    foreign,   // not the text the tool made: nothing of it may be saved
};

// Opens the edited text for reading, only as the plain file the tool made
// or the editor saved in its place: a link, a FIFO or a device left there
// must not make the tool read elsewhere or wait for ever, and a text that
// another program put in place of the tool's own folder is not the
// person's merge.
std::FILE* open_text(const PrivateText& text, ReadBack& how, std::string& why)
{
    std::FILE* in = nullptr;
    Status failure;
    const std::string path = text.path;
    how = ReadBack::lost;
    switch (open_private_text(text, in, failure)) {
    case TextFound::text:
        how = ReadBack::refused;
        break;
    case TextFound::failed:
        why = path + ": " + failure.reason();
        break;
    case TextFound::link:
        why = path + ": the editor left a link in its place";
        break;
    case TextFound::not_plain:
        why = path + ": the editor left something other than a plain file in its place";
        break;
    case TextFound::empty:
        why = "the text is empty";
        break;
    case TextFound::not_ours:
        how = ReadBack::foreign;
        why = path + ": not the text this tool made: " + failure.reason();
        break;
    }
    return in;
}

// Reads the edited text into `reader`.  Gives the reason in `why` when it
// does not read back whole.
ReadBack read_back(const PrivateText& text, TextReader& reader, std::string& why)
{
    const char* path = text.path;
    ReadBack how = ReadBack::refused;
    std::FILE* in = open_text(text, how, why);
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
            good = take_line(reader, line, length, why).ok();
            break;
        }
    }
    std::fclose(in);   // only read: nothing can be lost
    return good && every_record_named(reader, why).ok() ? ReadBack::good : ReadBack::refused;
}

// --------------------------------------------------------- interrupts

// A Ctrl-C or Ctrl-backslash while the editor runs is the editor's, as
// git has it: the tool waits on.  Every other signal that would end the
// tool (a hang-up, a termination, a pipe whose reader has gone, a timer),
// and an interrupt at a question, end it, but only after it has removed
// its text, so that no copy of the merge is left behind in $TMPDIR.  The
// signals are caught from the start of the work (catch_work_signals()).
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
    return default_editor();
}

std::string describe_end(const ChildEnd& end)
{
    if (end.exited)
        return "exit status " + std::to_string(end.code);
    if (end.signal != 0)
        return std::string("killed by ") + signal_name(end.signal);
    return "status " + std::to_string(end.code);
}

// Runs the editor on the text as git runs its editor
// (run_editor_command()), so that a Ctrl-C the editor takes as its own, as
// vi does, stays its own, and "emacs -nw" or "code --wait" work.  Returns
// false after telling why the editor failed.
bool run_editor(const char* text, const char* merged_path)
{
    const char* editor = chosen_editor();
    std::fflush(stderr);
    ChildEnd end;
    Status ran = run_editor_command(editor, text, end);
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

// Reads the answer to the question just asked on standard error, ending
// its line there; "y" says yes, anything else, the end of the input among
// it, says no.
bool answered_yes()
{
    std::fflush(stderr);
    YesNo answer = read_yes_no();
    for (int i = 0; i < answer.line_ends; ++i)
        std::fputs("\n", stderr);
    return answer.yes;
}

// Asks whether to edit again; "y" says yes, anything else, the end of the
// input among it, says no.
bool wants_to_edit_again(const char* merged_path)
{
    std::fprintf(stderr, "%s: edit the text again (y), or give up and leave ", program_name);
    print_visible(stderr, merged_path);
    std::fputs(" as it is (anything else)? ", stderr);
    return answered_yes();
}

// Removes the text and its folder, with whatever the editor left there.
void remove_text(PrivateText& text)
{
    const std::string folder = text.folder;
    if (Status removed = remove_private_text(text); !removed.ok())
        report("warning: cannot remove %s: %s", folder.c_str(), removed.reason());
}

// After a fault the tool cannot go on: the text goes, and nothing is said.
void remove_text_at_fault()
{
    (void)remove_private_text(the_text);
}

// Puts a new text of the merge where the last one was lost, in a new
// folder.
bool make_text_again(PrivateText& text, const FieldMerge& merge,
                     const CityRecord* const (&versions)[side_count], const char* merged_path)
{
    remove_text(text);
    return make_text(text, merge, versions, merged_path);
}

// ------------------------------------------------------------- saving

// What MERGED held when the tool began, so that a program that saves it
// while the person settles the conflicts is not overwritten unseen.
unsigned char merged_head[table_size];
FileImage merged_image{.head = merged_head, .capacity = sizeof merged_head};

// Asks whether to save over a MERGED that another program saved since the
// merge began; "y" says yes, anything else no.
bool wants_to_save_over(const char* merged_path)
{
    std::fprintf(stderr, "%s: ", program_name);
    print_visible(stderr, merged_path);
    std::fputs(" has changed on disk since the merge began; save the settled merge over it (y), "
               "or leave it as it is (anything else)? ",
               stderr);
    return answered_yes();
}

// Saves the settled table over MERGED, unless another program saved it
// since the merge began: a person at a terminal is asked then, anything
// else is refused.  Returns the tool's status.
int save_settled(const char* merged_path, const CityRecord* table)
{
    ReplaceResult saved = save_table(merged_path, table, &merged_image);
    if (saved.outcome == ReplaceOutcome::changed_on_disk) {
        if (!asked_at_terminal()) {
            report("%s has changed on disk since the merge began; the settled merge is not saved "
                   "over it",
                   merged_path);
            return 2;
        }
        if (!wants_to_save_over(merged_path)) {
            report("not saved; %s is left as it is", merged_path);
            return 1;
        }
        saved = save_table(merged_path, table, &merged_image, Overwrite::yes);
    }
    if (!saved.ok()) {
        report("%s: %s", merged_path, saved.status.reason());
        return 2;
    }
    // The merged file is in place; only a crash soon after could undo it.
    if (!saved.folder_sync.ok())
        report("warning: cannot sync the folder of %s: %s", merged_path,
               saved.folder_sync.reason());
    return 0;
}

// Edits and reads back until the text is right or the person gives up.
int settle(PrivateText& text, const FieldMerge& merge,
           const CityRecord* const (&versions)[side_count], const char* merged_path)
{
    static TextReader reader;
    for (;;) {
        if (work_ended_by_signal() || !run_editor(text.path, merged_path) ||
            work_ended_by_signal())
            return 1;
        std::string why;
        ReadBack how = read_back(text, reader, why);
        if (how == ReadBack::good)
            return save_settled(merged_path, reader.table);
        if (how == ReadBack::foreign) {
            report("%s; %s is left as it was", why.c_str(), merged_path);
            return 2;
        }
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

MergeToolEnd run_merge_tool(const char* const (&paths)[side_count], const char* merged_path)
{
    remember_file(merged_path, merged_image);
    static MergedFiles files;
    if (!merge_files(paths, files))
        return {.status = 2};
    const FieldMerge& merge = files.merge;
    const auto& versions = files.versions;
    if (merge.conflicts == 0)   // nothing for a person to settle
        return {.status = save_settled(merged_path, merge.merged)};
    // Caught before the text is made: from then on no signal may end the
    // tool before it has removed the text.
    catch_work_signals(remove_text_at_fault);
    int status = make_text(the_text, merge, versions, merged_path)
                     ? settle(the_text, merge, versions, merged_path)
                     : 2;
    remove_text(the_text);
    return {.status = status, .signal = caught_signal()};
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
