#include "record_commands.hpp"

#include "ascii.hpp"
#include "console.hpp"
#include "decimal.hpp"
#include "disk_merge.hpp"
#include "editor.hpp"
#include "record_line.hpp"
#include "typed_answer.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// What Change says of each coordinate.  It asks for them in the order of
// the record's fields as the listing shows them (the player's start before
// the exit), which is not the order they are stored in.
struct CoordinateQuestion {
    std::size_t offset;   // the field's, in the record
    const char* current;
    const char* prompt;
};

constexpr CoordinateQuestion coordinate_questions[] = {
    {offsetof(CityRecord, overworld_x), "\nCurrent Overworld X Location: %i\n", "    New Overworld X Location: "},
    {offsetof(CityRecord, overworld_y), "\nCurrent Overworld Y Location: %i\n", "    New Overworld Y Location: "},
    {offsetof(CityRecord, start_x), "\nPlayer's Starting X Location: %i\n", "     New Starting X Location: "},
    {offsetof(CityRecord, start_y), "\nPlayer's Starting Y Location: %i\n", "     New Starting Y Location: "},
    {offsetof(CityRecord, exit_x), "\n     MAP's Exit X coordinate: %i\n", "         New Exit X Location: "},
    {offsetof(CityRecord, exit_y), "\n     MAP's Exit Y coordinate: %i\n", "         New Exit Y Location: "},
};

const CoordinateQuestion& question_for(const RecordField& field)
{
    for (const CoordinateQuestion& question : coordinate_questions)
        if (question.offset == field.offset)
            return question;
    return coordinate_questions[0];   // unreachable: every number field has one
}

void set_number(CityRecord& record, const RecordField& field, int32_t value)
{
    std::memcpy(bytes_of(record, field), &value, sizeof value);
}

// ------------------------------------------------------------ text fields

// How text fields go to the screen.  A data file's text may hold control
// bytes, and a terminal obeys them: ESC ] 2 ; ... BEL retitles it, and worse
// sequences write the clipboard or make it type an answer back as input.
// So wherever a terminal may show them, at either end, they go out in caret
// notation, for the character set the terminal's text is in (in ISO 8859-1
// the second byte of "\xc3\x9d" is OSC); between pipes they go out as
// stored, so that a script's transcript stays exact.  The table itself is
// never changed.
FieldBytes field_bytes()
{
    return console_screen_is_terminal() || console_keyboard_is_terminal() ? FieldBytes::visible
                                                                          : FieldBytes::as_stored;
}

// Room for any text field as it goes to the screen.
struct ShownText {
    char text[visible_text_size(sizeof CityRecord::datfile)];
};

// A text field as it goes to the screen, up to its zero byte and never past
// its width: a field read from a file may hold no zero byte.
template <std::size_t Width>
const char* shown(ShownText& out, const char (&field)[Width])
{
    if (field_bytes() == FieldBytes::visible)
        visible_text(out.text, sizeof out.text, field, Width, console_charset());
    else
        std::snprintf(out.text, sizeof out.text, "%.*s", static_cast<int>(Width), field);
    return out.text;
}

// ---------------------------------------------------------------- listing

void print_record_line(int number)
{
    char line[record_line_size];
    format_listing_line(line, sizeof line, number, city[number], field_bytes(), console_charset());
    print("%s", line);
}

// ------------------------------------------------------ shared dialogue parts

// Where a notice stands: the line ends that close the line before it, and
// its indent.
constexpr const char* notice_below = "\n          ";              // on the next line
constexpr const char* notice_apart = "\n\n          ";            // after an empty line
constexpr const char* notice_apart_deeper = "\n\n            ";   // the same, further in

// A notice after `lead`: the printf-style text framed by ---**--- and
// ---***---, and a line end.
__attribute__((format(printf, 2, 3))) void print_notice(const char* lead, const char* format, ...)
{
    // Most notices are words alone, such as the listing's page prompt:
    // those go to print() as they stand, so that a session that needs no
    // number in a notice never runs the C library's formatting code,
    // which would add its pages to the editor's resident memory.
    if (!std::strchr(format, '%')) {
        print("%s---**--- %s ---***---\n", lead, format);
        return;
    }
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    print("%s---**--- %s ---***---\n", lead, text);
}

// How a question of Change or Delete was answered.
enum class Reply {
    given,       // the answer is read
    kept,        // an empty line, or the current value unchanged: the field stays
    refused,     // the reply names no record: the command ends, having said why
    cancelled,   // Esc or Ctrl-D on an empty line: the command is taken back
    input_end,   // the input ended: nothing more will come
};

