// Fuzz target: the line editor's core, fed the keys that the key decoder
// makes of arbitrary bytes, line after line, with every update played on
// an emulated screen row.
//
// Bytes 0-3 choose the terminal: byte 0's bits a UTF-8 locale, a line end
// of CR LF, a current value for the first Up, and a literal-next
// character of its own; byte 1 the width (8 to 263 columns), byte 2 the
// prompt's column, byte 3 how many keys of each line come unseen (as keys
// typed before the prompt appeared).  F5 resizes the screen and redraws.
//
//   - the cursor and the shown part's start stay at characters' starts
//     within the line, which never outgrows line_capacity;
//   - a shown line's row shows exactly the prompt, as much of the line as
//     fits beside it, in caret notation where needed, and blanks, with the
//     cursor where the line has it; no update wraps the row, moves the
//     cursor outside it or sends a byte the row does not know;
//   - no finished line holds an ESC; a line finished without Up or Down
//     holds no byte more often than the texts of plain keys other than Esc
//     brought it, so that no byte of a key sequence but the character a
//     sequence names by its code ever reaches it;
//   - nothing crashes, and no update outgrows line_update_room.
#include "fuzz_input.hpp"
#include "line_edit.hpp"
#include "line_screen.hpp"
#include "memory_keys.hpp"

#include <array>
#include <memory>
#include <string>

