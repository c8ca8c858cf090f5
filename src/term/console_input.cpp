// The console's input: the byte source, the line scanner and the typed
// answers, and getch() on the key decoder.
//
// Input flows   descriptor -> source buffer -> key decoder (keys) (getch)
//                                          \-> line buffer -> scanner (typed answers)
// The source buffer holds bytes read but not yet taken.  A typed answer takes
// bytes from it only up to the end of a line, so a key pressed after the
// answer's Enter is still there for getch, and what an answer leaves of its
// line stays in the line buffer, out of getch's reach.
#include "console.hpp"
#include "console_input.hpp"
#include "console_output.hpp"
#include "terminal.hpp"

#include "ascii.hpp"
#include "keys.hpp"
#include "line_edit.hpp"

#include <algorithm>
#include <cstring>

namespace {

// What the console holds of its input, started afresh by console_open():
// the positions and flags that say what of the buffers is read (Input
// below adds the buffers themselves).
struct InputState {
    // The source buffer: bytes read from the keyboard,
    // source[source_pos..source_len) not yet taken.  source_ended: end of
    // input (or a read error) has been met; nothing more will come.
    std::size_t source_pos = 0;
    std::size_t source_len = 0;
    bool source_ended = false;
    // The input has ended for the program: the end was met and told (its
    // "\n" printed).  Every read from then on answers at once.
    bool over = false;

    // The current line of typed input: line[line_pos..line_len) is not yet
    // read.  line_ended says the line's end is in the buffer (its "\n" or
    // the end of input); until then the rest of the line is still to come.
    // A line ends only there, as with stdio: keys typed ahead without
    // Enter, or a line sent early with Ctrl-D, are the start of the answer,
    // not all of it.
    std::size_t line_pos = 0;
    std::size_t line_len = 0;
    bool line_ended = true;

    // A field's current value taken unchanged with Up and Enter, at
    // line[whole_answer_at..+whole_answer_length): the next word read takes
    // all of it, blanks and control bytes too, so that the field keeps
    // exactly what it held.
    bool whole_answer = false;
    std::size_t whole_answer_at = 0;
    std::size_t whole_answer_length = 0;

