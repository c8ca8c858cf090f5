// At a terminal no single key throws a person's work away: Exit and Load
// ask before changes that are not saved go, a Save before any Load asks
// before it replaces a file that holds data, each typed line is one whole
// answer, and Esc or Ctrl-D on an empty line takes a Change or Delete back.
// Through pipes all of this is as it ever was.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

const FileRecord ashford{.name = "Ashford", .overworld_x = 12, .overworld_y = 40, .exit_x = 5,
                         .exit_y = 6, .start_x = 3, .start_y = 4, .datfile = "ASHFORD.DAT"};
const Shown ashford_shown{"Ashford", {12, 40, 3, 4, 5, 6}, "ASHFORD.DAT"};
const std::string ashford_table = table_image({{4, record_bytes(ashford)}});

// The editor at its first menu, on a terminal, with `table` as the data
// file (none if empty) and, with `load`, loaded.
ChildProcess editor_at_menu(const Workspace& ws, const std::string& table, bool load)
{
    if (!table.empty())
        write_file(ws.data_file(), table);
    ChildProcess editor = start_on_pty(ws.path);
    if (load)
        EXPECT_TRUE(loads_on_screen(editor));
    else
        EXPECT_TRUE(next_on_screen(editor, banner + menu));
    return editor;
}

// Renames record 4 to Fen, keeping every other field with empty lines.
void rename_record_4(ChildProcess& editor, const Shown& before)
{
    ASSERT_TRUE(asks_for_a_record(editor, "3", change_heading));
    const std::string lines[9] = {"4", "Fen", "", "", "", "", "", "", ""};
    std::string keys;
    for (const std::string& line : lines)
        keys += line + "\r";
    editor.type(keys);
    std::string shown = typed_change_dialogue(4, before, lines, "Fen");
    ASSERT_TRUE(next_on_screen(editor, shown.substr((change_heading + record_prompt).size()) + menu));
}

constexpr uid_t unprivileged = 65534;   // nobody, and its group

// In the child before its exec: the editor runs as uid and gid 65534, with
// the binary opened first, so that it runs from a build folder that user
// may not enter.
[[noreturn]] void run_unprivileged()
{
    int binary = open(CITYLOC_BINARY, O_RDONLY | O_CLOEXEC);
    if (binary < 0 || setgroups(0, nullptr) != 0 || setgid(unprivileged) != 0 ||
        setuid(unprivileged) != 0)
        _exit(125);
    char name[] = "cityloc";
    char* argv[] = {name, nullptr};
    fexecve(binary, argv, environ);
    _exit(127);
}

void expect_ends_with_status_0(ChildProcess& editor)
{
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
}

// ------------------------------------------------------- Exit and Load

struct QuitCase {
    const char* name;
    const char* key;         // at the menu
    std::string before;      // what the menu shows before the question: an
                             // extended key's first code brings it again
    std::string question;
};

const QuitCase quit_cases[] = {
    {"Zero", "0", "", exit_question},
    {"AltB", "\x1b" "b", menu, exit_question},
    {"AltN", "\x1b" "n", menu, load_question},
    {"One", "1", "", load_question},
};

// With changes, each asks; a key other than y keeps the table and brings
// the menu back (after "File not loaded" for Load); y goes on.
TEST(UnsavedChanges, ExitAndLoadAskFirstHoweverTheCommandArrives)
{
    for (const QuitCase& c : quit_cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        ChildProcess editor = editor_at_menu(ws, ashford_table, true);
        rename_record_4(editor, ashford_shown);
        bool load = c.question == load_question;
        for (const char* answer : {"n", "\r", "\x1b" "b", "\x1bOP"}) {
            SCOPED_TRACE(testing::PrintToString(std::string(answer)));
            editor.type(c.key);
            ASSERT_TRUE(next_on_screen(editor, c.before + c.question));
            EXPECT_TRUE(nothing_more(editor));
            editor.type(answer);
            // An extended key is one answer: its scan code (Alt+B's is the
            // code of 0) does not reach the menu.
            ASSERT_TRUE(next_on_screen(editor, (load ? file_not_loaded : "") + menu));
            EXPECT_TRUE(nothing_more(editor));
        }
        editor.type(c.key);
        ASSERT_TRUE(next_on_screen(editor, c.before + c.question));
        editor.type("Y");
        if (load) {
            // Loaded over the change: nothing is unsaved, Exit goes at once.
            ASSERT_TRUE(next_on_screen(editor, load_confirmation + menu));
            editor.type("0");
        }
        expect_ends_with_status_0(editor);
        EXPECT_TRUE(read_file(ws.data_file()) == ashford_table);
    }
}

