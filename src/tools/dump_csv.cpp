/*
 * Turns a city table into CSV and back, together with the length of its file and the bytes that
 * follow the table. Writing goes straight through: header, a size row if one is needed, the
 * records, then the tail rows. Reading hands each line to a CsvReader, which fills a table of its
 * own, while size and tail rows go into a FileExtent and a list of pieces. Only after the last
 * line are the pieces sorted, joined and checked, and the caller's table is filled last of all.
 */
#include "dump_csv.hpp"

#include "front_end.hpp"
#include "record_csv.hpp"
#include "text_lines.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bytes beyond the table in one tail row: few enough for a cell that any
// spreadsheet shows whole, many enough that 1 MiB is some 33,000 rows.
constexpr std::size_t tail_row_bytes = 32;

constexpr TailWords csv_tail_words = {
    "the tail rows hold", "tail rows, which cityloc-dump --csv --all-bytes writes"};

// A piece of the tail as its row gave it.
struct TailPiece {
    // Counted from the start of the file, not of the tail: the first byte beyond the table is at
    // 6000.
    std::size_t offset;
    std::vector<unsigned char> bytes;
    // Kept because sorting loses the order of the rows, and messages must still name the right
    // line.
    int line;
};

// The offset in a tail row: a number of bytes from 6000 to 1 MiB.
Status read_offset(const CsvExtentRow& row, int line, std::size_t& offset, std::string& message)
{
    std::string text(row.second ? row.second : "", row.second_length);
    // At most eight digits keep std::stoul from throwing: 99999999 fits even a 32-bit unsigned
    // long, and the largest offset allowed, 1048575, has seven.
    bool digits = !text.empty() && text.size() <= 8 &&
                  text.find_first_not_of("0123456789") == std::string::npos;
    offset = digits ? std::stoul(text) : 0;
    if (digits && offset >= table_size && offset < largest_whole_file)
        return {};
    message = "line " + std::to_string(line) + ": tail: '" + text.substr(0, 24) +
              "' is not the offset of a byte beyond the table, 6000 to " +
              std::to_string(largest_whole_file - 1);
    return not_right_text;
}

Status take_tail_row(const CsvExtentRow& row, int line, std::vector<TailPiece>& pieces,
                     std::string& message)
{
    TailPiece piece{0, {}, line};
    if (Status read = read_offset(row, line, piece.offset, message); !read.ok())
        return read;
    // Room for far more than the 32 bytes print_csv puts in a row, so a tail cut into longer rows
    // can be read too.
    unsigned char bytes[4096];
    std::size_t count = 0;
    MessageRoom room;
    if (Status read = read_csv_bytes(row.third ? row.third : "", row.third_length, bytes,
                                     sizeof bytes, count, "tail", line, room);
        !read.ok()) {
        message = read.reason();
        return not_right_text;
    }
    piece.bytes.assign(bytes, bytes + count);
    pieces.push_back(std::move(piece));
    return {};
}

// The pieces, in the order of their offsets, must make one run of bytes
// from the end of the table.
Status join_tail(std::vector<TailPiece>& pieces, FileExtent& extent, std::string& message)
{
    if (pieces.empty())
        return {};
    // Rows with the same offset keep the order of their lines, so the message about a repeated row
    // names the later one.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const TailPiece& a, const TailPiece& b) { return a.offset < b.offset; });
    std::size_t next = table_size;
    for (const TailPiece& piece : pieces) {
        // Catches gaps and overlaps alike: after 32 bytes at 6000 next is 6032, so a row at 6040
        // leaves a hole and a second row at 6000 repeats bytes.
        if (piece.offset != next) {
            message = "line " + std::to_string(piece.line) + ": tail: the row at byte " +
                      std::to_string(piece.offset) + ", but the tail rows before it end at byte " +
                      std::to_string(next);
            return not_right_text;
        }
        next += piece.bytes.size();
        // read_offset checks only where a row starts: one at 1048575 with two bytes passes there,
        // but ends at 1048577, past the 1048576 allowed.
        if (next > largest_whole_file) {
            message = "line " + std::to_string(piece.line) + ": tail: more than the " +
                      std::to_string(largest_whole_file - table_size) +
                      " bytes beyond the table of a file of 1 MiB";
            return not_right_text;
        }
        extent.tail.insert(extent.tail.end(), piece.bytes.begin(), piece.bytes.end());
    }
    auto first = std::min_element(pieces.begin(), pieces.end(), [](const TailPiece& a, const TailPiece& b) {
        return a.line < b.line;
    });
    extent.tail_line = first->line;
    return {};
}

