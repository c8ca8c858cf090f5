// The key decoder alone, on byte strings with scripted arrivals: a source
// that keeps its own clock, so that no timer runs and nothing sleeps.
#include "keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

// Keyboard input as it arrives: each piece `after_ms` after the one
// before it, the first at time 0.  After the last byte the input ends.
struct Piece {
    // The wait counts from the piece before, not from the start: waits of 0, 600 and 600 put three
    // pieces at 0, 600 and 1200 ms. All bytes of one piece arrive at the same moment.
    int after_ms;
    std::string bytes;
};

// A byte source that plays a script, keeping the waits as the console
// does.  Its clock moves only when the decoder waits: to the arrival of the
// byte waited for, or to the end of the wait when the byte comes later.
struct ScriptedSource {
    // One byte with its arrival on the script's own clock, so peek() can compare it with a
    // deadline directly.
    struct Arrival {
        int at_ms;
        unsigned char byte;
    };
    std::vector<Arrival> arrivals;
    // Also the index of the first untaken byte, from which peek() counts `ahead`.
    std::size_t taken = 0;   // bytes the decoder has taken
    // Peeking one byte past these raises it by one and taking lowers it, so it is the furthest
    // offset the decoder may ask for next.
    std::size_t given = 0;   // bytes after those that it has been given
    int now_ms = 0;
    // Set by deadline() whenever an escape wait is asked for. The window for a late tail counts
    // from here, not from the end of that wait.
    int escape_wait_began_ms = 0;
    // One state serves all keys of a script, because a late tail is recognised only by what the
    // decoder remembers of the Esc before it.
    KeyState state;
    // Read anew for every key; a test that wants it off sets it before calling all_codes().
    bool c1_introducers = true;
    std::vector<std::string> texts;   // each key's text, as all_codes() met them

    explicit ScriptedSource(const std::vector<Piece>& script)
    {
        // Running total that turns the pieces' relative waits into arrival times.
        int at = 0;
        for (const Piece& piece : script) {
            at += piece.after_ms;
            // Where char is signed, a byte such as 0xe9 would be negative; the cast keeps it at
            // 233, and the braces would refuse the narrowing without it.
            for (char c : piece.bytes)
                arrivals.push_back({at, static_cast<unsigned char>(c)});
        }
    }

    // The last moment at which a byte still answers this wait; peek() accepts a byte that arrives
    // exactly then. Not a pure function: an escape wait leaves its starting time behind for a
    // later late_tail wait.
    int deadline(Wait wait)
    {
        switch (wait) {
        // No arrival can lie beyond this, so a wait of this kind ends only with a byte or with the
        // end of input.
        case Wait::forever: return INT_MAX;
        case Wait::escape: escape_wait_began_ms = now_ms; return now_ms + short_wait_ms;
        case Wait::continuation: return now_ms + short_wait_ms;
        case Wait::sequence: return now_ms + sequence_wait_ms;
        // If the window has already closed, the deadline is the present moment, so only a byte
        // that has arrived by now is found. Without the max, peek() could set the clock back.
        case Wait::late_tail: return std::max(now_ms, escape_wait_began_ms + late_tail_ms);
        }
        // Each case above returns, so only a value that none of them names gets here, and it waits
        // for nothing.
        return now_ms;
    }