namespace {

struct Terminal {
    LineSettings settings;
    std::string answer_default;
    bool has_default = false;
    std::size_t unseen_keys = 0;
};

Terminal terminal_of(const uint8_t* data)
{
    Terminal t;
    t.settings.utf8 = data[0] & 1;
    t.settings.line_end = data[0] & 2 ? "\r\n" : "\n";
    t.has_default = data[0] & 4;
    if (data[0] & 8)
        t.settings.literal_next = 0x0f;
    t.settings.erase = data[0] & 16 ? '#' : 0x7f;
    t.settings.columns = 8 + data[1];
    t.settings.prompt_column = data[2] % (t.settings.columns - 2);
    t.unseen_keys = data[3] % 8;
    t.answer_default = t.settings.utf8 ? "Caf\xc3\xa9\x01" : "Caf\xe9\x01";
    return t;
}

std::size_t room_of(const LineSettings& s)
{
    return static_cast<std::size_t>(s.columns - s.prompt_column - 1);
}

void check_row(const LineScreen& screen, const LineEdit& edit, const LineSettings& s)
{
    if (!screen.fault.empty()) {
        std::fprintf(stderr, "screen: %s\n", screen.fault.c_str());
        fuzz_fail("an update the screen row cannot take");
    }
    std::string row;
    std::size_t cursor_cells = 0;
    std::string line(edit.text, edit.length);
    if (!expected_view(line, s.utf8, edit.scroll, edit.cursor, room_of(s), row, cursor_cells))
        fuzz_fail("the cursor or the shown part's start is off a character or outside the room");
    std::size_t pc = static_cast<std::size_t>(s.prompt_column);
    if (screen.row_from(pc) != row) {
        std::fprintf(stderr, "row \"%s\", the line's look \"%s\"\n", screen.row_from(pc).c_str(),
                     row.c_str());
        fuzz_fail("the row does not show the line");
    }
    if (screen.cursor != pc + cursor_cells)
        fuzz_fail("the screen's cursor is not where the line has it");
}

void check_line(const LineEdit& edit)
{
    if (edit.length > line_capacity || edit.cursor > edit.length || edit.scroll > edit.cursor)
        fuzz_fail("the cursor or the shown part outside the line");
}

LineScreen fresh_row(const LineSettings& s)
{
    return LineScreen(static_cast<std::size_t>(s.columns), s.utf8,
                      std::string(static_cast<std::size_t>(s.prompt_column), ' '));
}

void play(LineScreen& screen, const LineOutput& out)
{
    if (out.length >= out.room)
        fuzz_fail("an update filled all of line_update_room");
    screen.play(std::string(out.bytes, out.length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    Terminal t = terminal_of(data);
    LineSettings& s = t.settings;
    const uint8_t* bytes = data + 4;
    std::size_t count = size - 4;

    static auto history = std::make_unique<LineHistory>();
    static auto edit = std::make_unique<LineEdit>();
    static std::array<char, line_update_room + 1> update;
    history->count = 0;
    history->next = 0;

    MemorySource source{bytes, count, {}, 0, 0};
    KeyState state;
    bool line_open = false;
    LineScreen screen = fresh_row(s);
    std::size_t keys_in_line = 0;
    bool recalled = false;
    std::array<std::size_t, 256> brought{};
    for (;;) {
        if (!line_open) {
            line_edit_start(*edit, t.has_default ? t.answer_default.data() : nullptr,
                            t.answer_default.size());
            screen = fresh_row(s);
            keys_in_line = 0;
            recalled = false;
            brought.fill(0);
            line_open = true;
        }
        bool show = keys_in_line >= t.unseen_keys;
        if (show && !edit->shown) {
            LineOutput out{update.data(), update.size()};
            line_edit_show(*edit, s, out);
            play(screen, out);
            check_row(screen, *edit, s);
        }
        int code = decode_key(ByteSource{memory_peek, memory_take, &source}, state);
        source.given = 0;
        if (code == input_end)
            break;
        if (is_extended(code) != (state.text_length == 0))
            fuzz_fail("a plain key without a text, or an extended key with one");
        LineKey key{code, state.text, state.text_length};
        ++keys_in_line;
        if (code == extended_key(72) || code == extended_key(80))
            recalled = true;
        if (!is_extended(code) && code != 0x1b)
            for (std::size_t i = 0; i < state.text_length; ++i)
                ++brought[state.text[i]];

        if (code == extended_key(63) && show) {
            s.columns = 8 + static_cast<int>((s.columns * 7 + keys_in_line) % 256);
            s.prompt_column %= s.columns - 2;
            screen = fresh_row(s);
            for (std::size_t k = static_cast<std::size_t>(s.prompt_column); k < screen.cells.size(); ++k)
                screen.cells[k] = "X";
            screen.cursor = screen.cells.size() / 2;
            LineOutput out{update.data(), update.size()};
            line_edit_redraw(*edit, s, out);
            play(screen, out);
            check_row(screen, *edit, s);
            continue;
        }

        LineOutput out{update.data(), update.size()};
        LineEvent event = line_edit_key(*edit, *history, s, key, show, out);
        check_line(*edit);
        if (!show && out.length != 0)
            fuzz_fail("an unseen key sent something to the screen");
        if (event == LineEvent::finished) {
            std::string sent(out.bytes, out.length);
            std::string end = s.line_end;
            if (show && (sent.size() < end.size() || sent.compare(sent.size() - end.size(), end.size(), end) != 0))
                fuzz_fail("a finished line that was shown got no line end");
            if (show) {
                screen.play(sent.substr(0, sent.size() - end.size()));
                check_row(screen, *edit, s);
                if (edit->cursor != edit->length)
                    fuzz_fail("the line end does not stand behind the line");
            }
            std::array<std::size_t, 256> in_line{};
            for (std::size_t i = 0; i < edit->length; ++i) {
                auto b = static_cast<unsigned char>(edit->text[i]);
                if (b == 0x1b)
                    fuzz_fail("an ESC in a finished line");
                if (++in_line[b] > brought[b] && !recalled)
                    fuzz_fail("a byte in the line that no plain key brought");
            }
            history_add(*history, edit->text, edit->length);
            line_open = false;
            continue;
        }
        if (event == LineEvent::ended) {
            if (edit->length != 0)
                fuzz_fail("end of input on a line that is not empty");
            line_open = false;
            continue;
        }
        if (show) {
            play(screen, out);
            check_row(screen, *edit, s);
        }
    }
    return 0;
}
