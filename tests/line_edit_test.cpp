// The line editor's core alone: keys decoded from byte strings by the real
// key decoder, every screen update played on one emulated row, which must
// then show the prompt, the line's shown part and the cursor where the
// line has it.  No terminal, no clock.
#include "keys.hpp"
#include "line_edit.hpp"
#include "line_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// All of `bytes` at hand at once, then the end of input.
struct HeldBytes {
    std::string bytes;
    std::size_t taken = 0;

    // The wait is ignored: every byte is already there, so no_byte never occurs and only input_end
    // can cut a sequence short. The cast keeps bytes from 0x80 up from turning negative.
    static int peek(void* context, std::size_t ahead, Wait)
    {
        HeldBytes& s = *static_cast<HeldBytes*>(context);
        std::size_t i = s.taken + ahead;
        return i < s.bytes.size() ? static_cast<unsigned char>(s.bytes[i]) : input_end;
    }

    // Bytes that were peeked but not taken remain for the next key.
    static void take(void* context, std::size_t count)
    {
        static_cast<HeldBytes*>(context)->taken += count;
    }
};

// The keys of some bytes, decoded as the console decodes them.
struct TypedKeys {
    HeldBytes source;
    // Lives as long as the source, so what the decoder remembers from one key is there for the
    // next.
    KeyState state{};
};

// The next key, with its text; false once the bytes ran out.
bool next_key(TypedKeys& keys, LineKey& key)
{
    // The ByteSource is given no value for its C1 introducer flag, so the default holds, whatever
    // c1_controls says in the setup; the row with 8-bit arrows relies on the introducers being
    // recognised.
    int code = decode_key(ByteSource{HeldBytes::peek, HeldBytes::take, &keys.source}, keys.state);
    if (code == input_end)
        return false;
    // The key points to the text inside `keys.state`, so it is good only until the next call.
    key = LineKey{code, keys.state.text, keys.state.text_length};
    return true;
}

// The defaults leave 100 - 30 - 1 = 69 columns for the line, so short cases never scroll. Cases
// name only what differs, and designated initializers must follow the order of declaration: a new
// member's place decides where it may be named.
struct EditSetup {
    int columns = 100;
    int prompt_column = 30;
    bool utf8 = true;
    bool c1_controls = true;
    // These four are the terminal's own settings; a case can move one to another byte or switch it
    // off with no_character.
    int erase = 0x7f;
    int kill = 0x15;
    int word_erase = 0x17;
    int literal_next = 0x16;
    const char* line_end = "\n";
    // Null means that the question has no current value, and Up goes straight to the history.
    const char* answer_default = nullptr;
    // Oldest first: with {"first", "second"} the first Up gives "second".
    std::vector<std::string> history{};
};

// Carries over everything but answer_default and history, which type_keys() hands to the editor
// itself. A setting added to EditSetup has no effect until it is copied here.
LineSettings settings_of(const EditSetup& setup)
{
    LineSettings s;
    s.columns = setup.columns;
    s.prompt_column = setup.prompt_column;
    s.utf8 = setup.utf8;
    s.c1_controls = setup.c1_controls;
    s.erase = setup.erase;
    s.kill = setup.kill;
    s.word_erase = setup.word_erase;
    s.literal_next = setup.literal_next;
    s.line_end = setup.line_end;
    return s;
}

// What type_keys() saw: the state at the end, and everything that was sent on the way there.
struct Outcome {
    LineEvent event = LineEvent::editing;
    std::string line;          // the line when the keys ran out or it ended
    std::size_t cursor = 0;
    std::string output;        // every update, in order
    std::string shown_row;     // the emulated row beside the prompt before the line end
    // Holds the first fault only; later ones would mostly follow from it.
    std::string fault;         // what the screen check found wrong, if anything
};