    // Hands out the byte `ahead` places behind the taken ones without consuming it. The answer is
    // the byte, no_byte if it comes after the deadline, or input_end if the script has no such
    // byte. It is static because the decoder calls it through a plain pointer, with the source as
    // `context`.
    static int peek(void* context, std::size_t ahead, Wait wait)
    {
        ScriptedSource& s = *static_cast<ScriptedSource*>(context);
        // An offset equal to `given` asks for the next new byte, which is allowed; a larger one
        // would jump over a byte not yet seen.
        EXPECT_LE(ahead, s.given) << "the decoder skipped a byte it was never given";
        // Offsets 0 to 3 span four bytes, the length of the longest UTF-8 character.
        EXPECT_LE(ahead, 3u) << "the decoder looks further ahead than it says";
        std::size_t i = s.taken + ahead;
        // The end of input is reported at once and leaves the clock alone, so an ESC as the last
        // byte is settled without any wait running out.
        if (i >= s.arrivals.size())
            return input_end;
        const Arrival& next = s.arrivals[i];
        // Asked for even when the byte is already there, so that the start of an escape wait is
        // recorded in that case too.
        int deadline = s.deadline(wait);
        if (next.at_ms > s.now_ms) {
            // A wait that fails still takes its full time. With ESC at 0 and `b` at 51, the escape
            // wait ends without a byte and the clock stands at its deadline; the next key's wait
            // then moves it to 51 and gets the `b`.
            if (next.at_ms > deadline) {
                s.now_ms = deadline;
                return no_byte;
            }
            s.now_ms = next.at_ms;
        }
        // Only the first look at a byte counts; peeking again at the same offset leaves the window
        // as it was.
        if (ahead == s.given)
            ++s.given;
        return next.byte;
    }

    // Moves the front of the input. Bytes that were peeked but not taken stay available, now at
    // offsets lower by `count`.
    static void take(void* context, std::size_t count)
    {
        ScriptedSource& s = *static_cast<ScriptedSource*>(context);
        EXPECT_LE(count, s.given) << "the decoder took a byte it was never given";
        s.taken += count;
        s.given -= count;
    }

    // Every key code up to the end of input, an extended key as 0 and its
    // scan code.
    std::vector<int> all_codes()
    {
        std::vector<int> codes;
        for (;;) {
            // Kept to check that every key uses up at least one byte; otherwise this loop would
            // make no progress.
            std::size_t before = taken;
            int key = decode_key(ByteSource{peek, take, this, c1_introducers}, state);
            // The next key must look at its bytes afresh from offset 0. After ESC 0x01, for
            // example, the decoder has seen the 0x01 but returned only 27, and the next call has
            // to peek that byte again before taking it.
            given = 0;
            if (key == input_end) {
                // The end may be reported only when nothing is left over, so bytes that were
                // dropped without becoming a key show up here.
                EXPECT_EQ(taken, arrivals.size()) << "the input ended before its bytes did";
                return codes;
            }
            EXPECT_GT(taken, before) << "a key of no bytes";
            // Copied at once, because the same state receives the next key's text. The length is
            // passed along so that the text need not end in a zero byte.
            texts.emplace_back(reinterpret_cast<const char*>(state.text), state.text_length);
            // An extended key fills two places: F1 becomes 0, 59. In the expected lists 0, 0 is
            // therefore one key, an extended one with scan code 0, and not two.
            if (is_extended(key)) {
                codes.push_back(0);
                codes.push_back(scan_code(key));
            } else {
                codes.push_back(key);
            }
        }
    }
};

// Each script gets a source of its own, so neither the clock nor the decoder's state carries over
// from one case to the next.
std::vector<int> codes_of(const std::vector<Piece>& script)
{
    ScriptedSource source(script);
    return source.all_codes();
}

struct KeyCase {
    const char* name;
    // A std::string rather than a C string, because the NUL case holds a zero byte and has to give
    // its length.
    std::string bytes;
    std::vector<int> codes;
};

