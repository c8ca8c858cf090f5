// Two editors, or an editor and another program, on one data file: a save
// never silently overwrites bytes that someone else saved since this
// editor's Load or Save (or, before either, since it started).  Through
// pipes such a save fails; on a terminal it asks.  Equal bytes, a touch or
// a file that has gone are no change, and the save is as ever.  Under the
// folder's lock a save also clears what killed saves left, and only that.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"
#include "gate_pipes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;

// What DAT/CITYLOC.DAT holds when the editors start.
const std::string first_table =
    table_image({{5, record_bytes({.name = "Ashford", .overworld_x = 12, .overworld_y = 7,
                                   .exit_x = 1, .exit_y = 2, .start_x = 3, .start_y = 4,
                                   .datfile = "ASHFORD.DAT"})}});

// Another program's save: other bytes, under the same name.
const std::string others_table = with_record(first_table, 9, record_bytes({.name = "Other"}));

// A Change of record `number` to the name and all six numbers given.
std::string change_keys(int number, const std::string& name, int value, const std::string& datfile)
{
    std::string v = std::to_string(value);
    return "3\n" + std::to_string(number) + " " + name + " " + v + " " + v + " " + v + " " + v +
           " " + v + " " + v + " " + datfile + "\n";
}

std::string changed_record(const std::string& name, int32_t value, const std::string& datfile)
{
    return record_bytes({.name = name, .overworld_x = value, .overworld_y = value,
                         .exit_x = value, .exit_y = value, .start_x = value, .start_y = value,
                         .datfile = datfile});
}

