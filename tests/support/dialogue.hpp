// Every text the programs print that the tests expect, written out
// literally so that a reader can hold them against the dialogue: the
// banner, the menu, the confirmations and failures, the listing, Change and
// Delete, the refusals, and the companion programs' usage lines.  The tests
// and the benchmark share them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

using namespace std::string_literals;

// ------------------------------------------------------- banner and menu

inline const std::string banner = "\nQuelmark City Location Editor version 0.12\nBuild Date: 4.14.99\n";
inline const std::string menu =
    "\n\nMain Menu\n"
    "---------\n"
    "1.  Load DATFile\n"
    "2.  View current DATFile information\n"
    "3.  Change a record in the DATFile\n"
    "4.  Delete a record\n"
    "5.  Save DATFile\n"
    "0.  Exit program\n"
    "\nYour Choice: ";

/// On a terminal, what the editor writes as it ends while the cursor stands
/// behind a prompt, so that the shell's prompt starts a line of its own.
/// Through a pipe nothing is added.
inline const std::string line_end_at_exit = "\n";

// ------------------------------------------------------------ load and save

inline const std::string load_confirmation = "\n\n         ---***--- File successfully loaded ---***---";
inline const std::string save_confirmation = "\n\n         ---***--- File successfully saved ---***---";
inline const std::string load_failure = "I'm sory, that datfile can't be loaded\n";
inline const std::string save_failure = "I'm sorry, that datfile can't be saved\n";
/// Save's question on a terminal when another program wrote the file since
/// the last Load or Save: the heading, then one line for each record the
/// file changed (changes_on_disk_line()), then the merge question; for a
/// file that is not a whole table, the heading and the plain question.
inline const std::string changed_on_disk_heading =
    "\n\nThe datfile has changed on disk since it was loaded or saved.\n";
inline const std::string changed_on_disk_question =
    changed_on_disk_heading + "Are you sure you want to save over it? ";
inline const std::string merge_question =
    "Merge their changes into yours (m), save over them (y), or keep editing (any other key)? ";
/// After m, when both changed a field differently: the conflict lines,
/// then this.
inline const std::string keep_yours_question =
    "Keep yours where you both changed a field (y), or keep editing without saving (any other key)? ";
/// The question with the given change lines.
inline std::string merge_asked(const std::string& change_lines)
{
    return changed_on_disk_heading + change_lines + merge_question;
}
inline const std::string file_not_saved = "\n\n         ---***--- File not saved ---***---";
/// The reason a Save gives for such a file where it cannot ask.
inline const std::string changed_on_disk = "changed on disk since it was loaded or saved";
/// The lines on standard error after a failed Load or Save: the file and
/// why, as strerror says it or in words of the editor's own.
inline std::string cannot_load_because(const std::string& reason)
{
    return "cityloc: cannot load DAT/CITYLOC.DAT: " + reason + "\n";
}
inline std::string cannot_save_because(const std::string& reason)
{
    return "cityloc: cannot save DAT/CITYLOC.DAT: " + reason + "\n";
}
/// The warning of a save that is in place but whose folder could not be
/// synced, on standard error.
inline std::string cannot_sync_dat(const std::string& reason)
{
    return "cityloc: warning: cannot sync DAT: " + reason + "\n";
}

// --------------------------------------------------------------- listing

inline const std::string listing_heading =
    "\nView current DATfile information"
    "\n--------------------------------";
inline const std::string page_wait = "\n          ---**--- Press any key to continue ---***---\n";

/// One line of the listing, made with the listing's own format: the number,
/// name, X, Y, PLX, PLY, EX, EY and data file, in the order of the line.
inline std::string listing_line(int number, const std::string& name, int32_t x, int32_t y,
                                int32_t plx, int32_t ply, int32_t ex, int32_t ey,
                                const std::string& datfile)
{
    char line[256];
    std::snprintf(line, sizeof line, "#%i %-15s X:%-3i Y:%-3i PLX:%-3i PLY:%-3i EX:%-3i EY:%-3i %s\n",
                  number, name.c_str(), x, y, plx, ply, ex, ey, datfile.c_str());
    return line;
}

inline std::string empty_line(int number)
{
    return listing_line(number, "", 0, 0, 0, 0, 0, 0, "");
}

/// The listing up to its `pages`th page wait (all ten: the whole listing);
/// every record not in `lines` is shown empty.
inline std::string listing(const std::map<int, std::string>& lines = {}, int pages = 10)
{
    std::string text = listing_heading;
    for (int page = 0; page < 10 * pages; page += 10) {
        text += "\n";
        for (int n = page; n < page + 10; ++n)
            text += lines.count(n) ? lines.at(n) : empty_line(n);
        text += page_wait;
    }
    return text;
}

// ---------------------------------------------------- change and delete

inline const std::string change_heading =
    "\n\n\nChange a record in the DATFile"
    "\n------------------------------";
inline const std::string delete_heading =
    "\nDelete a record in the DATFile"
    "\n------------------------------";
inline const std::string record_prompt = "\nRecord Number: ";

inline std::string current_name(const std::string& name)
{
    return "\n                Current Name: " + name + "\n";
}
inline const std::string name_prompt = "                    New Name: ";

