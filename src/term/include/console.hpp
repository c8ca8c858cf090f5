// The console: printing, single keys and typed answers.
//
// One byte source, the input descriptor, is "the keyboard".  Keys and typed
// answers share it:
//
//   getch()        takes one key straight from the source through the key
//                  decoder (keys.hpp), which turns the escape sequences that
//                  terminals send into the PC keyboard's codes; the console
//                  gives it the bytes and does its waits.
//   read_number(),
//   read_word()    take whole lines from the source into the line buffer and
//                  scan an answer from it; at a terminal each line is edited
//                  key by key before it goes there.  Whatever an answer leaves of its
//                  line stays in the line buffer for the next typed answer;
//                  getch() never sees it.
//
// When the input is a terminal it is kept in key mode between reads:
//   1. ICANON and ECHO are cleared, so a key is delivered at once and not shown.
//   2. VMIN is 1 and VTIME 0: a read waits for at least one byte, for ever.
//   3. Everything else stays as the user had it.  ISIG above all: Ctrl-C
//      still interrupts, and OPOST still turns "\n" into CR LF.
// A typed answer is read in answer mode, key mode with IEXTEN cleared too,
// by the console's own line editor (line_edit.hpp): it reads keys through
// the key decoder, so that no byte of an escape sequence becomes part of an
// answer, edits the line, shows it as the terminal's echo would, and hands
// the finished line with its line end to the scanner.  Keys typed before
// the prompt appeared are edited unseen, as the terminal never echoed
// them.  Key mode comes back afterwards.  The settings found at start
// are put back whenever the program ends, by exit or by a signal: every
// signal whose default action ends the program is caught, gives the
// terminal back and then ends the program by that same default action.  A
// signal that was ignored when the program started stays ignored.
//
// Output is gathered in one buffer and written out before each wait for
// input, so that a screenful goes out in one write.
//
// When the screen is the terminal too, the console keeps the end of what it
// showed: as the program ends, a cursor that is not at a line's start gets
// a line end, so that the shell's prompt stands on a line of its own; and
// when the program goes on in the foreground after a stop, the line it
// waits at is shown again on a fresh line, with a typed answer's line as
// far as it was typed and its cursor where it was.
//
// The first read that meets the end of input (a closed pipe, a hung-up
// terminal, Ctrl-D on an empty typed answer) ends the screen's line with
// "\n" and says so to its caller: getch() returns input_end, a typed
// answer Answer::input_end.  Every read after it says the same at once.
// The console never ends the program: its caller does, after
// console_close().
#pragma once

#include "charset.hpp"
#include "keys.hpp"

#include <cstddef>
#include <cstdint>

/// Takes over the given descriptors as the keyboard and the screen, resets
/// every buffer, and puts a terminal into key mode.  Call once before any
/// other function here; a later call starts afresh (for in-process runs).
void console_open(int in_fd, int out_fd);

/// As the program is to end with `status`: writes out what is still to be
/// printed, ends the line the cursor is on if the screen is a terminal, and
/// gives the terminal back.  Returns the status to end with: when a screen
/// that is no terminal failed to take some of the output, one line on
/// standard error says why and a status of 0 becomes 1.  Nothing but
/// console_open() may follow.
int console_close(int status);

/// While one lives, every signal from outside that would end or stop the
/// program (Ctrl-C, Ctrl-Z, kill, hang-up, timers, a closed pipe, the
/// real-time signals) waits, so that a save is never cut off half way; when
/// the last one ends, one that came meanwhile takes effect at once.  The
/// faults of the program's own code (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are
/// not held.  Holding first writes out what is printed so far, as before a
/// wait: a save waits on the disk.
class [[nodiscard]] SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
};

/// True when the keyboard is a terminal: a person is at it, who can mend a
/// failure and try again.  Otherwise (a pipe, a file) a script is.
bool console_keyboard_is_terminal();