ChildProcess start_piped(const Workspace& ws)
{
    return ChildProcess({.program = CITYLOC_BINARY, .dir = ws.path, .capture_errors = true});
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A piped editor whose save found another program's bytes in the file:
// the failure is the last it printed, its one message says why, status 1.
void expect_save_refused(const ChildProcess& editor, const Ending& end)
{
    EXPECT_TRUE(ends_with(editor.output, save_failure)) << editor.output;
    EXPECT_EQ(editor.errors, cannot_save_because(changed_on_disk));
    EXPECT_TRUE(exited_with(end, 1)) << describe(end);
}

// Writes `bytes` as another program's save does: a new file renamed over
// the old one.
void save_as_another_program(const Workspace& ws, const std::string& bytes)
{
    std::string fresh = ws / "DAT/other.tmp";
    write_file(fresh, bytes);
    ASSERT_EQ(rename(fresh.c_str(), ws.data_file().c_str()), 0) << std::strerror(errno);
}

// ------------------------------------------------- the issue's two editors

// Both load, the first saves its change, then the second saves its own:
// through a pipe the second fails, and the file keeps the first's change.
TEST(SecondEditor, ThroughPipesTheLaterSaveFailsAndTheEarlierOneStays)
{
    Workspace ws;
    write_file(ws.data_file(), first_table);
    ChildProcess a = start_piped(ws);
    ChildProcess b = start_piped(ws);
    a.type("1");
    ASSERT_TRUE(a.wait_for(load_confirmation + menu));
    b.type("1");
    ASSERT_TRUE(b.wait_for(load_confirmation + menu));

    a.type(change_keys(0, "Alpha", 9, "A.DAT") + "5");
    ASSERT_TRUE(a.wait_for(save_confirmation + menu)) << a.output;
    b.type(change_keys(1, "Beta", 8, "B.DAT") + "50");
    b.close_input();
    Ending b_end = b.wait_end();
    a.type("0");
    a.close_input();
    Ending a_end = a.wait_end();

    expect_save_refused(b, b_end);
    EXPECT_EQ(a.errors, "");
    EXPECT_TRUE(exited_with(a_end, 0)) << describe(a_end);
    EXPECT_TRUE(read_file(ws.data_file()) ==
                with_record(first_table, 0, changed_record("Alpha", 9, "A.DAT")));
}

// ------------------------------------------ what counts as a change, piped

struct ChangeCase {
    const char* name;
    const char* at_start;               // the file's bytes at start; null: no file
    bool load;                          // the editor loads before the save
    void (*meanwhile)(const Workspace&);
    bool changed;                       // the save must refuse
};

const std::string long_file = first_table + std::string(1000, '\x33');

const ChangeCase change_cases[] = {
    {"OtherBytesAfterALoad", "first", true,
     [](const Workspace& ws) { save_as_another_program(ws, others_table); }, true},
    {"OtherBytesWrittenInPlace", "first", true,
     [](const Workspace& ws) { write_file(ws.data_file(), others_table); }, true},
    {"OtherBytesSinceStart", "first", false,
     [](const Workspace& ws) { save_as_another_program(ws, others_table); }, true},
    {"AFileWhereThereWasNoneAtStart", nullptr, false,
     [](const Workspace& ws) { write_file(ws.data_file(), others_table); }, true},
    {"TheSameBytesAndOneMore", "first", true,
     [](const Workspace& ws) { save_as_another_program(ws, first_table + "x"); }, true},
    {"TheSameBytesCutShort", "first", true,
     [](const Workspace& ws) { save_as_another_program(ws, first_table.substr(0, 5999)); }, true},
    // A file longer than a table: its bytes beyond the table count too.
    {"AByteBeyondTheTable", "long", true,
     [](const Workspace& ws) {
         std::string changed = long_file;
         changed[6500] = 'y';
         save_as_another_program(ws, changed);
     },
     true},
    {"TheSameBytesSavedAgain", "first", true,
     [](const Workspace& ws) { save_as_another_program(ws, first_table); }, false},
    {"ATouch", "first", true,
     [](const Workspace& ws) {
         ASSERT_EQ(utimensat(AT_FDCWD, ws.data_file().c_str(), nullptr, 0), 0);
     },
     false},
    {"AFileThatIsGone", "first", true,
     [](const Workspace& ws) { ASSERT_EQ(unlink(ws.data_file().c_str()), 0); }, false},
    {"NoFileAtStartAndNoneNow", nullptr, false, [](const Workspace&) {}, false},
    {"AnEmptyFileWhereThereWasNone", nullptr, false,
     [](const Workspace& ws) { write_file(ws.data_file(), ""); }, false},
};

TEST(SecondEditor, ASaveThroughPipesFailsExactlyWhenTheFileHoldsOtherBytes)
{
    for (const ChangeCase& c : change_cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        std::string start = !c.at_start ? ""
                            : std::string(c.at_start) == "long" ? long_file
                                                                : first_table;
        if (c.at_start)
            write_file(ws.data_file(), start);
        ChildProcess editor = start_piped(ws);
        ASSERT_TRUE(editor.wait_for(banner + menu));
        std::string before_save = banner + menu;
        if (c.load) {
            editor.type("1");
            ASSERT_TRUE(editor.wait_for(load_confirmation + menu));
            before_save += load_confirmation + menu;
        }
        c.meanwhile(ws);
        std::string on_disk = read_file(ws.data_file());
        editor.type("50");
        editor.close_input();
        Ending end = editor.wait_end();
        std::string table = c.load ? start.substr(0, 6000) : std::string(6000, '\0');
        if (c.changed) {
            EXPECT_EQ(editor.output, before_save + save_failure);
            EXPECT_EQ(editor.errors, cannot_save_because(changed_on_disk));
            EXPECT_TRUE(exited_with(end, 1)) << describe(end);
            EXPECT_TRUE(read_file(ws.data_file()) == on_disk) << "the other program's save is lost";
        } else {
            EXPECT_EQ(editor.output, before_save + save_confirmation + menu);
            EXPECT_EQ(editor.errors, "");
            EXPECT_TRUE(exited_with(end, 0)) << describe(end);
            EXPECT_TRUE(read_file(ws.data_file()) == table);
        }
        EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
    }
}

// After its own save the editor knows the file anew: a second save of its
// goes through, and a later change by another program is seen again.
TEST(SecondEditor, AnEditorsOwnSaveIsNoChange)
{
    Workspace ws;
    write_file(ws.data_file(), first_table);
    ChildProcess editor = start_piped(ws);
    editor.type("1");
    ASSERT_TRUE(editor.wait_for(load_confirmation + menu));
    editor.type(change_keys(0, "Alpha", 9, "A.DAT") + "5");
    ASSERT_TRUE(editor.wait_for(save_confirmation + menu));
    editor.type("5");
    ASSERT_TRUE(editor.wait_for(save_confirmation + menu));
    save_as_another_program(ws, others_table);
    editor.type("50");
    editor.close_input();
    Ending end = editor.wait_end();
    EXPECT_EQ(editor.output.substr(editor.seen), save_failure);
    EXPECT_EQ(editor.errors, cannot_save_because(changed_on_disk));
    EXPECT_TRUE(exited_with(end, 1)) << describe(end);
    EXPECT_TRUE(read_file(ws.data_file()) == others_table);
}

// ------------------------------------------------------ the question, pty

struct AnswerCase {
    const char* name;
    const char* key;
    bool saves;
};

const AnswerCase answer_cases[] = {
    {"LowerY", "y", true},
    {"UpperY", "Y", true},
    {"N", "n", false},
    {"Enter", "\r", false},
    {"Escape", "\x1b", false},
    // An extended key is one key: its second code (Alt+B is 0,48, the code
    // of "0") must not reach the menu as Exit, Load or any other command.
    {"AltB", "\x1b" "b", false},
    {"AltN", "\x1b" "n", false},
    {"F1", "\x1bOP", false},
    {"Up", "\x1b[A", false},
};

// What Save asks on a terminal when the other program's save added record 9.
const std::string others_question = merge_asked("#9 Other: name \"\" -> \"Other\"\n");

// On a terminal Save asks; y saves the table over the other's bytes, any
// other key keeps the file and the table, and a later Save asks again.
TEST(SecondEditor, OnATerminalSaveAsksBeforeSavingOverAnotherSave)
{
    for (const AnswerCase& c : answer_cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        write_file(ws.data_file(), first_table);
        ChildProcess editor = start_on_pty(ws.path);
        ASSERT_TRUE(loads_on_screen(editor));
        save_as_another_program(ws, others_table);
        editor.type("5");
        ASSERT_TRUE(next_on_screen(editor, others_question));
        EXPECT_TRUE(nothing_more(editor));
        editor.type(c.key);
        if (c.saves) {
            EXPECT_TRUE(next_on_screen(editor, save_confirmation + menu));
            EXPECT_TRUE(read_file(ws.data_file()) == first_table);
        } else {
            EXPECT_TRUE(next_on_screen(editor, file_not_saved + menu));
            EXPECT_TRUE(read_file(ws.data_file()) == others_table);
            editor.type("5");
            EXPECT_TRUE(next_on_screen(editor, others_question));
            editor.type("y");
            EXPECT_TRUE(next_on_screen(editor, save_confirmation + menu));
            EXPECT_TRUE(read_file(ws.data_file()) == first_table);
        }
        // Saved over once, the file is the editor's own again.
        editor.type("5");
        EXPECT_TRUE(next_on_screen(editor, save_confirmation + menu));
        editor.type("0");
        Ending end = editor.wait_end();
        EXPECT_TRUE(exited_with(end, 0)) << describe(end);
        EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
        EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
    }
}

// A person's typed Change at a terminal: the record number, then one line
// per question, an empty one keeping the field.
void change_on_terminal(ChildProcess& editor, int number, const std::vector<std::string>& lines,
                        const std::string& closing_name)
{
    editor.type("3");
    ASSERT_TRUE(next_on_screen(editor, change_heading + record_prompt));
    std::string keys = std::to_string(number) + "\r";
    for (const std::string& line : lines)
        keys += line + "\r";
    editor.type(keys);
    ASSERT_TRUE(editor.wait_for(on_terminal(closing_line(number, closing_name) + menu)));
}

// Two editors: A changes record 0, B changes record 7 and saves.  A's Save
// tells what changed on disk, and m merges: the file holds both changes,
// and A's table is saved, so Exit does not ask.
TEST(SecondEditor, OnATerminalMMergesAnotherEditorsSaveWithYourChanges)
{
    Workspace ws;
    write_file(ws.data_file(), first_table);
    ChildProcess a = start_on_pty(ws.path);
    ASSERT_TRUE(loads_on_screen(a));
    change_on_terminal(a, 0, {"Alpha", "", "", "", "", "", "", ""}, "Alpha");

    ChildProcess b = start_piped(ws);
    b.type("1" + change_keys(7, "Beta", 8, "B.DAT") + "50");
    b.close_input();
    Ending b_end = b.wait_end();
    ASSERT_TRUE(exited_with(b_end, 0)) << describe(b_end) << b.errors;

    a.type("5");
    ASSERT_TRUE(next_on_screen(a, merge_asked("#7 Beta: name \"\" -> \"Beta\", X 0 -> 8, Y 0 -> 8, "
                                              "PLX 0 -> 8, PLY 0 -> 8, EX 0 -> 8, EY 0 -> 8, "
                                              "datfile \"\" -> \"B.DAT\"\n")));
    EXPECT_TRUE(nothing_more(a));
    a.type("m");
    EXPECT_TRUE(next_on_screen(a, save_confirmation + menu));
    const std::string both = with_record(with_record(first_table, 0, record_bytes({.name = "Alpha"})), 7,
                                         changed_record("Beta", 8, "B.DAT"));
    EXPECT_TRUE(read_file(ws.data_file()) == both);
    a.type("0");
    Ending end = a.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    EXPECT_TRUE(same_settings(a.settings(), a.initial));
    EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
}

// Both changed record 5's X: the conflict is listed and asked about; any
// key but y keeps editing, saving nothing.  With y yours stands where you
// both changed a field; a third save in between makes the save ask again
// about that one, and m then merges it too.
TEST(SecondEditor, OnATerminalAMergeListsConflictsAndAThirdSaveAsksAgain)
{
    Workspace ws;
    write_file(ws.data_file(), first_table);
    ChildProcess a = start_on_pty(ws.path);
    ASSERT_TRUE(loads_on_screen(a));
    change_on_terminal(a, 5, {"Ashbourne", "62", "", "", "", "", "", ""}, "Ashbourne");
    const std::string theirs = with_record(
        first_table, 5,
        record_bytes({.name = "Ashford", .overworld_x = 70, .overworld_y = 9, .exit_x = 1,
                      .exit_y = 2, .start_x = 3, .start_y = 4, .datfile = "ASHFORD.DAT"}));
    save_as_another_program(ws, theirs);
    const std::string asked = merge_asked("#5 Ashford: X 12 -> 70, Y 7 -> 9\n");
    const std::string conflicts = "\n\n#5 X: yours 62, theirs 70\n" + keep_yours_question;

    for (const char* key : {"n", "\x1b" "b"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(key)));
        a.type("5");
        ASSERT_TRUE(next_on_screen(a, asked));
        a.type("m");
        ASSERT_TRUE(next_on_screen(a, conflicts));
        EXPECT_TRUE(nothing_more(a));
        a.type(key);
        ASSERT_TRUE(next_on_screen(a, file_not_saved + menu));
        EXPECT_TRUE(read_file(ws.data_file()) == theirs);
    }

    a.type("5");
    ASSERT_TRUE(next_on_screen(a, asked));
    a.type("m");
    ASSERT_TRUE(next_on_screen(a, conflicts));
    const std::string third = with_record(theirs, 9, record_bytes({.name = "Other"}));
    save_as_another_program(ws, third);
    a.type("y");
    ASSERT_TRUE(next_on_screen(a, others_question));
    a.type("m");
    ASSERT_TRUE(next_on_screen(a, save_confirmation + menu));
    const std::string merged = with_record(
        third, 5,
        record_bytes({.name = "Ashbourne", .overworld_x = 62, .overworld_y = 9, .exit_x = 1,
                      .exit_y = 2, .start_x = 3, .start_y = 4, .datfile = "ASHFORD.DAT"}));
    EXPECT_TRUE(read_file(ws.data_file()) == merged);
    a.type("0");
    Ending end = a.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
}

