// The listing's line for one record: the editor's View shows it, and the
// companion programs print the same line, so that what a person reads there
// and in the editor is the same text.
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

/// The same line with other texts in place of the record's: the first
/// `name_length` bytes of `name` and `datfile_length` of `datfile` (fewer
/// where a zero byte comes first), and the numbers of `record`.  The name
/// is filled with blanks to 15 characters, as in the listing.  `size` must
/// allow for the texts' lengths beyond the record's own.
int format_listing_line(char* out, std::size_t size, int number, const char* name,
                        int name_length, const CityRecord& record, const char* datfile,
                        int datfile_length);