// Checks that the row shows what it must of the line, and the cursor.
std::string check_row(const LineScreen& screen, const LineEdit& edit, const LineSettings& s)
{
    // A fault the emulated row noted while playing the bytes goes first, as comparing its contents
    // would say less.
    if (!screen.fault.empty())
        return screen.fault;
    std::string line(edit.text, edit.length);
    std::string row;
    std::size_t cursor_cells = 0;
    std::size_t pc = static_cast<std::size_t>(s.prompt_column);
    // One column beside the prompt stays free, so that the cursor can stand behind a full line: 40
    // columns and a prompt of 30 give room for 9. The prompt must be narrower than the row, or
    // this unsigned subtraction wraps around.
    std::size_t room = static_cast<std::size_t>(s.columns) - pc - 1;
    // The expected row is worked out from the line, the scroll and the cursor alone, never from
    // the bytes the editor sent, so the two can really disagree.
    if (!expected_view(line, s.utf8, edit.scroll, edit.cursor, room, row, cursor_cells,
                       !s.c1_controls))
        return "scroll or cursor not at a character's start, or the cursor outside the room";
    if (screen.row_from(pc) != row)
        return "the row shows " + testing::PrintToString(screen.row_from(pc)) + " instead of " +
               testing::PrintToString(row);
    // The screen counts columns from the left edge, cursor_cells from the start of the shown part;
    // the prompt's width lies between them.
    if (screen.cursor != pc + cursor_cells)
        return "the cursor stands in column " + std::to_string(screen.cursor) + " instead of " +
               std::to_string(pc + cursor_cells);
    // The editor's own idea of the column has to agree with where its output really left the
    // cursor.
    if (static_cast<int>(screen.cursor) != line_edit_cursor_column(edit, s))
        return "line_edit_cursor_column disagrees with the screen";
    // An empty string means that nothing was wrong.
    return {};
}

// Types `bytes` at a prompt of setup.prompt_column blanks and checks the
// row after every key, until the line ends or the keys run out.
Outcome type_keys(const EditSetup& setup, const std::string& bytes)
{
    LineSettings s = settings_of(setup);
    auto history = std::make_unique<LineHistory>();
    // Added in the order given, so the last one is the newest.
    for (const std::string& line : setup.history)
        history_add(*history, line.data(), line.size());
    auto edit = std::make_unique<LineEdit>();
    // The length is taken only if there is a default, as a std::string must not be built from a
    // null pointer.
    line_edit_start(*edit, setup.answer_default,
                    setup.answer_default ? std::string(setup.answer_default).size() : 0);
    // The row starts out with the prompt already on it, as the editor expects to find it.
    LineScreen screen(static_cast<std::size_t>(s.columns), s.utf8,
                      std::string(static_cast<std::size_t>(s.prompt_column), ' '));
    // Without C1 controls the bytes from 0x80 to 0x9f are letters that take a column each, and the
    // screen has to draw them as such.
    screen.high_letters = !s.c1_controls;

    TypedKeys keys{HeldBytes{bytes}};
    Outcome outcome;
    std::vector<char> update(line_update_room);
    LineKey key{};
    while (next_key(keys, key)) {
        // A new LineOutput for each key starts empty, so `sent` holds this key's update alone,
        // while the buffer behind it is reused.
        LineOutput out{update.data(), update.size()};
        // The `true` asks for the update to be shown; with `false` the line changes and nothing is
        // sent.
        outcome.event = line_edit_key(*edit, *history, s, key, true, out);
        std::string sent(out.bytes, out.length);
        outcome.output += sent;
        if (outcome.event == LineEvent::finished) {
            // The line end is cut off because the emulator has one row and nowhere to go from it.
            // What remains matters: after "ab", Left and Enter the last update is ESC [1C and the
            // line end, and the ESC [1C must bring the cursor behind the line.
            std::string body = sent.substr(0, sent.size() - std::string(s.line_end).size());
            screen.play(body);
            // Only the first fault is kept, so the message tells of the earliest key after which
            // the row was wrong.
            if (outcome.fault.empty())
                outcome.fault = check_row(screen, *edit, s);
            outcome.shown_row = screen.row_from(static_cast<std::size_t>(s.prompt_column));
            break;
        }
        screen.play(sent);
        if (outcome.fault.empty())
            outcome.fault = check_row(screen, *edit, s);
        outcome.shown_row = screen.row_from(static_cast<std::size_t>(s.prompt_column));
        // The update was played and checked before leaving, so anything sent by a key that ends
        // the input would be seen.
        if (outcome.event == LineEvent::ended)
            break;
    }
    // Taken after the loop, so that it is filled in as well when the keys run out without an
    // Enter.
    outcome.line.assign(edit->text, edit->length);
    outcome.cursor = edit->cursor;
    return outcome;
}

