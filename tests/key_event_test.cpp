// Windows' console key events to PC key codes, on events as the console
// reports them: most recorded from wine 8's console in a tmux pane (keys
// sent with tmux send-keys to a program printing ReadConsoleInputW's
// events), the rest as a Windows console reports them where wine differs
// (grey keys flagged enhanced, AltGr, Alt and keypad digits).
#include "key_event.hpp"
#include "keys.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Tables of console key events go through key_of_event and must give the listed PC codes, and
// code_page_437_byte is checked at chosen characters and then over the 16-bit range. The last test
// goes the other way: key_sequence turns a code into terminal bytes, OneKeySource hands them to
// decode_key through a ByteSource, and exactly that one code must come back. The tests share only
// constants and helper functions, so they can run in any order.
constexpr unsigned shift = key_state::shift;
constexpr unsigned left_ctrl = key_state::left_ctrl;
constexpr unsigned right_ctrl = key_state::right_ctrl;
constexpr unsigned left_alt = key_state::left_alt;
constexpr unsigned right_alt = key_state::right_alt;
constexpr unsigned enhanced = key_state::enhanced;
constexpr unsigned num_lock = key_state::num_lock;

// One table row. The code is a plain byte such as 13, an extended key built by ext, or no_key for
// an event that types nothing.
struct Case {
    const char* key;
    ConsoleKeyEvent event;
    int code;
};

// All four parameters are unsigned, so swapped arguments still compile. Keep the order virtual
// key, scan code, character, modifier state.
ConsoleKeyEvent down(unsigned vk, unsigned scan, unsigned character, unsigned state)
{
    return {true, vk, scan, character, state};
}

ConsoleKeyEvent up(unsigned vk, unsigned scan, unsigned character, unsigned state)
{
    return {false, vk, scan, character, state};
}

std::string describe(const ConsoleKeyEvent& e)
{
    // The hex widths are minimums. Even with eight digits in each of the four numbers the text is
    // 69 characters long, so 96 leaves room.
    char text[96];
    std::snprintf(text, sizeof text, "down=%d vk=0x%02x scan=0x%02x char=0x%04x state=0x%04x",
                  e.down ? 1 : 0, e.virtual_key, e.scan_code, e.character, e.control_state);
    return text;
}

// The table arrives as a pointer, which has lost its length, so callers pass std::size of the
// array along with it.
void expect_codes(const Case* cases, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(std::string(cases[i].key) + ": " + describe(cases[i].event));
        // EXPECT rather than ASSERT, so that one wrong row does not hide the rows after it.
        EXPECT_EQ(key_of_event(cases[i].event), cases[i].code);
    }
}

// The number is the PC's extended code, which need not be the scan code in the event. Up has scan
// 0x48 and gives 72, the same number, but Alt+Up gives 152, and F11 with scan 0x57 (87) gives 133.
int ext(int scan)
{
    return extended_key(scan);
}