// Where two values differ only behind their zero byte, which no screen
// shows, a change line or a conflict says so instead of showing a change
// from a value to the same one.
TEST(SecondEditor, OnATerminalADifferenceBehindTheZeroByteIsNamed)
{
    Workspace ws;
    write_file(ws.data_file(), first_table);
    ChildProcess a = start_on_pty(ws.path);
    ASSERT_TRUE(loads_on_screen(a));
    change_on_terminal(a, 5, {"Ash", "", "", "", "", "", "", ""}, "Ash");   // "Ash\0ord"
    std::string theirs_record =
        record_bytes({.name = "Ash", .overworld_x = 12, .overworld_y = 7, .exit_x = 1,
                      .exit_y = 2, .start_x = 3, .start_y = 4, .datfile = "ASHFORD.DAT"});
    theirs_record[40 + 15] = 'X';   // behind the data file name's zero byte
    save_as_another_program(ws, with_record(first_table, 5, theirs_record));
    a.type("5");
    ASSERT_TRUE(next_on_screen(a, merge_asked("#5 Ash: name \"Ashford\" -> \"Ash\", datfile "
                                              "\"ASHFORD.DAT\" -> \"ASHFORD.DAT\" (behind the "
                                              "zero byte)\n")));
    a.type("m");
    ASSERT_TRUE(next_on_screen(a, "\n\n#5 name: yours \"Ash\", theirs \"Ash\" (behind the zero byte)\n" +
                                      keep_yours_question));
    a.type("n");
    ASSERT_TRUE(next_on_screen(a, file_not_saved + menu));
    a.type("0");
    ASSERT_TRUE(next_on_screen(a, exit_question));
    a.type("y");
    EXPECT_TRUE(exited_with(a.wait_end(), 0));
}

