// The listing's line for one record: the one way a record is shown to a
// person, so that it reads the same wherever it is shown.
#pragma once

#include "charset.hpp"

#include <cstddef>

struct CityRecord;

/// How the bytes of a text field go into a line.
enum class FieldBytes {
    as_stored,   ///< every byte as it lies in the field
    visible,     ///< for a terminal: see visible_text()
};

/// Room for the text visible_text() makes of a field `width` bytes wide,
/// with its zero byte: no byte shows as more than four characters.
constexpr std::size_t visible_text_size(std::size_t width)
{
    return 4 * width + 1;
}

/// Copies the text of a field of `width` bytes, up to its first zero byte
/// and never past the field, into `out` (`size` bytes, with a zero byte) so
/// that no byte of it can act on a terminal whose text is in `charset`, as
/// `cat -v` shows such bytes:
///  - the control bytes 0x00 to 0x1F and 0x7F in caret notation, ESC as
///    "^[", BEL as "^G", DEL as "^?";
///  - the C1 controls, which some terminals obey as well (0x9B starts a
///    control sequence like ESC [), as "M-" and the caret notation of the
///    byte less 0x80 ("M-^["): in UTF-8, a byte 0x80 to 0x9F that is not
///    part of a UTF-8 character, and a C1 control written in UTF-8, 0xC2
///    0x80 to 0xC2 0x9F, as both of its bytes so shown ("M-BM-^["); in a
///    single-byte set, every byte 0x80 to 0x9F, inside a UTF-8 character
///    too (where "\xc3\x9d" is not "Y acute" but A tilde and OSC);
///  - every other byte as it is: printable ASCII, the bytes 0xA0 to 0xFF,
///    and in UTF-8 every other well-formed character.
/// Returns the length of the text in `out`.
std::size_t visible_text(char* out, std::size_t size, const char* field, std::size_t width,
                         Charset charset = Charset::utf8);

/// Room for the longest line format_listing_line() can make, 250 bytes with
/// its line end and zero byte: a number takes up to 11 characters, a name
/// 16 and a data file name 20 as stored (a field without a zero byte shows
/// whole), and up to four times as many as visible text.
constexpr std::size_t record_line_size = 256;

/// Formats the listing's line for `record`, shown as record `number`, into
/// `out` (`size` bytes, record_line_size is always enough) with a line end
/// and a zero byte.  Text fields are read no further than their width and
/// their bytes go in as `bytes` says (visible ones for a terminal in
/// `charset`); the name is filled with blanks to 15
/// characters of what goes in, so a visible name that is longer pushes the
/// rest of the line to the right, as a long number does.  Returns the
/// line's length as snprintf does.
int format_listing_line(char* out, std::size_t size, int number, const CityRecord& record,
                        FieldBytes bytes = FieldBytes::as_stored, Charset charset = Charset::utf8);

/// The same line with other texts in place of the record's: the first
/// `name_length` bytes of `name` and `datfile_length` of `datfile` (fewer
/// where a zero byte comes first), and the numbers of `record`.  The name
/// is filled with blanks to 15 characters, as in the listing.  `size` must
/// allow for the texts' lengths beyond the record's own.
int lay_out_listing_line(char* out, std::size_t size, int number, const char* name,
                         int name_length, const CityRecord& record, const char* datfile,
                         int datfile_length);