TEST(KeyEvent, RecordedUnderWineGiveThePcCodes)
{
    // Held keys choose the code: F1 is 59, with Shift 84, with Ctrl 94, with Alt 104, while
    // Shift+Up stays 72 like Up alone. With Alt the character in the event does not count: Alt+A
    // carries 'a' and still gives 30, its scan code 0x1e.
    const Case cases[] = {
        {"Up", down(0x26, 0x48, 0, 0), ext(72)},
        {"Down", down(0x28, 0x50, 0, 0), ext(80)},
        {"Left", down(0x25, 0x4b, 0, 0), ext(75)},
        {"Right", down(0x27, 0x4d, 0, 0), ext(77)},
        {"PgUp", down(0x21, 0x49, 0, 0), ext(73)},
        {"PgDn", down(0x22, 0x51, 0, 0), ext(81)},
        {"Insert", down(0x2d, 0x52, 0, 0), ext(82)},
        {"Delete", down(0x2e, 0x53, 0, 0), ext(83)},
        {"F1", down(0x70, 0x3b, 0, 0), ext(59)},
        {"F2", down(0x71, 0x3c, 0, 0), ext(60)},
        {"F5", down(0x74, 0x3f, 0, 0), ext(63)},
        {"F10", down(0x79, 0x44, 0, 0), ext(68)},
        {"F11", down(0x7a, 0x57, 0, 0), ext(133)},
        {"F12", down(0x7b, 0x58, 0, 0), ext(134)},
        {"Shift+F1", down(0x70, 0x3b, 0, shift), ext(84)},
        {"Ctrl+F1", down(0x70, 0x3b, 0, left_ctrl), ext(94)},
        {"Alt+F1", down(0x70, 0x3b, 0, left_alt), ext(104)},
        {"Alt+Up", down(0x26, 0x48, 0, left_alt), ext(152)},
        {"Ctrl+Up", down(0x26, 0x48, 0, left_ctrl), ext(141)},
        {"Shift+Up", down(0x26, 0x48, 0, shift), ext(72)},
        {"Ctrl+Left", down(0x25, 0x4b, 0, left_ctrl), ext(115)},
        {"Backspace", down(0x08, 0x0e, 0x08, 0), 8},
        {"Esc, which carries no character", down(0x1b, 0x01, 0, 0), 27},
        {"Enter", down(0x0d, 0x1c, 0x0d, 0), 13},
        {"Tab", down(0x09, 0x0f, 0x09, 0), 9},
        {"Shift+Tab", down(0x09, 0x0f, 0x09, shift), ext(15)},
        {"Ctrl+A", down(0x41, 0x1e, 0x01, left_ctrl), 1},
        {"Alt+A", down(0x41, 0x1e, 'a', left_alt), ext(30)},
        {"Alt+B", down(0x42, 0x30, 'b', left_alt), ext(48)},
        {"Alt+1", down(0x31, 0x02, '1', left_alt), ext(120)},
        {"a", down(0x41, 0x1e, 'a', 0), 'a'},
        {"A", down(0x41, 0x1e, 'A', shift), 'A'},
        {"5", down(0x35, 0x06, '5', 0), '5'},
        {"[", down(0xdb, 0x1a, '[', 0), '['},
        {"-", down(0xbd, 0x0c, '-', 0), '-'},
        {"a pasted \xc3\xa4 (in code page 437: 0x84)", down(0, 0, 0x00e4, 0), 0x84},
        {"a pasted \xc3\xa9 (0x82)", down(0, 0, 0x00e9, 0), 0x82},
        {"a pasted euro sign, which code page 437 lacks", down(0, 0, 0x20ac, 0), no_key},
        {"Ctrl+@ (Ctrl+Shift+2)", down(0x32, 0x03, 0, shift | left_ctrl), ext(3)},
        {"Alt+Backspace, sent as Ctrl+Alt and DEL", down(0x08, 0x0e, 0x7f, left_alt | left_ctrl),
         ext(14)},
        {"Alt+Enter", down(0x0d, 0x1c, 0x0d, left_alt), ext(28)},
        {"Alt+Esc", down(0x1b, 0x01, 0x1b, left_alt), ext(1)},
    };
    expect_codes(cases, std::size(cases));
}