// A file of another length than a table offers no merge: the plain
// question, as for any file the editor cannot merge with.
TEST(SecondEditor, OnATerminalAFileThatIsNoWholeTableOffersNoMerge)
{
    Workspace ws;
    write_file(ws.data_file(), first_table);
    ChildProcess a = start_on_pty(ws.path);
    ASSERT_TRUE(loads_on_screen(a));
    save_as_another_program(ws, others_table + "x");
    a.type("5");
    ASSERT_TRUE(next_on_screen(a, changed_on_disk_question));
    a.type("m");
    ASSERT_TRUE(next_on_screen(a, file_not_saved + menu));
    EXPECT_TRUE(read_file(ws.data_file()) == others_table + "x");
    a.type("0");
    EXPECT_TRUE(exited_with(a.wait_end(), 0));
}

// More than ten records changed: ten lines, then how many more.
TEST(SecondEditor, OnATerminalTheChangesAreTenLinesAtMost)
{
    Workspace ws;
    write_file(ws.data_file(), first_table);
    ChildProcess a = start_on_pty(ws.path);
    ASSERT_TRUE(loads_on_screen(a));
    std::string many = first_table;
    std::string lines;
    for (int n = 20; n < 33; ++n) {
        many = with_record(many, n, record_bytes({.overworld_y = n}));
        if (n < 30)
            lines += "#" + std::to_string(n) + ": Y 0 -> " + std::to_string(n) + "\n";
    }
    save_as_another_program(ws, many);
    a.type("5");
    ASSERT_TRUE(next_on_screen(a, merge_asked(lines + "and 3 more\n")));
    a.type("y");
    ASSERT_TRUE(next_on_screen(a, save_confirmation + menu));
    EXPECT_TRUE(read_file(ws.data_file()) == first_table);
    a.type("0");
    EXPECT_TRUE(exited_with(a.wait_end(), 0));
}

// ------------------------------------------------ a write during a Load

