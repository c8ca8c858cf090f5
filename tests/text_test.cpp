// The records as text and back, in-process: the round trip on random
// tables, the listing's line for typed records, and hand-written text.
#include "city_table.hpp"
#include "record_line.hpp"
#include "record_text.hpp"
#include "text_round_trip.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------- random tables

// xorshift64*: fast, and the same tables on every run.
struct Random {
    uint64_t state;
    uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

// The bytes that are most likely to trip the escaping or the reading back.
const std::string tricky = std::string(" \\x\t\n\r\x1b\x7f\x80\xff#:+[]", 15) + "name+[datfile+[";

unsigned char random_text_byte(Random& random)
{
    switch (random.below(4)) {
    case 0: return static_cast<unsigned char>(1 + random.below(255));   // any but zero
    case 1: return static_cast<unsigned char>(tricky[random.below(static_cast<unsigned>(tricky.size()))]);
    case 2: return static_cast<unsigned char>('0' + random.below(75));
    default: return static_cast<unsigned char>(0x21 + random.below(0x5e));
    }
}

// A text field: a text of any length up to the whole field (then without a
// zero byte), sometimes beginning like a part, and behind its zero byte
// zeros, random bytes or anything.
void fill_text(Random& random, unsigned char* field, std::size_t width)
{
    std::size_t length = random.below(4) == 0 ? width : random.below(static_cast<unsigned>(width + 1));
    for (std::size_t i = 0; i < length; ++i)
        field[i] = random_text_byte(random);
    if (length >= 6 && random.below(8) == 0)
        std::memcpy(field, random.below(2) ? "name+[" : "datfil", 6);
    if (length == width)
        return;
    field[length] = 0;
    unsigned behind = random.below(3);
    for (std::size_t i = length + 1; i < width; ++i)
        field[i] = behind == 0 ? 0 : behind == 1 ? random_text_byte(random)
                                                  : static_cast<unsigned char>(random.below(256));
}

int32_t random_number(Random& random)
{
    switch (random.below(6)) {
    case 0: return INT32_MIN;
    case 1: return INT32_MAX;
    case 2: return static_cast<int32_t>(random.below(2000)) - 1000;
    case 3: return 0;
    default: return static_cast<int32_t>(static_cast<uint32_t>(random.next()));
    }
}

void fill_record(Random& random, CityRecord& record)
{
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    if (random.below(10) == 0) {   // any 60 bytes at all
        for (std::size_t i = 0; i < sizeof record; ++i)
            bytes[i] = static_cast<unsigned char>(random.below(256));
        return;
    }
    if (random.below(5) == 0) {   // an empty record, as Delete leaves it or as never filled
        std::memset(bytes, 0, sizeof record);
        if (random.below(2) == 0) {
            fill_text(random, bytes + offsetof(CityRecord, name), sizeof record.name);
            fill_text(random, bytes + offsetof(CityRecord, datfile), sizeof record.datfile);
            record.name[0] = 0;
            record.datfile[0] = 0;
        }
        return;
    }
    fill_text(random, bytes + offsetof(CityRecord, name), sizeof record.name);
    for (int32_t* number : {&record.overworld_x, &record.overworld_y, &record.exit_x,
                            &record.exit_y, &record.start_x, &record.start_y})
        *number = random_number(random);
    fill_text(random, bytes + offsetof(CityRecord, datfile), sizeof record.datfile);
}

// ------------------------------------------------------------- helpers

struct ReadResult {
    bool ok = true;
    std::string error;
};

// Reads a whole text, line by line, as cityloc-dump -r does.
ReadResult read_text(const std::string& text, TextReader& reader)
{
    ReadResult result;
    MessageRoom room;
    int line = 0;
    if (Status read = read_text_lines(text.data(), text.size(), reader, room, line); !read.ok()) {
        result.ok = false;
        result.error = read.reason();
    }
    return result;
}

// Every line is printable ASCII, ends in a line end and not in a blank.
void expect_printable_lines(const std::string& text)
{
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        ASSERT_NE(end, std::string::npos) << "the last line has no line end";
        ASSERT_GT(end, from) << "an empty line";
        for (std::size_t i = from; i < end; ++i)
            ASSERT_TRUE(text[i] >= 0x20 && text[i] <= 0x7e)
                << "byte " << static_cast<int>(static_cast<unsigned char>(text[i])) << " in "
                << text.substr(from, end - from);
        ASSERT_NE(text[end - 1], ' ') << "a trailing blank in " << text.substr(from, end - from);
        from = end + 1;
    }
}

