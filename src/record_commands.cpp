#include "record_commands.hpp"

#include "city_table.hpp"
#include "console.hpp"
#include "record_line.hpp"

#include <cstdint>
#include <cstring>

namespace {

// The letters a to z only, whatever the locale: data file names are ASCII
// and bytes 128 to 255 are stored as typed.
int toupper_byte(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Text fields are printed with a precision of their width: a field read
// from a file may hold no zero byte, and nothing past it is read.
constexpr int name_width = sizeof CityRecord::name;
constexpr int datfile_width = sizeof CityRecord::datfile;
constexpr int name_limit = name_width - 1;
constexpr int datfile_limit = datfile_width - 1;

// ---------------------------------------------------------------- listing

void print_record_line(int number)
{
    char line[record_line_size];
    format_record_line(line, sizeof line, number, city[number]);
    print("%s", line);
}

// ------------------------------------------------------ shared dialogue parts

void print_notice(const char* text)
{
    print("\n          ---**--- %s ---***---\n", text);
}

// Asks for a record number.  Returns false, after telling the user why,
// when the reply names no record.
bool ask_record_number(int32_t& number)
{
    print("\nRecord Number: ");
    if (!read_number(number)) {
        discard_line();
        print_notice("That is not a record number");
        return false;
    }
    if (number < 0 || number >= city_count) {
        print("\n          ---**--- Record #%i does not exist (0 to 99) ---***---\n", number);
        discard_line();
        return false;
    }
    return true;
}

// Asks for a whole number until one is typed.
int32_t ask_number(const char* prompt)
{
    int32_t answer = 0;
    for (;;) {
        print("%s", prompt);
        if (read_number(answer))
            return answer;
        discard_line();
        print_notice("Please type a whole number");
    }
}

// Asks for one word of at most `limit` bytes until one fits; leaves it in
// `answer`.
void ask_word(const char* prompt, char (&answer)[20], int limit)
{
    for (;;) {
        print("%s", prompt);
        if (read_word(answer, sizeof answer) <= static_cast<std::size_t>(limit))
            return;
        discard_line();
        print("\n          ---**--- At most %i characters, please ---***---\n", limit);
    }
}

// ---------------------------------------------------------------- change

// The six coordinates in the order the dialogue asks for them: the player's
// start before the exit, as in the listing, though the record stores the
// exit first.
struct CoordinateQuestion {
    const char* current;
    const char* prompt;
    int32_t CityRecord::*field;
};

constexpr CoordinateQuestion coordinate_questions[] = {
    {"\nCurrent Overworld X Location: %i\n", "    New Overworld X Location: ", &CityRecord::overworld_x},
    {"\nCurrent Overworld Y Location: %i\n", "    New Overworld Y Location: ", &CityRecord::overworld_y},
    {"\nPlayer's Starting X Location: %i\n", "     New Starting X Location: ", &CityRecord::start_x},
    {"\nPlayer's Starting Y Location: %i\n", "     New Starting Y Location: ", &CityRecord::start_y},
    {"\n     MAP's Exit X coordinate: %i\n", "         New Exit X Location: ", &CityRecord::exit_x},
    {"\n     MAP's Exit Y coordinate: %i\n", "         New Exit Y Location: ", &CityRecord::exit_y},
};

}  // namespace

void str_toupper(char* text)
{
    for (; *text != '\0'; ++text)
        *text = static_cast<char>(toupper_byte(static_cast<unsigned char>(*text)));
}

int LoadFile()
{
    if (load_table(data_file_path, city)) {
        print("I'm sory, that datfile can't be loaded\n");
        console_exit(1);
    }
    return 0;
}

int SaveFile()
{
    // Ctrl-C half way through would leave the temporary file behind.
    console_hold_signals(true);
    TableError error = save_table(data_file_path, city);
    console_hold_signals(false);
    if (error) {
        print("I'm sorry, that datfile can't be saved\n");
        console_exit(1);
    }
    return 0;
}

void load_command()
{
    LoadFile();
    print("\n\n         ---***--- File successfully loaded ---***---");
}

void save_command()
{
    SaveFile();
    print("\n\n         ---***--- File successfully saved ---***---");
}

void ViewRecords()
{
    print("\nView current DATfile information");
    print("\n--------------------------------");
    for (int page = 0; page < city_count; page += 10) {
        print("\n");
        for (int row = 0; row < 10; ++row)
            print_record_line(page + row);
        print("\n          ---**--- Press any key to continue ---***---\n");
        getch();
    }
}

void ChangeRecord()
{
    print("\n\n\nChange a record in the DATFile");
    print("\n------------------------------");
    int32_t number = 0;
    if (!ask_record_number(number))
        return;
    CityRecord& record = city[number];
    char answer[20];

    print("\n                Current Name: %.*s\n", name_width, record.name);
    ask_word("                    New Name: ", answer, name_limit);
    std::strcpy(record.name, answer);

    for (const CoordinateQuestion& question : coordinate_questions) {
        print(question.current, record.*question.field);
        record.*question.field = ask_number(question.prompt);
    }

    print("\n             Current DATFile: %.*s\n", datfile_width, record.datfile);
    ask_word("                 New DATFile: ", answer, datfile_limit);
    str_toupper(answer);
    std::strcpy(record.datfile, answer);

    print("String in Record %i: %s\n", number, record.name);
}

void DeleteRecord()
{
    print("\nDelete a record in the DATFile");
    print("\n------------------------------");
    int32_t number = 0;
    if (!ask_record_number(number))
        return;
    print("\nAre you sure you want to do this? ");
    if (toupper_byte(getch()) != 'Y') {
        print("\n\n            ---**--- Record #%i was NOT Deleted ---***---\n", number);
        return;
    }
    CityRecord& record = city[number];
    std::strcpy(record.name, "");
    record.overworld_x = 0;
    record.overworld_y = 0;
    record.exit_x = 0;
    record.exit_y = 0;
    record.start_x = 0;
    record.start_y = 0;
    std::strcpy(record.datfile, "");
    print("\n\n          ---**--- Record #%i Successfully Deleted ---***---\n", number);
}