// Without changes nothing asks: after start, after a Load, after a Save,
// and after a Change that typed every value as it was.
TEST(UnsavedChanges, NoChangesNoQuestion)
{
    for (const QuitCase& c : quit_cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        ChildProcess editor = editor_at_menu(ws, ashford_table, true);
        bool load = c.question == load_question;
        if (load) {
            editor.type(c.key);
            ASSERT_TRUE(next_on_screen(editor, c.before + load_confirmation + menu));
            rename_record_4(editor, ashford_shown);
            editor.type("5");
            ASSERT_TRUE(next_on_screen(editor, save_confirmation + menu));
            editor.type(c.key);
            ASSERT_TRUE(next_on_screen(editor, c.before + load_confirmation + menu));
            editor.type("0");
        } else {
            ASSERT_TRUE(asks_for_a_record(editor, "3", change_heading));
            editor.type("4\r" "Ashford\r" "12\r" "40\r" "3\r" "4\r" "5\r" "6\r" "ashford.dat\r");
            ASSERT_TRUE(editor.wait_for(on_terminal(closing_line(4, "Ashford") + menu)));
            editor.type(c.key);
            if (!c.before.empty()) {
                ASSERT_TRUE(next_on_screen(editor, c.before));
            }
        }
        expect_ends_with_status_0(editor);
        EXPECT_TRUE(editor.output.find(on_terminal(c.question)) == std::string::npos);
    }
}

// Through pipes Exit ends at once and Load loads over the changes, as
// scripts expect.
TEST(UnsavedChanges, ThroughPipesNothingAsks)
{
    Workspace ws;
    write_file(ws.data_file(), ashford_table);
    ProgramRun run = run_piped(ws.path, "13" "4 Fen 1 2 3 4 5 6 fen\n" "1" "3" "4 Fen 1 2 3 4 5 6 fen\n" "0");
    EXPECT_EQ(run.output.find(exit_question), std::string::npos);
    EXPECT_EQ(run.output.find(load_question), std::string::npos);
    EXPECT_TRUE(run.output.size() > menu.size() &&
                run.output.compare(run.output.size() - menu.size(), menu.size(), menu) == 0);
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
    EXPECT_TRUE(read_file(ws.data_file()) == ashford_table);
}

// ------------------------------------------------ a Save before any Load

struct UnloadedCase {
    const char* name;
    std::string file;   // empty: no file
    bool asks;
};

const UnloadedCase unloaded_cases[] = {
    {"OverAFileWithData", ashford_table, true},
    {"OverAFileWithOneByte", std::string(5999, '\0') + "x", true},
    {"OverALongerFileOfZeros", std::string(7000, '\0'), true},
    {"OverZeros", std::string(6000, '\0'), false},
    {"OverAShortFileOfZeros", std::string(100, '\0'), false},
    {"OverNoFile", "", false},
};