// Writes `bytes` over the data file where it lies, as a program that does
// not rename does.
void write_in_place(const Workspace& ws, const std::string& bytes)
{
    int fd = open(ws.data_file().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Another program writes the file in place while the editor loads it (held
// there by load_gate.cpp, between reads of the file, wherever a Load reads
// it twice).  What the editor remembers of the file must be what it loaded,
// so its next Save sees the other program's bytes and fails; a Load that
// reads the file once is simply before that write.
TEST(SecondEditor, AWriteInPlaceDuringALoadIsSeenAtTheSave)
{
    Workspace ws;
    write_file(ws.data_file(), first_table);
    GatePipes gate;
    ASSERT_TRUE(open_gate_pipes(gate));
    ChildProcess editor({.program = CITYLOC_BINARY, .dir = ws.path,
                         .env = {"LD_PRELOAD=" LOAD_GATE_LIBRARY,
                                 "CITYLOC_TEST_LOAD_GATE=" + gate_variable_value(gate)},
                         .capture_errors = true});
    program_started(gate);
    editor.type("1");
    bool gated = at_gate(gate, 2000);
    write_in_place(ws, others_table);
    open_gate(gate);
    SCOPED_TRACE(gated ? "written between two reads of the Load" : "written after the Load");
    ASSERT_TRUE(editor.wait_for(load_confirmation + menu));

    editor.type("5");
    editor.close_input();
    Ending end = editor.wait_end();
    expect_save_refused(editor, end);
    EXPECT_TRUE(read_file(ws.data_file()) == others_table);
}

// ------------------------------------- a file replaced as a save opens it

// Another program renames a new file over the one a save has just opened
// (held there by locate_gate.cpp).  The save must not go on writing the
// old file, which no name leads to any more, and report success: it looks
// again and writes where the name now leads.  cityloc-merge writes OURS
// with no image to compare, so its result simply takes the new file's
// place.
TEST(SecondEditor, AFileReplacedJustAsASaveOpensItDoesNotSwallowTheSave)
{
    ScratchDir dir;
    const std::string other = with_record(first_table, 3, record_bytes({.name = "Renamed"}));
    for (const char* name : {"base", "ours", "theirs"})
        write_file(dir / name, first_table);
    GatePipes gate;
    ASSERT_TRUE(open_gate_pipes(gate));
    ChildProcess merge({.program = CITYLOC_MERGE_BINARY,
                        .args = {dir / "base", dir / "ours", dir / "theirs"},
                        .dir = dir.path,
                        .env = {"LD_PRELOAD=" LOCATE_GATE_LIBRARY,
                                "CITYLOC_TEST_LOCATE_GATE=" + gate_variable_value(gate)},
                        .capture_errors = true});
    program_started(gate);
    ASSERT_TRUE(at_gate(gate)) << "the merge's save did not reach the gate";
    write_file(dir / "fresh", other);
    ASSERT_EQ(rename((dir / "fresh").c_str(), (dir / "ours").c_str()), 0);
    open_gate(gate);
    merge.close_input();
    Ending end = merge.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end) << merge.errors;
    EXPECT_EQ(merge.errors, "");
    EXPECT_TRUE(read_file(dir / "ours") == first_table);
    EXPECT_EQ(names_in(dir.path), (Names{"base", "ours", "theirs"}));
}

// --------------------------------------------- two saves at the same moment

// The editor through pipes with its first fsync of a file held at a gate
// (fsync_gate.cpp): its save stops there, holding the folder's lock, its
// new file written and not yet in place.
struct GatedEditor {
    ChildProcess editor;
    GatePipes gate;
};

void start_gated(GatedEditor& gated, const Workspace& ws)
{
    ASSERT_TRUE(open_gate_pipes(gated.gate));
    gated.editor = ChildProcess(
        {.program = CITYLOC_BINARY, .dir = ws.path,
         .env = {"LD_PRELOAD=" FSYNC_GATE_LIBRARY,
                 "CITYLOC_TEST_FSYNC_GATE=" + gate_variable_value(gated.gate)},
         .capture_errors = true});
    program_started(gated.gate);
}

// The first save holds the lock from before its comparison until its new
// file is in place; the second waits for it, then sees the first's bytes.
TEST(SecondEditor, OfTwoSavesAtOnceOneSavesAndTheOtherSeesTheChange)
{
    Workspace ws;
    write_file(ws.data_file(), first_table);
    GatedEditor a;
    start_gated(a, ws);
    ASSERT_FALSE(HasFatalFailure());
    ChildProcess b = start_piped(ws);
    a.editor.type("1");
    ASSERT_TRUE(a.editor.wait_for(load_confirmation + menu));
    b.type("1");
    ASSERT_TRUE(b.wait_for(load_confirmation + menu));

    a.editor.type(change_keys(0, "Alpha", 9, "A.DAT") + "5");
    ASSERT_TRUE(at_gate(a.gate)) << "the first save did not reach its fsync";
    b.type(change_keys(1, "Beta", 8, "B.DAT") + "5");
    ASSERT_TRUE(b.wait_for(closing_line(1, "Beta")));
    b.read_for(300);
    EXPECT_FALSE(b.output_ended()) << "the second save did not wait for the first";
    EXPECT_EQ(b.errors, "");
    open_gate(a.gate);
    ASSERT_TRUE(a.editor.wait_for(save_confirmation + menu));

    b.close_input();
    Ending b_end = b.wait_end();
    expect_save_refused(b, b_end);
    a.editor.type("0");
    a.editor.close_input();
    Ending a_end = a.editor.wait_end();
    EXPECT_TRUE(exited_with(a_end, 0)) << describe(a_end);
    EXPECT_TRUE(read_file(ws.data_file()) ==
                with_record(first_table, 0, changed_record("Alpha", 9, "A.DAT")));
}

// ------------------------- saves at once in a folder that may not be read

// Who runs the editors of a case: the folder's owner and another user.
constexpr uid_t folder_owner = 1000;
constexpr uid_t another_user = 65534;

std::vector<std::string> as_user(uid_t user)
{
    std::string id = std::to_string(user);
    return {"--reuid=" + id, "--regid=" + id, "--clear-groups", CITYLOC_BINARY};
}

ChildProcess start_piped_as(const Workspace& ws, uid_t user)
{
    return ChildProcess({.program = "setpriv", .args = as_user(user), .dir = ws.path,
                         .capture_errors = true});
}

void start_gated_as(GatedEditor& gated, const Workspace& ws, uid_t user)
{
    ASSERT_TRUE(open_gate_pipes(gated.gate));
    gated.editor = ChildProcess(
        {.program = "setpriv", .args = as_user(user), .dir = ws.path,
         .env = {"LD_PRELOAD=" FSYNC_GATE_LIBRARY,
                 "CITYLOC_TEST_FSYNC_GATE=" + gate_variable_value(gated.gate)},
         .capture_errors = true});
    program_started(gated.gate);
}

// A DAT folder its users may write and enter but not read, so that no save
// can lock the folder: the first save, held after its comparison, still
// keeps every other from comparing until its new file is in place; each
// then sees the first one's bytes, fails and says so, and the file holds
// the first save's change alone.  In the shared sticky folder the first is
// its owner's save, by a new file renamed over the old one, and the others
// are another user's, who may only write the owner's file in place.
struct UnreadableFolderCase {
    const char* name;
    mode_t mode;        // of DAT, owned by folder_owner
    uid_t first_saver;  // held at the fsync of its save
    uid_t others;       // the two saves that come while it is held
};

const UnreadableFolderCase unreadable_folder_cases[] = {
    {"WriteAndSearchOnly", 0300, folder_owner, folder_owner},
    {"WriteAndSearchForAll", 0333, folder_owner, another_user},
    {"SharedSticky", 01733, folder_owner, another_user},
};

TEST(SecondEditor, SavesAtOnceTakeTurnsInAFolderThatMayNotBeRead)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: it runs the editors as two users";
    const std::string alpha = with_record(first_table, 0, changed_record("Alpha", 9, "A.DAT"));
    for (const UnreadableFolderCase& c : unreadable_folder_cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        write_file(ws.data_file(), first_table);
        ASSERT_EQ(chmod(ws.data_file().c_str(), 0666), 0);
        ASSERT_EQ(chown(ws.data_file().c_str(), folder_owner, folder_owner), 0);
        ASSERT_EQ(chown((ws / "DAT").c_str(), folder_owner, folder_owner), 0);
        ASSERT_EQ(chmod((ws / "DAT").c_str(), c.mode), 0);

        GatedEditor first;
        start_gated_as(first, ws, c.first_saver);
        ASSERT_FALSE(HasFatalFailure());
        std::vector<ChildProcess> others;
        for (int i = 0; i < 2; ++i)
            others.push_back(start_piped_as(ws, c.others));
        first.editor.type("1");
        ASSERT_TRUE(first.editor.wait_for(load_confirmation + menu));
        for (ChildProcess& other : others) {
            other.type("1");
            ASSERT_TRUE(other.wait_for(load_confirmation + menu));
        }

        first.editor.type(change_keys(0, "Alpha", 9, "A.DAT") + "5");
        ASSERT_TRUE(at_gate(first.gate)) << "the first save did not reach its fsync";
        for (std::size_t i = 0; i < others.size(); ++i) {
            std::string name = i == 0 ? "Beta" : "Gamma";
            others[i].type(change_keys(static_cast<int>(i) + 1, name, 8, "B.DAT") + "5");
            others[i].close_input();
            ASSERT_TRUE(others[i].wait_for(closing_line(static_cast<int>(i) + 1, name)));
        }
        for (ChildProcess& other : others) {
            other.read_for(300);
            EXPECT_FALSE(other.output_ended()) << "a save did not wait for the first";
        }
        open_gate(first.gate);
        ASSERT_TRUE(first.editor.wait_for(save_confirmation + menu));
        for (ChildProcess& other : others)
            expect_save_refused(other, other.wait_end());
        first.editor.type("0");
        first.editor.close_input();
        Ending first_end = first.editor.wait_end();
        EXPECT_TRUE(exited_with(first_end, 0)) << describe(first_end);
        EXPECT_TRUE(read_file(ws.data_file()) == alpha);
        ASSERT_EQ(chmod((ws / "DAT").c_str(), 0755), 0);
        EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
    }
}

// Where there is no file yet and the folder cannot be locked, the save
// that comes second to its name does not replace the first one's file
// unseen: it looks afresh, finds a file where it saw none, and fails.
TEST(SecondEditor, OfTwoFirstSavesInAFolderThatMayNotBeReadTheLaterFails)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: it runs the editors as another user";
    Workspace ws;
    ASSERT_EQ(chown((ws / "DAT").c_str(), folder_owner, folder_owner), 0);
    ASSERT_EQ(chmod((ws / "DAT").c_str(), 0300), 0);
    GatedEditor first;
    start_gated_as(first, ws, folder_owner);
    ASSERT_FALSE(HasFatalFailure());
    ChildProcess second = start_piped_as(ws, folder_owner);
    ASSERT_TRUE(first.editor.wait_for(banner + menu));
    ASSERT_TRUE(second.wait_for(banner + menu));
    first.editor.type(change_keys(0, "Alpha", 9, "A.DAT") + "5");
    ASSERT_TRUE(at_gate(first.gate)) << "the first save did not reach its fsync";
    second.type(change_keys(1, "Beta", 8, "B.DAT") + "50");
    second.close_input();
    Ending second_end = second.wait_end();
    EXPECT_TRUE(exited_with(second_end, 0)) << describe(second_end);
    const std::string beta =
        with_record(std::string(6000, '\0'), 1, changed_record("Beta", 8, "B.DAT"));
    EXPECT_TRUE(read_file(ws.data_file()) == beta);

    open_gate(first.gate);
    first.editor.close_input();
    expect_save_refused(first.editor, first.editor.wait_end());
    EXPECT_TRUE(read_file(ws.data_file()) == beta);
    ASSERT_EQ(chmod((ws / "DAT").c_str(), 0755), 0);
    EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
}

