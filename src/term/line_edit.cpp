// The line editor's core.  A key's work stays within the room beside the
// prompt and the few bytes around the cursor, never the whole line, so
// that a paste of any length costs in proportion to the paste: the keys a
// full line drops cost next to nothing.  Character boundaries are found
// from a nearby byte where a character must start, which keeps them right
// over any bytes, valid UTF-8 or not, as a walk from the line's start
// would.
#include "line_edit.hpp"

#include "ascii.hpp"
#include "decimal.hpp"
#include "keys.hpp"
#include "utf8.hpp"

#include <cstring>

namespace {

// ------------------------------------------------------------- characters

// A character with the marks that combine with it is at most this long;
// further marks are characters of their own.  Its look is at most four
// times as long, each byte shown as M-^x.
constexpr std::size_t longest_character = 16;
constexpr std::size_t longest_look = caret_form_size * longest_character;

const unsigned char* bytes_of(const LineEdit& edit)
{
    return reinterpret_cast<const unsigned char*>(edit.text);
}

char32_t code_point_at(const unsigned char* p, std::size_t length)
{
    if (length == 1)
        return p[0];
    char32_t value = p[0] & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i)
        value = value << 6 | (p[i] & 0x3f);
    return value;
}

// The well-formed UTF-8 character at `p` that a terminal shows with no
// width of its own, on the character before it; its length, else 0.
std::size_t zero_width_length(const unsigned char* p, std::size_t left)
{
    std::size_t length = utf8_length(p, left);
    return length > 0 && code_point_columns(code_point_at(p, length)) == 0 ? length : 0;
}

// A character is a UTF-8 character where the locale is UTF-8, with the
// marks that combine with it; any other byte is one of its own.  A mark
// with nothing before it to combine with is a character of its own too.
std::size_t char_length(const LineEdit& edit, const LineSettings& settings, std::size_t at)
{
    const unsigned char* text = bytes_of(edit);
    if (!settings.utf8)
        return 1;
    std::size_t left = edit.length - at;
    std::size_t length = text[at] >= 0x20 && text[at] < 0x7f ? 1 : utf8_length(text + at, left);
    if (length == 0)
        return 1;
    bool c1_control = text[at] == 0xc2 && text[at + 1] < 0xa0;
    if (c1_control || zero_width_length(text + at, left) > 0)
        return length;
    while (length < longest_character) {
        std::size_t mark = zero_width_length(text + at + length, left - length);
        if (mark == 0 || length + mark > longest_character)
            break;
        length += mark;
    }
    return length;
}

std::size_t next_char(const LineEdit& edit, const LineSettings& settings, std::size_t at)
{
    return at < edit.length ? at + char_length(edit, settings, at) : at;
}

// A character starts at `at` whatever bytes come before it: at the line's
// start and end, at an ASCII byte, and at a well-formed UTF-8 character
// with a width of its own.  No character holds such a byte but as its
// first: a character is one such byte or sequence, or a byte of no
// character, followed only by marks of no width.
bool always_starts_a_character(const LineEdit& edit, std::size_t at)
{
    const unsigned char* text = bytes_of(edit) + at;
    if (at == 0 || at >= edit.length || text[0] < 0x80)
        return true;
    std::size_t length = utf8_length(text, edit.length - at);
    return length > 0 && code_point_columns(code_point_at(text, length)) > 0;
}

// Where a walk with next_char() may start so as to meet the characters'
// starts at and around `at` as a walk from the line's start does: the
// nearest place at or before `at` where a character always starts, if it
// is near.  Otherwise every byte of the stretch before `at` is a mark or a
// byte of no character, each a character of its own once the character
// before the stretch ends; that one ends within longest_character bytes,
// and a walk started anywhere inside it meets its end too.  So a walk
// from further back than that is right from there on.
constexpr std::size_t resync_distance = 2 * longest_character;

std::size_t walk_start(const LineEdit& edit, const LineSettings& settings, std::size_t at)
{
    if (!settings.utf8)
        return at;
    std::size_t farthest = at > resync_distance ? at - resync_distance : 0;
    for (std::size_t p = at; p > farthest; --p)
        if (always_starts_a_character(edit, p))
            return p;
    return farthest;
}

