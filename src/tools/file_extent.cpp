/*
 * Prints, recognises, reads, checks and writes back the two lines that describe a data file beyond
 * its records. The two read functions fill one FileExtent, in which size_line and tail_line double
 * as "seen already" marks and as the places that later messages name. check_extent compares that
 * extent with the table, so it belongs after the whole text is read, and write_file_bytes relies
 * on the agreement it found. Messages are built here beside the fixed not_right_text status, since
 * they quote the input.
 */
#include "file_extent.hpp"

#include "ascii.hpp"
#include "escape.hpp"

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* size_word = "size";
constexpr const char* tail_opener = "tail+[";

std::string line_prefix(int line_number)
{
    return "line " + std::to_string(line_number) + ": ";
}

std::string quoted(const char* text, std::size_t length)
{
    // Cut to quoted_length, so that a very long line cannot fill the message.
    return "'" + std::string(text, length < quoted_length ? length : quoted_length) + "'";
}

// The characters of a tail line after its opener: first those already read
// into the line, then, for a line longer than that, the rest from the input.
struct TailSource {
    const char* line;
    std::size_t length;
    std::size_t at;
    // True once nothing more is to come from `in`: either the line was complete from the start, or
    // next() has met its end.
    bool whole;
    std::FILE* in;

    // The next character, or -1 at the line's end.
    int next()
    {
        // The cast matches what getc returns: a byte 0xff in the line is 255, not the -1 that
        // means the end.
        if (at < length)
            return static_cast<unsigned char>(line[at++]);
        if (whole)
            return -1;
        int c = std::getc(in);
        // The end is remembered, so that a further call gives -1 again instead of eating into the
        // following line.
        if (c == EOF || c == '\n') {
            whole = true;
            return -1;
        }
        return c;
    }
};

}  // namespace

void print_size_line(std::FILE* out, long long length)
{
    std::fprintf(out, "%s %lld\n", size_word, length);
}

void print_tail_line(std::FILE* out, const unsigned char* bytes, std::size_t count)
{
    std::fputs(tail_opener, out);
    for (std::size_t i = 0; i < count; ++i) {
        // The array has no closing zero, so its length is given to fwrite. The first byte skips
        // hex[0] and writes two characters, the others write three: 0x61, 0x62 give "61 62".
        char hex[3] = {i == 0 ? '\0' : ' ', hex_digits[bytes[i] >> 4], hex_digits[bytes[i] & 0xf]};
        std::fwrite(i == 0 ? hex + 1 : hex, 1, i == 0 ? 2 : 3, out);
    }
    std::fputs("]\n", out);
}

bool is_size_line(const char* line, std::size_t length)
{
    std::size_t n = std::strlen(size_word);
    // The word must stand alone: "sizes 5" is no size line. A bare "size" is one, so that
    // read_size_line can tell that its number is missing.
    return length >= n && std::memcmp(line, size_word, n) == 0 &&
           (length == n || is_blank(line[n]));
}

bool is_tail_line(const char* line, std::size_t length)
{
    std::size_t n = std::strlen(tail_opener);
    return length >= n && std::memcmp(line, tail_opener, n) == 0;
}

Status read_size_line(FileExtent& extent, const char* line, std::size_t length, int line_number,
                      std::string& message)
{
    if (extent.size_line != 0) {
        message = line_prefix(line_number) + "size again: line " +
                std::to_string(extent.size_line) + " has it already";
        return not_right_text;
    }
    // Skips the word without looking at it: the caller must have asked is_size_line first.
    std::size_t at = std::strlen(size_word);
    while (at < length && is_blank(line[at]))
        ++at;
    std::size_t end = at;
    while (end < length && !is_blank(line[end]))
        ++end;
    std::size_t rest = end;
    while (rest < length && is_blank(line[rest]))
        ++rest;
    if (at == end) {
        message = line_prefix(line_number) + "size: the number of bytes is missing, as in size 6003";
        return not_right_text;
    }
    if (rest != length) {
        message = line_prefix(line_number) + "size: " + quoted(line + rest, length - rest) +
                " after the number of bytes";
        return not_right_text;
    }
    unsigned long long size = 0;
    for (std::size_t i = at; i < end; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            message = line_prefix(line_number) + "size: " + quoted(line + at, end - at) +
                    " is not a number of bytes";
            return not_right_text;
        }
        // Adding stops once the limit is passed, so no run of digits can overflow: the largest
        // value reached is 1048576 * 10 + 9. The loop still goes on, so that a later character
        // that is no digit is found.
        if (size <= largest_whole_file)
            size = size * 10 + static_cast<unsigned>(line[i] - '0');
    }
    if (size > largest_whole_file) {
        message = line_prefix(line_number) + "size: " + std::string(line + at, end - at) +
                " is more than " + std::to_string(largest_whole_file) +
                " bytes, the longest file the text holds";
        return not_right_text;
    }
    // Set only here, after every check, so a line that fails leaves the extent as it was.
    extent.size = static_cast<long long>(size);
    extent.size_line = line_number;
    return {};
}