TEST(KeyEvent, AsAWindowsConsoleReportsThem)
{
    // AltGr arrives as left Ctrl with right Alt. With a character it types that character, as '@'
    // does, while Ctrl+Alt+K without one counts as Alt+K, 37. Of the released keys only Alt with a
    // character gives a code: 0x00c4 becomes 0x8e.
    const Case cases[] = {
        {"grey Up", down(0x26, 0x48, 0, enhanced | num_lock), ext(72)},
        {"grey Home", down(0x24, 0x47, 0, enhanced), ext(71)},
        {"grey End", down(0x23, 0x4f, 0, enhanced), ext(79)},
        {"keypad Home, NumLock off", down(0x24, 0x47, 0, 0), ext(71)},
        {"keypad 5, NumLock off", down(0x0c, 0x4c, 0, 0), ext(76)},
        {"keypad 7, NumLock on", down(0x67, 0x47, '7', num_lock), '7'},
        {"Ctrl+End", down(0x23, 0x4f, 0, enhanced | right_ctrl), ext(117)},
        {"Alt+PgDn", down(0x22, 0x51, 0, enhanced | left_alt), ext(161)},
        {"Ctrl+Alt+Delete reaching the program", down(0x2e, 0x53, 0, left_ctrl | left_alt),
         ext(163)},
        {"Ctrl+Backspace", down(0x08, 0x0e, 0x7f, left_ctrl), 127},
        {"Ctrl+Enter", down(0x0d, 0x1c, 0x0a, left_ctrl), 10},
        {"Ctrl+Tab", down(0x09, 0x0f, 0x09, left_ctrl), ext(148)},
        {"Ctrl+Space", down(0x20, 0x39, ' ', left_ctrl), ' '},
        {"Alt+Shift+B", down(0x42, 0x30, 'B', left_alt | shift), ext(48)},
        {"Alt+- with no character", down(0xbd, 0x0c, 0, left_alt), ext(130)},
        {"Alt+/ with no character", down(0xbf, 0x35, 0, left_alt), ext(53)},
        {"Ctrl+Alt+K, no AltGr character", down(0x4b, 0x25, 0, left_ctrl | left_alt), ext(37)},
        {"Alt and a key the PC has no Alt code for: 0, 0 as at a terminal",
         down(0xe2, 0x56, '<', left_alt), ext(0)},
        {"AltGr+Q on a German layout types @",
         down(0x51, 0x10, '@', left_ctrl | right_alt), '@'},
        {"AltGr+2 on a German layout types the square",
         down(0x32, 0x03, 0x00b2, left_ctrl | right_alt), 0xfd},
        {"AltGr+E on a German layout, a euro sign code page 437 lacks",
         down(0x45, 0x12, 0x20ac, left_ctrl | right_alt), no_key},
        {"a key released", up(0x41, 0x1e, 'a', 0), no_key},
        {"Shift alone", down(0x10, 0x2a, 0, shift), no_key},
        {"Ctrl alone", down(0x11, 0x1d, 0, left_ctrl), no_key},
        {"Alt alone", down(0x12, 0x38, 0, left_alt), no_key},
        {"CapsLock", down(0x14, 0x3a, 0, key_state::caps_lock), no_key},
        {"the Windows key", down(0x5b, 0x5b, 0, enhanced), no_key},
        {"a key with neither code nor character (wine's Home from tmux)", down(0, 0, 0, 0),
         no_key},
        {"Alt and keypad 1, a number being typed", down(0x61, 0x4f, 0, left_alt | num_lock),
         no_key},
        {"Alt released after keypad 1 9 6: the character 196",
         up(0x12, 0x38, 0x00c4, num_lock), 0x8e},
        {"Alt released after no number", up(0x12, 0x38, 0, 0), no_key},
        {"a lone surrogate of a character beyond the BMP", down(0, 0, 0xd83d, 0), no_key},
    };
    expect_codes(cases, std::size(cases));
}

TEST(KeyEvent, CodePage437HoldsItsOwnCharactersOnly)
{
    // A UTF-16 unit and the byte expected for it, -1 where the code page has none.
    struct Byte {
        unsigned unit;
        int byte;
    };
    const Byte cases[] = {
        {'A', 'A'},     {0x7f, 0x7f},   {0x00c7, 0x80}, {0x00fc, 0x81}, {0x00e4, 0x84},
        {0x00df, 0xe1}, {0x2591, 0xb0}, {0x03c0, 0xe3}, {0x00a0, 0xff}, {0x20ac, -1},
        {0x263a, -1},   // the smiley code page 437 shows for 0x01 is not typed as Ctrl+A
        {0x2302, -1},   // nor its house as DEL
        {0x00c3, -1},
    };
    for (const Byte& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(code_page_437_byte(c.unit), c.byte);
    }
    // Every byte from 0x80 on comes back from its own character.
    int found = 0;
    // The counter is wider than 16 bits, so it can reach 0x10000 and end the loop. Results of -1
    // or below 0x80 are not counted, which leaves the upper half of the code page: 0x100 - 0x80 =
    // 128 bytes.
    for (unsigned unit = 0x80; unit < 0x10000; ++unit)
        if (int byte = code_page_437_byte(unit); byte >= 0x80)
            ++found;
    EXPECT_EQ(found, 128);
}