// The unnamed namespace keeps this type apart from the KeyCase in keys_test.cpp, which has other
// members.
struct KeyCase {
    const char* label;
    EditSetup setup;
    std::string keys;
    std::string line;              // the finished line
    // Empty leaves the output unchecked; the row itself is still checked after every key.
    std::string output = {};       // exactly what goes out, where it matters
    std::string shown = {};        // the row beside the prompt at the end, where it matters
};

// These strings must stand above key_cases, whose rows are built from them: objects in one source
// file are initialized in the order of their definitions.
const std::string left = "\x1b[D", right = "\x1b[C", up = "\x1b[A", down = "\x1b[B";
const std::string home = "\x1b[H", end = "\x1b[F", del = "\x1b[3~";

// Repeats a piece of several bytes, which std::string's own count and character constructor cannot
// do; zero times gives an empty string.
std::string repeated(const std::string& piece, std::size_t times)
{
    std::string all;
    for (std::size_t i = 0; i < times; ++i)
        all += piece;
    return all;
}

// Each row ends with a key that finishes the line, as the test demands. Exact output is given
// where the bytes matter: Backspace sends "\b \b" for each column it clears, so "8", Backspace,
// "5" gives "8\b \b5", and a wide character takes that step twice. Where the line holds control
// bytes, the last string gives the visible form: a, 0x01, b shows as "a^Ab". Hex escapes are split
// from letters and digits that would extend them.
const std::vector<KeyCase> key_cases = {
    // Typing without editing keys shows what the terminal's own echo showed.
    {"plain typing echoes each character, then the line end", {}, "5 Ab 1\r", "5 Ab 1", "5 Ab 1\n"},
    {"Enter as ^J", {}, "x\n", "x", "x\n"},
    {"Backspace at the end erases as the echo does", {}, "8\x7f" "5\r", "5", "8\b \b5\n"},
    {"^H is Backspace too", {}, "ab\bc\r", "ac", "ab\b \bc\n"},
    {"a line end of CR LF where the terminal does not add the CR", {.line_end = "\r\n"}, "a\r", "a",
     "a\r\n"},
    // The reproduction: arrow keys into a number.
    {"Left, Left after 4 moves, and adds nothing", {}, "4" + left + left + "\r", "4"},
    {"Left then a character inserts before", {}, "4" + left + "1\r", "14"},
    {"Right back to the end", {}, "ab" + left + left + right + "X\r", "aXb"},
    {"Home and End", {}, "bc" + home + "a" + end + "d\r", "abcd"},
    {"tmux's Home and End", {}, "bc\x1b[1~a\x1b[4~d\r", "abcd"},
    {"Ctrl-A and Ctrl-E", {}, "bc\x01" "a\x05" "d\r", "abcd"},
    {"Delete removes the character under the cursor", {}, "abc" + left + left + del + "\r", "ac"},
    {"Delete at the end does nothing", {}, "abc" + del + "\r", "abc"},
    {"Ctrl-D in mid-line deletes under the cursor", {}, "abc\x01\x04\r", "bc"},
    {"Ctrl-D at the end of a line does nothing", {}, "1\x04" "2\r", "12"},
    {"Ctrl-U kills to the start", {}, "abc" + left + "\x15\r", "c"},
    {"Ctrl-K kills to the end", {}, "abc\x01" + right + "\x0b\r", "a"},
    {"Ctrl-W erases the word before the cursor", {}, "one two  \x17\r", "one "},
    {"Ctrl-W twice", {}, "one two\x17\x17\r", ""},
    {"Ctrl-W in mid-word keeps what follows", {}, "one two" + left + "\x17\r", "one o"},
    {"the cursor goes behind the line before its line end", {}, "ab" + left + "\r", "ab",
     "ab\b\x1b[1C\n"},
    // No byte of a key sequence ever becomes part of the line.
    {"function keys, PageUp, Alt+x and modified arrows do nothing", {},
     "a\x1bOP\x1b[5~\x1bx\x1b[1;5A\x1b[15;2~b\r", "ab"},
    {"an unknown sequence is swallowed whole", {}, "a\x1b[99;99z\x1b[[Zb\r", "ab"},
    {"Esc does nothing", {}, "a\x1b\x05" "b\r", "ab"},
    {"Alt+Enter does nothing", {}, "ab\x1b\r\x1b\n\r", "ab"},
    {"Alt+Backspace erases the word before the cursor", {}, "one two\x1b\x7f\r", "one "},
    {"Alt+Backspace as ESC BS, twice", {}, "one two  \x1b\b\x1b\b\r", ""},
    {"st's Delete", {}, "abc" + left + left + "\x1b[P\r", "ac"},
    {"Ctrl-A and Ctrl-E as CSI u and modifyOtherKeys", {}, "bc\x1b[97;5u" "a\x1b[27;5;101~" "d\r",
     "abcd"},
    {"Ctrl-W, Ctrl-U and Ctrl-K as CSI u", {},
     "one two\x1b[119;5u" "x\x1b[117;5u" "abc" + left + "\x1b[27;5;107~\r", "ab"},
    {"Ctrl-V and Ctrl-A as CSI u insert the control byte", {}, "a\x1b[118;5u\x1b[97;5u" "b\r",
     "a\x01" "b", "", "a^Ab"},
    {"a character named by its code", {}, "Caf\x1b[233u\r", "Caf\xc3\xa9"},
    {"Ctrl-V then keypad Enter inserts a CR", {}, "\x16\x1bOM\r", "\r", "", "^M"},
    {"an X10 mouse report does nothing", {}, "a\x1b[M 5!b\r", "ab"},
    {"8-bit CSI arrows", {}, "ab\x9b" "DX\xc2\x9b" "A\r", "aXb"},
    {"SS3 with a modifier does nothing", {}, "a\x1bO2P\x1bO1;5Pb\r", "ab"},
    {"control bytes without meaning do nothing", {}, "a\x02\x07\x0e\x1f" "b\r", "ab"},
    {"NUL does nothing", {}, std::string("a\0b\r", 4), "ab"},
    // Literal next.
    {"Ctrl-V then a control byte inserts it, shown in caret notation", {}, "a\x16\x01" "b\r",
     "a\x01" "b", "", "a^Ab"},
    {"Ctrl-V then DEL", {}, "\x16\x7f\r", "\x7f", "", "^?"},
    {"Ctrl-V then Enter inserts a CR", {}, "\x16\r\r", "\r", "", "^M"},
    {"Ctrl-V then Esc inserts nothing", {}, "a\x16\x1b\x02\r", "a"},
    {"Ctrl-V then an arrow key inserts nothing", {}, "a\x16" + left + "b\r", "ab"},
    {"the terminal's own literal-next character", {.literal_next = 0x0f}, "\x0f\x02\r", "\x02", "",
     "^B"},
    {"a Backspace erases a caret-shown character whole", {}, "a\x16\x01\x7f\r", "a", "", "a"},
    // The terminal's own characters as stty set them.
    {"an erase character of #", {.erase = '#'}, "ab#c\r", "ac", "ab\b \bc\n"},
    {"a kill character of @", {.kill = '@'}, "ab@c\r", "c"},
    {"a word-erase character of ^X", {.word_erase = 0x18}, "a bc\x18\r", "a "},
    {"^H and ^? both erase whatever VERASE is", {.erase = 0x08}, "abc\x7f\b\r", "a"},
    {"erase switched off: Backspace still erases", {.erase = no_character}, "ab\x7f\r", "a"},
    // Characters.
    {"a UTF-8 character is one character", {}, "a\xc3\xa9" + left + "x\r", "ax\xc3\xa9"},
    {"Backspace erases a whole UTF-8 character", {}, "a\xe2\x82\xac\x7f\r", "a", "a\xe2\x82\xac\b \b\n"},
    {"a lead byte cut off its character is not inserted", {}, "\xc3" "a\r", "a"},
    {"a stray continuation byte is not inserted", {}, "\x80" "a\r", "a"},
    {"in a Latin-1 locale each byte is a character", {.utf8 = false}, "a\xe9" + left + "x\r",
     "ax\xe9"},
    {"in a Latin-1 locale a C1 byte is shown as M-^x", {.utf8 = false}, "\x9b\r", "\x9b", "",
     "M-^["},
    {"in code page 437 (Windows' console) 0x84 and 0x9b are letters, shown as they are",
     {.utf8 = false, .c1_controls = false}, "K\x84" "b\x9b" + left + "x\r", "K\x84" "bx\x9b", "",
     "K\x84" "bx\x9b"},
    {"Tab is inserted and shows as a blank", {}, "a\tb\r", "a\tb", "", "a b"},
    {"a wide character takes two columns", {}, "a\xe4\xb8\xad" + left + "x\r", "ax\xe4\xb8\xad", "",
     "ax\xe4\xb8\xad"},
    {"Backspace erases a wide character's two columns", {}, "a\xe4\xb8\xad\x7f\r", "a",
     "a\xe4\xb8\xad\b \b\b \b\n"},
    {"a combining mark moves with its character", {}, "e\xcc\x81" + left + "x\r", "xe\xcc\x81", "",
     "xe\xcc\x81"},
    {"a mark with nothing to combine with shows as bytes", {}, "\xcc\x81\r", "\xcc\x81", "",
     "M-LM-^A"},
    // Far from any byte that must start a character, the characters are
    // still those a walk from the line's start finds.
    {"a long run of marks: behind the first character each is one of its own", {},
     "e" + repeated("\xcc\x81", 40) + left + left + left + "x\r",
     "e" + repeated("\xcc\x81", 37) + "x" + repeated("\xcc\x81", 3)},
    {"a long run of stray bytes", {}, "a" + repeated("\x16\x80", 40) + left + left + "x\x7f\x7fy\r",
     "a" + repeated("\x80", 37) + "y" + repeated("\x80", 2)},
    {"bytes put in join a character, whose marks then join it", {},
     "\x16\xe4\x16\xb8" + repeated("\xcc\x81", 40) + home + right + right + "\x16\xad" + end +
         left + "x\r",
     "\xe4\xb8\xad" + repeated("\xcc\x81", 39) + "x\xcc\x81"},
    // History and the answer's current value.
    {"Up gives the newest earlier line", {.history = {"first", "second"}}, up + "\r", "second"},
    {"Up twice the one before", {.history = {"first", "second"}}, up + up + "\r", "first"},
    {"Up past the oldest stays there", {.history = {"first", "second"}}, up + up + up + "\r",
     "first"},
    {"Down past the newest gives back what was typed", {.history = {"first"}},
     "ty" + up + down + "\r", "ty"},
    {"Down on the line being typed does nothing", {.history = {"first"}}, "ty" + down + "\r", "ty"},
    {"Up without history does nothing", {}, "ty" + up + "\r", "ty"},
    {"the first Up gives the current value", {.answer_default = "Fenwick", .history = {"old"}},
     up + "\r", "Fenwick"},
    {"the second Up the newest earlier line", {.answer_default = "Fenwick", .history = {"old"}},
     up + up + "\r", "old"},
    {"the current value edited", {.answer_default = "Fenwick"}, up + "\x7f" "s\r", "Fenwics"},
    {"the current value with a control byte in caret notation", {.answer_default = "A\x01"},
     up + "\r", "A\x01", "", "A^A"},
    {"a recalled line edited, then Down and Up again", {.history = {"abc"}},
     up + "\x7f" + down + up + "\r", "abc"},
};

