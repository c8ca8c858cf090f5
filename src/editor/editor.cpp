// The editor: the banner and the main menu, and the table it edits.
#include "editor.hpp"

#include "ascii.hpp"
#include "console.hpp"
#include "record_commands.hpp"

#include <cstring>

CityRecord city[city_count];
CityRecord saved_city[city_count];
bool table_loaded_or_saved = false;

namespace {
unsigned char data_file_head[table_size];
}  // namespace

FileImage data_file_image{.head = data_file_head, .capacity = sizeof data_file_head};

namespace {

void print_banner()
{
    print("\n%s version %s\nBuild Date: %s\n", "Quelmark City Location Editor", "0.12", "4.14.99");
}

void print_menu()
{
    print("\n\nMain Menu\n");
    print("---------\n");
    print("1.  Load DATFile\n");
    print("2.  View current DATFile information\n");
    print("3.  Change a record in the DATFile\n");
    print("4.  Delete a record\n");
    print("5.  Save DATFile\n");
    print("0.  Exit program\n");
    print("\nYour Choice: ");
}

// A person at a terminal is asked before changes that are not saved go;
// through a pipe Exit ends at once, as scripts expect.
Next exit_program()
{
    if (!person_at_terminal() || !has_unsaved_changes())
        return Next::end;
    int answer = ask_yes("\n\nThe table has changes that are not saved."
                         "\nAre you sure you want to exit? ");
    return answer == 'Y' || answer == input_end ? Next::end : Next::menu;
}

struct MenuEntry {
    int key;
    Next (*command)();
};

constexpr MenuEntry menu[] = {
    {'0', exit_program}, {'1', load_command},  {'2', ViewRecords},
    {'3', ChangeRecord}, {'4', DeleteRecord},  {'5', save_command},
};

// Any other key code, the 0 that opens an extended key included, selects
// nothing: the menu simply comes again.
Next dispatch(int key)
{
    if (key == input_end)
        return Next::end;
    for (const MenuEntry& entry : menu)
        if (entry.key == key)
            return entry.command();
    return Next::menu;
}

}  // namespace

void table_is_saved()
{
    std::memcpy(static_cast<void*>(saved_city), city, sizeof city);
    table_loaded_or_saved = true;
}

bool has_unsaved_changes()
{
    return std::memcmp(city, saved_city, sizeof city) != 0;
}

bool person_at_terminal()
{
    return console_keyboard_is_terminal() && console_screen_is_terminal();
}

int ask_yes(const char* question)
{
    print("%s", question);
    int key = getch();
    // Alt+B is 0,48, and 48 the code of "0": left waiting, it would exit.
    if (key == 0)
        getch();
    return key == input_end ? input_end : ascii_upper(key);
}

int run_editor(int in_fd, int out_fd)
{
    console_open(in_fd, out_fd);
    // Every run starts as the program does, with an empty table, also when
    // runs follow one another in one process (the fuzz session's).
    std::memset(static_cast<void*>(city), 0, sizeof city);
    std::memset(static_cast<void*>(saved_city), 0, sizeof saved_city);
    table_loaded_or_saved = false;
    remember_file(data_file_path, data_file_image);
    print_banner();
    for (;;) {
        print_menu();
        Next next = dispatch(getch());
        if (next != Next::menu)
            return console_close(next == Next::end_failed ? 1 : 0);
    }
}