// ------------------------------------------------------------- leftovers

const std::string folder_held = "its folder is held locked by another program";

// ------------------------------------ a file that can no longer be read

// After the editor's Load another user saves into the file in place and
// leaves it one the editor's user may write but not read: its bytes
// cannot be shown to be the loaded ones, so a save counts them as changed
// rather than undo that other save unseen.
struct UnreadableFileCase {
    const char* name;
    uid_t owner;   // of DAT/CITYLOC.DAT; the editor runs as another_user
    mode_t mode;   // of it after the other save
};

const UnreadableFileCase unreadable_file_cases[] = {
    {"WriteOnlyForItsOwner", another_user, 0200},
    {"WritableButNotReadableByOthers", folder_owner, 0622},
};

const std::string cannot_read_back =
    "cannot be read to see whether it changed on disk since it was loaded or saved";

// DAT, another_user's, and the file of `c` with the first table, which
// the editor's user may read and write.
void unreadable_later(const Workspace& ws, const UnreadableFileCase& c)
{
    write_file(ws.data_file(), first_table);
    ASSERT_EQ(chmod(ws.data_file().c_str(), 0666), 0);
    ASSERT_EQ(chown(ws.data_file().c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chown((ws / "DAT").c_str(), another_user, another_user), 0);
}

void save_and_take_reading_away(const Workspace& ws, const UnreadableFileCase& c)
{
    write_file(ws.data_file(), others_table);
    ASSERT_EQ(chmod(ws.data_file().c_str(), c.mode), 0);
}

TEST(SecondEditor, ThroughPipesASaveFailsOverAFileThatCanNoLongerBeRead)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: it runs the editor as another user";
    for (const UnreadableFileCase& c : unreadable_file_cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        unreadable_later(ws, c);
        ASSERT_FALSE(HasFatalFailure());
        ChildProcess editor = start_piped_as(ws, another_user);
        editor.type("1");
        ASSERT_TRUE(editor.wait_for(load_confirmation + menu));
        save_and_take_reading_away(ws, c);
        editor.type("50");
        editor.close_input();
        Ending end = editor.wait_end();
        EXPECT_TRUE(ends_with(editor.output, save_failure)) << editor.output;
        EXPECT_EQ(editor.errors, cannot_save_because(cannot_read_back));
        EXPECT_TRUE(exited_with(end, 1)) << describe(end);
        EXPECT_TRUE(read_file(ws.data_file()) == others_table);
        EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
    }
}

