// A data file's length and the bytes beyond its table, in the dump's text:
// a file that is not 6,000 bytes long is shown with a line "size N" before
// the records, and with all bytes its bytes beyond the table follow them
// as one line "tail+[hh hh ...]", so that the text holds any file of up
// to 1 MiB whole, a short one or a long one, and -r writes it back.
#pragma once

#include "city_table.hpp"
#include "status.hpp"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

/// The longest file whose every byte the text holds.
constexpr std::size_t largest_whole_file = std::size_t{1} << 20;

/// Prints "size N" and a line end.
void print_size_line(std::FILE* out, long long length);

/// Prints "tail+[" and `count` bytes as two lower-case hex digits each,
/// a blank between them, "]" and a line end.
void print_tail_line(std::FILE* out, const unsigned char* bytes, std::size_t count);

/// What the text says of the file beyond its records.
struct FileExtent {
    long long size = static_cast<long long>(table_size);
    int size_line = 0;                // the line that gave the size, or 0
    std::vector<unsigned char> tail;  // the bytes beyond the table
    int tail_line = 0;                // the line that gave them, or 0
};

/// How reading the text fails where it is not right.  Its words are only
/// the kind: what is wrong, and on which line, is built into a message of
/// its own, since it quotes the line.
constexpr Status not_right_text = Status::because("the text is not right");

/// True for a line that is a size line or begins a tail line, which the
/// reader takes here rather than as a record's line.
bool is_size_line(const char* line, std::size_t length);
bool is_tail_line(const char* line, std::size_t length);

/// Reads the size line `line` (`length` bytes), line `line_number` of the
/// text.  A failure is `not_right_text`, with the message for a person in
/// `message`: "line N: ..." as the record lines' messages are.
Status read_size_line(FileExtent& extent, const char* line, std::size_t length, int line_number,
                      std::string& message);

/// Reads the tail line that begins with the `length` bytes of `line`; when
/// `whole` is false the rest of it is read from `in`, up to its line end:
/// the line of a tail of 1 MiB is some 3 MiB long.  A failure is
/// `not_right_text`, with the message in `message`.
Status read_tail_line(FileExtent& extent, const char* line, std::size_t length, bool whole,
                      std::FILE* in, int line_number, std::string& message);

/// How a message names the tail: of the text, or of the CSV.
struct TailWords {
    const char* holds;    // "tail+[...] holds"
    const char* needed;   // "a tail+[...] line, which cityloc-dump --all-bytes writes"
};
constexpr TailWords text_tail_words = {"tail+[...] holds",
                                       "a tail+[...] line, which cityloc-dump --all-bytes writes"};

/// Checks that the size, the tail and the records read into `table` agree:
/// a size beyond the table has its tail, a tail has room in the size, a
/// short size leaves no record's bytes out.  A failure is `not_right_text`,
/// with the message in `message`.
Status check_extent(const FileExtent& extent, const CityRecord* table, std::string& message,
                    const TailWords& words = text_tail_words);

/// Writes the file the text describes: the first `extent.size` bytes of the
/// table, then the tail.  A failure is the write's errno.
Status write_file_bytes(std::FILE* out, const FileExtent& extent, const CityRecord* table);