TEST(SaveBeforeLoad, AsksOnlyOverAFileWithData)
{
    for (const UnloadedCase& c : unloaded_cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        ChildProcess editor = editor_at_menu(ws, c.file, false);
        const std::string zeros(6000, '\0');
        editor.type("5");
        if (c.asks) {
            ASSERT_TRUE(next_on_screen(editor, save_unloaded_question));
            EXPECT_TRUE(nothing_more(editor));
            for (const char* answer : {"n", "\x1b" "b"}) {
                editor.type(answer);
                ASSERT_TRUE(next_on_screen(editor, file_not_saved + menu));
                EXPECT_TRUE(read_file(ws.data_file()) == c.file);
                editor.type("5");
                ASSERT_TRUE(next_on_screen(editor, save_unloaded_question));
            }
            editor.type("y");
        }
        ASSERT_TRUE(next_on_screen(editor, save_confirmation + menu));
        EXPECT_TRUE(read_file(ws.data_file()) == zeros);
        // Saved once, the file holds the table's own records: no question.
        rename_record_4(editor, empty_record);
        editor.type("5");
        ASSERT_TRUE(next_on_screen(editor, save_confirmation + menu));
        editor.type("0");
        expect_ends_with_status_0(editor);
    }
}

// A file whose bytes cannot be read may hold anything, and a write-only
// one can still be replaced: a Save before any Load asks as over data.
// Run as uid 65534 where the tests run as root, whom no mode keeps out.
TEST(SaveBeforeLoad, AsksOverAFileThatCannotBeRead)
{
    Workspace ws;
    write_file(ws.data_file(), ashford_table);
    ASSERT_EQ(chmod(ws.data_file().c_str(), 0200), 0);
    bool as_root = geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(chown((ws / "DAT").c_str(), unprivileged, unprivileged), 0);
        ASSERT_EQ(chown(ws.data_file().c_str(), unprivileged, unprivileged), 0);
    }
    ChildProcess editor = start_on_pty(ws.path, [as_root] {
        if (as_root)
            run_unprivileged();
    });
    ASSERT_TRUE(next_on_screen(editor, banner + menu));
    editor.type("5");
    ASSERT_TRUE(next_on_screen(editor, save_unloaded_question));
    editor.type("n");
    ASSERT_TRUE(next_on_screen(editor, file_not_saved + menu));
    editor.type("0");
    expect_ends_with_status_0(editor);
    EXPECT_TRUE(read_file(ws.data_file()) == ashford_table);
}

TEST(SaveBeforeLoad, ThroughPipesSavesWithoutAQuestion)
{
    Workspace ws;
    write_file(ws.data_file(), ashford_table);
    ProgramRun run = run_piped(ws.path, "50");
    EXPECT_EQ(run.output, banner + menu + save_confirmation + menu);
    EXPECT_TRUE(read_file(ws.data_file()) == std::string(6000, '\0'));
}

// ------------------------------------------------- one line, one answer

struct LineCase {
    const char* name;
    std::vector<std::string> lines;   // typed at the record prompt on
    std::string shown;                // what the terminal shows from the name's question on
    FileRecord stored;                // record 4 afterwards
};

std::string name_question(const std::string& typed)
{
    return current_name("Ashford") + name_prompt + typed + "\n";
}

std::string number_question(int index, int32_t current, const std::string& typed)
{
    return coordinate_question(index, current) + typed + "\n";
}

std::string rest_kept(int from, const std::string& closing_name)
{
    const int32_t values[6] = {12, 40, 3, 4, 5, 6};
    std::string text;
    for (int i = from; i < 6; ++i)
        text += number_question(i, values[i], "");
    return text + current_datfile("ASHFORD.DAT") + datfile_prompt + "\n" + closing_line(4, closing_name);
}

