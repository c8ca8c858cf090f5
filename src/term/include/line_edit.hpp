// The line editor for typed answers at a terminal: keys in, the line, its
// cursor and the bytes that bring the screen up to date out.
//
// It knows keys, bytes and columns only: no descriptor, no clock, no
// memory of its own but what it is handed.  Each key comes in as the key
// decoder (keys.hpp) made it, with its text, and what comes
// back is bytes to write out as they are.  So the whole line editor runs
// in a test without a terminal and without sleeping.
//
// What the screen is assumed to do with the bytes it is sent: printable
// ASCII and UTF-8 characters take as many columns as code_point_columns()
// says and move the cursor right; "\b" moves it one column left, "\r" to the row's start; ESC [ n C
// and ESC [ n D move it n columns right and left; ESC [ K clears from the
// cursor to the row's end.  The cursor never reaches the row's last
// column, so no terminal ever wraps it to the next row: a line wider than
// the room beside the prompt scrolls sideways instead.
//
// Keys (a key the table does not name does nothing, so that no byte of an
// escape sequence ever becomes part of a line):
//   printable characters, Tab    insert at the cursor
//   Left, Right                  one character (a UTF-8 character where the
//                                locale is UTF-8, else a byte)
//   Home, End, Ctrl-A, Ctrl-E    to the line's start and end
//   Backspace (^H, ^?), erase    the character before the cursor
//   Delete                       the character under the cursor
//   Ctrl-D                       the same; on an empty line: end of input
//   Ctrl-U, kill                 everything before the cursor
//   Ctrl-K                       everything from the cursor on
//   Ctrl-W, word erase,          the word before the cursor
//     Alt+Backspace
//   literal next (Ctrl-V)        the next key is inserted as it is, a
//                                control byte too (but NUL and Esc, which
//                                would end or garble a text field)
//   Up, Down                     back and forth through the earlier lines,
//                                newest first, after the answer's current
//                                value where there is one; Down past the
//                                newest gives back the line being typed
//   Enter (^M, ^J)               ends the line
//   Esc                          changes nothing; says so (LineEvent::cancelled)
// The terminal's own erase, kill, word-erase and literal-next characters
// come first, whatever byte the user has made them.
#pragma once

#include <cstddef>

/// The longest line, in bytes, as a terminal's own line discipline holds
/// it with its line end.
constexpr std::size_t line_capacity = 4095;

/// How many earlier lines Up reaches back.
constexpr std::size_t history_capacity = 32;

/// A terminal's special character that stty has switched off.
constexpr int no_character = -1;

/// What the line editor knows of its terminal.
struct LineSettings {
    int columns = 80;           ///< the screen's width
    int prompt_column = 0;      ///< where the line begins on the prompt's row, from 0
    bool utf8 = false;          ///< the locale's characters are UTF-8
    bool c1_controls = true;    ///< not UTF-8: the bytes 0x80 to 0x9F are controls
                                ///< (false for code page 437, where they are letters)
    int erase = 0x7f;           ///< VERASE, or no_character
    int kill = 0x15;            ///< VKILL
    int word_erase = 0x17;      ///< VWERASE
    int literal_next = 0x16;    ///< VLNEXT
    const char* line_end = "\n";   ///< what ends a row on this screen ("\r\n" without ONLCR)
};

/// The lines typed earlier in the session, newest last, in a ring: the
/// oldest goes when it is full.
struct LineHistory {
    char text[history_capacity][line_capacity];
    std::size_t length[history_capacity];
    std::size_t count = 0;   ///< lines held
    std::size_t next = 0;    ///< the slot the next line goes into
};

/// Keeps `text` for Up: not an empty line, nor one the same as the newest.
void history_add(LineHistory& history, const char* text, std::size_t length);

/// The line `age` lines back from the newest (0: the newest); its length
/// in `length`.  Only for age < history.count.
const char* history_line(const LineHistory& history, std::size_t age, std::size_t& length);

