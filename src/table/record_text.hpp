// The records of the table as lines of text, and back: a form that holds
// every byte of a record, that git can diff line by line and that a person
// can read and edit.
//
// A line is the listing's line with its trailing blanks removed, its texts
// escaped so that every character is printable ASCII (0x20 to 0x7e):
//
//   #2 Coldharbor      X:150 Y:-4  PLX:2   PLY:2   EX:40  EY:2   COLDHARB.DAT
//
// In a text, every byte from 0x21 to 0x7e but the backslash stands for
// itself; the backslash is written \\ and every other byte \xhh.  A data
// file name that would begin like the parts below gets its first byte
// escaped too.
// A text fills its field and has no zero byte exactly when it is as long as
// the field (16 bytes for the name, 20 for the data file name).  With all
// bytes, a text whose bytes behind its zero byte are not all zero is
// followed at the end of the line by those bytes in hex, as
// " name+[76 61 6c 65 00 ...]" and " datfile+[...]", so that a line keeps
// every byte of its record.
#pragma once

#include "city_table.hpp"
#include "message_room.hpp"
#include "status.hpp"

#include <cstdarg>
#include <cstddef>

/// Room for the longest line format_text_line() makes, with its line end
/// and zero byte: a number takes up to 11 characters, a fully escaped name
/// 64 and data file name 80, and their bytes in hex 45 and 57.
constexpr std::size_t record_text_size = 512;

/// Which bytes of a record its line of text holds.
enum class LineBytes : unsigned char {
    texts,   // the fields and the texts up to their ends
    all,     // every byte of the record, also those beyond the texts' ends
};

/// Formats record `number` (0 to 99) as one line of text with a line end
/// and a zero byte into `out` (`size` bytes; record_text_size is always
/// enough), holding the record's `bytes`.  Returns the line's length.
int format_text_line(char* out, std::size_t size, int number, const CityRecord& record,
                     LineBytes bytes);

/// Writes `length` bytes of `text` into `out` as a text is written in a
/// line: \\ for a backslash, \xhh for a blank, a control byte or a byte
/// from 0x7f on, and every other byte as it is, then a zero byte.  `out`
/// needs room for 4 * `length` + 1 bytes.  Returns the length written.
std::size_t escape_bytes(char* out, const char* text, std::size_t length);

/// Room for the longest escaped text, with its zero byte: every byte of a
/// data file name as \xhh.
constexpr std::size_t escaped_text_size = 4 * sizeof CityRecord::datfile + 1;

/// The text of a text field, up to its zero byte or the field's end,
/// escaped as in a line (a data file name that begins like a part gets its
/// first byte escaped too), into `out`.  Returns its length.
std::size_t escape_field(const CityRecord& record, const RecordField& field,
                         char (&out)[escaped_text_size]);

/// Room for the longest value format_text_value() makes, with its zero byte.
constexpr std::size_t field_text_size = 160;

/// Formats the value of one field as it stands in a line with all bytes:
/// a number in decimal, or an escaped text followed, when its bytes behind
/// its zero byte are not all zero, by " name+[...]" or " datfile+[...]".
/// Returns the value's length.
int format_text_value(char* out, std::size_t size, const CityRecord& record,
                      const RecordField& field);

/// The state of reading a whole text into a table, line after line.
struct TextReader {
    CityRecord table[city_count];   // zero bytes where no line named a record
    int line_number;                // of the last line read
    int named_on[city_count];       // the line that named each record, or 0
};

/// Prepares `reader` for a new text: an all-zero table, no line read yet.
void start_text(TextReader& reader);

/// Reads the next line of the text, `length` bytes without its line end,
/// into the reader's table.  A line that is empty or holds only blanks and
/// tabs names no record.  Fails for a line that is not a record's line, or
/// names a record an earlier line named, with words written into `room`:
/// "line N: " and what is wrong, in printable ASCII.  The failure's words
/// are valid while `room` lives and until it is used again.
Status read_text_line(TextReader& reader, const char* line, std::size_t length, MessageRoom& room);

/// Reads `length` bytes of `text`, a text escaped as in a line, into the
/// text field `field` of `record` from its first byte: the text and, when
/// it leaves room, its zero byte; the bytes behind that stay as they are.
/// Fails with "line N: " (`line_number`) and what is wrong in `room`, as
/// read_text_line() says it.
Status read_text_value(const char* text, std::size_t length, const RecordField& field,
                       CityRecord& record, int line_number, MessageRoom& room);

/// Reads `length` bytes of `text`, a signed 32-bit decimal number as in a
/// line, into the number field `field` of `record`.  Fails with the
/// message in `room`, as read_text_value() does.
Status read_number_value(const char* text, std::size_t length, const RecordField& field,
                         CityRecord& record, int line_number, MessageRoom& room);

/// Puts `record` into the reader's table as record `number` (0 to 99),
/// named on the reader's current line.  Fails for a record an earlier line
/// named, with the message in `room`.
Status take_record(TextReader& reader, int number, const CityRecord& record, MessageRoom& room);

/// Puts "line N: " and what `format` and `args` say into `room`, cut to
/// fit, every byte that is not printable ASCII written \xhh, so that a
/// message can quote what a line holds.  Returns the failure with those
/// words, valid while `room` lives and until it is used again.
Status say_of_line(MessageRoom& room, int line_number, const char* format, std::va_list args);