    // The second code of an extended key, not yet handed out; -1 if none.
    int pending_scan_code = -1;
    // What the key decoder carries from one key to the next, and when the
    // last wait after an ESC began, from which a late tail is timed.
    KeyState key_state;
    int64_t escape_wait_began_ms = 0;
};

// The buffers apart from the state, so that starting afresh resets the
// state alone: clearing the buffers would touch all of their 68 KiB, which
// a session mostly never reaches.
struct Input : InputState {
    unsigned char source[4096];
    char line[65536];
};
Input input;

// A typed answer's line on a terminal, which the line editor (line_edit)
// builds from keys: the console reads the keys, hands each in, and shows
// what comes back.
struct TypedLines {
    // The small fields first and the history last, beside the input's
    // state: a session through a pipe, which edits no line, then touches
    // no page of the buffers between them.
    bool editing = false;
    std::size_t default_length = 0;
    bool has_default = false;
    // How many bytes at the source buffer's start came before the prompt
    // was shown.  The terminal never echoed keys typed ahead: they are
    // edited unseen, and their line shown only if the editor must wait
    // for more of it.
    std::size_t unseen = 0;
    // The picture a stop shows (keep_picture()) is behind the line's last
    // change: made again before the next wait, not at every key, so that a
    // paste's keys cost no drawing each.
    bool picture_stale = false;
    // How many bytes the decoder took for the key being decoded.
    std::size_t key_taken = 0;
    LineSettings settings;
    LineEdit edit;
    // What the first Up gives: the current value of what is asked.
    char answer_default[line_capacity];
    char update[line_update_room];
    // The lines typed so far this session, for Up.
    LineHistory history;
};
TypedLines typed;

void on_interrupted_wait();
void keep_picture_before_wait();

// ------------------------------------------------------------ source bytes

// Makes `count` unread bytes available in the source buffer, reading more
// as needed.  Each read waits at most `wait_ms` (negative: for ever).
// Returns false when they cannot be had in time or the input has ended.
bool source_has(std::size_t count, int wait_ms)
{
    while (input.source_len - input.source_pos < count) {
        if (input.source_ended)
            return false;
        if (input.source_pos > 0) {
            std::memmove(input.source, input.source + input.source_pos,
                         input.source_len - input.source_pos);
            input.source_len -= input.source_pos;
            input.source_pos = 0;
        }
        std::size_t got = 0;
        if (wait_ms != 0)
            keep_picture_before_wait();
        KeyboardRead read = read_keyboard(input.source + input.source_len,
                                          sizeof input.source - input.source_len, wait_ms, got);
        if (read == KeyboardRead::timed_out)
            return false;
        if (read == KeyboardRead::interrupted) {
            on_interrupted_wait();
            continue;
        }
        if (read == KeyboardRead::ended) {
            // A read error (a hung-up terminal) ends the input like end of file.
            input.source_ended = true;
            return false;
        }
        input.source_len += got;
    }
    return true;
}

bool source_drained()
{
    return input.source_pos == input.source_len;
}

// Takes a byte for a typed answer (available: source_has said so).  The
// next key then does not follow the last one directly, so whatever the
// decoder kept of that key no longer holds.
unsigned char take_for_line()
{
    input.key_state = KeyState{};
    return input.source[input.source_pos++];
}

// The first time a read meets the end of input, the screen's line ends.
void note_input_end()
{
    if (!input.over)
        print("\n");
    input.over = true;
}

// ------------------------------------------------------------- line buffer

bool line_take_from_terminal();

// Moves bytes of the current line from the source into the line buffer.
// Returns false when nothing could be moved.
bool line_take_from_source()
{
    if (input.line_pos > 0) {
        std::memmove(input.line, input.line + input.line_pos, input.line_len - input.line_pos);
        input.line_len -= input.line_pos;
        input.line_pos = 0;
    }
    if (console_owns_terminal())
        return line_take_from_terminal();
    std::size_t before = input.line_len;
    while (input.line_len < sizeof input.line && !input.line_ended) {
        if (!source_has(1, -1)) {
            input.line_ended = true;   // end of input ends the line
            break;
        }
        char c = static_cast<char>(take_for_line());
        input.line[input.line_len++] = c;
        if (c == '\n')
            input.line_ended = true;
    }
    return input.line_len > before;
}

// How many unread bytes of the current line are at hand, reading on in the
// line (never past its end) until `want` are or the line ends.
std::size_t line_available(std::size_t want)
{
    while (input.line_len - input.line_pos < want && !input.line_ended)
        if (!line_take_from_source())
            break;
    return input.line_len - input.line_pos;
}

bool at_whole_answer()
{
    return input.whole_answer && input.line_pos == input.whole_answer_at;
}

// Skips white space, going on to following lines as needed.  Returns false
// when the input ends first.
bool skip_space()
{
    for (;;) {
        while (!input.over && line_available(1) > 0) {
            if (at_whole_answer() || !is_space(input.line[input.line_pos]))
                return true;
            ++input.line_pos;
        }
        if (input.over || (input.source_ended && source_drained())) {
            note_input_end();
            return false;
        }
        input.line_pos = input.line_len = 0;   // the line is used up: start the next one
        input.line_ended = false;
        input.whole_answer = false;
    }
}

// Before a key is read: whatever is left of a line that a typed answer
// began belongs to the line buffer, not to the keys.  Through a pipe the
// rest of the line is read into the buffer first; of a line longer than the
// buffer, the part that does not fit is dropped.  A terminal's line is
// whole already: the line editor hands it over only at Enter.
void close_open_line()
{
    if (console_owns_terminal())
        return;
    line_available(sizeof input.line);
    while (!input.line_ended)
        input.line_ended = !source_has(1, -1) || take_for_line() == '\n';
}

// A character's value as a digit of any base up to 16; more than 15 for
// every other character.
unsigned digit_value(char c)
{
    return static_cast<unsigned>(hex_digit_value(c));
}

Answer scan_number(int32_t& value)
{
    if (!skip_space())
        return Answer::input_end;
    input.whole_answer = false;   // a number's current value has no blank in it
    std::size_t at_hand = line_available(4);   // sign, 0, x, first hex digit
    const char* p = input.line + input.line_pos;
    std::size_t i = 0;
    bool negative = false;
    if (i < at_hand && (p[i] == '+' || p[i] == '-')) {
        negative = p[i] == '-';
        ++i;
    }
    if (i >= at_hand || digit_value(p[i]) > 9)
        return Answer::not_a_number;
    unsigned base = 10;
    if (p[i] == '0') {
        base = 8;
        if (i + 2 < at_hand && (p[i + 1] == 'x' || p[i + 1] == 'X') && digit_value(p[i + 2]) < 16) {
            base = 16;
            i += 2;
        }
    }
    input.line_pos += i;
    // Unsigned arithmetic wraps, which keeps exactly the low 32 bits of the
    // whole value however many digits it has.
    uint32_t magnitude = 0;
    while (line_available(1) > 0) {
        unsigned digit = digit_value(input.line[input.line_pos]);
        if (digit >= base)
            break;
        magnitude = magnitude * base + digit;
        ++input.line_pos;
    }
    value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    return Answer::given;
}

Answer scan_word(char* buffer, std::size_t size, std::size_t& word_length)
{
    if (!skip_space())
        return Answer::input_end;
    bool whole = at_whole_answer();
    input.whole_answer = false;
    std::size_t length = 0;
    while (whole ? length < input.whole_answer_length
                 : line_available(1) > 0 && !is_space(input.line[input.line_pos])) {
        if (length + 1 < size)
            buffer[length] = input.line[input.line_pos];
        ++length;
        ++input.line_pos;
    }
    if (size > 0)
        buffer[length < size ? length : size - 1] = '\0';
    word_length = length;
    return Answer::given;
}

// ---------------------------------------------------------------- keys

// How long a wait the decoder asks for lasts, in milliseconds; -1: for ever.
int wait_length_ms(Wait wait)
{
    switch (wait) {
    case Wait::forever:
        return -1;
    case Wait::escape:
        // The ESC is here by now: a late tail is timed from this moment.
        input.escape_wait_began_ms = monotonic_ms();
        return short_wait_ms;
    case Wait::continuation:
        return short_wait_ms;
    case Wait::sequence:
        return sequence_wait_ms;
    case Wait::late_tail: {
        int64_t left = input.escape_wait_began_ms + late_tail_ms - monotonic_ms();
        return left > 0 ? static_cast<int>(left) : 0;   // 0: only what is already there
    }
    }
    return short_wait_ms;
}

// The decoder's byte source: the source buffer, and the descriptor behind
// it with the waits the decoder asks for.
int peek_key_byte(void*, std::size_t ahead, Wait wait)
{
    if (!source_has(ahead + 1, wait_length_ms(wait)))
        return input.source_ended ? input_end : no_byte;
    return input.source[input.source_pos + ahead];
}

void take_key_bytes(void*, std::size_t count)
{
    input.source_pos += count;
}

// Code page 437 has letters where other character sets have the C1
// controls: there 0x9B and 0x8F are no CSI and SS3.
bool c1_introducers()
{
    return console_charset() != Charset::code_page_437;
}

ByteSource key_source()
{
    return ByteSource{peek_key_byte, take_key_bytes, nullptr, c1_introducers()};
}

// ------------------------------------------------------------ typed lines

// The same source, counting the bytes of the key being decoded.
void take_typed_key_bytes(void*, std::size_t count)
{
    typed.key_taken += count;
    input.source_pos += count;
}

ByteSource typed_key_source()
{
    return ByteSource{peek_key_byte, take_typed_key_bytes, nullptr, c1_introducers()};
}

// The line editor's update goes where the user sees the line: to the
// screen, gathered with the prints; where the screen is no terminal, to
// the keyboard's terminal, where the terminal's own echo went.
void show_update(const LineOutput& out)
{
    if (out.length == 0)
        return;
    if (screen_is_terminal())
        add_output(out.bytes, out.length);
    else
        write_to_keyboard(out.bytes, out.length);
}

LineOutput update_buffer()
{
    return LineOutput{typed.update, sizeof typed.update};
}

// What a stop shows again behind the prompt, ready before every wait.
void keep_picture()
{
    // A line not shown yet is shown before the next wait for a key.
    LineOutput out = update_buffer();
    if (typed.edit.shown)
        line_edit_picture(typed.edit, typed.settings, out);
    int to_end = typed.edit.shown ? line_edit_columns_after_cursor(typed.edit, typed.settings) : 0;
    set_typed_line_picture(out.bytes, out.length, to_end);
}

void keep_picture_before_wait()
{
    if (!typed.editing || !typed.picture_stale)
        return;
    keep_picture();
    typed.picture_stale = false;
}

// A resize while the line is edited draws it again in the new width.
void redraw_if_resized()
{
    if (!typed.editing || !window_resized())
        return;
    typed_line_settings(typed.settings);
    if (!typed.edit.shown)
        return;
    LineOutput out = update_buffer();
    line_edit_redraw(typed.edit, typed.settings, out);
    show_update(out);
    keep_picture();
}

// A signal woke a blocked read; the read goes on after this.
void on_interrupted_wait()
{
    redraw_if_resized();
}

// Before a typed answer's prompt is shown: what the keyboard has sent by
// now was typed ahead.
void note_keys_typed_ahead()
{
    if (!console_owns_terminal())
        return;
    while (input.source_len - input.source_pos < sizeof input.source &&
           source_has(input.source_len - input.source_pos + 1, 0)) {
    }
    typed.unseen = input.source_len - input.source_pos;
}

// The line is the current value that Up gave, taken unchanged.
bool line_is_default()
{
    return typed.edit.has_default && typed.edit.recalled == 1 &&
           typed.edit.length == typed.edit.default_length &&
           std::memcmp(typed.edit.text, typed.edit.answer_default, typed.edit.length) == 0;
}

// How a typed line ends: with Enter, or where the terminal hung up.
enum class LineClose { enter, hang_up };

// Ends the line being edited: its text, and after Enter a line end, go to
// the line buffer, for the scanner, as the terminal's own line did.
bool finish_typed_line(LineClose close)
{
    bool with_line_end = close == LineClose::enter;
    input.line_ended = true;
    std::size_t length = typed.edit.length;
    input.whole_answer = line_is_default();
    input.whole_answer_at = input.line_len;
    input.whole_answer_length = length;
    std::memcpy(input.line + input.line_len, typed.edit.text, length);
    input.line_len += length;
    if (with_line_end)
        input.line[input.line_len++] = '\n';
    history_add(typed.history, typed.edit.text, length);
    return length > 0 || with_line_end;
}

// How the editing of a typed line ended.
enum class TypedEnd {
    enter,         // the line is finished
    hang_up,       // the terminal hung up: no more keys will come
    end_key,       // Ctrl-D on an empty line
    escape,        // Esc, where it takes the answer back
};

void stop_editing()
{
    typed.editing = false;
    end_typed_line();
}

// An Esc that a slow link split off the front of a key's sequence is not
// the Esc key: a `[` or `O` that comes within the late tail's time is the
// rest of that key, which the decoder takes next.  So an Esc takes an
// answer back only once that time is over with nothing of the kind.
bool late_tail_follows()
{
    if (!input.key_state.after_lone_escape)
        return false;
    if (!source_has(1, wait_length_ms(Wait::late_tail)))
        return false;
    unsigned char next = input.source[input.source_pos];
    return next == '[' || next == 'O';
}

// A whole line, edited key by key behind the prompt: the decoder's keys go
// to the line editor, whose updates are shown, until Enter or Ctrl-D on an
// empty line, or Esc where `escape_ends`; elsewhere Esc does nothing.  The
// line is in typed.edit.
TypedEnd edit_typed_line(bool escape_ends)
{
    begin_typed_line();
    typed_line_settings(typed.settings);
    line_edit_start(typed.edit, typed.has_default ? typed.answer_default : nullptr,
                    typed.default_length);
    typed.editing = true;
    for (;;) {
        bool seen = typed.unseen == 0;
        if (seen && !typed.edit.shown) {
            LineOutput out = update_buffer();
            line_edit_show(typed.edit, typed.settings, out);
            show_update(out);
        }
        typed.picture_stale = true;
        typed.key_taken = 0;
        int key = decode_key(typed_key_source(), input.key_state);
        typed.unseen = typed.unseen > typed.key_taken ? typed.unseen - typed.key_taken : 0;
        if (key == input_end) {
            stop_editing();
            return TypedEnd::hang_up;
        }
        LineOutput out = update_buffer();
        LineKey line_key{key, input.key_state.text, input.key_state.text_length};
        LineEvent event = line_edit_key(typed.edit, typed.history, typed.settings, line_key, seen, out);
        show_update(out);
        if (event == LineEvent::finished) {
            stop_editing();
            return TypedEnd::enter;
        }
        if (event == LineEvent::ended) {
            stop_editing();
            return TypedEnd::end_key;
        }
        if (event == LineEvent::cancelled && escape_ends && !late_tail_follows()) {
            stop_editing();
            return TypedEnd::escape;
        }
        redraw_if_resized();
    }
}

// The line buffer's next line from the terminal: its text and line end go
// to the scanner, as the terminal's own line did.  A hung-up terminal ends
// the line; Ctrl-D on an empty line is end of input.
bool line_take_from_terminal()
{
    switch (edit_typed_line(false)) {
    case TypedEnd::enter:
        return finish_typed_line(LineClose::enter);
    case TypedEnd::hang_up:
        return finish_typed_line(LineClose::hang_up);
    case TypedEnd::end_key:
    case TypedEnd::escape:
        break;
    }
    input.line_ended = true;
    note_input_end();
    return false;
}

}  // namespace