/// One key as the decoder gave it, and its text: a UTF-8 character's key is
/// its lead byte alone, its text all of it.
struct LineKey {
    int code;                    ///< as decode_key() returns it
    const unsigned char* bytes;  ///< its text, as KeyState holds it after decode_key()
    std::size_t length;
};

/// Where the screen update goes: at most `room` bytes; what does not fit is
/// left out (line_update_room is always enough).
struct LineOutput {
    char* bytes;
    std::size_t room;
    std::size_t length = 0;
};

/// Room for the largest update one key or one redraw can make.
constexpr std::size_t line_update_room = 4 * line_capacity + 64;

/// A line being edited.  Made by line_edit_start(); the caller keeps it
/// between keys and never changes it.
struct LineEdit {
    char text[line_capacity];
    std::size_t length;
    std::size_t cursor;          ///< a byte offset, always at a character's start
    std::size_t scroll;          ///< the first byte shown beside the prompt
    bool shown;                  ///< the screen shows the line as it is
    bool literal;                ///< the literal-next character came last
    std::size_t recalled;        ///< 0: the line being typed; 1 on: the default, then history
    char typed[line_capacity];   ///< the line being typed, while an earlier one is recalled
    std::size_t typed_length;
    char answer_default[line_capacity];
    std::size_t default_length;
    bool has_default;            ///< the first Up gives answer_default
};

/// What a key did to the line.
enum class LineEvent {
    editing,   ///< the line goes on
    finished,  ///< Enter: text[0..length) is the line, without its line end
    ended,     ///< Ctrl-D on an empty line: end of input
    cancelled, ///< Esc: the line is unchanged, for the caller to take the answer back or not
};

/// Starts an empty line after a prompt that the screen shows, the cursor
/// behind it.  `default_text` (null: none) is what the first Up gives: the
/// current value of what is asked, `default_length` bytes, cut to
/// line_capacity.
void line_edit_start(LineEdit& edit, const char* default_text, std::size_t default_length);

/// Applies one key.  With `show`, `out` gets what brings the screen up to
/// date, starting where the last update left the cursor (if the line is
/// not shown yet: behind the prompt, where line_edit_show() would start);
/// typing at the end of a line that fits sends just the character, and
/// Backspace there "\b \b", as a terminal's own echo does.  Without `show`,
/// as for keys typed before the prompt appeared, nothing goes out and the
/// line counts as not shown.  A finished line that was shown gets its line
/// end, with the cursor moved behind the line first.
LineEvent line_edit_key(LineEdit& edit, const LineHistory& history, const LineSettings& settings,
                        const LineKey& key, bool show, LineOutput& out);

/// Shows the line if it is not shown: the screen's cursor stands behind the
/// prompt, with nothing after it.
void line_edit_show(LineEdit& edit, const LineSettings& settings, LineOutput& out);

/// Draws the line afresh, the cursor anywhere on the prompt's row: after a
/// resize (`settings` says the new width) or when the screen lost it.
void line_edit_redraw(LineEdit& edit, const LineSettings& settings, LineOutput& out);

/// What line_edit_show() would send for the line as it is, shown or not:
/// for a screen that has just shown the prompt again (after a stop), the
/// cursor behind it.  Changes nothing.
void line_edit_picture(const LineEdit& edit, const LineSettings& settings, LineOutput& out);

/// How many columns the shown part of the line takes right of the cursor.
int line_edit_columns_after_cursor(const LineEdit& edit, const LineSettings& settings);

/// How many columns a terminal gives the character `c`: 0 for a mark that
/// combines with the character before it, 2 for an East Asian wide one,
/// else 1.  (Left and Right move over a character with its marks.)
int code_point_columns(char32_t c);

/// The screen column of the cursor, from the row's start.
int line_edit_cursor_column(const LineEdit& edit, const LineSettings& settings);