// Each key's bytes as a terminal sends them: all at once.
TEST(KeyDecoder, TurnsTerminalSequencesIntoPcCodes)
{
    // Literals are split where a hex escape would run on: "\x9b5~" would read the 5 as part of the
    // escape, so it is written "\x9b" "5~". Sequences without a code are expected as 0, 0, and
    // many are followed by a digit: in "\x1b[99~4" the 4 must come out as a key, which shows that
    // the swallowing stops exactly at the final byte.
    const KeyCase cases[] = {
        {"letters and digits", "a0Z", {'a', '0', 'Z'}},
        {"Enter as sent", "\r\n", {13, 10}},
        {"Backspace as sent", "\x7f\b", {127, 8}},
        {"NUL is the PC's 0,3", std::string("\0", 1), {0, 3}},
        {"F1 xterm", "\x1bOP", {0, 59}},
        {"F1 Linux console", "\x1b[[A", {0, 59}},
        {"F5 Linux console", "\x1b[[E", {0, 63}},
        {"F1 rxvt", "\x1b[11~", {0, 59}},
        {"F5", "\x1b[15~", {0, 63}},
        {"F10", "\x1b[21~", {0, 68}},
        {"F11 wins over Shift+F1", "\x1b[23~", {0, 133}},
        {"F12", "\x1b[24~", {0, 134}},
        {"Shift+F1 xterm", "\x1b[1;2P", {0, 84}},
        {"Ctrl+F4 xterm", "\x1b[1;5S", {0, 97}},
        {"Alt+F1 xterm", "\x1b[1;3P", {0, 104}},
        {"Shift+F5", "\x1b[15;2~", {0, 88}},
        {"Ctrl+F12", "\x1b[24;5~", {0, 138}},
        {"Alt+F12", "\x1b[24;3~", {0, 140}},
        {"Ctrl+F1 rxvt", "\x1b[11^", {0, 94}},
        {"Shift+F11 rxvt", "\x1b[23$", {0, 135}},
        {"Up", "\x1b[A", {0, 72}},
        {"Up, application mode", "\x1bOA", {0, 72}},
        {"Down Right Left", "\x1b[B\x1b[C\x1b[D", {0, 80, 0, 77, 0, 75}},
        {"Home End xterm", "\x1b[H\x1b[F", {0, 71, 0, 79}},
        {"Home End tmux", "\x1b[1~\x1b[4~", {0, 71, 0, 79}},
        {"Home End rxvt", "\x1b[7~\x1b[8~", {0, 71, 0, 79}},
        {"PgUp PgDn Ins Del", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0, 73, 0, 81, 0, 82, 0, 83}},
        {"keypad 5", "\x1b[E\x1b[G", {0, 76, 0, 76}},
        {"Shift+Up gives Up", "\x1b[1;2A", {0, 72}},
        {"Shift+Up rxvt", "\x1b[a", {0, 72}},
        {"Ctrl+Up", "\x1b[1;5A", {0, 141}},
        {"Ctrl+Left rxvt", "\x1bOd", {0, 115}},
        {"Alt+Up", "\x1b[1;3A", {0, 152}},
        {"Ctrl+Alt: Alt wins", "\x1b[1;7A", {0, 152}},
        {"Ctrl+Shift: Ctrl wins", "\x1b[1;6D", {0, 115}},
        {"Ctrl+Home", "\x1b[1;5H", {0, 119}},
        {"Ctrl+PgUp", "\x1b[5;5~", {0, 132}},
        {"Alt+Del", "\x1b[3;3~", {0, 163}},
        {"Shift+Tab", "\x1b[Z", {0, 15}},
        {"Ctrl+Tab", "\x1b[9;5u", {0, 148}},
        {"Alt+b and Alt+B", "\x1b" "b\x1b" "B", {0, 48, 0, 48}},
        {"Alt+q Alt+m", "\x1bq\x1bm", {0, 16, 0, 50}},
        {"Alt+1 Alt+0", "\x1b" "1\x1b" "0", {0, 120, 0, 129}},
        {"Alt+, Alt+/", "\x1b,\x1b/", {0, 51, 0, 53}},
        {"Alt+blank has no code", "\x1b !", {0, 0, '!'}},
        {"Esc alone", "\x1b", {27}},
        {"Esc then Esc", "\x1b\x1b", {27, 27}},
        {"Esc then a control byte", "\x1b\x01", {27, 1}},
        {"Alt+Backspace as ESC DEL and ESC BS", "\x1b\x7f\x1b\b", {0, 14, 0, 14}},
        {"Alt+Enter as ESC CR and ESC LF", "\x1b\r\x1b\n", {0, 28, 0, 28}},
        {"Esc then a high byte", "\x1b\xe9", {27, 0xe9}},
        {"ESC [ alone is Alt+[", "\x1b[", {0, 26}},
        {"ESC O alone is Alt+O", "\x1bO", {0, 24}},
        {"ESC O then a control byte", "\x1bO\r", {0, 24, 13}},
        {"unknown CSI swallowed whole", "\x1b[1;5;9Q5", {0, 0, '5'}},
        {"unknown number swallowed whole", "\x1b[99~4", {0, 0, '4'}},
        {"CSI cut off by a control byte", "\x1b[12\r", {0, 0, 13}},
        {"CSI cut off by end of input", "\x1b[1;5", {0, 0}},
        {"overlong CSI swallowed", "\x1b[" + std::string(100, '1') + "~2", {0, 0, '2'}},
        {"Linux form, unknown letter", "\x1b[[Z3", {0, 0, '3'}},
        {"Linux form cut off", "\x1b[[\r", {0, 0, 13}},
        {"Konsole's Shift+F1 ESC O 2 P", "\x1bO2P", {0, 84}},
        {"old VTE's Shift+F1 and Ctrl+F1", "\x1bO1;2P\x1bO1;5P", {0, 84, 0, 94}},
        {"SS3 with modifiers: Ctrl+Up, Alt+F4", "\x1bO5A\x1bO1;3S", {0, 141, 0, 107}},
        {"SS3 with a modifier of 1 is the plain key", "\x1bO1P", {0, 59}},
        {"SS3 with an unknown modifier swallowed whole", "\x1bO1;9P5\x1bO2;5P5\x1bO5z5",
         {0, 0, '5', 0, 0, '5', 0, 0, '5'}},
        {"SS3 with parameters cut off", "\x1bO1;5\r", {0, 0, 13}},
        {"st's Delete ESC [ P", "\x1b[P", {0, 83}},
        {"X10 mouse report: its three bytes are no keys", "\x1b[M 5!\x1b[M\x1b\x1b\x7f" "a",
         {0, 0, 0, 0, 'a'}},
        {"X10 mouse report cut off", "\x1b[M 5", {0, 0}},
        {"SGR and urxvt mouse reports swallowed whole", "\x1b[<0;21;5M\x1b[<0;21;5m\x1b[32;21;5M",
         {0, 0, 0, 0, 0, 0}},
        {"8-bit CSI PageUp", "\x9b" "5~", {0, 73}},
        {"8-bit CSI in UTF-8", "\xc2\x9b" "5~\xc2\x9b" "A", {0, 73, 0, 72}},
        {"8-bit SS3 F1 and Ctrl+F1", "\x8fP\xc2\x8f" "5P", {0, 59, 0, 94}},
        {"8-bit CSI mouse report", "\x9bM 5!", {0, 0}},
        {"8-bit introducers alone are plain keys", "\x9b\x8f", {0x9b, 0x8f}},
        {"8-bit introducers before a control byte are plain keys", "\x9b\r\xc2\x9b\r\x8f\x1b",
         {0x9b, 13, 0xc2, 13, 0x8f, 27}},
        {"other C1 controls in UTF-8 stay characters", "\xc2\x85", {0xc2}},
        {"modifyOtherKeys Ctrl+U, Ctrl+Shift+A", "\x1b[27;5;117~\x1b[27;6;65~", {21, 1}},
        {"CSI u Ctrl+U, Ctrl+W, Ctrl+@", "\x1b[117;5u\x1b[119;5u\x1b[64;5u", {21, 23, 0, 3}},
        {"CSI u Ctrl+[ and Ctrl+_", "\x1b[91;5u\x1b[95;5u", {27, 31}},
        {"CSI u Ctrl with no control byte is the key itself", "\x1b[49;5u\x1b[32;5u", {'1', ' '}},
        {"CSI u without a modifier, with Shift", "\x1b[97u\x1b[65;2u", {'a', 'A'}},
        {"CSI u Alt+b, Alt+Ctrl+B, Alt+blank", "\x1b[98;3u\x1b[27;7;66~\x1b[32;3u",
         {0, 48, 0, 48, 0, 0}},
        {"CSI u Enter, Tab, Backspace, Esc", "\x1b[13u\x1b[9;2u\x1b[127u\x1b[27u", {13, 9, 8, 27}},
        {"CSI u Alt+Enter, Alt+Backspace, Alt+Esc, Alt+Tab", "\x1b[13;3u\x1b[127;3u\x1b[27;3u\x1b[9;3u",
         {0, 28, 0, 14, 0, 1, 0, 165}},
        {"Ctrl+Enter and Ctrl+Backspace as modifyOtherKeys", "\x1b[27;5;13~\x1b[27;5;127~\x1b[27;5;9~",
         {10, 127, 0, 148}},
        {"CSI u above 0x7F is its UTF-8 character", "\x1b[233u\x1b[8364;2u", {0xc3, 0xe2}},
        {"CSI u past the last character, or a bad modifier", "\x1b[1114112u5\x1b[97;9u5\x1b[97;0u5",
         {0, 0, '5', 0, 0, '5', 0, 0, '5'}},
        {"CSI u naming a surrogate is no key", "\x1b[55296u5\x1b[57343;5u5\x1b[27;1;56320~5",
         {0, 0, '5', 0, 0, '5', 0, 0, '5'}},
        {"CSI u next to the surrogates, and a C1 control, are characters", "\x1b[55295u\x1b[57344u\x1b[155u",
         {0xed, 0xee, 0xc2}},
        {"modifyOtherKeys with too many parameters", "\x1b[27;5;117;1~5", {0, 0, '5'}},
        {"unlisted SS3", "\x1bOz", {0, 0}},
        {"UTF-8 two bytes", "\xc3\xa9", {0xc3}},
        {"UTF-8 three bytes", "\xe2\x82\xac!", {0xe2, '!'}},
        {"UTF-8 four bytes", "\xf0\x9f\x98\x80", {0xf0}},
        {"UTF-8 lead without its bytes", "\xe2\x82" "A", {0xe2, 0x82, 'A'}},
        {"stray continuation byte", "\x80\xbf", {0x80, 0xbf}},
        {"bytes that lead nothing", "\xc0\xc1\xf5\xff", {0xc0, 0xc1, 0xf5, 0xff}},
    };
    for (const KeyCase& c : cases) {
        // Puts the row's name into the failure message, since all rows share one EXPECT line.
        SCOPED_TRACE(c.name);
        // With a single piece at time 0 no wait can run out; what ends a sequence here is a byte
        // or the end of input.
        EXPECT_EQ(codes_of({{0, c.bytes}}), c.codes);
    }
}