TEST(LineEdit, KeysMakeTheLineAndTheScreenShowsIt)
{
    for (const KeyCase& c : key_cases) {
        SCOPED_TRACE(c.label);
        Outcome got = type_keys(c.setup, c.keys);
        // Rules out a row that merely ran out of keys. In "\x16\r\r" the first CR goes into the
        // line and only the second finishes it.
        EXPECT_EQ(got.event, LineEvent::finished);
        EXPECT_EQ(got.line, c.line);
        EXPECT_EQ(got.fault, "");
        if (!c.output.empty()) {
            EXPECT_EQ(got.output, c.output);
        }
        if (!c.shown.empty()) {
            EXPECT_EQ(got.shown_row, c.shown);
        }
    }
}

TEST(LineEdit, CtrlDOnAnEmptyLineEndsTheInputAndSendsNothing)
{
    // The second case empties the line with Backspace first: what counts is that the line is empty
    // now, not that nothing was ever typed.
    struct Case {
        const char* label;
        std::string keys;
    } cases[] = {
        {"at once", "\x04"},
        {"after a line erased", "ab\x7f\x7f\x04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Outcome got = type_keys({}, c.keys);
        EXPECT_EQ(got.event, LineEvent::ended);
        EXPECT_EQ(got.fault, "");
        // The one-key case must send nothing at all. The other sends the echo of "ab" and two
        // erasures, and adds nothing for the Ctrl-D.
        EXPECT_EQ(got.output, c.keys.size() == 1 ? "" : "ab\b \b\b \b");
    }
}

// Wider than the room beside the prompt, the line scrolls sideways; the
// row check after every key holds the cursor within the room.
TEST(LineEdit, ALongLineScrollsSideways)
{
    // At 40 columns there is room for 9, so of 16 letters the last nine show, "hijklmnop", with
    // the cursor in the last column. Caret notation counts by its width: "cdefg" and two times
    // "^A" make 9. Wide characters take two columns and are never cut in half, so four of them
    // fill 8 of the 9. At 12 columns and a prompt of 10 a single column is left.
    struct Case {
        const char* label;
        EditSetup setup;
        std::string keys;
        std::string shown;   // the row beside the prompt at the end
    } cases[] = {
        {"typed past the edge", {.columns = 40}, "abcdefghijklmnop", "hijklmnop"},
        {"back to the start", {.columns = 40}, "abcdefghijklmnop" + home, "abcdefghi"},
        {"erased back under the edge", {.columns = 40}, "abcdefghijk\x7f\x7f\x7f", "abcdefgh"},
        {"a recalled long line", {.columns = 40, .history = {"0123456789abcdef"}}, up,
         "789abcdef"},
        {"caret notation at the edge", {.columns = 40}, "abcdefg\x16\x01\x16\x01", "cdefg^A^A"},
        {"wide characters at the edge", {.columns = 40},
         "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6",
         "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6"},
        {"one column beside the prompt", {.columns = 12, .prompt_column = 10}, "abc" + left, "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // No Enter is typed, so the row seen is the one the last editing key left.
        Outcome got = type_keys(c.setup, c.keys);
        EXPECT_EQ(got.fault, "");
        EXPECT_EQ(got.shown_row, c.shown);
    }
}

TEST(LineEdit, ALineHoldsWhatATerminalLineHolds)
{
    // Far more characters than fit: those past line_capacity are dropped, and the row is checked
    // after each dropped key as well.
    Outcome got = type_keys({}, std::string(5000, 'a') + "\r");
    EXPECT_EQ(got.line, std::string(line_capacity, 'a'));
    EXPECT_EQ(got.fault, "");
}

// Keys typed before the prompt appeared are edited unseen, as the
// terminal's echo never showed them; the line is shown once the editor
// waits for more, and a redraw after a resize shows it in the new width.
TEST(LineEdit, KeysEditedUnseenAreShownAtOnceAndRedrawnAfterAResize)
{
    LineSettings s;
    s.columns = 100;
    s.prompt_column = 10;
    auto history = std::make_unique<LineHistory>();
    auto edit = std::make_unique<LineEdit>();
    line_edit_start(*edit, nullptr, 0);
    std::vector<char> update(line_update_room);
    std::string keys = "abcdefghijklmnopqrstuvwxyz";
    for (char c : keys) {
        // A named unsigned copy, because the key holds a pointer to its byte, which must stay
        // valid during the call.
        auto byte = static_cast<unsigned char>(c);
        LineOutput out{update.data(), update.size()};
        // The `false` means unseen: the character goes into the line, and the output has to stay
        // empty.
        line_edit_key(*edit, *history, s, LineKey{byte, &byte, 1}, false, out);
        EXPECT_EQ(out.length, 0u);
    }
    // The key carries its three bytes as text, and none of them may end up in the line, as the
    // output checked below confirms.
    unsigned char left_key_bytes[] = {0x1b, '[', 'D'};
    LineOutput out{update.data(), update.size()};
    line_edit_key(*edit, *history, s, LineKey{extended_key(75), left_key_bytes, 3}, false, out);
    EXPECT_EQ(out.length, 0u);

    LineScreen screen(100, true, std::string(10, ' '));
    // `out` is still empty here, so it receives exactly what showing the line sends: all 26
    // letters, then one "\b" to bring the cursor from behind the z back onto it.
    line_edit_show(*edit, s, out);
    screen.play(std::string(out.bytes, out.length));
    EXPECT_EQ(std::string(out.bytes, out.length), keys + "\b");
    EXPECT_EQ(check_row(screen, *edit, s), "");

    // The cursor stands on the z, and the part shown has to reach up to it. At 30 columns the room
    // is 30 - 10 - 1 = 19, which is g to y; at 12 it is 1, just the y. The wide case comes between
    // the two narrow ones, so the scroll has to go back to the start and then out again.
    struct Width {
        int columns;
        std::string shown;
    } widths[] = {{30, "ghijklmnopqrstuvwxy"}, {100, keys}, {12, "y"}};
    for (const Width& w : widths) {
        SCOPED_TRACE(w.columns);
        s.columns = w.columns;
        // A fresh row with nothing but the prompt, so no remains of an earlier width can make up
        // for something the redraw left out.
        LineScreen resized(static_cast<std::size_t>(w.columns), true, std::string(10, ' '));
        LineOutput again{update.data(), update.size()};
        line_edit_redraw(*edit, s, again);
        resized.play(std::string(again.bytes, again.length));
        EXPECT_EQ(check_row(resized, *edit, s), "");
        EXPECT_EQ(resized.row_from(10), w.shown);
    }
}

// Rows of a terminal as xterm keeps them: a character written into the
// last column leaves the cursor there until the next character wraps it,
// and "\r" or "\b" meanwhile act on the row it is still on.  ASCII only.
struct WrappingRows {
    // The width at which rows wrap.
    std::size_t columns;
    std::vector<std::string> rows{std::string()};
    // `row` indexes `rows`, which grows by one entry at each wrap; both places count from 0.
    std::size_t row = 0, column = 0;
    // True while the last column is filled and the cursor still stands on it.
    bool wrap_pending = false;

    // At a width of 10 the tenth character leaves the cursor in column 9 with the wrap pending;
    // the eleventh first opens a new row and then lands in its column 0.
    void put(char c)
    {
        if (wrap_pending) {
            rows.emplace_back();
            ++row;
            column = 0;
            wrap_pending = false;
        }
        // Fills the row up to its full width with blanks, also after an erase has cut it short, so
        // that the column exists before it is written.
        rows[row].resize(columns, ' ');
        rows[row][column] = c;
        if (column + 1 == columns)
            wrap_pending = true;
        else
            ++column;
    }

    // Understands "\r", "\b" and ESC [ with one number and C, D or K; anything else that does not
    // start with ESC is written as a character.
    void play(const std::string& bytes)
    {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            char c = bytes[i];
            if (c == '\r' || c == '\b') {
                // A "\b" in column 0 stays there; it does not climb to the row above.
                column = c == '\r' ? 0 : column - (column > 0 ? 1 : 0);
                wrap_pending = false;
            } else if (c == 0x1b) {
                std::size_t n = 0;
                // Skips ESC and `[`, then reads the number, so that `i` ends on the final letter
                // and the outer loop goes on behind it. A number left out counts as 0.
                for (i += 2; bytes[i] >= '0' && bytes[i] <= '9'; ++i)
                    n = n * 10 + static_cast<std::size_t>(bytes[i] - '0');
                wrap_pending = false;
                // Moves stop at the edges of the row. K cuts the row off at the cursor, which
                // erases everything from there to its end.
                if (bytes[i] == 'C')
                    column = std::min(columns - 1, column + n);
                else if (bytes[i] == 'D')
                    column -= std::min(column, n);
                else if (bytes[i] == 'K')
                    rows[row].resize(column);
            } else {
                put(c);
            }
        }
    }
};

// A prompt exactly as wide as a whole number of rows (30 columns at a
// width of 10, 15 or 30) leaves the terminal to wrap at the line's first
// character: a redraw before that, as Up makes it, keeps the prompt whole
// and draws the line on the row below it.
TEST(LineEdit, ARedrawBehindAPromptThatFillsItsRowsKeepsThePrompt)
{
    const std::string prompt = "                    New Name: ";
    // `rows` is the whole screen from the top, the prompt's rows included, so a prompt that was
    // overwritten or drawn twice fails the case.
    struct Case {
        int columns;
        std::string keys;
        std::vector<std::string> rows;
    } cases[] = {
        {10, up, {"          ", "          ", "New Name: ", "Ashford"}},
        {15, up, {"               ", "     New Name: ", "Ashford"}},
        {30, up, {prompt, "Ashford"}},
        {10, "ab" + up, {"          ", "          ", "New Name: ", "Ashford"}},
        {10, "abcdefghijk" + home, {"          ", "          ", "New Name: ", "abcdefghi"}},
        {15, "ab" + left + "X", {"               ", "     New Name: ", "aXb"}},
        {60, up, {prompt + "Ashford"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns, keys " + testing::PrintToString(c.keys));
        LineSettings s;
        s.columns = c.columns;
        // Larger than the width in most cases: 30 columns of prompt at a width of 10 fill three
        // rows, and the line has the next row to itself. With its last column kept free,
        // "abcdefghijk" shows 9 letters after Home.
        s.prompt_column = static_cast<int>(prompt.size());
        auto history = std::make_unique<LineHistory>();
        auto edit = std::make_unique<LineEdit>();
        line_edit_start(*edit, "Ashford", 7);
        WrappingRows screen{static_cast<std::size_t>(c.columns)};
        // At widths of 10, 15 and 30 this leaves the wrap pending on the prompt's last row, the
        // state in which a "\r" would go back over the prompt.
        screen.play(prompt);
        std::vector<char> update(line_update_room);
        TypedKeys keys{HeldBytes{c.keys}};
        LineKey key{};
        while (next_key(keys, key)) {
            LineOutput out{update.data(), update.size()};
            line_edit_key(*edit, *history, s, key, true, out);
            screen.play(std::string(out.bytes, out.length));
        }
        // Blanks that pad a row to its width cannot be seen, so they are trimmed here and in the
        // expected rows alike. The first row is left as it is on both sides.
        for (std::string& row : screen.rows)
            while (!row.empty() && row.back() == ' ' && &row != &screen.rows.front())
                row.pop_back();
        std::vector<std::string> expected = c.rows;
        for (std::size_t i = 1; i < expected.size(); ++i)
            while (!expected[i].empty() && expected[i].back() == ' ')
                expected[i].pop_back();
        EXPECT_EQ(screen.rows, expected);
    }
}

TEST(LineEdit, HistoryKeepsTheNewestLinesAndNoRepeats)
{
    auto history = std::make_unique<LineHistory>();
    // An empty line is not worth recalling and must not take a place.
    history_add(*history, "", 0);
    EXPECT_EQ(history->count, 0u);
    for (std::size_t i = 0; i < history_capacity + 5; ++i) {
        std::string line = "line " + std::to_string(i);
        history_add(*history, line.data(), line.size());
        // The same line twice in a row must be kept once; otherwise half the places would hold
        // repeats.
        history_add(*history, line.data(), line.size());
    }
    EXPECT_EQ(history->count, history_capacity);
    struct Age {
        std::size_t age;
        std::string line;
    } ages[] = {{0, "line 36"}, {1, "line 35"}, {history_capacity - 1, "line 5"}};
    for (const Age& a : ages) {
        SCOPED_TRACE(a.age);
        std::size_t length = 0;
        // The length comes back through the last argument, and the text is read by that length
        // rather than up to a zero byte.
        const char* text = history_line(*history, a.age, length);
        EXPECT_EQ(std::string(text, length), a.line);
    }
}

}  // namespace