// The bytes of one key as a console of key events hands them over: all at
// once, and nothing after them however long the decoder waits.
struct OneKeySource {
    // Borrowed, not copied: the caller's buffer must outlive the source.
    const unsigned char* bytes;
    std::size_t length;
    // Bytes consumed so far. Only take moves it, so peeking twice gives the same byte.
    std::size_t taken = 0;

    // Static, with the object passed as context, because ByteSource is given plain functions and a
    // pointer. The offset counts from the first byte not yet taken: with 1 taken, ahead 0 is
    // bytes[1].
    static int peek(void* context, std::size_t ahead, Wait wait)
    {
        auto& s = *static_cast<OneKeySource*>(context);
        if (s.taken + ahead < s.length)
            return s.bytes[s.taken + ahead];
        // Past the last byte only an unlimited wait reports the end of input. Any other wait
        // reports no_byte, as if a key's bytes had stopped coming.
        return wait == Wait::forever ? input_end : no_byte;
    }

    static void take(void* context, std::size_t count)
    {
        static_cast<OneKeySource*>(context)->taken += count;
    }
};

std::vector<int> decoded(const unsigned char* bytes, std::size_t length)
{
    OneKeySource one{bytes, length};
    ByteSource source{OneKeySource::peek, OneKeySource::take, &one};
    // One state serves every decode_key call on this sequence, and a fresh one is made for the
    // next, so nothing carries over between codes.
    KeyState state;
    std::vector<int> keys;
    // The loop ends at input_end, which is not stored, so the result holds just the keys.
    for (int key; (key = decode_key(source, state)) != input_end;)
        keys.push_back(key);
    return keys;
}

void expect_round_trip(int code)
{
    unsigned char bytes[key_sequence_size];
    std::size_t length = key_sequence(code, bytes);
    // Codes are shown as two numbers, the high part and the low byte. The bytes are given with
    // their length since they are not a terminated string.
    SCOPED_TRACE("code " + std::to_string(code >> 8) + "," + std::to_string(code & 0xff) +
                 " sent as " + std::string(reinterpret_cast<char*>(bytes), length));
    ASSERT_LE(length, key_sequence_size);
    // The whole list is compared, so a sequence that falls apart into several keys fails even if
    // the right code is among them.
    EXPECT_EQ(decoded(bytes, length), std::vector<int>{code});
}

TEST(KeyEvent, EveryKeySentAsTerminalBytesDecodesToItsCode)
{
    for (int byte = 1; byte < 256; ++byte)
        expect_round_trip(byte);
    // The loop relies on keypad_5 being the last PcKey: an enumerator added after it would not be
    // tried.
    for (int k = 0; k <= static_cast<int>(PcKey::keypad_5); ++k)
        for (int m = 0; m < 8; ++m) {
            // The three bits of m stand for the three modifiers, so 0 to 7 covers every
            // combination; m = 5 sets the first and the third.
            Modifiers held{(m & 1) != 0, (m & 2) != 0, (m & 4) != 0};
            // Combinations without a code of their own come back as extended_key(0) and are
            // skipped.
            if (int code = pc_key(static_cast<PcKey>(k), held); code != extended_key(0))
                expect_round_trip(code);
        }
    // Printable ASCII, space to '~'. Nothing is skipped here, so the code 0, 0 must survive the
    // round trip too.
    for (int c = 0x20; c < 0x7f; ++c)
        expect_round_trip(alt_key(c));   // 0, 0 where the PC has no Alt code
    // Ctrl+@, Alt+Backspace, Shift+Tab, Alt+Enter, Ctrl+Tab
    for (int scan : {3, 14, 15, 28, 148})
        expect_round_trip(extended_key(scan));
}

}  // namespace