const LineCase line_cases[] = {
    {"AllEmptyLinesKeepEveryField",
     {"", "", "", "", "", "", "", ""},
     name_question("") + rest_kept(0, "Ashford"), ashford},
    {"ANameWithABlankInIt",
     {"Old Quay", "", "", "", "", "", "", ""},
     name_question("Old Quay") + rest_kept(0, "Old Quay"),
     FileRecord({.name = "Old Quay", .overworld_x = 12, .overworld_y = 40, .exit_x = 5, .exit_y = 6,
                   .start_x = 3, .start_y = 4, .datfile = "ASHFORD.DAT"})},
    {"BlanksAtBothEndsAreDropped",
     {"  Fenwick Cross  ", "  7 ", "", "", "", "", "", "  fenwicks.dat  "},
     name_question("  Fenwick Cross  ") + number_question(0, 12, "  7 ") +
         number_question(1, 40, "") + number_question(2, 3, "") + number_question(3, 4, "") +
         number_question(4, 5, "") + number_question(5, 6, "") + current_datfile("ASHFORD.DAT") +
         datfile_prompt + "  fenwicks.dat  \n" + closing_line(4, "Fenwick Cross"),
     FileRecord({.name = "Fenwick Cross", .overworld_x = 7, .overworld_y = 40, .exit_x = 5,
                 .exit_y = 6, .start_x = 3, .start_y = 4, .datfile = "FENWICKS.DAT"})},
    // 08 is no octal number: the field stays and the question comes again.
    {"EightWithALeadingZeroIsAskedAgain",
     {"", "08", "12 13", "12abc", "010", "0x10", "", "", "", "", ""},
     name_question("") + number_question(0, 12, "08") + whole_number_please +
         coordinate_texts[0].prompt + "12 13\n" + whole_number_please + coordinate_texts[0].prompt +
         "12abc\n" + whole_number_please + coordinate_texts[0].prompt + "010\n" +
         number_question(1, 40, "0x10") + rest_kept(2, "Ashford"),
     FileRecord({.name = "Ashford", .overworld_x = 8, .overworld_y = 16, .exit_x = 5, .exit_y = 6,
                   .start_x = 3, .start_y = 4, .datfile = "ASHFORD.DAT"})},
    {"ANameTooLongIsAskedAgain",
     {"Brindlehaven Cross", "  Brindlehaven  ", "", "", "", "", "", "", ""},
     name_question("Brindlehaven Cross") + at_most(15) + name_prompt + "  Brindlehaven  \n" +
         rest_kept(0, "Brindlehaven"),
     FileRecord({.name = "Brindlehaven", .overworld_x = 12, .overworld_y = 40, .exit_x = 5,
                   .exit_y = 6, .start_x = 3, .start_y = 4, .datfile = "ASHFORD.DAT"})},
};

TEST(OneLineOneAnswer, AtATerminalEachLineAnswersOneQuestion)
{
    for (const LineCase& c : line_cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        ChildProcess editor = editor_at_menu(ws, ashford_table, true);
        ASSERT_TRUE(asks_for_a_record(editor, "3", change_heading));
        std::string keys = "4\r";
        for (const std::string& line : c.lines)
            keys += line + "\r";
        editor.type(keys);
        EXPECT_TRUE(next_on_screen(editor, "4\n" + c.shown + menu));
        editor.type("5");
        ASSERT_TRUE(next_on_screen(editor, save_confirmation + menu));
        editor.type("0");
        expect_ends_with_status_0(editor);
        EXPECT_TRUE(read_file(ws.data_file()) == table_image({{4, record_bytes(c.stored)}}));
    }
}

// The record number is exactly one number too; an empty line names none.
TEST(OneLineOneAnswer, TheRecordNumberIsTheWholeLine)
{
    for (const char* heading_key : {"3", "4"}) {
        for (const char* line : {"", "4 Fen", "4abc", "08", "  "}) {
            SCOPED_TRACE(std::string(heading_key) + " " + testing::PrintToString(std::string(line)));
            Workspace ws;
            ChildProcess editor = editor_at_menu(ws, ashford_table, true);
            ASSERT_TRUE(asks_for_a_record(editor, heading_key,
                                          heading_key == std::string("3") ? change_heading : delete_heading));
            editor.type(std::string(line) + "\r");
            EXPECT_TRUE(next_on_screen(editor, std::string(line) + "\n" + not_a_record_number + menu));
            editor.type("0");
            expect_ends_with_status_0(editor);
        }
    }
}

// ------------------------------------------------------- taking it back

