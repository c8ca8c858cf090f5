// The menu commands that show and edit records of the table in memory.
// None of them touches the data file; only Save writes the table out.
#pragma once

#include <cstddef>

struct CityRecord;

/// Room for the longest line format_record_line() can make, 152 bytes with
/// its line end and zero byte: a number takes up to 11 characters, a name
/// 16 and a data file name 20 (a field without a zero byte shows whole).
constexpr std::size_t record_line_size = 160;

/// Formats the listing's line for `record`, shown as record `number`, into
/// `out` (`size` bytes, record_line_size is always enough) with a line end
/// and a zero byte.  Text fields are read no further than their width.
/// Returns the line's length as snprintf does.
int format_record_line(char* out, std::size_t size, int number, const CityRecord& record);

/// View: lists all 100 records, ten pages of ten, waiting for one key code
/// after each page.
void ViewRecords();

/// Change: asks for a record number, then for each of the record's eight
/// fields shows its current value and stores the answer.  A number outside
/// 0 to 99 or a reply that is not a number ends the command with a message;
/// a coordinate that is not a number, or a word longer than its field, is
/// asked for again.
void ChangeRecord();

/// Delete: asks for a record number and a y/Y confirmation, then empties
/// both text fields (byte 0 only) and zeroes the six numbers.
void DeleteRecord();

/// Upper-cases the letters a to z of a zero-terminated string in place;
/// every other byte, the terminator and what follows it stay as they are.
void str_toupper(char* text);