// In the child before its exec: the editor runs as another_user.
void become_another_user()
{
    if (setgroups(0, nullptr) != 0 || setgid(another_user) != 0 || setuid(another_user) != 0)
        _exit(125);
}

TEST(SecondEditor, OnATerminalSaveAsksBeforeSavingOverAFileThatCanNoLongerBeRead)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: it runs the editor as another user";
    for (const UnreadableFileCase& c : unreadable_file_cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        unreadable_later(ws, c);
        ASSERT_FALSE(HasFatalFailure());
        ChildProcess editor = start_on_pty(ws.path, become_another_user);
        ASSERT_TRUE(loads_on_screen(editor));
        save_and_take_reading_away(ws, c);
        editor.type("5");
        ASSERT_TRUE(next_on_screen(editor, changed_on_disk_question));
        editor.type("n");
        ASSERT_TRUE(next_on_screen(editor, file_not_saved + menu));
        EXPECT_TRUE(read_file(ws.data_file()) == others_table);
        editor.type("5");
        ASSERT_TRUE(next_on_screen(editor, changed_on_disk_question));
        editor.type("y");
        ASSERT_TRUE(next_on_screen(editor, save_confirmation + menu));
        EXPECT_TRUE(read_file(ws.data_file()) == first_table);
        editor.type("0");
        Ending end = editor.wait_end();
        EXPECT_TRUE(exited_with(end, 0)) << describe(end);
        EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
    }
}

// A lock on the folder that is not let go within a save's wait: another
// save held (at its fsync) past it, or another program that took the
// folder's lock and keeps it.  A save that gave up waiting and went ahead
// would be overwritten, unseen, when the holder's save goes on; so it
// fails, says why, and the file ends as the holder's save leaves it.
struct HolderCase {
    const char* name;
    bool a_save;   // else another program holding the lock
};

const HolderCase holder_cases[] = {
    {"ASaveHeldAtItsFsync", true},
    {"AProgramThatKeepsTheLock", false},
};

