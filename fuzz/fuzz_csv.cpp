// Fuzz target: the records as a spreadsheet's CSV and back, as
// cityloc-dump --csv prints them and -r --csv reads them.
//
// The input as a data file, read as Load reads it (its first 6,000 bytes
// over a table of zeros):
//   - every row, with all bytes or without, is UTF-8 without a control
//     byte, ends in a line end, and no text cell begins with a byte that
//     would start a number or a formula, nor ends in a blank;
//   - the rows with all bytes read back to the same table, byte for byte;
//   - the rows without them read back to the same table but for the bytes
//     behind the texts' zero bytes, which are zero.
//
// The input as CSV, line by line:
//   - a line that is refused gets one message of printable ASCII that
//     begins with "line N: " for its own number;
//   - a CSV that reads, printed with all bytes and read again, gives the
//     same table.
#include "fuzz_input.hpp"
#include "record_csv.hpp"
#include "text_round_trip.hpp"
#include "utf8.hpp"

#include <cstring>
#include <string>

namespace {

std::string format_csv(const CityRecord* table, bool all_bytes)
{
    LineBytes bytes = all_bytes ? LineBytes::all : LineBytes::texts;
    std::string csv = csv_header(bytes);
    for (int n = 0; n < city_count; ++n) {
        char row[csv_row_size];
        int length = format_csv_row(row, sizeof row, n, table[n], bytes);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof row)
            fuzz_fail("a row that does not fit its room");
        csv.append(row, static_cast<std::size_t>(length));
    }
    return csv;
}

// The first byte of each cell of a row's text columns, and the last.
void check_cell_ends(const std::string& row)
{
    // Cells split by commas outside quotes; the text columns are 1 and 8.
    std::string cell;
    int column = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= row.size(); ++i) {
        char c = i < row.size() ? row[i] : ',';
        if (c == '"' && quoted && i + 1 < row.size() && row[i + 1] == '"') {
            cell += c;   // a doubled quote is one
            ++i;
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c != ',' || quoted) {
            cell += c;
            continue;
        }
        if ((column == 1 || column == 8) && !cell.empty() &&
            (std::strchr("0123456789+-=@., ", cell[0]) || cell.rfind("\xc2\xa0", 0) == 0 ||
             cell.rfind("\xe2\x80\xaf", 0) == 0 || cell.back() == ' '))
            fuzz_fail("a text cell that a spreadsheet could take for a number or a formula");
        cell.clear();
        ++column;
    }
}

void check_rows(const std::string& csv)
{
    std::size_t from = 0;
    int rows = 0;
    while (from < csv.size()) {
        std::size_t end = csv.find('\n', from);
        if (end == std::string::npos)
            fuzz_fail("a row without a line end");
        const auto* bytes = reinterpret_cast<const unsigned char*>(csv.data());
        for (std::size_t i = from; i < end;) {
            if (bytes[i] < 0x20 || bytes[i] == 0x7f)
                fuzz_fail("a control byte in a row");
            std::size_t character = bytes[i] < 0x80 ? 1 : utf8_length(bytes + i, end - i);
            if (character == 0)
                fuzz_fail("a row that is not UTF-8");
            i += character;
        }
        if (rows > 0)
            check_cell_ends(csv.substr(from, end - from));
        from = end + 1;
        ++rows;
    }
    if (rows != city_count + 1)
        fuzz_fail("not a header and one row a record");
}

// Reads `size` bytes of CSV; false, with the message checked, at the first
// line refused.
bool read_csv(const char* csv, std::size_t size, CsvReader& reader)
{
    start_csv(reader);
    std::size_t from = 0;
    int line = 0;
    MessageRoom room;
    while (from < size) {
        const void* newline = std::memchr(csv + from, '\n', size - from);
        std::size_t end = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - csv)
                                  : size;
        ++line;
        CsvExtentRow extent;
        if (Status read = read_csv_line(reader, csv + from, end - from, extent, room); !read.ok()) {
            const char* error = read.reason();
            std::string expected = "line " + std::to_string(line) + ": ";
            if (std::strncmp(error, expected.c_str(), expected.size()) != 0)
                fuzz_fail("a message that does not begin with its line's number");
            for (const char* c = error; *c; ++c)
                if (*c < 0x20 || *c > 0x7e)
                    fuzz_fail("a message that is not printable ASCII");
            return false;
        }
        from = end + 1;
    }
    return line > 0;
}

void check_file(const uint8_t* data, std::size_t size)
{
    static CityRecord table[city_count];
    static CsvReader reader;
    std::memset(static_cast<void*>(table), 0, sizeof table);
    std::memcpy(static_cast<void*>(table), data, size < sizeof table ? size : sizeof table);

    std::string csv = format_csv(table, true);
    check_rows(csv);
    if (!read_csv(csv.data(), csv.size(), reader))
        fuzz_fail("the CSV with all bytes is refused");
    if (std::memcmp(reader.text.table, table, sizeof table) != 0)
        fuzz_fail("the CSV with all bytes does not give the table back");

    std::string plain = format_csv(table, false);
    check_rows(plain);
    if (!read_csv(plain.data(), plain.size(), reader))
        fuzz_fail("the CSV without all bytes is refused");
    for (CityRecord& record : table) {
        clear_behind_zero(record.name, sizeof record.name);
        clear_behind_zero(record.datfile, sizeof record.datfile);
    }
    if (std::memcmp(reader.text.table, table, sizeof table) != 0)
        fuzz_fail("the CSV without all bytes does not give the table with zeros back");
}

void check_csv(const uint8_t* data, std::size_t size)
{
    static CsvReader first;
    static CsvReader again;
    if (!read_csv(reinterpret_cast<const char*>(data), size, first))
        return;
    std::string csv = format_csv(first.text.table, true);
    if (!read_csv(csv.data(), csv.size(), again))
        fuzz_fail("a table read from CSV, printed again, is refused");
    if (std::memcmp(first.text.table, again.text.table, sizeof first.text.table) != 0)
        fuzz_fail("a table read from CSV, printed and read again, changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    check_file(data, size);
    check_csv(data, size);
    return 0;
}