// What a line takes for each key: a plain key's character, however it
// came; nothing for an extended key.
TEST(KeyDecoder, APlainKeysTextIsTheCharacterItStandsFor)
{
    // One text for each key, in order. A UTF-8 character's code is only its lead byte, so the
    // whole character shows up only here: "\x1b[233u" has code 0xc3 but text C3 A9.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> texts;
    } cases[] = {
        {"a byte and a UTF-8 character", "a\xc3\xa9", {"a", "\xc3\xa9"}},
        {"a lead byte without its continuation", "\xe2\x82" "A", {"\xe2", "\x82", "A"}},
        {"Esc and an extended key", "\x1b\x01\x1b[A", {"\x1b", "\x01", ""}},
        {"keys named by their code", "\x1b[117;5u\x1b[233u\x1b[27;2;65~\x1b[127u",
         {"\x15", "\xc3\xa9", "A", "\b"}},
        {"keypad Enter", "\x1bOM", {"\r"}},
        {"an 8-bit introducer alone", "\x9b\r\xc2\x9b", {"\x9b", "\r", "\xc2\x9b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source({{0, c.bytes}});
        // Called for the texts it collects; the codes are checked by the test above.
        source.all_codes();
        EXPECT_EQ(source.texts, c.texts);
    }
}

// In code page 437 the bytes 0x80 to 0x9F are letters: 0x9B and 0x8F are
// keys of their own there, whatever follows them.
TEST(KeyDecoder, WhereTheCharacterSetHasNoC1ControlsThereAreNoEightBitIntroducers)
{
    // The same bytes as in the 8-bit rows of the first test, now read as characters. ESC [ must
    // keep working, as it does not depend on the flag.
    const KeyCase cases[] = {
        {"a cent sign and 5~", "\x9b" "5~", {0x9b, '5', '~'}},
        {"an A with a ring and A", "\x8f" "A", {0x8f, 'A'}},
        {"C2 9B and 5", "\xc2\x9b" "5", {0xc2, '5'}},
        {"ESC [ is still CSI", "\x1b[5~", {0, 73}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source({{0, c.bytes}});
        // Has to come before all_codes(), which passes the flag on with each key.
        source.c1_introducers = false;
        EXPECT_EQ(source.all_codes(), c.codes);
    }
}

struct TimedCase {
    const char* name;
    std::vector<Piece> script;
    std::vector<int> codes;
};

// Esc is told from a sequence, and a UTF-8 character from bytes of their
// own, by how soon the next byte comes.
TEST(KeyDecoder, WhatComesAfterTheShortWaitIsAKeyOfItsOwn)
{
    // Rows just inside and just outside the short wait, at 49 and 51 ms, hold its length in place.
    // In the F1 row the P comes 60 ms after the ESC, yet it belongs to the key: once the O has
    // come, the longer sequence wait applies, counted from the O.
    const TimedCase cases[] = {
        {"a person's Esc, then b", {{0, "\x1b"}, {150, "b"}}, {27, 'b'}},
        {"Esc, then b just after the wait", {{0, "\x1b"}, {51, "b"}}, {27, 'b'}},
        {"ESC b within the wait is Alt+B", {{0, "\x1b"}, {49, "b"}}, {0, 48}},
        {"ESC O within the wait is F1's start", {{0, "\x1b"}, {30, "O"}, {30, "P"}}, {0, 59}},
        {"Esc, Esc later", {{0, "\x1b"}, {200, "\x1b"}}, {27, 27}},
        {"UTF-8 continuation within the wait", {{0, "\xc3"}, {40, "\xa9"}}, {0xc3}},
        {"UTF-8 continuation after the wait", {{0, "\xc3"}, {60, "\xa9"}}, {0xc3, 0xa9}},
        {"a key waits for ever for its first byte", {{0, "a"}, {100000, "b"}}, {'a', 'b'}},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codes_of(c.script), c.codes);
    }
}

// Once ESC [ or ESC O has arrived, each further byte is waited for up to a
// second: a sequence split by a slow link is still one key.
TEST(KeyDecoder, ASequenceBegunWaitsASecondForEachFurtherByte)
{
    // The wait starts again with each byte: F5's bytes come at 600, 1200 and 1800 ms, well over a
    // second in all, and still make one key. Where the wait runs out, the rest of the sequence is
    // read as ordinary keys, such as '5' and '~'.
    const TimedCase cases[] = {
        {"PageUp split after ESC [", {{0, "\x1b["}, {150, "5~"}}, {0, 73}},
        {"PageUp split after ESC [ 5", {{0, "\x1b[5"}, {900, "~"}}, {0, 73}},
        {"F5 split at every byte", {{0, "\x1b["}, {600, "1"}, {600, "5"}, {600, "~"}}, {0, 63}},
        {"F1 split after ESC O", {{0, "\x1bO"}, {600, "P"}}, {0, 59}},
        {"Linux F1 split after ESC [ [", {{0, "\x1b[["}, {500, "A"}}, {0, 59}},
        {"ESC [ and a second of nothing is Alt+[", {{0, "\x1b["}, {1001, "5~"}}, {0, 26, '5', '~'}},
        {"ESC O and a second of nothing is Alt+O", {{0, "\x1bO"}, {1001, "P"}}, {0, 24, 'P'}},
        {"a sequence cut off by a second of nothing", {{0, "\x1b[1;"}, {1001, "5A"}},
         {0, 0, '5', 'A'}},
        {"ESC and [ within the short wait", {{0, "\x1b"}, {40, "[5~"}}, {0, 73}},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codes_of(c.script), c.codes);
    }
}