// Room for any typed line, and a byte to tell one that is too long.
struct TypedText {
    char text[4097];
    TypedLine line;
};

// At a terminal: reads the answer's line.  Reply::given for a line.
Reply read_typed(TypedText& typed)
{
    switch (read_line(typed.text, sizeof typed.text, typed.line)) {
    case LineAnswer::line:
        return Reply::given;
    case LineAnswer::cancelled:
        return Reply::cancelled;
    case LineAnswer::input_end:
        break;
    }
    return Reply::input_end;
}

bool holds_one_number(const TypedText& typed, int32_t& value)
{
    return typed.line.length < sizeof typed.text &&
           whole_number(typed.text, typed.line.length, value);
}

Reply refuse_non_number()
{
    print_notice(notice_below, "That is not a record number");
    return Reply::refused;
}

// The reply names a record of the table.
Reply check_record(int32_t number)
{
    if (number < 0 || number >= city_count) {
        print_notice(notice_below, "Record #%i does not exist (0 to 99)", number);
        return Reply::refused;
    }
    return Reply::given;
}

// At a terminal the record number is the whole line, one number.
Reply ask_record_number_line(int32_t& number)
{
    TypedText typed;
    if (Reply read = read_typed(typed); read != Reply::given)
        return read;
    if (!holds_one_number(typed, number))
        return refuse_non_number();
    return check_record(number);
}

// Asks for a record number.  Unless it is given, the command ends.
Reply ask_record_number(int32_t& number)
{
    print("\nRecord Number: ");
    if (console_reads_whole_lines())
        return ask_record_number_line(number);
    Answer answer = read_number(number);
    if (answer == Answer::input_end)
        return Reply::input_end;
    if (answer == Answer::not_a_number) {
        discard_line();
        return refuse_non_number();
    }
    Reply reply = check_record(number);
    if (reply == Reply::refused)
        discard_line();
    return reply;
}

void refuse_number()
{
    print_notice(notice_below, "Please type a whole number");
}

// At a terminal: asks for a whole number until a line holds exactly one,
// or is empty.
Reply ask_number_line(const char* prompt, int32_t& answer)
{
    for (;;) {
        print("%s", prompt);
        TypedText typed;
        if (Reply read = read_typed(typed); read != Reply::given)
            return read;
        std::size_t start = 0;
        if (typed.line.kept_default || trimmed(typed.text, typed.line.length, start) == 0)
            return Reply::kept;
        if (holds_one_number(typed, answer))
            return Reply::given;
        refuse_number();
    }
}

// Asks for a whole number until one is typed into `answer`.
Reply ask_number(const char* prompt, int32_t& answer)
{
    if (console_reads_whole_lines())
        return ask_number_line(prompt, answer);
    for (;;) {
        print("%s", prompt);
        Answer got = read_number(answer);
        if (got == Answer::input_end)
            return Reply::input_end;
        if (got == Answer::given)
            return Reply::given;
        discard_line();
        refuse_number();
    }
}

void refuse_long_text(std::size_t most)
{
    print_notice(notice_below, "At most %zu characters, please", most);
}

// At a terminal: asks for a text until a line, without the blanks at its
// ends, fits `answer` (N - 1 bytes and the zero byte), or is empty.
template <std::size_t N>
Reply ask_text_line(const char* prompt, char (&answer)[N])
{
    for (;;) {
        print("%s", prompt);
        TypedText typed;
        if (Reply read = read_typed(typed); read != Reply::given)
            return read;
        if (typed.line.kept_default)
            return Reply::kept;
        std::size_t start = 0;
        std::size_t length = typed.line.length < sizeof typed.text
                                 ? trimmed(typed.text, typed.line.length, start)
                                 : typed.line.length;
        if (length == 0)
            return Reply::kept;
        if (length < N) {
            std::memcpy(answer, typed.text + start, length);
            answer[length] = '\0';
            return Reply::given;
        }
        refuse_long_text(N - 1);
    }
}

// Asks for one word until one fits `answer`, a buffer the size of the text
// field it is for: at most N - 1 bytes, and the zero byte.
template <std::size_t N>
Reply ask_word(const char* prompt, char (&answer)[N])
{
    if (console_reads_whole_lines())
        return ask_text_line(prompt, answer);
    for (;;) {
        print("%s", prompt);
        std::size_t length = 0;
        if (read_word(answer, N, length) == Answer::input_end)
            return Reply::input_end;
        if (length < N)
            return Reply::given;
        discard_line();
        refuse_long_text(N - 1);
    }
}