std::size_t previous_char(const LineEdit& edit, const LineSettings& settings, std::size_t at)
{
    if (at == 0)
        return 0;
    std::size_t before = walk_start(edit, settings, at - 1);
    for (std::size_t i = before; i < at; i = next_char(edit, settings, i))
        before = i;
    return before;
}

// The start of the first character at or after `at`.
std::size_t char_start_from(const LineEdit& edit, const LineSettings& settings, std::size_t at)
{
    std::size_t i = walk_start(edit, settings, at);
    while (i < at && i < edit.length)
        i = next_char(edit, settings, i);
    return i;
}

// The start of the character that `at` falls in.
std::size_t char_start_of(const LineEdit& edit, const LineSettings& settings, std::size_t at)
{
    std::size_t start = walk_start(edit, settings, at);
    for (std::size_t i = start; i <= at && i < edit.length; i = next_char(edit, settings, i))
        start = i;
    return start < at ? start : at;
}

// Bytes put in or taken out can join the bytes around them into one UTF-8
// character, or part them: the cursor then goes behind the character it
// fell into, and the shown part starts at the character its start fell in.
void settle_on_characters(LineEdit& edit, const LineSettings& settings)
{
    edit.cursor = char_start_from(edit, settings, edit.cursor);
    std::size_t scroll = char_start_of(edit, settings, edit.scroll);
    edit.scroll = scroll <= edit.cursor ? scroll : edit.cursor;
}

// How a character looks on the screen, as `cat -v` shows what a terminal
// would act on: control bytes in caret notation (^A, ^?), the C1 controls
// and, in a UTF-8 locale, bytes that are no character as M-x, and so a
// mark with nothing to combine with.  Tab shows as a blank: to the
// answers' scanner it is one.  At most longest_look bytes; returns how
// many, and `columns` gets the width.
std::size_t look_of(const unsigned char* p, std::size_t length, const LineSettings& settings,
                    char* look, std::size_t& columns)
{
    if (length > 1) {
        bool c1_control = p[0] == 0xc2 && p[1] < 0xa0;
        std::size_t first_length = p[0] < 0x80 ? 1 : utf8_length(p, length);
        int first_columns = code_point_columns(code_point_at(p, first_length));
        if (!c1_control && first_columns > 0) {
            std::memcpy(look, p, length);
            columns = static_cast<std::size_t>(first_columns);
            return length;
        }
        std::size_t n = 0;
        for (std::size_t i = 0; i < length; ++i)
            n += look_of(p + i, 1, settings, look + n, columns);
        columns = n;
        return n;
    }
    unsigned char byte = p[0];
    std::size_t n = 0;
    if (byte == '\t') {
        look[n++] = ' ';
    } else if ((byte >= 0x20 && byte < 0x7f) ||
               (!settings.utf8 && (byte >= 0xa0 || (byte >= 0x80 && !settings.c1_controls)))) {
        look[n++] = static_cast<char>(byte);
    } else {
        n += caret_form(look + n, byte);
    }
    columns = n;
    return n;
}

std::size_t char_columns(const LineEdit& edit, const LineSettings& settings, std::size_t at)
{
    char look[longest_look];
    std::size_t columns = 0;
    look_of(bytes_of(edit) + at, char_length(edit, settings, at), settings, look, columns);
    return columns;
}

std::size_t columns_between(const LineEdit& edit, const LineSettings& settings, std::size_t from,
                            std::size_t to)
{
    std::size_t columns = 0;
    for (std::size_t i = from; i < to; i = next_char(edit, settings, i))
        columns += char_columns(edit, settings, i);
    return columns;
}

// ----------------------------------------------------------------- screen

int screen_columns(const LineSettings& settings)
{
    return settings.columns > 0 ? settings.columns : 80;
}

int prompt_column(const LineSettings& settings)
{
    int columns = screen_columns(settings);
    return settings.prompt_column > 0 ? settings.prompt_column % columns : 0;
}