void set_answer_default(const char* text, std::size_t length)
{
    typed.has_default = text != nullptr;
    typed.default_length = text ? std::min(length, sizeof typed.answer_default) : 0;
    if (text)
        std::memcpy(typed.answer_default, text, typed.default_length);
}

void reset_input()
{
    static_cast<InputState&>(input) = InputState{};
    typed.editing = false;
    typed.history.count = 0;
    typed.history.next = 0;
    typed.has_default = false;
    typed.unseen = 0;
}

int getch()
{
    // Once the input has ended, every read says so, a key's second code
    // not handed out yet included.
    if (input.over)
        return input_end;
    if (input.pending_scan_code >= 0) {
        int code = input.pending_scan_code;
        input.pending_scan_code = -1;
        return code;
    }
    honour_stop();
    close_open_line();
    int key = decode_key(key_source(), input.key_state);
    if (key == input_end) {
        note_input_end();
        return input_end;
    }
    if (is_extended(key)) {
        input.pending_scan_code = scan_code(key);
        return 0;
    }
    return key;
}

Answer read_number(int32_t& value)
{
    if (input.over)
        return Answer::input_end;
    honour_stop();
    note_keys_typed_ahead();
    set_input_mode(InputMode::answer);
    Answer found = scan_number(value);
    set_input_mode(InputMode::keys);
    return found;
}

