// Typed answers edited at a terminal: the real binary on a pseudo-terminal
// changes record 4 with every editing key, the history and the current
// value at Change, keys split by a slow link or typed ahead, a resize and
// the user's odd terminal settings.  Each case saves, and the data file
// must hold exactly the record meant, the terminal its settings as found.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <termios.h>
#include <unistd.h>

namespace {

const FileRecord ashford_fields{.name = "Ashford", .overworld_x = 12, .overworld_y = 7,
                                .exit_x = 1, .exit_y = 2, .start_x = 3, .start_y = 4,
                                .datfile = "ASHFORD.DAT"};

// What the plain answers below store.
const FileRecord fenwick{.name = "Fenwick", .overworld_x = 1, .overworld_y = 2, .exit_x = 5,
                         .exit_y = 6, .start_x = 3, .start_y = 4, .datfile = "FEN.DAT"};

FileRecord with_name(FileRecord record, const std::string& name)
{
    record.name = name;
    return record;
}

const std::string left = "\x1b[D", right = "\x1b[C", up = "\x1b[A", down = "\x1b[B";
const std::string home = "\x1b[H", end = "\x1b[F", del = "\x1b[3~";

// In an answer's keys: the link holds what follows back for 150 ms.
const std::string pause = "\xff";

// The keys for the record number, the name, the six coordinates and the
// data file name, each typed once its prompt is on the screen.
using Answers = std::vector<std::string>;

Answers answers(const std::string& name_keys)
{
    return {"4\r", name_keys, "1\r", "2\r", "3\r", "4\r", "5\r", "6\r", "fen.dat\r"};
}

Answers with_answer(Answers a, std::size_t which, const std::string& keys)
{
    a[which] = keys;
    return a;
}

const std::string prompts[] = {
    record_prompt,
    name_prompt,
    coordinate_texts[0].prompt,
    coordinate_texts[1].prompt,
    coordinate_texts[2].prompt,
    coordinate_texts[3].prompt,
    coordinate_texts[4].prompt,
    coordinate_texts[5].prompt,
    datfile_prompt,
};

void type_with_pauses(ChildProcess& editor, const std::string& keys)
{
    std::size_t from = 0;
    for (std::size_t at; (at = keys.find(pause, from)) != std::string::npos; from = at + 1) {
        editor.type(keys.substr(from, at - from));
        // The link's delay, not a wait for output.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    editor.type(keys.substr(from));
}

// A change to the terminal's settings made before the editor starts, as
// stty would make it.
using Tweak = void (*)(struct termios&);

void no_tweak(struct termios&) {}

// The editor on a terminal set as `tweak` says, in a UTF-8 locale, with
// Ashford in record 4; Change, the answers, Save and Exit.  Returns the
// terminal for more checks.
ChildProcess change_record_4(const Workspace& dir, const Answers& keys, Tweak tweak,
                             bool wait_for_prompts = true,
                             const FileRecord& before = ashford_fields)
{
    write_file(dir.data_file(), table_image({{4, record_bytes(before)}}));
    ChildProcess editor = start_on_pty(dir.path, [tweak] {
        setenv("LC_ALL", "C.UTF-8", 1);
        struct termios t {};
        if (tcgetattr(0, &t) != 0)
            _exit(126);
        tweak(t);
        if (tcsetattr(0, TCSANOW, &t) != 0)
            _exit(126);
    });
    EXPECT_TRUE(loads_on_screen(editor));
    if (!wait_for_prompts) {
        std::string all = "3";
        for (const std::string& k : keys)
            all += k;
        editor.type(all + "50");
        return editor;
    }
    editor.type("3");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_TRUE(editor.wait_for(on_terminal(prompts[i]))) << "no prompt " << prompts[i];
        type_with_pauses(editor, keys[i]);
    }
    EXPECT_TRUE(editor.wait_for(on_terminal(menu))) << "the Change did not end";
    editor.type("5");
    EXPECT_TRUE(editor.wait_for(on_terminal(save_confirmation + menu)));
    editor.type("0");
    return editor;
}

struct EditCase {
    const char* name;
    Answers keys;
    FileRecord stored;
    Tweak tweak = no_tweak;
};

void PrintTo(const EditCase& c, std::ostream* out)
{
    *out << c.name;
}

// Record 4 as Change leaves it: each text answer copied in with its zero
// byte over the old text, whose bytes behind it stay.
std::string changed_record(const FileRecord& before, const FileRecord& after)
{
    std::string bytes = record_bytes(before);
    std::string fresh = record_bytes(after);
    bytes.replace(0, after.name.size() + 1, fresh, 0, after.name.size() + 1);
    bytes.replace(16, 24, fresh, 16, 24);
    bytes.replace(40, after.datfile.size() + 1, fresh, 40, after.datfile.size() + 1);
    return bytes;
}

void expect_stored_and_terminal_as_found(const Workspace& dir, ChildProcess& editor,
                                         const EditCase& c)
{
    Ending ending = editor.wait_end();
    EXPECT_TRUE(exited_with(ending, 0)) << describe(ending);
    std::string file = read_file(dir.data_file());
    std::string expected = table_image({{4, changed_record(ashford_fields, c.stored)}});
    EXPECT_TRUE(file == expected) << "record 4 holds "
                                  << testing::PrintToString(file.substr(240, 60)) << " instead of "
                                  << testing::PrintToString(expected.substr(240, 60));
    struct termios as_found = editor.initial;
    c.tweak(as_found);
    EXPECT_TRUE(same_settings(editor.settings(), as_found)) << "the terminal is not as found";
}

void icanon_min_0_time_1(struct termios& t)
{
    t.c_lflag &= ~tcflag_t(ICANON);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 1;
}

void no_echo(struct termios& t)
{
    t.c_lflag &= ~tcflag_t(ECHO);
}

void icanon_min_5_time_20(struct termios& t)
{
    t.c_lflag &= ~tcflag_t(ICANON | ECHO);
    t.c_cc[VMIN] = 5;
    t.c_cc[VTIME] = 20;
}

void erase_hash_kill_at(struct termios& t)
{
    t.c_cc[VERASE] = '#';
    t.c_cc[VKILL] = '@';
}

void no_icrnl_no_iexten(struct termios& t)
{
    t.c_iflag &= ~tcflag_t(ICRNL);
    t.c_lflag &= ~tcflag_t(IEXTEN);
}

const EditCase edit_cases[] = {
    // The reproductions: the arrows' bytes were stored as the name.
    {"ArrowKeysAfterTheRecordNumberAreNoPartOfTheName",
     with_answer(answers("Fenwick\r"), 0, "4" + left + left + "\r"), fenwick},
    {"UpAtNewNameGivesTheCurrentName", answers(up + "\r"), with_name(fenwick, "Ashford")},
    {"UpThenAnEditChangesOneField", answers(up + "\x7f\x7f\x7f\x7f" "ley\r"),
     with_name(fenwick, "Ashley")},
    // Each editing key.
    {"LeftThenACharacterInserts", answers("Fnwick" + left + left + left + left + left + "e\r"), fenwick},
    {"RightMovesBack", answers("Fnwick" + home + right + "e\r"), fenwick},
    {"HomeAndEnd", answers("enwic" + home + "F" + end + "k\r"), fenwick},
    {"TmuxHomeAndEnd", answers("enwic\x1b[1~F\x1b[4~k\r"), fenwick},
    {"CtrlAAndCtrlE", answers("enwic\x01" "F\x05" "k\r"), fenwick},
    {"BackspaceAsDelAndAsCtrlH", answers("Fenx\x7fw\bwick\r"), fenwick},
    {"DeleteUnderTheCursor", answers("Fenxwick" + left + left + left + left + left + del + "\r"),
     fenwick},
    {"CtrlDInMidLineDeletesUnderTheCursor",
     answers("Fenxwick" + left + left + left + left + left + "\x04\r"), fenwick},
    {"CtrlUKillsToTheStart", answers("junk\x15" "Fenwick\r"), fenwick},
    {"CtrlKKillsToTheEnd", answers("Fenwickjunk" + left + left + left + left + "\x0b\r"), fenwick},
    {"CtrlWErasesWords", answers("Fen junk\x17\x17" "Fenwick\r"), fenwick},
    {"CtrlVTypesAControlByte", answers("Fen\x16\x01wick\r"), with_name(fenwick, "Fen\x01wick")},
    {"FunctionKeysAndUnknownSequencesDoNothing",
     answers("Fen\x1bOP\x1b[5~\x1bx\x1b[1;5A\x1b[15;2~" "wick\r"), fenwick},
    {"LeftMovesOverAWholeUTF8Character", answers("Cf\xc3\xa9" + left + left + "a\r"),
     with_name(fenwick, "Caf\xc3\xa9")},
    // Keys that terminals send in forms of their own.
    {"AltBackspaceErasesTheWordBeforeTheCursor", answers("junk\x1b\x7f" "Fenwick\r"), fenwick},
    {"AltBackspaceAsEscBs", answers("junk\x1b\b" "Fenwick\r"), fenwick},
    {"AltEnterDoesNothing", answers("Fen\x1b\r" "wick\r"), fenwick},
    {"StsDeleteUnderTheCursor",
     answers("Fenxwick" + left + left + left + left + left + "\x1b[P\r"), fenwick},
    {"CtrlKeysAsModifyOtherKeys",
     answers("junk\x1b[27;5;117~" "enwic\x1b[27;5;97~F\x1b[27;5;101~k\r"), fenwick},
    {"CtrlKeysAsCsiU", answers("a b\x1b[119;5u\x1b[119;5u" "Fenwickjunk" + left + left + left +
                                left + "\x1b[107;5u\r"),
     fenwick},
    {"CtrlVAsCsiU", answers("Fen\x1b[118;5u\x1b[97;5u" "wick\r"), with_name(fenwick, "Fen\x01wick")},
    {"UpAs8BitCsiGivesTheCurrentName", answers("\x9b" "A\r"), with_name(fenwick, "Ashford")},
    {"UpAs8BitCsiInUtf8GivesTheCurrentName", answers("\xc2\x9b" "A\r"),
     with_name(fenwick, "Ashford")},
    {"SS3WithAModifierDoesNothing", answers("Fen\x1bO2P\x1bO1;5Pwick\r"), fenwick},
    {"AMouseClickDoesNothing", answers("Fen\x1b[M 5!wick\r"), fenwick},
    // History and the current value at the coordinates.
    {"UpAtACoordinateGivesItsCurrentValue", with_answer(answers("Fenwick\r"), 2, up + "\r"),
     [] {
         FileRecord r = fenwick;
         r.overworld_x = 12;
         return r;
     }()},
    {"UpEditedAtACoordinate", with_answer(answers("Fenwick\r"), 3, up + "0\r"),
     [] {
         FileRecord r = fenwick;
         r.overworld_y = 70;
         return r;
     }()},
    {"ASecondUpGivesTheLineTypedBefore", with_answer(answers("Fenwick\r"), 3, up + up + "\r"),
     [] {
         FileRecord r = fenwick;
         r.overworld_y = 1;
         return r;
     }()},
    {"DownPastTheNewestGivesBackWhatWasTyped",
     with_answer(answers("Fenwick\r"), 3, "9" + up + up + down + down + "\r"),
     [] {
         FileRecord r = fenwick;
         r.overworld_y = 9;
         return r;
     }()},
    // A slow link splits a key's sequence.
    {"ALeftSplitAfterItsEsc", answers("Fenwik\x1b" + pause + "[Dc\r"), fenwick},
    {"ALeftSplitAfterItsEscBracket", answers("Fenwik\x1b[" + pause + "Dc\r"), fenwick},
    {"ALeftSplitAfterItsEscAndAfterItsBracket",
     answers("Fenwik\x1b" + pause + "[" + pause + "Dc\r"), fenwick},
    // The user's own terminal settings do not change the editing; the
    // first is the reproduction where every answer read nothing.
    {"IcanonMin0Time1", answers("Fenx\x7fwick\r"), fenwick, icanon_min_0_time_1},
    {"NoEcho", answers("Fenx\x7fwick\r"), fenwick, no_echo},
    {"IcanonMin5Time20", answers("Fenx\x7fwick\r"), fenwick, icanon_min_5_time_20},
    {"EraseHashKillAt", answers("Fenx#w@Fenwick\r"), fenwick, erase_hash_kill_at},
    {"NoIcrnlNoIexten", answers("Fen\x16\x02wick\r"), with_name(fenwick, "Fen\x02wick"),
     no_icrnl_no_iexten},
};

class Editing : public testing::TestWithParam<EditCase> {};

TEST_P(Editing, StoresTheIntendedAnswerAndLeavesTheTerminalAsFound)
{
    const EditCase& c = GetParam();
    Workspace dir;
    ChildProcess editor = change_record_4(dir, c.keys, c.tweak);
    expect_stored_and_terminal_as_found(dir, editor, c);
}

INSTANTIATE_TEST_SUITE_P(Terminal, Editing, testing::ValuesIn(edit_cases),
                         [](const testing::TestParamInfo<EditCase>& info) {
                             return std::string(info.param.name);
                         });

// Everything typed at once at the menu, before any prompt: the keys are
// edited in the same way, in order, and a key typed behind the answers
// still runs its command.
TEST(Terminal, KeysTypedAheadAreEditedInOrder)
{
    const EditCase cases[] = {
        {"editing keys", answers("Fnwick" + home + right + "e\r"), fenwick},
        {"Up at the name", answers(up + "\x7f\x7f\x7f\x7f" "ley\r"), with_name(fenwick, "Ashley")},
        {"arrow keys after the record number",
         with_answer(answers("Fenwick\r"), 0, "4" + left + left + "\r"), fenwick},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace dir;
        ChildProcess editor = change_record_4(dir, c.keys, no_tweak, false);
        expect_stored_and_terminal_as_found(dir, editor, c);
    }
}

// Up and Enter at every question keep the record byte for byte, whatever
// its text fields hold: a blank, a tab or a line end is no end of the
// answer there, and a control byte shown in caret notation is stored as
// the byte itself, not as its caret text.
TEST(Terminal, UpAndEnterKeepEveryFieldByteForByte)
{
    const FileRecord records[] = {
        {.name = "New York", .overworld_x = -5, .overworld_y = 7, .exit_x = 1, .exit_y = 2,
         .start_x = 3, .start_y = 4, .datfile = "MY CITY.DAT"},
        {.name = " Lead\tTab ", .overworld_x = 2147483647, .overworld_y = -2147483647 - 1,
         .datfile = "A\x01" "B.DAT"},
        {.name = "A\x0b" "B\x0c" "C\rD", .overworld_x = 1, .datfile = "X\nY"},
        {.name = "Esc\x1b[D\x7f", .overworld_x = 1, .datfile = "\xc3\xa9T\xff.DAT"},
        {.name = "", .overworld_x = 0, .datfile = ""},
    };
    const Answers keep(9, up + "\r");
    for (const FileRecord& before : records) {
        SCOPED_TRACE(testing::PrintToString(before.name) + " " +
                     testing::PrintToString(before.datfile));
        Workspace dir;
        Answers keys = with_answer(keep, 0, "4\r");
        ChildProcess editor = change_record_4(dir, keys, no_tweak, true, before);
        Ending ending = editor.wait_end();
        EXPECT_TRUE(exited_with(ending, 0)) << describe(ending);
        std::string file = read_file(dir.data_file());
        std::string expected = table_image({{4, record_bytes(before)}});
        EXPECT_TRUE(file == expected) << "record 4 holds "
                                      << testing::PrintToString(file.substr(240, 60))
                                      << " instead of "
                                      << testing::PrintToString(expected.substr(240, 60));
        EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
    }
}

// A paste far longer than a terminal line: the line keeps what a terminal
// line holds and drops the rest, and what is typed after the paste is read
// in order.  Here the name and blanks up to the line's end, then an X the
// full line drops: kept, it would have answered the next question.
TEST(Terminal, ALargePasteKeepsALinesWorthAndTheKeysAfterIt)
{
    Workspace dir;
    write_file(dir.data_file(), table_image({{4, record_bytes(ashford_fields)}}));
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(loads_on_screen(editor));
    ASSERT_TRUE(asks_for_a_record(editor, "3", change_heading));
    editor.type("4\r");
    ASSERT_TRUE(editor.wait_for(on_terminal(name_prompt)));
    std::string paste = "Fenwick" + std::string(std::size_t{1} << 20, ' ') + "X\r";
    // Written while the editor's output is read, so that neither side
    // waits for the other; a deadline against a hang only.
    ASSERT_TRUE(editor.converse(paste + "1\r2\r3\r4\r5\r6\rfen.dat\r" "50", 60000));
    Ending ending = editor.wait_end();
    EXPECT_TRUE(exited_with(ending, 0)) << describe(ending);
    EXPECT_EQ(editor.output.find(on_terminal(whole_number_please)), std::string::npos)
        << "the X behind the line's end answered a question";
    EXPECT_NE(editor.output.find(on_terminal(closing_line(4, "Fenwick"))), std::string::npos);
    std::string file = read_file(dir.data_file());
    std::string expected = table_image({{4, changed_record(ashford_fields, fenwick)}});
    EXPECT_TRUE(file == expected) << "record 4 holds " << testing::PrintToString(file.substr(240, 60));
    EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
}

// Typing without editing keys shows each character and then the line end,
// as the terminal's own echo did; an edit redraws the line being edited,
// behind its prompt, and no byte of a key sequence reaches the screen.
TEST(Terminal, PlainTypingShowsWhatTheEchoShowedAndAnEditRedrawsTheLine)
{
    Workspace dir;
    write_file(dir.data_file(), table_image({{4, record_bytes(ashford_fields)}}));
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(loads_on_screen(editor));
    ASSERT_TRUE(asks_for_a_record(editor, "3", change_heading));
    editor.type("4\r");
    ASSERT_TRUE(next_on_screen(editor, "4\n" + current_name("Ashford") + name_prompt));
    editor.type("Fen");
    ASSERT_TRUE(next_on_screen(editor, "Fen"));
    editor.type(left);
    ASSERT_TRUE(next_on_screen(editor, "\b"));
    editor.type("X");
    ASSERT_TRUE(next_on_screen(editor, "\r\x1b[30CFeXn\x1b[K\b"));
    editor.type("\x1bOP");
    EXPECT_TRUE(nothing_more(editor)) << "F1 shows nothing";
    editor.type(up);
    ASSERT_TRUE(next_on_screen(editor, "\r\x1b[30C" "Ashford\x1b[K"));
    editor.type("\r");
    ASSERT_TRUE(next_on_screen(editor, "\n" + coordinate_question(0, 12)));
    editor.type("\x03");
    EXPECT_EQ(editor.wait_end().signal, SIGINT);
    EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
}

// A resize draws the line again in the new width: wider than the room
// beside the prompt, it scrolls sideways, and the answer is the whole line.
TEST(Terminal, AResizeRedrawsTheLine)
{
    Workspace dir;
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(next_on_screen(editor, banner + menu));
    ASSERT_TRUE(asks_for_a_record(editor, "3", change_heading));
    editor.type("4\r");
    ASSERT_TRUE(editor.wait_for(on_terminal(name_prompt)));
    editor.type("abcdefghijkl");
    ASSERT_TRUE(next_on_screen(editor, "abcdefghijkl"));
    // 40 columns leave 9 beside the 30 of the prompt, the cursor on the last.
    editor.resize(pty_rows, 40);
    EXPECT_TRUE(next_on_screen(editor, "\r\x1b[30C" "defghijkl\x1b[K"));
    editor.type(home);
    EXPECT_TRUE(next_on_screen(editor, "\r\x1b[30C" "abcdefghi\x1b[K\x1b[9D"));
    editor.resize(pty_rows, pty_columns);
    EXPECT_TRUE(next_on_screen(editor, "\r\x1b[30C" "abcdefghijkl\x1b[K\x1b[12D"));
    editor.type("X\r" "1\r" "2\r" "3\r" "4\r" "5\r" "6\r" "x.dat\r");
    EXPECT_TRUE(editor.wait_for(on_terminal(closing_line(4, "Xabcdefghijkl") + menu)));
    editor.type("50");
    Ending ending = editor.wait_end();
    EXPECT_TRUE(exited_with(ending, 0)) << describe(ending);
    EXPECT_TRUE(read_file(dir.data_file()) ==
                table_image({{4, record_bytes({.name = "Xabcdefghijkl", .overworld_x = 1,
                                               .overworld_y = 2, .exit_x = 5, .exit_y = 6,
                                               .start_x = 3, .start_y = 4, .datfile = "X.DAT"})}}));
    EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
}

}  // namespace