TEST(SecondEditor, ASaveThatCannotHaveTheFolderInTimeFailsInsteadOfBeingLost)
{
    const std::string alpha = with_record(first_table, 0, changed_record("Alpha", 9, "A.DAT"));
    for (const HolderCase& c : holder_cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        write_file(ws.data_file(), first_table);
        GatedEditor a;
        int folder = -1;
        if (c.a_save) {
            start_gated(a, ws);
            ASSERT_FALSE(HasFatalFailure());
            a.editor.type("1");
            ASSERT_TRUE(a.editor.wait_for(load_confirmation + menu));
        }
        ChildProcess b = start_piped(ws);
        b.type("1");
        ASSERT_TRUE(b.wait_for(load_confirmation + menu));
        if (c.a_save) {
            a.editor.type(change_keys(0, "Alpha", 9, "A.DAT") + "5");
            ASSERT_TRUE(at_gate(a.gate)) << "the first save did not reach its fsync";
        } else {
            folder = open((ws / "DAT").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
        }
        b.type(change_keys(1, "Beta", 8, "B.DAT") + "5");
        b.close_input();
        Ending b_end = b.wait_end(20000);   // past its wait for the lock
        EXPECT_TRUE(ends_with(b.output, save_failure)) << b.output;
        EXPECT_EQ(b.errors, cannot_save_because(folder_held));
        EXPECT_TRUE(exited_with(b_end, 1)) << describe(b_end);
        if (c.a_save) {
            open_gate(a.gate);
            ASSERT_TRUE(a.editor.wait_for(save_confirmation + menu));
            a.editor.type("0");
            a.editor.close_input();
            Ending a_end = a.editor.wait_end();
            EXPECT_TRUE(exited_with(a_end, 0)) << describe(a_end);
            EXPECT_TRUE(read_file(ws.data_file()) == alpha);
        } else {
            close(folder);
            EXPECT_TRUE(read_file(ws.data_file()) == first_table);
        }
        EXPECT_EQ(names_in(ws / "DAT"), Names{"CITYLOC.DAT"});
    }
}

// A file that a running save holds: open, with the lock a save takes on
// its new file.
struct HeldFile {
    int fd = -1;
    explicit HeldFile(const std::string& path)
        : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    }
    ~HeldFile()
    {
        if (fd >= 0)
            close(fd);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
};

// A program that writes into the FIFO at `path`: it waits in open() until
// someone opens the FIFO for reading.
struct FifoWriter {
    pid_t pid = -1;
    explicit FifoWriter(const std::string& path)
    {
        EXPECT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
        pid = fork();
        if (pid == 0) {
            int fd = open(path.c_str(), O_WRONLY);
            _exit(fd < 0 ? 2 : 0);
        }
        EXPECT_GT(pid, 0);
        // Asleep, it is in the open(): nothing else it does can wait.
        for (int tries = 0; tries < 2000 && !asleep(); ++tries)
            usleep(1000);
    }
    bool asleep() const
    {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        std::size_t end = stat.rfind(')');
        return end != std::string::npos && stat.compare(end, 3, ") S") == 0;
    }
    bool still_waiting() const { return waitpid(pid, nullptr, WNOHANG) == 0; }
    void release(const std::string& path) const
    {
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        waitpid(pid, nullptr, 0);
        if (fd >= 0)
            close(fd);
    }
};

// What killed saves left goes with the next save; a running save's file,
// and every name not exactly of the saves' pattern, stay.  So does a name
// of the pattern that no save of ours can have left: a FIFO (never opened,
// so a program that waits to write into it is not woken) or a second name
// of another file.
TEST(SecondEditor, ASaveRemovesWhatKilledSavesLeftAndNothingElse)
{
    Workspace ws;
    write_file(ws.data_file(), first_table);
    // Whole copies (a kill between the link and the rename) and one written
    // only in part (a kill where the new file is named from the start).
    const Names left = {".cityloc-0Kq9Zz", ".cityloc-AbC123", ".cityloc-Part01"};
    const Names kept = {".cityloc-Abc12",  ".cityloc-Abc1234", ".cityloc-Ab_123",
                        ".cityloc-Live42", "cityloc-AbC123",   ".cityloc-Dir123",
                        ".cityloc-Lnk123", ".cityloc-Fifo12", ".cityloc-Hard12"};
    for (const std::string& name : left)
        write_file(ws / ("DAT/" + name), name == ".cityloc-Part01" ? first_table.substr(0, 100)
                                                                  : first_table);
    for (const std::string& name : kept)
        if (name != ".cityloc-Dir123" && name != ".cityloc-Lnk123" && name != ".cityloc-Fifo12" &&
            name != ".cityloc-Hard12")
            write_file(ws / ("DAT/" + name), first_table);
    ASSERT_EQ(mkdir((ws / "DAT/.cityloc-Dir123").c_str(), 0755), 0);
    ASSERT_EQ(symlink(".cityloc-AbC123", (ws / "DAT/.cityloc-Lnk123").c_str()), 0);
    HeldFile live(ws / "DAT/.cityloc-Live42");
    write_file(ws / "precious", first_table);
    ASSERT_EQ(link((ws / "precious").c_str(), (ws / "DAT/.cityloc-Hard12").c_str()), 0);
    FifoWriter writer(ws / "DAT/.cityloc-Fifo12");

    ProgramRun run = run_program(
        {.program = CITYLOC_BINARY, .dir = ws.path, .capture_errors = true}, "150");
    EXPECT_EQ(run.output, banner + menu + load_confirmation + menu + save_confirmation + menu);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);

    Names expected = kept;
    expected.push_back("CITYLOC.DAT");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(ws / "DAT"), expected);
    EXPECT_TRUE(read_file(ws / "DAT/.cityloc-Live42") == first_table);
    EXPECT_TRUE(writer.still_waiting());
    writer.release(ws / "DAT/.cityloc-Fifo12");
}

}  // namespace