/// The six coordinate questions in the order they are asked: the line that
/// shows the current value, cut at the value, and the prompt.
struct CoordinateTexts {
    const char* current;
    const char* prompt;
};
inline const CoordinateTexts coordinate_texts[6] = {
    {"\nCurrent Overworld X Location: ", "    New Overworld X Location: "},
    {"\nCurrent Overworld Y Location: ", "    New Overworld Y Location: "},
    {"\nPlayer's Starting X Location: ", "     New Starting X Location: "},
    {"\nPlayer's Starting Y Location: ", "     New Starting Y Location: "},
    {"\n     MAP's Exit X coordinate: ", "         New Exit X Location: "},
    {"\n     MAP's Exit Y coordinate: ", "         New Exit Y Location: "},
};

inline std::string coordinate_question(int index, int32_t current)
{
    return coordinate_texts[index].current + std::to_string(current) + "\n" +
           coordinate_texts[index].prompt;
}

inline std::string current_datfile(const std::string& datfile)
{
    return "\n             Current DATFile: " + datfile + "\n";
}
inline const std::string datfile_prompt = "                 New DATFile: ";

inline std::string closing_line(int number, const std::string& name)
{
    return "String in Record " + std::to_string(number) + ": " + name + "\n";
}

/// The current values a Change shows, in the dialogue's order: the
/// coordinates X, Y, start X, start Y, exit X, exit Y.
struct Shown {
    std::string name;
    int32_t coordinates[6];
    std::string datfile;
};

/// A Change of record `number` that accepts every answer at once, from the
/// heading to the closing line.
inline std::string change_dialogue(int number, const Shown& before, const std::string& new_name)
{
    std::string text = change_heading + record_prompt + current_name(before.name) + name_prompt;
    for (int i = 0; i < 6; ++i)
        text += coordinate_question(i, before.coordinates[i]);
    text += current_datfile(before.datfile) + datfile_prompt + closing_line(number, new_name);
    return text;
}

inline const Shown empty_record{"", {0, 0, 0, 0, 0, 0}, ""};

/// A Change at a terminal, one typed line per question: `lines` are the
/// record number, the name, the six coordinates and the data file name as
/// typed, each shown behind its prompt with its line end.
inline std::string typed_change_dialogue(int number, const Shown& before, const std::string (&lines)[9],
                                         const std::string& new_name)
{
    std::string text = change_heading + record_prompt + lines[0] + "\n" + current_name(before.name) +
                       name_prompt + lines[1] + "\n";
    for (int i = 0; i < 6; ++i)
        text += coordinate_question(i, before.coordinates[i]) + lines[2 + i] + "\n";
    text += current_datfile(before.datfile) + datfile_prompt + lines[8] + "\n" +
            closing_line(number, new_name);
    return text;
}

inline const std::string delete_question = "\nAre you sure you want to do this? ";

inline std::string deleted(int number)
{
    return "\n\n          ---**--- Record #" + std::to_string(number) + " Successfully Deleted ---***---\n";
}
inline std::string not_deleted(int number)
{
    return "\n\n            ---**--- Record #" + std::to_string(number) + " was NOT Deleted ---***---\n";
}

/// Change taken back (Esc, or Ctrl-D on an empty line) once its record
/// number was read.
inline std::string not_changed(int number)
{
    return "\n\n            ---**--- Record #" + std::to_string(number) + " was NOT Changed ---***---\n";
}

// ---------------------------------------- questions before work is lost

/// At a terminal: Exit and Load with changes that are not saved, and Save
/// over a file with data that was never loaded.
inline const std::string exit_question =
    "\n\nThe table has changes that are not saved.\nAre you sure you want to exit? ";
inline const std::string load_question =
    "\n\nThe table has changes that are not saved.\nAre you sure you want to load over them? ";
inline const std::string file_not_loaded = "\n\n         ---***--- File not loaded ---***---";
inline const std::string save_unloaded_question =
    "\n\nThe datfile has not been loaded, and saving replaces every record in it.\n"
    "Are you sure you want to save over it? ";

// Refusals
inline std::string no_such_record(int32_t number)
{
    return "\n          ---**--- Record #" + std::to_string(number) + " does not exist (0 to 99) ---***---\n";
}
inline const std::string not_a_record_number = "\n          ---**--- That is not a record number ---***---\n";
inline const std::string whole_number_please = "\n          ---**--- Please type a whole number ---***---\n";
inline std::string at_most(int characters)
{
    return "\n          ---**--- At most " + std::to_string(characters) + " characters, please ---***---\n";
}

// ------------------------------------------------------ the options

inline const std::string editor_usage = "usage: cityloc [-C DIR] [-h | --help] [--version]\n";

// ------------------------------------------------ the companion programs

inline const std::string dump_usage = "usage: cityloc-dump [-C DIR] [--csv] [--all-bytes | --check | -r] [FILE]\n";
inline const std::string merge_usage = "usage: cityloc-merge [--path PATH] BASE OURS THEIRS\n"
                                      "       cityloc-merge --tool BASE LOCAL REMOTE MERGED\n"
                                      "       cityloc-merge --install | --uninstall [--global]\n";

/// cityloc-dump's line for a record that needs no escapes: its listing
/// line without the trailing blanks.
inline std::string dump_line(std::string listing_line)
{
    listing_line.pop_back();
    while (!listing_line.empty() && listing_line.back() == ' ')
        listing_line.pop_back();
    return listing_line + "\n";
}

inline std::string empty_dump_line(int number)
{
    return dump_line(empty_line(number));
}
inline const std::string map_usage =
    "usage: cityloc-map [-C DIR] [-o OUTPUT] [--html]\n"
    "                   [--region X0,Y0,X1,Y1]\n"
    "                   [--background IMAGE [--extent X0,Y0,X1,Y1]] [FILE]\n";
