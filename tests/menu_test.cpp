// The main menu of the real binary, through a pipe and on a terminal: the
// banner and menu, command keys, Load and Save with their confirmations and
// failures, terminal modes, signals and the end of input.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string menus(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += menu;
    return text;
}

// A data file with every byte value, line ends and 26 (DOS end of file)
// among them, and bytes behind the text terminators.
std::string every_byte_image()
{
    std::string image(6000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 7 + 3) % 256);
    return image;
}

const std::string ashford = record_bytes({.name = "Ashford", .overworld_x = 12, .overworld_y = 7,
                                          .exit_x = 1, .exit_y = 2, .start_x = 3, .start_y = 4,
                                          .datfile = "ASHFORD.DAT"});

// ------------------------------------------------------------- the menu

TEST(Menu, StartsWithBannerAndMenuAndEndsAtEndOfInput)
{
    Workspace dir;
    ProgramRun run = run_piped(dir.path, "");
    EXPECT_EQ(run.output, banner + menu + "\n");
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
}

// The banner and menu to the byte, as literals here rather than the
// harness's copy, so that both are checked against the dialogue.
TEST(Menu, OnATerminalTheWholePromptIsShownBeforeAnyKeyIsTyped)
{
    const std::string expected =
        "\nQuelmark City Location Editor version 0.12\nBuild Date: 4.14.99\n"
        "\n\nMain Menu\n"
        "---------\n"
        "1.  Load DATFile\n"
        "2.  View current DATFile information\n"
        "3.  Change a record in the DATFile\n"
        "4.  Delete a record\n"
        "5.  Save DATFile\n"
        "0.  Exit program\n"
        "\nYour Choice: ";
    ASSERT_EQ(banner + menu, expected);
    Workspace dir;
    ChildProcess editor = start_on_pty(dir.path);
    EXPECT_TRUE(next_on_screen(editor, expected));
    EXPECT_TRUE(nothing_more(editor));
    editor.type("0");
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    EXPECT_EQ(editor.output, on_terminal(expected + line_end_at_exit))
        << "0 exits without a word, leaving the shell a line of its own";
}

// A script that answers what it reads sees each prompt before the editor
// waits for it, through pipes as on a terminal: a key, a page of the
// listing, the delete question and typed answers.
TEST(Menu, ThroughPipesEachPromptIsOutBeforeTheEditorWaits)
{
    const std::string first_page = listing({}, 1);
    const struct Step {
        const char* typed;
        std::string next;   // the output that must come before the editor waits again
    } steps[] = {
        {"", banner + menu},
        {"2", first_page},
        {"          ", listing().substr(first_page.size()) + menu},
        {"4", delete_heading + record_prompt},
        {"7\n", delete_question},
        {"n", not_deleted(7) + menu},
        {"3", change_heading + record_prompt},
        {"7\n", current_name("") + name_prompt},
    };
    Workspace dir;
    ChildProcess editor({.program = CITYLOC_BINARY, .dir = dir.path});
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("after typing \"") + step.typed + "\"");
        editor.type(step.typed);
        std::size_t from = editor.seen;
        ASSERT_TRUE(editor.wait_for(step.next)) << editor.output.substr(from);
        EXPECT_EQ(editor.seen - step.next.size(), from) << "something came before it";
    }
    editor.close_input();
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    EXPECT_EQ(editor.output.substr(editor.seen), "\n");
}