// After a failed load or save, whose own text is printed: says why on
// standard error.
void tell_why(const char* what, const Status& failure)
{
    print_error("%s %s: %s", what, data_file_path, failure.reason());
}

// After a failed load or save: where a script is reading, the program ends
// with status 1, for it to see the failure.  A person at a terminal keeps
// the table in memory and comes back to the menu, to mend the cause and
// try again; ending would throw their edits away.
Next give_up_or_go_on()
{
    return console_keyboard_is_terminal() ? Next::menu : Next::end_failed;
}

}  // namespace

int LoadFile()
{
    Status loaded = load_table(data_file_path, city, &data_file_image);
    if (loaded.ok()) {
        table_is_saved();
        return 0;
    }
    print("I'm sory, that datfile can't be loaded\n");
    tell_why("cannot load", loaded);
    return 1;
}

namespace {

ReplaceResult save_city(Overwrite overwrite)
{
    // Ctrl-C half way through would leave the temporary file behind.
    SignalHold hold;
    return save_table(data_file_path, city, &data_file_image, overwrite);
}

}  // namespace

int SaveFile()
{
    ReplaceResult result = save_city(Overwrite::if_unchanged);
    while (result.outcome == ReplaceOutcome::changed_on_disk && person_at_terminal()) {
        Overwrite overwrite = Overwrite::if_unchanged;
        switch (ask_about_changes_on_disk()) {
        case DiskChoice::input_end:
            return save_input_end;
        case DiskChoice::keep_editing:
            print("\n\n         ---***--- File not saved ---***---");
            return save_declined;
        case DiskChoice::save_over:
            overwrite = Overwrite::yes;
            break;
        case DiskChoice::merged:
            // Saved against the file it was merged with: changed again
            // meanwhile, it asks again.
            break;
        }
        result = save_city(overwrite);
    }
    if (!result.folder_sync.ok())
        print_warning("cannot sync DAT: %s", result.folder_sync.reason());
    if (result.ok()) {
        table_is_saved();
        return 0;
    }
    print("I'm sorry, that datfile can't be saved\n");
    tell_why("cannot save", result.status);
    return save_failed;
}

namespace {

// Whether a person at a terminal lets a Load replace the changes in
// memory: 'Y', another key, or input_end.
int may_load()
{
    if (!person_at_terminal() || !has_unsaved_changes())
        return 'Y';
    return ask_yes("\n\nThe table has changes that are not saved."
                   "\nAre you sure you want to load over them? ");
}

// Whether a file that could not be read may still hold data that a save
// would replace: a regular file we may not read (a write-only one, or one
// in a folder we may write) can be replaced all the same, wiping what it
// held unseen.  No file, no folder DAT, and a path that is no regular file
// hold nothing a save could replace.
bool unreadable_file_may_hold_data(const Status& failed)
{
    return !failed.has_words() && failed.error() != ENOENT && failed.error() != ENOTDIR &&
           failed.error() != EISDIR;
}

// The file holds some byte that is not zero, as far as a table's length
// reads it: a longer file counts as holding data, and so does one that is
// there but cannot be read.
bool file_holds_data()
{
    static unsigned char bytes[table_size];
    std::size_t got = 0;
    long long length = 0;
    if (Status read = load_file_bytes(data_file_path, bytes, sizeof bytes, got, length); !read.ok())
        return unreadable_file_may_hold_data(read);
    if (length > static_cast<long long>(got))
        return true;
    for (std::size_t i = 0; i < got; ++i)
        if (bytes[i] != 0)
            return true;
    return false;
}

// Whether a person at a terminal lets a Save replace a file that was never
// loaded: the table in memory started empty, and would wipe it.  Once a
// Load or Save has succeeded, the file's records are ones the person had.
// 'Y', another key, or input_end.
int may_save()
{
    if (!person_at_terminal() || table_loaded_or_saved || !file_holds_data())
        return 'Y';
    return ask_yes("\n\nThe datfile has not been loaded, and saving replaces every record in it."
                   "\nAre you sure you want to save over it? ");
}

}  // namespace

Next load_command()
{
    int answer = may_load();
    if (answer == input_end)
        return Next::end;
    if (answer != 'Y') {
        print("\n\n         ---***--- File not loaded ---***---");
        return Next::menu;
    }
    if (LoadFile() != 0)
        return give_up_or_go_on();
    print("\n\n         ---***--- File successfully loaded ---***---");
    return Next::menu;
}