// The columns beside the prompt that the line may use: the cursor behind
// the last of them stays off the row's last column.
std::size_t room_beside_prompt(const LineSettings& settings)
{
    int room = screen_columns(settings) - prompt_column(settings) - 1;
    return room > 1 ? static_cast<std::size_t>(room) : 1;
}

// Keeps the cursor within the room, moving the shown part no further than
// that needs; and where the line's end fits, no further right than needed
// to show as much of the line as fits.
// The first character's start from which the characters up to `to` take
// at most `room` columns: found walking back from `to`, so that it costs
// the room, not the line.
std::size_t start_of_room_before(const LineEdit& edit, const LineSettings& settings,
                                 std::size_t to, std::size_t room)
{
    std::size_t start = to;
    std::size_t width = 0;
    while (start > 0) {
        std::size_t before = previous_char(edit, settings, start);
        width += char_columns(edit, settings, before);
        if (width > room)
            break;
        start = before;
    }
    return start;
}

void fit_scroll(LineEdit& edit, const LineSettings& settings)
{
    std::size_t room = room_beside_prompt(settings);
    if (edit.scroll > edit.cursor)
        edit.scroll = edit.cursor;
    std::size_t cursor_fits = start_of_room_before(edit, settings, edit.cursor, room);
    if (edit.scroll < cursor_fits)
        edit.scroll = cursor_fits;
    std::size_t end_fits = start_of_room_before(edit, settings, edit.length, room);
    if (end_fits < edit.scroll)
        edit.scroll = end_fits;
}

void put(LineOutput& out, const char* bytes, std::size_t length)
{
    if (length > out.room - out.length)
        length = out.room - out.length;
    std::memcpy(out.bytes + out.length, bytes, length);
    out.length += length;
}

void put_text(LineOutput& out, const char* text)
{
    put(out, text, std::strlen(text));
}

void put_number(LineOutput& out, std::size_t value)
{
    char digits[unsigned_decimal_text_size];
    std::size_t length = unsigned_decimal_text(digits, value);
    put(out, digits, length);
}

// ESC [ n C or D: never with n of 0, which terminals read as 1.
void put_move(LineOutput& out, std::size_t columns, char direction)
{
    if (columns == 0)
        return;
    put_text(out, "\x1b[");
    put_number(out, columns);
    put(out, &direction, 1);
}

// A short step left as the terminal's own echo takes it.
void put_left(LineOutput& out, std::size_t columns)
{
    if (columns > 4) {
        put_move(out, columns, 'D');
        return;
    }
    for (std::size_t i = 0; i < columns; ++i)
        put_text(out, "\b");
}

void put_looks(LineOutput& out, const LineEdit& edit, const LineSettings& settings,
               std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; i = next_char(edit, settings, i)) {
        char look[longest_look];
        std::size_t columns = 0;
        std::size_t n = look_of(bytes_of(edit) + i, char_length(edit, settings, i), settings,
                                look, columns);
        put(out, look, n);
    }
}

// The width of the shown part: as much of the line from the scroll on as
// the room holds, in whole characters; `end` gets where it ends.
std::size_t shown_width(const LineEdit& edit, const LineSettings& settings, std::size_t& end)
{
    std::size_t room = room_beside_prompt(settings);
    end = edit.scroll;
    std::size_t width = 0;
    while (end < edit.length && width + char_columns(edit, settings, end) <= room) {
        width += char_columns(edit, settings, end);
        end = next_char(edit, settings, end);
    }
    return width;
}

// The shown part from the scroll on, as much as the room takes, drawn
// where the line begins; returns its width.
std::size_t draw_shown_part(const LineEdit& edit, const LineSettings& settings, LineOutput& out)
{
    std::size_t end = 0;
    std::size_t width = shown_width(edit, settings, end);
    put_looks(out, edit, settings, edit.scroll, end);
    return width;
}

// Back from behind the shown part to the cursor.
void return_to_cursor(const LineEdit& edit, const LineSettings& settings, LineOutput& out,
                      std::size_t drawn_width)
{
    put_left(out, drawn_width - columns_between(edit, settings, edit.scroll, edit.cursor));
}