bool take_extent_row(const CsvExtentRow& row, int line, FileExtent& extent,
                     std::vector<TailPiece>& pieces)
{
    std::string message;
    // Stays a success for a row of neither kind, so read_csv can pass every line's row through
    // here.
    Status taken;
    if (row.kind == CsvExtentRow::size) {
        // The size row says what the text's size line says, in the same words.
        std::string as_line = "size " + std::string(row.second ? row.second : "", row.second_length);
        taken = read_size_line(extent, as_line.data(), as_line.size(), line, message);
    } else if (row.kind == CsvExtentRow::tail) {
        taken = take_tail_row(row, line, pieces, message);
    }
    if (!taken.ok())
        report("%s", message.c_str());
    return taken.ok();
}

}  // namespace

// beyond is read only with LineBytes::all. The size row does not depend on that: it is written for
// any length but 6000, shorter or longer.
void print_csv(std::FILE* out, const CityRecord* table, long long length,
               const unsigned char* beyond, std::size_t count, LineBytes bytes)
{
    std::fputs(csv_header(bytes), out);
    bool all_bytes = bytes == LineBytes::all;
    int columns = all_bytes ? csv_columns_all_bytes : record_field_count + 1;
    char row[csv_row_size];
    if (length != static_cast<long long>(table_size)) {
        format_csv_extent_row(row, sizeof row, "size", std::to_string(length).c_str(), "", columns);
        std::fputs(row, out);
    }
    for (int number = 0; number < city_count; ++number) {
        format_csv_row(row, sizeof row, number, table[number], bytes);
        std::fputs(row, out);
    }
    for (std::size_t at = 0; all_bytes && at < count; at += tail_row_bytes) {
        char hex[3 * tail_row_bytes + 2];
        // A count of 70 gives rows at 6000, 6032 and 6064 with 32, 32 and 6 bytes; the minimum
        // keeps the last one inside beyond.
        format_csv_bytes(hex, beyond + at, std::min(tail_row_bytes, count - at));
        format_csv_extent_row(row, sizeof row, "tail", std::to_string(table_size + at).c_str(), hex,
                              columns);
        std::fputs(row, out);
    }
}

// Returns 0, or 1 once the trouble is reported. On failure table is left as it was, but extent may
// already hold a size or part of the tail. The reader and the line buffer are static, so calls
// must not overlap.
int read_csv(std::FILE* in, const char* name, CityRecord* table, FileExtent& extent)
{
    static CsvReader reader;
    start_csv(reader);
    std::vector<TailPiece> pieces;
    static char line[longest_text_line];
    for (;;) {
        std::size_t length = 0;
        LineRead read = read_text_line_from(in, line, length);
        if (read == LineRead::end)
            break;
        if (read == LineRead::failed) {
            report("%s: %s", name, std::strerror(errno));
            return 1;
        }
        if (read == LineRead::too_long) {
            // The reader counts the lines handed to it, and this one never was, hence the one
            // added.
            report("line %i: longer than %zu characters", reader.text.line_number + 1,
                   longest_text_line);
            return 1;
        }
        CsvExtentRow row;
        MessageRoom room;
        if (Status read = read_csv_line(reader, line, length, row, room); !read.ok()) {
            report("%s", read.reason());
            return 1;
        }
        if (!take_extent_row(row, reader.text.line_number, extent, pieces))
            return 1;
    }
    if (reader.text.line_number == 0) {
        report("%s: empty: no header row", name);
        return 1;
    }
    std::string message;
    Status joined = join_tail(pieces, extent, message);
    if (joined.ok())
        joined = check_extent(extent, reader.text.table, message, csv_tail_words);
    if (!joined.ok()) {
        report("%s", message.c_str());
        return 1;
    }
    std::memcpy(static_cast<void*>(table), reader.text.table, sizeof reader.text.table);
    return 0;
}
