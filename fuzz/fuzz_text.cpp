// Fuzz target: the records as text and back, as cityloc-dump prints them
// and reads them with -r.
//
// The input as a data file, read as Load reads it (its first 6,000 bytes
// over a table of zeros):
//   - every line of the text, with all bytes or without, is printable ASCII
//     (0x20 to 0x7e), does not end in a blank, and ends in a line end;
//   - the text with all bytes reads back to the same table, byte for byte;
//   - the text without them reads back to the same table but for the bytes
//     behind the texts' zero bytes, which are zero.
//
// The input as text, line by line:
//   - a line that is refused gets one message of printable ASCII that
//     begins with "line N: " for its own number;
//   - a text that reads, printed with all bytes and read again, gives the
//     same table.
#include "fuzz_input.hpp"
#include "record_text.hpp"
#include "text_round_trip.hpp"

#include <cstring>
#include <string>

namespace {

void check_printable(const std::string& text)
{
    std::size_t from = 0;
    int lines = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            fuzz_fail("a line without a line end");
        if (end == from || text[end - 1] == ' ')
            fuzz_fail("an empty line, or one that ends in a blank");
        for (std::size_t i = from; i < end; ++i)
            if (text[i] < 0x20 || text[i] > 0x7e)
                fuzz_fail("a byte that is not printable ASCII");
        from = end + 1;
        ++lines;
    }
    if (lines != city_count)
        fuzz_fail("not one line a record");
}

// Reads `size` bytes of text; false, with the message checked, at the first
// line refused.
bool read_text(const char* text, std::size_t size, TextReader& reader)
{
    MessageRoom room;
    int line = 0;
    Status read = read_text_lines(text, size, reader, room, line);
    if (read.ok())
        return true;
    const char* error = read.reason();
    std::string expected = "line " + std::to_string(line) + ": ";
    if (std::strncmp(error, expected.c_str(), expected.size()) != 0)
        fuzz_fail("a message that does not begin with its line's number");
    for (const char* c = error; *c; ++c)
        if (*c < 0x20 || *c > 0x7e)
            fuzz_fail("a message that is not printable ASCII");
    return false;
}

void check_file(const uint8_t* data, std::size_t size)
{
    static CityRecord table[city_count];
    static TextReader reader;
    std::memset(static_cast<void*>(table), 0, sizeof table);
    std::memcpy(static_cast<void*>(table), data, size < sizeof table ? size : sizeof table);

    std::string text = format_table(table, true);
    check_printable(text);
    if (!read_text(text.data(), text.size(), reader))
        fuzz_fail("the text with all bytes is refused");
    if (std::memcmp(reader.table, table, sizeof table) != 0)
        fuzz_fail("the text with all bytes does not give the table back");

    std::string plain = format_table(table, false);
    check_printable(plain);
    if (!read_text(plain.data(), plain.size(), reader))
        fuzz_fail("the text without all bytes is refused");
    for (CityRecord& record : table) {
        clear_behind_zero(record.name, sizeof record.name);
        clear_behind_zero(record.datfile, sizeof record.datfile);
    }
    if (std::memcmp(reader.table, table, sizeof table) != 0)
        fuzz_fail("the text without all bytes does not give the table with zeros back");
}

void check_text(const uint8_t* data, std::size_t size)
{
    static TextReader first;
    static TextReader again;
    if (!read_text(reinterpret_cast<const char*>(data), size, first))
        return;
    std::string text = format_table(first.table, true);
    if (!read_text(text.data(), text.size(), again))
        fuzz_fail("a table read from text, printed again, is refused");
    if (std::memcmp(first.table, again.table, sizeof first.table) != 0)
        fuzz_fail("a table read from text, printed and read again, changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    check_file(data, size);
    check_text(data, size);
    return 0;
}