// Each key code is one pass of the menu: a key that selects nothing brings
// the menu back once, an extended key (0 and a scan code) twice, and an
// unknown sequence is swallowed whole, its digits included.
TEST(Menu, KeysThatSelectNothingOnlyBringTheMenuBack)
{
    struct Case {
        const char* label;
        std::string keys;
        int menus_after;
    } cases[] = {
        {"a letter", "x", 1},
        {"the blank", " ", 1},
        {"Enter as LF", "\n", 1},
        {"Enter as CR", "\r", 1},
        {"digits 6 to 9", "6789", 4},
        {"Escape alone", "\x1b", 1},
        {"Backspace", "\x7f", 1},
        {"a byte 128 to 255", "\x80\xff", 2},
        {"one UTF-8 character", "\xc3\xa9", 1},
        {"F1 as ESC O P", "\x1bOP", 2},
        {"F1 as ESC [ 11 ~", "\x1b[11~", 2},
        {"F1 as ESC [ [ A", "\x1b[[A", 2},
        {"Up", "\x1b[A", 2},
        {"an unknown sequence with digits", "\x1b[1;5;3~", 2},
        {"the NUL key", std::string(1, '\0'), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace dir;
        ProgramRun run = run_piped(dir.path, c.keys);
        EXPECT_EQ(run.output, banner + menus(1 + c.menus_after) + "\n");
        EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
        EXPECT_TRUE(names_in(dir / "DAT").empty()) << "no key here touches the data file";
    }
}

TEST(Menu, OnATerminalKeysAreNotShownAndF1GivesTheMenuTwice)
{
    struct Case {
        const char* label;
        std::string keys;
        int menus_after;
    } cases[] = {
        {"a letter", "x", 1},
        {"Enter", "\r", 1},
        {"a digit that selects nothing", "7", 1},
        {"F1 as ESC O P", "\x1bOP", 2},
        {"F1 as ESC [ 11 ~", "\x1b[11~", 2},
        {"F1 as ESC [ [ A", "\x1b[[A", 2},
    };
    Workspace dir;
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(next_on_screen(editor, banner + menu));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        editor.type(c.keys);
        EXPECT_TRUE(next_on_screen(editor, menus(c.menus_after)));
        EXPECT_TRUE(nothing_more(editor));
    }
    editor.type("0");
    EXPECT_TRUE(exited_with(editor.wait_end(), 0));
}

// Bytes a terminal sends that are no command: a mouse click reported
// while an earlier program left mouse tracking on, function keys with
// modifiers in SS3 form, keys sent with 8-bit introducers, Alt with
// Backspace or Enter.  Each is one key, and none of their digits runs a
// command: a click in column 21 sends a 5, and so do PageUp and Ctrl+F1.
TEST(Menu, OnATerminalBytesThatAreNoCommandNeverRunOne)
{
    struct Case {
        const char* label;
        std::string keys;
        int menus_after;
    } cases[] = {
        {"an X10 mouse click in column 21", "\x1b[M 5!", 2},
        {"an X10 mouse release in column 17, row 20", "\x1b[M#14", 2},
        {"an SGR mouse click", "\x1b[<0;21;5M", 2},
        {"Konsole's Shift+F1", "\x1bO2P", 2},
        {"old VTE's Shift+F1 and Ctrl+F1", "\x1bO1;2P\x1bO1;5P", 4},
        {"PageUp with an 8-bit CSI", "\x9b" "5~", 2},
        {"PageUp with an 8-bit CSI in UTF-8", "\xc2\x9b" "5~", 2},
        {"F1 with an 8-bit SS3", "\x8f" "P", 2},
        {"Alt+Backspace", "\x1b\x7f", 2},
        {"Alt+Enter", "\x1b\r", 2},
        {"st's Delete", "\x1b[P", 2},
        {"Ctrl+U as modifyOtherKeys and as CSI u", "\x1b[27;5;117~\x1b[117;5u", 2},
    };
    Workspace dir;
    const std::string image = table_image({{0, ashford}});   // Save would write zeros
    write_file(dir.data_file(), image);
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(next_on_screen(editor, banner + menu));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        editor.type(c.keys);
        EXPECT_TRUE(next_on_screen(editor, menus(c.menus_after)));
        EXPECT_TRUE(nothing_more(editor));
    }
    editor.type("0");
    EXPECT_TRUE(exited_with(editor.wait_end(), 0));
    EXPECT_EQ(read_file(dir.data_file()), image);
    EXPECT_EQ(names_in(dir / "DAT"), std::vector<std::string>{"CITYLOC.DAT"});
}

// Alt+B is 0 and 48: the 0 brings the menu once more, the 48 is the key 0.
TEST(Menu, AltBRunsExitAfterOneMoreMenu)
{
    {
        SCOPED_TRACE("through a pipe");
        Workspace dir;
        ProgramRun run = run_piped(dir.path, "\x1b" "b" "5");
        EXPECT_EQ(run.output, banner + menu + menu);
        EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
        EXPECT_TRUE(names_in(dir / "DAT").empty()) << "the 5 after it was never read";
    }
    {
        SCOPED_TRACE("on a terminal");
        Workspace dir;
        ChildProcess editor = start_on_pty(dir.path);
        ASSERT_TRUE(next_on_screen(editor, banner + menu));
        editor.type("\x1b" "b");
        EXPECT_TRUE(next_on_screen(editor, menu));
        Ending end = editor.wait_end();
        EXPECT_TRUE(exited_with(end, 0)) << describe(end);
        EXPECT_EQ(editor.output, on_terminal(banner + menu + menu + line_end_at_exit));
        EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
    }
}

