// Lines of the records' text as they are read back in, one at a time, with
// a limit on their length, from a file that may have been written by hand.
#pragma once

#include <cstddef>
#include <cstdio>

/// Longer than any line the dump makes, with room for blanks a person adds.
constexpr std::size_t longest_text_line = 4096;

enum class LineRead { line, too_long, end, failed };

/// Reads the next line of `in`, without its line end, into `line`; a line
/// end is LF or CR LF (as Windows' editors write it), and the last line
/// may lack one.  A line is read no further than the longest one
/// allowed, so that input without line ends is refused there rather than
/// held whole; after `too_long` the rest of the line is the next input.
/// `failed` leaves the reason in errno.
LineRead read_text_line_from(std::FILE* in, char (&line)[longest_text_line],
                             std::size_t& length);