Next save_command()
{
    int answer = may_save();
    if (answer == input_end)
        return Next::end;
    if (answer != 'Y') {
        print("\n\n         ---***--- File not saved ---***---");
        return Next::menu;
    }
    switch (SaveFile()) {
    case 0:
        print("\n\n         ---***--- File successfully saved ---***---");
        return Next::menu;
    case save_failed:
        return give_up_or_go_on();
    case save_input_end:
        return Next::end;
    case save_declined:
        break;
    }
    return Next::menu;
}

Next ViewRecords()
{
    print("\nView current DATfile information");
    print("\n--------------------------------");
    for (int page = 0; page < city_count; page += 10) {
        print("\n");
        for (int row = 0; row < 10; ++row)
            print_record_line(page + row);
        print_notice(notice_below, "Press any key to continue");
        if (getch() == input_end)
            return Next::end;
    }
    return Next::menu;
}

namespace {

// At a terminal the first Up gives the field's current value to edit.
template <std::size_t Width>
void offer_current(const char (&field)[Width])
{
    set_answer_default(field, strnlen(field, Width));
}

void offer_current(int32_t value)
{
    char digits[decimal_text_size];
    set_answer_default(digits, decimal_text(digits, value));
}

}  // namespace

namespace {

// Change's questions on `record`, a copy of the record, each answer stored
// into it.  Reply::given when all are answered.
Reply ask_fields(CityRecord& record)
{
    ShownText text;
    print("\n                Current Name: %s\n", shown(text, record.name));
    char name[sizeof record.name];
    offer_current(record.name);
    Reply reply = ask_word("                    New Name: ", name);
    if (reply == Reply::cancelled || reply == Reply::input_end)
        return reply;
    if (reply == Reply::given)
        std::strcpy(record.name, name);

    for (const RecordField& field : record_fields) {
        if (field.kind != RecordField::number)
            continue;
        const CoordinateQuestion& question = question_for(field);
        print(question.current, number_of(record, field));
        offer_current(number_of(record, field));
        int32_t value = 0;
        reply = ask_number(question.prompt, value);
        if (reply == Reply::cancelled || reply == Reply::input_end)
            return reply;
        if (reply == Reply::given)
            set_number(record, field, value);
    }

    print("\n             Current DATFile: %s\n", shown(text, record.datfile));
    char datfile[sizeof record.datfile];
    offer_current(record.datfile);
    reply = ask_word("                 New DATFile: ", datfile);
    if (reply == Reply::cancelled || reply == Reply::input_end)
        return reply;
    if (reply == Reply::given) {
        str_toupper(datfile);
        std::strcpy(record.datfile, datfile);
    }
    return Reply::given;
}

}  // namespace

Next ChangeRecord()
{
    print("\n\n\nChange a record in the DATFile");
    print("\n------------------------------");
    int32_t number = 0;
    if (Reply asked = ask_record_number(number); asked != Reply::given)
        return asked == Reply::input_end ? Next::end : Next::menu;
    // The answers go into a copy, so that a Change taken back part way
    // leaves the record whole.
    CityRecord record = city[number];
    Reply reply = ask_fields(record);
    set_answer_default(nullptr, 0);
    if (reply == Reply::input_end)
        return Next::end;
    if (reply == Reply::cancelled) {
        print_notice(notice_apart_deeper, "Record #%i was NOT Changed", number);
        return Next::menu;
    }
    city[number] = record;
    ShownText text;
    print("String in Record %i: %s\n", number, shown(text, record.name));
    return Next::menu;
}

Next DeleteRecord()
{
    print("\nDelete a record in the DATFile");
    print("\n------------------------------");
    int32_t number = 0;
    if (Reply asked = ask_record_number(number); asked != Reply::given)
        return asked == Reply::input_end ? Next::end : Next::menu;
    print("\nAre you sure you want to do this? ");
    int key = getch();
    if (key == input_end)
        return Next::end;
    if (ascii_upper(key) != 'Y') {
        print_notice(notice_apart_deeper, "Record #%i was NOT Deleted", number);
        return Next::menu;
    }
    CityRecord& record = city[number];
    std::strcpy(record.name, "");
    for (const RecordField& field : record_fields)
        if (field.kind == RecordField::number)
            set_number(record, field, 0);
    std::strcpy(record.datfile, "");
    print_notice(notice_apart, "Record #%i Successfully Deleted", number);
    return Next::menu;
}