// Nothing of the line is on the screen, the cursor behind the prompt.
void draw_from_prompt(LineEdit& edit, const LineSettings& settings, LineOutput& out)
{
    fit_scroll(edit, settings);
    return_to_cursor(edit, settings, out, draw_shown_part(edit, settings, out));
    edit.shown = true;
}

// ---------------------------------------------------------------- editing

void set_text(LineEdit& edit, const char* text, std::size_t length)
{
    if (length > line_capacity)
        length = line_capacity;
    std::memmove(edit.text, text, length);
    edit.length = length;
    edit.cursor = length;
    edit.scroll = 0;
}

bool insert(LineEdit& edit, const unsigned char* bytes, std::size_t length)
{
    if (length == 0 || length > line_capacity - edit.length)
        return false;
    std::memmove(edit.text + edit.cursor + length, edit.text + edit.cursor,
                 edit.length - edit.cursor);
    std::memcpy(edit.text + edit.cursor, bytes, length);
    edit.length += length;
    edit.cursor += length;
    return true;
}

// Removes text[from..to), where the cursor is or ends up.
bool erase(LineEdit& edit, std::size_t from, std::size_t to)
{
    if (from >= to)
        return false;
    std::memmove(edit.text + from, edit.text + to, edit.length - to);
    edit.length -= to - from;
    edit.cursor = from;
    return true;
}

std::size_t word_start(const LineEdit& edit)
{
    std::size_t at = edit.cursor;
    while (at > 0 && is_blank(edit.text[at - 1]))
        --at;
    while (at > 0 && !is_blank(edit.text[at - 1]))
        --at;
    return at;
}

// Up and Down: 0 is the line being typed, then the answer's default where
// there is one, then the history, newest first.
std::size_t recall_count(const LineEdit& edit, const LineHistory& history)
{
    return 1 + (edit.has_default ? 1 : 0) + history.count;
}

void recall(LineEdit& edit, const LineHistory& history, std::size_t which)
{
    if (edit.recalled == 0) {
        std::memcpy(edit.typed, edit.text, edit.length);
        edit.typed_length = edit.length;
    }
    edit.recalled = which;
    if (which == 0) {
        set_text(edit, edit.typed, edit.typed_length);
        return;
    }
    if (edit.has_default && which == 1) {
        set_text(edit, edit.answer_default, edit.default_length);
        return;
    }
    std::size_t length = 0;
    const char* line = history_line(history, which - 1 - (edit.has_default ? 1 : 0), length);
    set_text(edit, line, length);
}

// What a key did, for the screen.
enum class Effect {
    nothing,
    moved,     // the cursor only
    inserted,  // at the cursor, which is behind it
    erased,    // before the cursor, which is where it was
    changed,   // anything else
    finished,
    ended,
    cancelled,
};

bool is_plain_printable(int code)
{
    return is_printable_ascii(code) || code == '\t';
}

Effect insert_key(LineEdit& edit, const LineSettings& settings, const LineKey& key)
{
    unsigned char own = static_cast<unsigned char>(key.code);
    const unsigned char* bytes = key.length > 0 && key.bytes ? key.bytes : &own;
    std::size_t length = key.length > 0 && key.bytes ? key.length : 1;
    if (settings.utf8 && key.code >= 0x80 && !edit.literal && utf8_length(bytes, length) != length)
        return Effect::nothing;   // not a whole character: a byte cut off its sequence
    return insert(edit, bytes, length) ? Effect::inserted : Effect::nothing;
}

Effect move_to(LineEdit& edit, std::size_t at)
{
    if (at == edit.cursor)
        return Effect::nothing;
    edit.cursor = at;
    return Effect::moved;
}