// A sequence split right after its ESC: the ESC alone is Esc, and its `[`
// or `O`, coming within a second of the ESC with a byte right behind it, is
// the rest of the key.  None of its bytes is a key of its own, so a split
// PageUp's 5 never reaches the menu.
TEST(KeyDecoder, ALateTailIsTheRestOfTheSequenceSplitAfterItsEsc)
{
    // Every row begins with the 27 that was reported when the short wait ran out; a recognised
    // tail adds one extended key. At 1020 ms the `[` is within a second of the end of the short
    // wait but not of the ESC, so it is a plain key. Split at every byte, PageUp's `5` and `~`
    // come at 1800 and 2700 ms: only the `[` is bound to the ESC's second, and the later bytes
    // have the sequence wait.
    const TimedCase cases[] = {
        {"PageUp, 60 ms after ESC", {{0, "\x1b"}, {60, "[5~"}}, {27, 0, 73}},
        {"PageUp, 150 ms after ESC", {{0, "\x1b"}, {150, "[5~"}}, {27, 0, 73}},
        {"PageUp, 400 ms after ESC", {{0, "\x1b"}, {400, "[5~"}}, {27, 0, 73}},
        {"PageUp, 900 ms after ESC", {{0, "\x1b"}, {900, "[5~"}}, {27, 0, 73}},
        {"Home, split after ESC", {{0, "\x1b"}, {150, "[1~"}}, {27, 0, 71}},
        {"F1 in SS3 form, split after ESC", {{0, "\x1b"}, {400, "OP"}}, {27, 0, 59}},
        {"F5 split after ESC and again in the sequence",
         {{0, "\x1b"}, {150, "[1"}, {600, "5~"}}, {27, 0, 63}},
        {"a tail that a control byte cuts off", {{0, "\x1b"}, {150, "[\r"}}, {27, 0, 0, 13}},
        {"the second of two Escs has a tail", {{0, "\x1b\x1b"}, {150, "[A"}}, {27, 27, 0, 72}},

        {"a [ that nothing follows within a second is Alt+[",
         {{0, "\x1b"}, {150, "["}, {1001, "5~"}}, {27, 0, 26, '5', '~'}},
        {"a [ at the end of input is Alt+[", {{0, "\x1b"}, {150, "["}}, {27, 0, 26}},
        {"an O that nothing follows within a second is Alt+O",
         {{0, "\x1b"}, {150, "O"}, {1001, "P"}}, {27, 0, 24, 'P'}},
        {"a tail after a second is no tail", {{0, "\x1b"}, {1001, "[5~"}}, {27, '[', '5', '~'}},
        {"the second is counted from the ESC", {{0, "\x1b"}, {1020, "[5~"}},
         {27, '[', '5', '~'}},
        {"only [ or O can be a tail", {{0, "\x1b"}, {150, "b5"}}, {27, 'b', '5'}},
        {"an Esc that a control byte ended has no tail", {{0, "\x1b\x01"}, {150, "[5~"}},
         {27, 1, '[', '5', '~'}},
        {"PageUp split after its ESC and after its [", {{0, "\x1b"}, {300, "["}, {300, "5~"}},
         {27, 0, 73}},
        {"PageUp split at every byte", {{0, "\x1b"}, {900, "["}, {900, "5"}, {900, "~"}},
         {27, 0, 73}},
        {"SS3 with a modifier split after its ESC", {{0, "\x1b"}, {300, "O"}, {300, "2P"}},
         {27, 0, 84}},
        {"a tail belongs only to the key right after the Esc",
         {{0, "\x1b"}, {150, "x[5~"}}, {27, 'x', '[', '5', '~'}},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole list, so a stray byte of the tail that came through as a key would
        // fail the row.
        EXPECT_EQ(codes_of(c.script), c.codes);
    }
}

}  // namespace