/// True when the screen is a terminal, which acts on control bytes.
bool console_screen_is_terminal();

/// The character set the terminal's text is in, as the user's locale names
/// it (LC_ALL, else LC_CTYPE, else LANG, as setlocale(LC_CTYPE, "") reads
/// them): found by console_open() when the keyboard or the screen is a
/// terminal.  A locale that is not installed is the C locale, a single-byte
/// one.  Without a terminal at either end, UTF-8.  The program's own locale
/// stays "C" all the same.
Charset console_charset();

/// printf-style output.  It is gathered and written out, as few write calls
/// as its size needs, before the program next waits for input (a key, a
/// typed answer, the rest of a key's sequence), before it ends or stops on
/// Ctrl-Z, and when the buffer is full; so every prompt is on the screen
/// before the wait that follows it.  A failed write drops that text and the
/// program goes on (the data file is not touched by it); console_close()
/// tells of it where the screen is no terminal.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// One line for people on standard error: "cityloc: ", the printf-style
/// text and a line end, for a failure.  What print() gathered before it is
/// written out first, so that a terminal shows both in order.  A line that
/// standard error cannot take is dropped: there is no one left to tell.
void print_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// The same with "cityloc: warning: ", for trouble the program goes on past.
void print_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Waits for one key and returns its code, 0 to 255, without echo and
/// without Enter.  An extended key yields two codes on two calls: 0, then the
/// PC keyboard scan code.  input_end (keys.hpp) when the input has ended.
int getch();

/// What a typed answer's read found.
enum class Answer {
    given,          ///< a number, or a word
    not_a_number,   ///< read_number(): the next character starts no number
    input_end,      ///< the input ended before an answer: nothing more will come
};

/// The "%i" rule: skips white space over as many lines as needed, then reads
/// an optional sign and a decimal, octal (leading 0) or hexadecimal (leading
/// 0x) number, and stores its low 32 bits into `value`.  Answer::not_a_number,
/// with `value` left alone, when the next character starts no number; that
/// character stays unread.
Answer read_number(int32_t& value);

/// The "%s" rule: skips white space over as many lines as needed, then
/// consumes one word of any length up to the next white space and stores
/// its length in `length`.  The word is stored in `buffer` with a zero byte
/// when it fits (length < size); a longer word leaves only its first
/// size - 1 bytes there, so callers check the length before they use the
/// buffer.  At Answer::input_end `buffer` and `length` are left alone.
Answer read_word(char* buffer, std::size_t size, std::size_t& length);

/// What is asked for now has the current value `text` (`length` bytes, as
/// stored): at a terminal the first Up at a typed answer gives it, to be
/// edited.  Null: what is asked has none.  It holds for every typed answer
/// until it is set again.
void set_answer_default(const char* text, std::size_t length);

/// True when the keyboard and the screen are both terminals: a person
/// answers each question with one typed line (read_line()), and can take
/// it back.
bool console_reads_whole_lines();

/// How a typed line ended.
enum class LineAnswer {
    line,        ///< Enter: the line is the answer
    cancelled,   ///< Esc, or Ctrl-D on an empty line: no answer
    input_end,   ///< the terminal hung up: nothing more will come
};

/// What read_line() read besides the text.
struct TypedLine {
    std::size_t length = 0;     ///< the whole line's, in bytes
    bool kept_default = false;  ///< the line is the current value Up gave, unchanged
};

/// Only where console_reads_whole_lines(): reads one whole line, edited as
/// for read_word(), with the keys typed before the prompt appeared shown
/// behind it as they are taken.  Stores at most size - 1 of its bytes and
/// a zero byte in `buffer` (the caller checks `line.length`).  Nothing is
/// left for a later read.  A terminal that hangs up is end of input.
LineAnswer read_line(char* buffer, std::size_t size, TypedLine& line);

/// Throws away what is left of the current input line, its line end
/// included.  Does nothing when the line has been read to its end.
void discard_line();