// ---------------------------------------------------------------- tests

// The property the way back is for: any table, as text with all bytes and
// back, is the same table, byte for byte; without all bytes it is the same
// but for the bytes behind the texts' zero bytes.  100,000 random tables,
// in ten runs of 10,000 that ctest can run side by side.
constexpr int round_trip_runs = 10;
constexpr int tables_per_run = 10000;

class RoundTrip : public testing::TestWithParam<int> {};

TEST_P(RoundTrip, EveryTableComesBackByteForByte)
{
    Random random{0x9e3779b97f4a7c15ULL * static_cast<uint64_t>(GetParam() + 1)};
    static CityRecord table[city_count];
    static CityRecord plain[city_count];
    static TextReader reader;
    for (int t = 0; t < tables_per_run; ++t) {
        for (CityRecord& record : table)
            fill_record(random, record);

        std::string text = format_table(table, true);
        ReadResult back = read_text(text, reader);
        ASSERT_TRUE(back.ok) << "table " << t << ": " << back.error << "\n" << text;
        ASSERT_EQ(std::memcmp(reader.table, table, sizeof table), 0) << "table " << t << "\n"
                                                                     << text;
        if (t % 100 != 0)
            continue;
        // The cheaper checks on every hundredth table.
        expect_printable_lines(text);
        std::memcpy(plain, table, sizeof table);
        for (CityRecord& record : plain) {
            clear_behind_zero(record.name, sizeof record.name);
            clear_behind_zero(record.datfile, sizeof record.datfile);
        }
        std::string plain_text = format_table(table, false);
        expect_printable_lines(plain_text);
        ASSERT_EQ(plain_text, format_table(plain, true)) << "table " << t;
        back = read_text(plain_text, reader);
        ASSERT_TRUE(back.ok) << "table " << t << ": " << back.error << "\n" << plain_text;
        ASSERT_EQ(std::memcmp(reader.table, plain, sizeof plain), 0) << "table " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(RandomTables, RoundTrip, testing::Range(0, round_trip_runs));

// A record as the editor makes it (one printable word for each text,
// nothing behind the zero bytes) prints as its listing line without the
// trailing blanks.
TEST(RecordText, TypedRecordsPrintAsTheirListingLine)
{
    Random random{42};
    for (int i = 0; i < 20000; ++i) {
        CityRecord record{};
        std::size_t name_length = random.below(16);
        std::size_t datfile_length = random.below(20);
        for (std::size_t k = 0; k < name_length; ++k)
            record.name[k] = static_cast<char>(0x21 + random.below(0x5e));
        for (std::size_t k = 0; k < datfile_length; ++k)
            record.datfile[k] = static_cast<char>(0x21 + random.below(0x5e));
        if (std::memchr(record.name, '\\', name_length) ||
            std::memchr(record.datfile, '\\', datfile_length))
            continue;   // the one printable byte that is escaped
        for (int32_t* number : {&record.overworld_x, &record.overworld_y, &record.exit_x,
                                &record.exit_y, &record.start_x, &record.start_y})
            *number = random_number(random);
        int number = static_cast<int>(random.below(100));
        SCOPED_TRACE(std::string(record.name) + " " + record.datfile);

        char listing[record_line_size];
        format_listing_line(listing, sizeof listing, number, record);
        std::string expected = listing;
        expected.pop_back();
        while (!expected.empty() && expected.back() == ' ')
            expected.pop_back();
        for (LineBytes bytes : {LineBytes::texts, LineBytes::all}) {
            char line[record_text_size];
            format_text_line(line, sizeof line, number, record, bytes);
            ASSERT_EQ(line, expected + "\n");
        }
    }
}

TEST(RecordText, EscapesWhatIsNotPlainlyPrintable)
{
    struct Case {
        const char* what;
        std::string name;      // the field's bytes
        std::string datfile;
        std::string expected;  // the line with all bytes
    } cases[] = {
        {"blank, backslash, control and high bytes", std::string("a b\\c\x1b\x7f\x80\xff", 9),
         "X\tY",
         "#4 a\\x20b\\\\c\\x1b\\x7f\\x80\\xff X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0   X\\x09Y"},
        {"texts that begin like a part", "name+[1]", "datfile+[2]",
         "#4 name+[1]        X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0   \\x64atfile+[2]"},
        {"a data file name that begins like the other part", "", "name+[",
         "#4                 X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0   \\x6eame+["},
        {"texts that fill their fields", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQRST",
         "#4 ABCDEFGHIJKLMNOP X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0   ABCDEFGHIJKLMNOPQRST"},
        {"bytes behind the zero bytes", std::string("Dun\0kvale", 9),
         std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 20),
         "#4 Dun             X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0 name+[6b 76 61 6c 65 00 "
         "00 00 00 00 00 00] datfile+[00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CityRecord record{};
        std::memcpy(record.name, c.name.data(), c.name.size());
        std::memcpy(record.datfile, c.datfile.data(), c.datfile.size());
        char line[record_text_size];
        format_text_line(line, sizeof line, 4, record, LineBytes::all);
        EXPECT_EQ(line, c.expected + "\n");
    }
}

TEST(RecordText, FieldValuesAsMergeConflictsShowThem)
{
    CityRecord record{};
    std::memcpy(record.name, "Dun\0kvale", 9);
    record.exit_y = -300;
    std::memcpy(record.datfile, "A B", 3);
    std::vector<std::string> values;
    for (const RecordField& field : record_fields) {
        char value[field_text_size];
        format_text_value(value, sizeof value, record, field);
        values.push_back(std::string(field.label) + "=" + value);
    }
    EXPECT_EQ(values, (std::vector<std::string>{
                          "name=Dun name+[6b 76 61 6c 65 00 00 00 00 00 00 00]", "X=0", "Y=0",
                          "PLX=0", "PLY=0", "EX=0", "EY=-300", "datfile=A\\x20B"}));
}

// Text as a person writes it: any record lines in any order, blanks and
// tabs as they come, numbers changed in place.
TEST(RecordText, HandWrittenTextMakesTheTable)
{
    const std::string text =
        "#7 Fenwick X:61 Y:-3 PLX:1 PLY:2 EX:3 EY:4 FENWICK.DAT\n"
        "\n"
        "  #0\tAshford   X:12  Y:40  PLX:5   PLY:9   EX:5   EY:0   ASHFORD.DAT  \n"
        "#99 X:1 Y:2 PLX:3 PLY:4 EX:5 EY:6\n"
        "#3 X:9 X:-2147483648 Y:2147483647 PLX:+5 PLY:-0 EX:0 EY:0 a\\\\b\\x41\\xC3\n"
        "#4 Dun X:0 Y:0 PLX:0 PLY:0 EX:0 EY:0 datfile+[41 00 42] name+[6B]\n"
        "#6 name+[41 X:1 Y:1 PLX:1 PLY:1 EX:1 EY:1 A]\t\tname+[42]\n"
        "#5 ABCDEFGHIJKLMNOP X:0 Y:0 PLX:0 PLY:0 EX:0 EY:0 name+[]";   // no last line end
    static TextReader reader;
    ReadResult result = read_text(text, reader);
    ASSERT_TRUE(result.ok) << result.error;

    static CityRecord expected[city_count];
    auto put = [](CityRecord& r, const std::string& name, int32_t x, int32_t y, int32_t start_x,
                  int32_t start_y, int32_t exit_x, int32_t exit_y, const std::string& datfile) {
        std::memcpy(r.name, name.data(), name.size());
        r.overworld_x = x;
        r.overworld_y = y;
        r.start_x = start_x;
        r.start_y = start_y;
        r.exit_x = exit_x;
        r.exit_y = exit_y;
        std::memcpy(r.datfile, datfile.data(), datfile.size());
    };
    put(expected[7], "Fenwick", 61, -3, 1, 2, 3, 4, "FENWICK.DAT");
    put(expected[0], "Ashford", 12, 40, 5, 9, 5, 0, "ASHFORD.DAT");
    put(expected[99], "", 1, 2, 3, 4, 5, 6, "");
    put(expected[3], "X:9", INT32_MIN, INT32_MAX, 5, 0, 0, 0, "a\\bA\xc3");
    put(expected[4], std::string("Dun\0k", 5), 0, 0, 0, 0, 0, 0, std::string("\0A\0B", 4));
    put(expected[5], "ABCDEFGHIJKLMNOP", 0, 0, 0, 0, 0, 0, "");
    put(expected[6], std::string("name+[41\0B", 10), 1, 1, 1, 1, 1, 1, "A]");
    for (int n = 0; n < city_count; ++n) {
        SCOPED_TRACE("record " + std::to_string(n));
        EXPECT_EQ(std::memcmp(&reader.table[n], &expected[n], sizeof expected[n]), 0);
    }
}

}  // namespace