Answer read_word(char* buffer, std::size_t size, std::size_t& length)
{
    if (input.over)
        return Answer::input_end;
    honour_stop();
    note_keys_typed_ahead();
    set_input_mode(InputMode::answer);
    Answer found = scan_word(buffer, size, length);
    set_input_mode(InputMode::keys);
    return found;
}

bool console_reads_whole_lines()
{
    return console_owns_terminal() && console_screen_is_terminal();
}

LineAnswer read_line(char* buffer, std::size_t size, TypedLine& line)
{
    if (input.over)
        return LineAnswer::input_end;
    honour_stop();
    // What was typed ahead is shown behind the prompt as it is taken.
    typed.unseen = 0;
    set_input_mode(InputMode::answer);
    TypedEnd end = edit_typed_line(true);
    set_input_mode(InputMode::keys);
    if (end == TypedEnd::hang_up) {
        note_input_end();
        return LineAnswer::input_end;
    }
    if (end != TypedEnd::enter)
        return LineAnswer::cancelled;
    line.length = typed.edit.length;
    line.kept_default = line_is_default();
    std::size_t stored = size > 0 ? std::min(line.length, size - 1) : 0;
    std::memcpy(buffer, typed.edit.text, stored);
    if (size > 0)
        buffer[stored] = '\0';
    history_add(typed.history, typed.edit.text, typed.edit.length);
    return LineAnswer::line;
}

void discard_line()
{
    set_input_mode(InputMode::answer);
    while (line_available(1) > 0)
        input.line_pos = input.line_len;
    input.whole_answer = false;
    set_input_mode(InputMode::keys);
}