// ------------------------------------------------------ terminal modes

TEST(Terminal, KeyModeAtTheMenuAndAnswerModeWithEchoForATypedAnswer)
{
    Workspace dir;
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(next_on_screen(editor, banner + menu));

    // Key mode: ICANON and ECHO off, VMIN 1, VTIME 0, all else as found.
    struct termios keys = editor.settings();
    EXPECT_TRUE(in_key_mode(keys));
    EXPECT_EQ(keys.c_lflag, editor.initial.c_lflag & ~tcflag_t(ICANON | ECHO));
    EXPECT_EQ(keys.c_iflag, editor.initial.c_iflag);
    EXPECT_EQ(keys.c_oflag, editor.initial.c_oflag);
    EXPECT_EQ(keys.c_cflag, editor.initial.c_cflag);
    EXPECT_EQ(keys.c_cc[VMIN], 1);
    EXPECT_EQ(keys.c_cc[VTIME], 0);
    for (int cc : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSUSP})
        EXPECT_EQ(keys.c_cc[cc], editor.initial.c_cc[cc]) << "control character " << cc;

    editor.type("3");
    ASSERT_TRUE(next_on_screen(editor, change_heading + record_prompt));
    EXPECT_TRUE(awaits_answer(editor)) << "the typed answer is read in answer mode";
    // The editor echoes the line as the terminal would and lets the user
    // correct it.
    editor.type("8\x7f" "5\r");
    EXPECT_TRUE(next_on_screen(editor, "8\b \b5\n" + current_name("") + name_prompt));
    EXPECT_TRUE(awaits_answer(editor));
    editor.type("Ab\r");
    EXPECT_TRUE(next_on_screen(editor, "Ab\n" + coordinate_question(0, 0)));
    EXPECT_TRUE(awaits_answer(editor));
    editor.type("1\r" "2\r" "3\r" "4\r" "5\r" "6\r" "x.dat\r");
    std::string rest;
    for (int i = 1; i < 6; ++i)
        rest += coordinate_question(i, 0) + std::to_string(i + 1) + "\n";
    EXPECT_TRUE(next_on_screen(editor, "1\n" + rest + current_datfile("") + datfile_prompt +
                                           "x.dat\n" + closing_line(5, "Ab") + menu));
    EXPECT_TRUE(in_key_mode(editor.settings())) << "back at the menu, back in key mode";
    editor.type("0");
    EXPECT_TRUE(next_on_screen(editor, exit_question));
    editor.type("y");
    EXPECT_TRUE(exited_with(editor.wait_end(), 0));
    EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
}

// The key and its whole answer lines typed at once, then Save and Exit: a
// key read in key mode leaves what follows it for the answers and keys,
// and each answer shows behind its prompt as it is taken.
TEST(Terminal, KeysAndAnswersTypedAheadAreNotLost)
{
    Workspace dir;
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(next_on_screen(editor, banner + menu));
    const std::string lines[9] = {"5", "Ab", "1", "2", "3", "4", "5", "6", "x.dat"};
    std::string keys = "3";
    for (const std::string& line : lines)
        keys += line + "\n";
    editor.type(keys + "5" "0");
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    EXPECT_EQ(editor.output.substr(editor.seen),
              on_terminal(typed_change_dialogue(5, empty_record, lines, "Ab") + menu + save_confirmation +
                          menu + line_end_at_exit))
        << "keys typed ahead are shown behind their prompts, and none is lost";
    EXPECT_EQ(read_file(dir.data_file()),
              table_image({{5, record_bytes({.name = "Ab", .overworld_x = 1, .overworld_y = 2,
                                             .exit_x = 5, .exit_y = 6, .start_x = 3, .start_y = 4,
                                             .datfile = "X.DAT"})}}));
}