Effect extended_key_effect(LineEdit& edit, const LineHistory& history, const LineSettings& settings,
                           int scan)
{
    switch (scan) {
    case left_scan:
        return move_to(edit, previous_char(edit, settings, edit.cursor));
    case right_scan:
        return move_to(edit, next_char(edit, settings, edit.cursor));
    case home_scan:
        return move_to(edit, 0);
    case end_scan:
        return move_to(edit, edit.length);
    case del_scan:
        return erase(edit, edit.cursor, next_char(edit, settings, edit.cursor)) ? Effect::changed
                                                                                 : Effect::nothing;
    case alt_backspace_scan:   // the word before the cursor, as readline has it
        return erase(edit, word_start(edit), edit.cursor) ? Effect::changed : Effect::nothing;
    case up_scan:
        if (edit.recalled + 1 >= recall_count(edit, history))
            return Effect::nothing;
        recall(edit, history, edit.recalled + 1);
        return Effect::changed;
    case down_scan:
        if (edit.recalled == 0)
            return Effect::nothing;
        recall(edit, history, edit.recalled - 1);
        return Effect::changed;
    default:
        return Effect::nothing;
    }
}

Effect control_key_effect(LineEdit& edit, const LineSettings& settings, int code)
{
    switch (code) {
    case '\b':
    case 0x7f:
        return erase(edit, previous_char(edit, settings, edit.cursor), edit.cursor) ? Effect::erased
                                                                                     : Effect::nothing;
    case 0x04:   // Ctrl-D
        if (edit.length == 0)
            return Effect::ended;
        return erase(edit, edit.cursor, next_char(edit, settings, edit.cursor)) ? Effect::changed
                                                                                 : Effect::nothing;
    case 0x01:   // Ctrl-A
        return move_to(edit, 0);
    case 0x05:   // Ctrl-E
        return move_to(edit, edit.length);
    case 0x15:   // Ctrl-U
        return erase(edit, 0, edit.cursor) ? Effect::changed : Effect::nothing;
    case 0x0b:   // Ctrl-K
        if (edit.cursor == edit.length)
            return Effect::nothing;
        edit.length = edit.cursor;
        return Effect::changed;
    case 0x17:   // Ctrl-W
        return erase(edit, word_start(edit), edit.cursor) ? Effect::changed : Effect::nothing;
    case 0x16:   // Ctrl-V
        edit.literal = true;
        return Effect::nothing;
    case '\r':
    case '\n':
        return Effect::finished;
    case 0x1b:   // Esc
        return Effect::cancelled;
    default:
        return Effect::nothing;
    }
}

// The terminal's own characters, as stty set them, come before the fixed
// keys: an erase character of # erases.
bool terminal_character(const LineSettings& settings, int code, int& meaning)
{
    if (code == settings.erase)
        meaning = 0x7f;
    else if (code == settings.kill)
        meaning = 0x15;
    else if (code == settings.word_erase)
        meaning = 0x17;
    else if (code == settings.literal_next)
        meaning = 0x16;
    else
        return false;
    return true;
}

Effect key_effect(LineEdit& edit, const LineHistory& history, const LineSettings& settings,
                  const LineKey& key)
{
    int code = key.code;
    if (edit.literal) {
        // NUL would end a text field early, and an ESC in it would be the
        // start of a sequence on any screen that shows it.
        bool insertable = !is_extended(code) && code > 0 && code != 0x1b && code <= 0xff;
        Effect effect = insertable ? insert_key(edit, settings, key) : Effect::nothing;
        edit.literal = false;
        return effect;
    }
    if (is_extended(code))
        return extended_key_effect(edit, history, settings, scan_code(code));
    if (code < 0 || code > 0xff)
        return Effect::nothing;
    int meaning = code;
    if (terminal_character(settings, code, meaning))
        return control_key_effect(edit, settings, meaning);
    if (is_plain_printable(code) || code >= 0x80)
        return insert_key(edit, settings, key);
    return control_key_effect(edit, settings, code);
}

}  // namespace

// ------------------------------------------------------------------ width