// Change's typed answers in turn: the record number, the name, the six
// coordinates and the data file name.
std::string prompt_of(int question)
{
    if (question == 0)
        return record_prompt;
    if (question == 1)
        return name_prompt;
    if (question == 8)
        return datfile_prompt;
    return coordinate_texts[question - 2].prompt;
}

// Esc, or Ctrl-D on an empty line, at any typed answer of Change takes it
// back: the record keeps every field, so that Exit does not even ask.
TEST(TakingBack, EscOrCtrlDAtAnyPromptOfChangeLeavesTheRecordWhole)
{
    const std::string answers[8] = {"Fen", "1", "2", "3", "4", "5", "6", "fen.dat"};
    for (const char* key : {"\x1b", "\x04"}) {
        for (int at = 0; at <= 8; ++at) {
            SCOPED_TRACE(std::string(key == std::string("\x1b") ? "Esc" : "Ctrl-D") + " at question " +
                         std::to_string(at));
            Workspace ws;
            ChildProcess editor = editor_at_menu(ws, ashford_table, true);
            ASSERT_TRUE(asks_for_a_record(editor, "3", change_heading));
            std::string keys = at > 0 ? "4\r" : "";
            for (int i = 1; i < at; ++i)
                keys += answers[i - 1] + "\r";
            editor.type(keys);
            if (at > 0) {
                ASSERT_TRUE(editor.wait_for(on_terminal(prompt_of(at))));
            }
            editor.type(key);
            ASSERT_TRUE(editor.wait_for(on_terminal((at > 0 ? not_changed(4) : "") + menu)));
            EXPECT_EQ(editor.output.find(on_terminal(closing_line(4, "Fen"))), std::string::npos);
            editor.type("0");
            expect_ends_with_status_0(editor);
            EXPECT_TRUE(read_file(ws.data_file()) == ashford_table);
        }
    }
}

// Ctrl-D in a line that is not empty deletes under the cursor; Esc after
// a part typed still takes the answer back.
TEST(TakingBack, CtrlDInALineEditsItAndEscWithTextTakesItBack)
{
    Workspace ws;
    ChildProcess editor = editor_at_menu(ws, ashford_table, true);
    ASSERT_TRUE(asks_for_a_record(editor, "3", change_heading));
    editor.type("4\r");
    ASSERT_TRUE(editor.wait_for(on_terminal(name_prompt)));
    editor.type("Fex\x1b[D\x04n\r");
    ASSERT_TRUE(editor.wait_for(on_terminal(coordinate_texts[0].prompt)));
    editor.type("12");
    ASSERT_TRUE(editor.wait_for("12"));
    editor.type("\x1b");
    ASSERT_TRUE(editor.wait_for(on_terminal(not_changed(4) + menu)));
    editor.type("0");
    expect_ends_with_status_0(editor);
}

// At Delete's record number Esc or Ctrl-D brings the menu back.
TEST(TakingBack, AtDeleteTheMenuComesBack)
{
    for (const char* key : {"\x1b", "\x04"}) {
        Workspace ws;
        ChildProcess editor = editor_at_menu(ws, ashford_table, true);
        ASSERT_TRUE(asks_for_a_record(editor, "4", delete_heading));
        editor.type(key);
        ASSERT_TRUE(next_on_screen(editor, menu));
        editor.type("0");
        expect_ends_with_status_0(editor);
        EXPECT_TRUE(read_file(ws.data_file()) == ashford_table);
    }
}

// Typed ahead, "3 1 Enter" shows the record number behind its prompt.
TEST(TypedAhead, AnswersTypedAheadAreShownBehindTheirPrompts)
{
    Workspace ws;
    ChildProcess editor = editor_at_menu(ws, ashford_table, true);
    editor.type("34\rFen\r");
    EXPECT_TRUE(next_on_screen(editor, change_heading + record_prompt + "4\n" + name_question("Fen") +
                                           coordinate_question(0, 12)));
    editor.type("\x04");
    ASSERT_TRUE(next_on_screen(editor, not_changed(4) + menu));
    editor.type("0");
    expect_ends_with_status_0(editor);
}

}  // namespace