// The answer line and the keys after it typed while the answer is awaited:
// the terminal hands over the line alone, and the keys behind it must
// survive the switch back to key mode.
TEST(Terminal, KeysTypedBehindAnAnswerLineAreNotLost)
{
    Workspace dir;
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(next_on_screen(editor, banner + menu));
    ASSERT_TRUE(asks_for_a_record(editor, "3", change_heading));
    editor.type("5\r" "Ab\r" "1\r" "2\r" "3\r" "4\r" "5\r" "6\r" "x.dat\r" "50");
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    std::string tail =
        on_terminal(closing_line(5, "Ab") + menu + save_confirmation + menu + line_end_at_exit);
    EXPECT_EQ(editor.output.substr(editor.output.size() - std::min(tail.size(), editor.output.size())), tail);
    EXPECT_EQ(read_file(dir.data_file()),
              table_image({{5, record_bytes({.name = "Ab", .overworld_x = 1, .overworld_y = 2,
                                             .exit_x = 5, .exit_y = 6, .start_x = 3, .start_y = 4,
                                             .datfile = "X.DAT"})}}));
}

// Part of an answer typed ahead in key mode, without its Enter, is only the
// start of the answer: the rest is typed at the prompt, and so is what
// follows a Ctrl-D in mid-line.  The answer ends at Enter alone.
TEST(Terminal, AnAnswerEndsOnlyAtEnter)
{
    struct Case {
        const char* label;
        std::string ahead;     // typed with the key 4, at once
        std::string at_prompt; // typed once the answer is awaited
    } cases[] = {
        {"start typed ahead", "41", "2\r"},
        {"Ctrl-D in mid-line", "4", "1\x04" "2\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace dir;
        ChildProcess editor = start_on_pty(dir.path);
        ASSERT_TRUE(next_on_screen(editor, banner + menu));
        editor.type(c.ahead);
        ASSERT_TRUE(editor.wait_for(on_terminal(delete_heading + record_prompt)));
        ASSERT_TRUE(awaits_answer(editor));
        editor.type(c.at_prompt);
        ASSERT_TRUE(editor.wait_for(on_terminal(delete_question)));
        editor.type("n0");
        Ending end = editor.wait_end();
        EXPECT_TRUE(exited_with(end, 0)) << describe(end);
        EXPECT_NE(editor.output.find(on_terminal(not_deleted(12))), std::string::npos)
            << editor.output;
    }
}

// Ctrl-C ends the program by SIGINT wherever it waits, with the terminal's
// settings exactly as they were found.
TEST(Terminal, CtrlCEndsBySigintWithTheTerminalAsFound)
{
    struct Case {
        const char* label;
        std::string keys;
        std::string shown;
    } cases[] = {
        {"at the menu", "", ""},
        {"at a typed answer", "3", change_heading + record_prompt},
        {"at a listing page", "2", page_wait},
        {"at the delete question", "4" "0\r", delete_question},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace dir;
        ChildProcess editor = start_on_pty(dir.path);
        ASSERT_TRUE(next_on_screen(editor, banner + menu));
        editor.type(c.keys);
        ASSERT_TRUE(editor.wait_for(on_terminal(c.shown)));
        editor.type("\x03");
        Ending end = editor.wait_end();
        EXPECT_EQ(end.signal, SIGINT) << describe(end);
        EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
    }
}

// ----------------------------------------------------------- load and save

TEST(LoadSave, ConfirmationsAndAFileWrittenBackByteForByte)
{
    Workspace dir;
    const std::string image = every_byte_image();
    write_file(dir.data_file(), image);
    ProgramRun run = run_piped(dir.path, "15");
    EXPECT_EQ(run.output, banner + menu + load_confirmation + menu + save_confirmation + menu + "\n");
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
    EXPECT_EQ(read_file(dir.data_file()), image);
    EXPECT_EQ(names_in(dir / "DAT"), std::vector<std::string>{"CITYLOC.DAT"});
}

TEST(LoadSave, OnATerminalTheConfirmationsStandOnTheirOwnLines)
{
    Workspace dir;
    write_file(dir.data_file(), table_image({{0, ashford}}));
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(next_on_screen(editor, banner + menu));
    editor.type("1");
    EXPECT_TRUE(next_on_screen(editor, load_confirmation + menu));
    editor.type("5");
    EXPECT_TRUE(next_on_screen(editor, save_confirmation + menu));
    editor.type("0");
    EXPECT_TRUE(exited_with(editor.wait_end(), 0));
    EXPECT_EQ(read_file(dir.data_file()), table_image({{0, ashford}}));
}

TEST(LoadSave, SaveBeforeAnyLoadWritesTheEmptyTable)
{
    Workspace dir;
    ProgramRun run = run_piped(dir.path, "5");
    EXPECT_EQ(run.output, banner + menu + save_confirmation + menu + "\n");
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
    EXPECT_EQ(read_file(dir.data_file()), std::string(6000, '\0'));
}

// Short and long files: a load replaces only as many bytes as it reads.
TEST(LoadSave, AShortFileLoadsOverTheStartOfTheTable)
{
    Workspace dir;
    const std::string first = every_byte_image();
    const std::string second(100, 'Q');
    write_file(dir.data_file(), first + "trailing bytes past the table");
    write_file(dir / "second", second);
    // Load the long file, put the short one in its place, load it, save.
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(loads_on_screen(editor));
    ASSERT_NO_THROW(std::filesystem::rename(dir / "second", dir.data_file()));
    editor.type("1");
    ASSERT_TRUE(next_on_screen(editor, load_confirmation + menu));
    editor.type("5");
    ASSERT_TRUE(next_on_screen(editor, save_confirmation + menu));
    editor.type("0");
    EXPECT_TRUE(exited_with(editor.wait_end(), 0));
    EXPECT_EQ(read_file(dir.data_file()), second + first.substr(100));
}

// A Load or Save that cannot be done prints its own text and ends the
// program with status 1, with no confirmation and nothing created.  The
// file system's other refusals are in faults_test.cpp.
TEST(LoadSave, FailuresEndWithStatus1AndTheirText)
{
    struct Case {
        const char* label;
        std::function<void(Workspace&)> prepare;
        std::string keys;
        std::string text;
        std::vector<std::string> top_after;   // what the working directory holds afterwards
        std::vector<std::string> dat_after;   // and DAT
    } cases[] = {
        {"load, file missing", [](Workspace&) {}, "1", load_failure, {"DAT"}, {}},
        {"load, DAT missing", [](Workspace& w) { ASSERT_EQ(rmdir((w / "DAT").c_str()), 0); },
         "1", load_failure, {}, {}},
        {"save, DAT missing", [](Workspace& w) { ASSERT_EQ(rmdir((w / "DAT").c_str()), 0); },
         "5", save_failure, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace dir;
        c.prepare(dir);
        ProgramRun run = run_piped(dir.path, c.keys + "0");
        EXPECT_EQ(run.output, banner + menu + c.text);
        EXPECT_TRUE(exited_with(run.ending, 1)) << describe(run.ending);
        EXPECT_EQ(names_in(dir.path), c.top_after) << "DAT is never created";
        EXPECT_EQ(names_in(dir / "DAT"), c.dat_after);
    }
}

// ------------------------------------------------------------ end of input

// End of input at any read prints a line end and ends with status 0,
// saving nothing.
TEST(EndOfInput, AtAnyReadEndsWithStatus0AndSavesNothing)
{
    const Shown ashford_shown{"Ashford", {12, 7, 3, 4, 1, 2}, "ASHFORD.DAT"};
    struct Case {
        const char* label;
        std::string input;
        std::string after_menu;
    } cases[] = {
        {"at the menu", "", ""},
        {"at the record number", "3", change_heading + record_prompt},
        {"after blank lines at the record number", "3\n\n  \n", change_heading + record_prompt},
        {"at the name", "3" "5\n", change_heading + record_prompt + current_name("") + name_prompt},
        {"at a coordinate, after a load and changes", "1" "3" "0 Changed 1 2",
         load_confirmation + menu + change_heading + record_prompt + current_name("Ashford") +
             name_prompt + coordinate_question(0, 12) + coordinate_question(1, 7) +
             coordinate_question(2, 3)},
        {"at the delete question", "1" "4" "0\n",
         load_confirmation + menu + delete_heading + record_prompt + delete_question},
        {"at a listing page", "2" "abc",
         listing({}, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace dir;
        const std::string image = table_image({{0, ashford}});
        write_file(dir.data_file(), image);
        ProgramRun run = run_piped(dir.path, c.input);
        EXPECT_EQ(run.output, banner + menu + c.after_menu + "\n");
        EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
        EXPECT_EQ(read_file(dir.data_file()), image);
    }
}

// Ctrl-D on an empty answer line takes the command back at a terminal
// (see the tests of taking an answer back); where only the keyboard is a
// terminal it is end of input, as a closed pipe is.
TEST(EndOfInput, CtrlDOnAnEmptyAnswerLineEndsWithStatus0WhereTheScreenIsNoTerminal)
{
    Workspace dir;
    ChildProcess editor = start_on_pty(dir.path, [] {
        int fd = open("/dev/null", O_WRONLY);
        if (fd >= 0)
            dup2(fd, 1);
    });
    ASSERT_TRUE(nothing_more(editor, 300));
    editor.type("3");
    ASSERT_TRUE(awaits_answer(editor));
    editor.type("\x04");
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
    EXPECT_TRUE(names_in(dir / "DAT").empty());
}

// Through a pipe as at a terminal, an ESC whose next byte comes late is
// Esc, and the byte a key of its own: the late 0 is Exit, never Alt+0.
TEST(Menu, ThroughAPipeALoneEscAndALateByteAreTwoKeys)
{
    Workspace dir;
    ChildProcess editor(Launch{.program = CITYLOC_BINARY, .dir = dir.path});
    ASSERT_TRUE(editor.wait_for(banner + menu));
    editor.type("\x1b");
    // The link's delay, far past the wait for the rest of a sequence.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    editor.type("0");
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    EXPECT_EQ(editor.output, banner + menus(2));
    EXPECT_TRUE(names_in(dir / "DAT").empty());
}

// ------------------------------------------------- keys split by a slow link

// Over a slow link the bytes of one key can arrive apart.  Split after its
// ESC, after its ESC [ or after both, a key is still one key: none of its
// bytes runs a command of its own (Home's 1 would run Load, PageUp's 5
// Save, and F5 holds both), and the data file is untouched.
struct SplitKey {
    const char* name;
    std::string bytes;
};

struct Split {
    const char* name;
    std::size_t after;   // bytes sent before the pause
    int pause_ms;
    std::size_t again_after = 0;   // where a second pause falls, if any
    int again_pause_ms = 0;
};

const SplitKey split_keys[] = {
    {"PageUp", "\x1b[5~"},
    {"Home", "\x1b[1~"},
    {"F5", "\x1b[15~"},
};

const Split splits[] = {
    {"AfterEsc60ms", 1, 60},          {"AfterEsc150ms", 1, 150},
    {"AfterEsc400ms", 1, 400},        {"AfterEsc900ms", 1, 900},
    {"AfterEscBracket150ms", 2, 150}, {"AfterEscBracket600ms", 2, 600},
    {"AfterEsc300msAndAfterBracket300ms", 1, 300, 2, 300},
    {"AfterEsc50msAndAfterBracket900ms", 1, 50, 2, 900},
};

void PrintTo(const SplitKey& key, std::ostream* out)
{
    *out << key.name;
}

void PrintTo(const Split& split, std::ostream* out)
{
    *out << split.name;
}

class SplitKeys : public ::testing::TestWithParam<std::tuple<SplitKey, Split>> {};

TEST_P(SplitKeys, AreOneKeyAndRunNoCommand)
{
    const auto& [key, split] = GetParam();
    Workspace dir;
    const std::string image = table_image({{0, ashford}});   // Save would write zeros
    write_file(dir.data_file(), image);
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(next_on_screen(editor, banner + menu));

    std::size_t again = split.again_after > 0 ? split.again_after : key.bytes.size();
    editor.type(key.bytes.substr(0, split.after));
    // The link's delays, not waits for output.
    std::this_thread::sleep_for(std::chrono::milliseconds(split.pause_ms));
    editor.type(key.bytes.substr(split.after, again - split.after));
    std::this_thread::sleep_for(std::chrono::milliseconds(split.again_pause_ms));
    editor.type(key.bytes.substr(again));

    // The key's two codes select nothing: two menus.  Split after its ESC,
    // the ESC is first taken for Esc, which brings one menu more, unless a
    // loaded machine let the editor see it only together with the rest.
    EXPECT_TRUE(next_on_screen(editor, menus(2)));
    std::string more = editor.read_for(300);
    EXPECT_TRUE(more.empty() || more == on_terminal(menu))
        << "after the menus: " << ::testing::PrintToString(more);

    editor.type("0");
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    EXPECT_EQ(read_file(dir.data_file()), image);
    EXPECT_EQ(names_in(dir / "DAT"), std::vector<std::string>{"CITYLOC.DAT"});
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, SplitKeys, ::testing::Combine(::testing::ValuesIn(split_keys), ::testing::ValuesIn(splits)),
    [](const ::testing::TestParamInfo<SplitKeys::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

}  // namespace
