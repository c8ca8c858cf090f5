// The records of the table as a spreadsheet's CSV (RFC 4180, UTF-8), and
// back: a header row, then one row per record, in the text form's order
// and with its labels:
//
//   record,name,X,Y,PLX,PLY,EX,EY,datfile
//   2,Coldharbor,150,-4,2,2,40,2,COLDHARB.DAT
//
// With all bytes two more columns, "name bytes" and "datfile bytes", hold
// every byte of the two text fields, zero byte and what lies behind it
// included, as "[43 6f 6c 00 ...]": two hex digits a byte, blanks between.
//
// A text cell holds the text up to its zero byte as UTF-8 where it is
// UTF-8; what a spreadsheet cannot hold is written as the text form writes
// it, \xhh: control characters (C0, DEL and C1), bytes that are not part of
// a well-formed UTF-8 character, and U+FFFE and U+FFFF, which an ODS file
// (XML) cannot hold; a backslash is \\.  So that no spreadsheet takes a
// text for a number, a date or a formula, the first byte of a text that
// begins with a digit, a blank or one of + - = @ . , is written \xhh too,
// and so is a blank at a text's end, which a spreadsheet may trim.  A cell
// that holds a comma or a double quote is quoted, its quotes doubled.
#pragma once

#include "city_table.hpp"
#include "record_text.hpp"

#include <cstddef>

/// The header row, with its line end: of the plain form (LineBytes::texts),
/// or with the two columns of all bytes (LineBytes::all).
const char* csv_header(LineBytes bytes);

/// Room for the longest row format_csv_row() makes, with its line end and
/// zero byte.
constexpr std::size_t csv_row_size = 512;

/// Formats record `number` (0 to 99) as one row with a line end and a zero
/// byte into `out` (`size` bytes; csv_row_size is always enough); with
/// LineBytes::all it holds every byte of the record.  Returns its length.
int format_csv_row(char* out, std::size_t size, int number, const CityRecord& record,
                   LineBytes bytes);

/// The number of cells in a row: of the header with all bytes.
constexpr int csv_columns_all_bytes = record_field_count + 3;

/// Formats a row of the file's own, first cell `first` ("size" or
/// "tail"), then `second` and `third` (either may be empty), filled with
/// empty cells to the header's `columns`, with a line end and a zero byte.
/// Returns its length.
int format_csv_extent_row(char* out, std::size_t size, const char* first, const char* second,
                          const char* third, int columns);

/// Writes `count` bytes as the hex cell "[hh hh ...]" into `out`, which
/// needs room for 3 * `count` + 2 bytes, and a zero byte.  Returns its
/// length.
std::size_t format_csv_bytes(char* out, const unsigned char* bytes, std::size_t count);

/// What a row that is not a record's says: the size of the file, or a
/// piece of its bytes beyond the table.  The cells point into the reader.
struct CsvExtentRow {
    enum Kind { none, size, tail } kind = none;
    const char* second = nullptr;   // the number of bytes, or the piece's offset
    std::size_t second_length = 0;
    const char* third = nullptr;    // the piece's bytes in hex
    std::size_t third_length = 0;
};

/// Room for one row's cells once unquoted.
constexpr std::size_t csv_cells_size = 4096;

/// The state of reading a whole CSV into a table, row after row.
struct CsvReader {
    TextReader text;               // the table, the line count, the lines that named records
    bool all_bytes;                // the header has the columns of all bytes
    char cells[csv_cells_size];    // the last row's cells, unquoted
};

/// Prepares `reader` for a new CSV: an all-zero table, no line read yet.
void start_csv(CsvReader& reader);

/// Reads the next line, `length` bytes without its line feed; a carriage
/// return before it is a line end too, and a UTF-8 byte order mark before
/// the first line is skipped.  The first line must be one of the two
/// headers; a row whose cells are all empty names no record; a size or
/// tail row is left in `extent` for the caller.  Fails for a line that is
/// not right, with "line N: " and what is wrong in `room`, as
/// read_text_line() says it; the words are valid while `room` lives and
/// until it is used again.
Status read_csv_line(CsvReader& reader, const char* line, std::size_t length, CsvExtentRow& extent,
                     MessageRoom& room);

/// Reads a hex cell "[hh hh ...]" of up to `capacity` bytes into `out`,
/// `count` of them.  `label` names the cell in a message.  Fails with the
/// message in `room`.
Status read_csv_bytes(const char* cell, std::size_t length, unsigned char* out,
                      std::size_t capacity, std::size_t& count, const char* label,
                      int line_number, MessageRoom& room);