namespace {

struct Range {
    char32_t first, last;
};

// The marks that combine with the character before them, and the
// characters of no width that are common in names: the combining blocks
// and the zero-width joiners and selectors.
constexpr Range zero_width[] = {
    {0x0300, 0x036f}, {0x0483, 0x0489}, {0x0591, 0x05bd}, {0x05bf, 0x05bf}, {0x05c1, 0x05c2},
    {0x05c4, 0x05c5}, {0x05c7, 0x05c7}, {0x0610, 0x061a}, {0x064b, 0x065f}, {0x0670, 0x0670},
    {0x06d6, 0x06dc}, {0x06df, 0x06e4}, {0x06e7, 0x06e8}, {0x06ea, 0x06ed}, {0x0e31, 0x0e31},
    {0x0e34, 0x0e3a}, {0x0e47, 0x0e4e}, {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff}, {0x200b, 0x200f},
    {0x20d0, 0x20ff}, {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f},
};

// The East Asian wide and full-width characters, and the pictographs that
// terminals show two columns wide.
constexpr Range double_width[] = {
    {0x1100, 0x115f},   {0x2e80, 0x303e},   {0x3041, 0x33ff},   {0x3400, 0x4dbf},
    {0x4e00, 0x9fff},   {0xa000, 0xa4cf},   {0xa960, 0xa97f},   {0xac00, 0xd7a3},
    {0xf900, 0xfaff},   {0xfe10, 0xfe19},   {0xfe30, 0xfe6f},   {0xff00, 0xff60},
    {0xffe0, 0xffe6},   {0x1f300, 0x1f64f}, {0x1f900, 0x1f9ff}, {0x20000, 0x2fffd},
    {0x30000, 0x3fffd},
};

template <std::size_t N>
bool in_ranges(const Range (&ranges)[N], char32_t c)
{
    for (const Range& range : ranges)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

}  // namespace

int code_point_columns(char32_t c)
{
    if (c < zero_width[0].first)
        return 1;
    if (in_ranges(zero_width, c))
        return 0;
    return in_ranges(double_width, c) ? 2 : 1;
}

// ---------------------------------------------------------------- history

void history_add(LineHistory& history, const char* text, std::size_t length)
{
    if (length == 0)
        return;
    if (length > line_capacity)
        length = line_capacity;
    if (history.count > 0) {
        std::size_t newest_length = 0;
        const char* newest = history_line(history, 0, newest_length);
        if (newest_length == length && std::memcmp(newest, text, length) == 0)
            return;
    }
    std::memcpy(history.text[history.next], text, length);
    history.length[history.next] = length;
    history.next = (history.next + 1) % history_capacity;
    if (history.count < history_capacity)
        ++history.count;
}

const char* history_line(const LineHistory& history, std::size_t age, std::size_t& length)
{
    std::size_t slot = (history.next + history_capacity - 1 - age % history_capacity) % history_capacity;
    length = history.length[slot];
    return history.text[slot];
}

// ------------------------------------------------------------------- edit

void line_edit_start(LineEdit& edit, const char* default_text, std::size_t default_length)
{
    edit.length = 0;
    edit.cursor = 0;
    edit.scroll = 0;
    edit.shown = true;   // an empty line, the cursor behind the prompt
    edit.literal = false;
    edit.recalled = 0;
    edit.typed_length = 0;
    edit.has_default = default_text != nullptr;
    edit.default_length = 0;
    if (default_text) {
        edit.default_length = default_length < line_capacity ? default_length : line_capacity;
        std::memcpy(edit.answer_default, default_text, edit.default_length);
    }
}

LineEvent line_edit_key(LineEdit& edit, const LineHistory& history, const LineSettings& settings,
                        const LineKey& key, bool show, LineOutput& out)
{
    std::size_t old_cursor = edit.cursor;
    std::size_t old_length = edit.length;
    std::size_t old_scroll = edit.scroll;
    std::size_t old_previous = previous_char(edit, settings, old_cursor);
    std::size_t erased_columns = old_cursor > 0 ? char_columns(edit, settings, old_previous) : 0;
    bool was_shown = edit.shown;

    Effect effect = key_effect(edit, history, settings, key);
    // A key that changes nothing, as every key a full line drops, leaves
    // the line settled and fitted as the last key did, and the screen too.
    if (effect == Effect::nothing && show && was_shown)
        return LineEvent::editing;
    settle_on_characters(edit, settings);
    LineEvent event = effect == Effect::finished    ? LineEvent::finished
                      : effect == Effect::ended     ? LineEvent::ended
                      : effect == Effect::cancelled ? LineEvent::cancelled
                                                    : LineEvent::editing;
    if (event == LineEvent::finished) {
        // The line end goes behind the whole line.
        edit.cursor = edit.length;
        effect = edit.cursor == old_cursor ? Effect::nothing : Effect::moved;
    }
    if (!show) {
        fit_scroll(edit, settings);
        edit.shown = false;
        return event;
    }
    fit_scroll(edit, settings);
    bool at_end_before = old_cursor == old_length;
    bool same_view = was_shown && edit.scroll == old_scroll;
    // The characters before the old cursor are as they were: nothing put
    // in behind them joined the last of them.
    bool same_before = old_cursor == 0 ||
                       (old_cursor <= edit.length && previous_char(edit, settings, old_cursor) == old_previous &&
                        next_char(edit, settings, old_previous) == old_cursor);
    if (!was_shown) {
        draw_from_prompt(edit, settings, out);
    } else if (effect == Effect::nothing || effect == Effect::ended || effect == Effect::cancelled) {
        // the screen is right as it is
    } else if (effect == Effect::inserted && same_view && at_end_before && same_before) {
        put_looks(out, edit, settings, old_cursor, edit.cursor);
    } else if (effect == Effect::erased && same_view && at_end_before && edit.cursor == old_previous &&
               old_cursor - edit.cursor == old_length - edit.length) {
        // Just the last character went: the characters before it are as
        // they were, since nothing follows them that could join them.
        for (std::size_t i = 0; i < erased_columns; ++i)
            put_text(out, "\b \b");
    } else if (effect == Effect::moved && same_view) {
        // Only the cursor moved: the text is as it was.
        std::size_t old_column = columns_between(edit, settings, edit.scroll, old_cursor);
        std::size_t column = columns_between(edit, settings, edit.scroll, edit.cursor);
        if (column < old_column)
            put_left(out, old_column - column);
        else
            put_move(out, column - old_column, 'C');
    } else {
        line_edit_redraw(edit, settings, out);
    }
    if (event == LineEvent::finished)
        put_text(out, settings.line_end ? settings.line_end : "\n");
    return event;
}

void line_edit_show(LineEdit& edit, const LineSettings& settings, LineOutput& out)
{
    if (!edit.shown)
        draw_from_prompt(edit, settings, out);
}

// A prompt as wide as a whole number of rows leaves the cursor behind the
// last column of its last row, where the terminal wraps only at the next
// character: a "\r" then would go to the prompt's row and draw the line
// over the prompt.
bool prompt_fills_its_row(const LineSettings& settings)
{
    return settings.prompt_column > 0 && settings.prompt_column % screen_columns(settings) == 0;
}

void line_edit_redraw(LineEdit& edit, const LineSettings& settings, LineOutput& out)
{
    fit_scroll(edit, settings);
    // A blank first makes the wrap happen if it has not yet; where it has,
    // it only stands where the line is drawn again.
    if (prompt_fills_its_row(settings))
        put_text(out, " \b");
    put_text(out, "\r");
    put_move(out, static_cast<std::size_t>(prompt_column(settings)), 'C');
    std::size_t width = draw_shown_part(edit, settings, out);
    // Cleared from behind the shown part: what an earlier, longer line left.
    put_text(out, "\x1b[K");
    return_to_cursor(edit, settings, out, width);
    edit.shown = true;
}

void line_edit_picture(const LineEdit& edit, const LineSettings& settings, LineOutput& out)
{
    return_to_cursor(edit, settings, out, draw_shown_part(edit, settings, out));
}

int line_edit_columns_after_cursor(const LineEdit& edit, const LineSettings& settings)
{
    std::size_t end = 0;
    std::size_t width = shown_width(edit, settings, end);
    return static_cast<int>(width - columns_between(edit, settings, edit.scroll, edit.cursor));
}

int line_edit_cursor_column(const LineEdit& edit, const LineSettings& settings)
{
    return prompt_column(settings) +
           static_cast<int>(columns_between(edit, settings, edit.scroll, edit.cursor));
}