Status read_tail_line(FileExtent& extent, const char* line, std::size_t length, bool whole,
                      std::FILE* in, int line_number, std::string& message)
{
    if (extent.tail_line != 0) {
        message = line_prefix(line_number) + "tail+[...] again: line " +
                std::to_string(extent.tail_line) + " has it already";
        return not_right_text;
    }
    TailSource source{line, length, std::strlen(tail_opener), whole, in};
    // 1,048,576 - 6,000 = 1,042,576 bytes at most.
    const std::size_t room = largest_whole_file - table_size;
    std::string failure;
    int c = source.next();
    for (;; c = source.next()) {
        while (is_blank(c))
            c = source.next();
        if (c == ']' || c < 0)
            break;
        char word[3] = {};
        std::size_t n = 0;
        // The third place in `word` only shows that a word is too long: "6162" is read to its end,
        // but n stops at 3 and the message quotes '616'.
        for (; c >= 0 && !is_blank(c) && c != ']'; c = source.next())
            if (n < sizeof word)
                word[n++] = static_cast<char>(c);
        // The first failure is the one told; after it no byte is stored, but reading goes on.
        if (failure.empty() && (n != 2 || hex_digit_value(word[0]) < 0 ||
                                hex_digit_value(word[1]) < 0))
            failure = "tail+[...]: " + quoted(word, n) + " is not a byte as two hex digits";
        else if (failure.empty() && extent.tail.size() == room)
            failure = "tail+[...]: more than the " + std::to_string(room) +
                      " bytes beyond the table of a file of 1 MiB";
        else if (failure.empty())
            extent.tail.push_back(
                static_cast<unsigned char>(hex_digit_value(word[0]) << 4 | hex_digit_value(word[1])));
        // Leaves before the loop's own next() runs, which after "61]" would swallow the character
        // behind the bracket.
        if (c == ']' || c < 0)
            break;
    }
    // Noted now, because `c` is used again for what follows the bracket.
    bool closed = c == ']';
    std::string after;
    // Blanks after the bracket are allowed. Other characters are kept only up to quoted_length,
    // however much follows.
    for (c = source.next(); c >= 0; c = source.next())
        if (!is_blank(c) && after.size() < quoted_length)
            after += static_cast<char>(c);
    // The whole line is read before any complaint, so that the next line
    // read is the next line.
    if (failure.empty() && !closed)
        failure = "tail+[...] has no closing ]";
    if (failure.empty() && !after.empty())
        failure = quoted(after.data(), after.size()) + " after tail+[...]";
    if (!failure.empty()) {
        message = line_prefix(line_number) + failure;
        return not_right_text;
    }
    // Set for an empty "tail+[]" too, so tail_line, not the tail's length, tells whether the line
    // was there. After a failure it stays 0, though bytes may already be in extent.tail.
    extent.tail_line = line_number;
    return {};
}

Status check_extent(const FileExtent& extent, const CityRecord* table, std::string& message,
                    const TailWords& words)
{
    const auto whole = static_cast<long long>(table_size);
    long long beyond = static_cast<long long>(extent.tail.size());
    if (extent.tail_line != 0 && extent.size_line == 0)
        return {};   // the tail says the size
    // With both lines given, the sum must be exact: size 6003 and a tail of 2 bytes fail, as
    // holding 2 where the size leaves 3. For a size below the table the message says 0 rather than
    // a negative number.
    if (extent.tail_line != 0 && extent.size != whole + beyond) {
        message = "line " + std::to_string(extent.tail_line) + ": " + words.holds + " " +
                std::to_string(beyond) + " bytes, but size " + std::to_string(extent.size) +
                " leaves " + std::to_string(extent.size > whole ? extent.size - whole : 0) +
                " beyond the table";
        return not_right_text;
    }
    if (extent.tail_line == 0 && extent.size > whole) {
        message = "line " + std::to_string(extent.size_line) + ": size " +
                std::to_string(extent.size) + " needs the " + std::to_string(extent.size - whole) +
                " bytes beyond the table in " + words.needed;
        return not_right_text;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(table);
    // Runs only for a size shorter than the table. With size 5990, bytes 5990 to 5999 would be
    // lost on writing, so each must be zero; a set one is in record 5990 / 60 = #99.
    for (std::size_t i = static_cast<std::size_t>(extent.size); i < table_size; ++i) {
        if (bytes[i] != 0) {
            message = "line " + std::to_string(extent.size_line) + ": size " +
                    std::to_string(extent.size) + " leaves out bytes of record #" +
                    std::to_string(i / sizeof(CityRecord)) +
                    " that are not zero";
            return not_right_text;
        }
    }
    return {};
}

Status write_file_bytes(std::FILE* out, const FileExtent& extent, const CityRecord* table)
{
    // A tail without a size line gives the length itself: 3 bytes make 6003. With neither line,
    // extent.size still has its default, the table's size.
    long long size = extent.tail_line != 0 && extent.size_line == 0
                         ? static_cast<long long>(table_size + extent.tail.size())
                         : extent.size;
    // Never more than the table is taken from `table`; anything longer comes from the tail.
    std::size_t head = size < static_cast<long long>(table_size) ? static_cast<std::size_t>(size)
                                                                  : table_size;
    if (std::fwrite(table, 1, head, out) != head)
        return Status::last_error();
    if (!extent.tail.empty() &&
        std::fwrite(extent.tail.data(), 1, extent.tail.size(), out) != extent.tail.size())
        return Status::last_error();
    // Success means that the stream took the bytes. Buffered ones can still fail when the caller
    // flushes or closes it.
    return {};
}
