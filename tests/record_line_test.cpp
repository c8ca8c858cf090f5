// The listing's line is written by hand, not by snprintf; these tests hold
// it to what snprintf makes of the listing's format, byte for byte, over
// many random records: every byte value in the texts, fields with and
// without a zero byte, the extreme numbers, and buffers too small for the
// line.
#include "city_table.hpp"
#include "record_line.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr const char* listing_format =
    "#%i %-15.*s X:%-3i Y:%-3i PLX:%-3i PLY:%-3i EX:%-3i EY:%-3i %.*s\n";

std::string snprintf_line(int number, const char* name, int name_length, const CityRecord& r,
                          const char* datfile, int datfile_length)
{
    char line[1024];
    int length = std::snprintf(line, sizeof line, listing_format, number, name_length, name,
                               r.overworld_x, r.overworld_y, r.start_x, r.start_y, r.exit_x,
                               r.exit_y, datfile_length, datfile);
    return std::string(line, static_cast<std::size_t>(length));
}

// Random records whose numbers are often at the edges a column meets: the
// widths of one, two, three and more digits, a sign, INT_MIN and INT_MAX.
struct RandomRecords {
    std::mt19937 random{20240611};

    int32_t number()
    {
        static constexpr int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -1000, -999, -100, -99, -10,
                                            -9,        -1,            0,     1,    9,    10,  99,
                                            100,       999,           1000,  INT32_MAX - 1, INT32_MAX};
        switch (random() % 3) {
        case 0:
            return edges[random() % std::size(edges)];
        case 1:
            return static_cast<int32_t>(random() % 2001) - 1000;
        default:
            return static_cast<int32_t>(random());
        }
    }

    // Any bytes; most often a zero byte somewhere, else none at all.
    void fill(char* field, std::size_t width)
    {
        for (std::size_t i = 0; i < width; ++i)
            field[i] = static_cast<char>(random() % 256);
        if (width > 0 && random() % 4 != 0)
            field[random() % width] = '\0';
    }

    CityRecord record()
    {
        CityRecord r{};
        fill(r.name, sizeof r.name);
        fill(r.datfile, sizeof r.datfile);
        for (int32_t* n : {&r.overworld_x, &r.overworld_y, &r.exit_x, &r.exit_y, &r.start_x,
                           &r.start_y})
            *n = number();
        return r;
    }
};

constexpr int random_cases = 300000;

TEST(RecordLine, AsStoredIsSnprintfsLine)
{
    RandomRecords make;
    for (int i = 0; i < random_cases; ++i) {
        CityRecord r = make.record();
        int number = make.number();
        char line[record_line_size];
        int length = format_listing_line(line, sizeof line, number, r, FieldBytes::as_stored);
        std::string expected = snprintf_line(number, r.name, sizeof r.name, r, r.datfile,
                                             sizeof r.datfile);
        ASSERT_EQ(std::string(line, static_cast<std::size_t>(length)), expected) << "case " << i;
        ASSERT_EQ(line[length], '\0') << "case " << i;
    }
}

TEST(RecordLine, VisibleIsSnprintfsLineOfTheVisibleTexts)
{
    RandomRecords make;
    for (int i = 0; i < random_cases; ++i) {
        CityRecord r = make.record();
        int number = make.number();
        char name[visible_text_size(sizeof r.name)];
        char datfile[visible_text_size(sizeof r.datfile)];
        int name_length = static_cast<int>(visible_text(name, sizeof name, r.name, sizeof r.name));
        int datfile_length =
            static_cast<int>(visible_text(datfile, sizeof datfile, r.datfile, sizeof r.datfile));
        char line[record_line_size];
        int length = format_listing_line(line, sizeof line, number, r, FieldBytes::visible);
        ASSERT_EQ(std::string(line, static_cast<std::size_t>(length)),
                  snprintf_line(number, name, name_length, r, datfile, datfile_length))
            << "case " << i;
    }
}

// Texts of any length, in buffers of exactly that many bytes with no zero
// byte after them (a sanitizer sees any read past them), or with a zero
// byte inside; and every room for the line from none to more than enough,
// where snprintf cuts the line, ends it with a zero byte and still returns
// the whole line's length.
TEST(RecordLine, ListingLineIsSnprintfsWhateverItsRoom)
{
    RandomRecords make;
    for (int i = 0; i < random_cases / 10; ++i) {
        CityRecord r = make.record();
        int number = make.number();
        // new[] of no bytes still gives a pointer, which a text's may not be.
        int name_length = static_cast<int>(make.random() % 40);
        int datfile_length = static_cast<int>(make.random() % 40);
        std::unique_ptr<char[]> name(new char[static_cast<std::size_t>(name_length)]);
        std::unique_ptr<char[]> datfile(new char[static_cast<std::size_t>(datfile_length)]);
        make.fill(name.get(), static_cast<std::size_t>(name_length));
        make.fill(datfile.get(), static_cast<std::size_t>(datfile_length));
        std::string whole =
            snprintf_line(number, name.get(), name_length, r, datfile.get(), datfile_length);
        std::size_t room = make.random() % (whole.size() + 3);
        std::vector<char> line(room + 1, 'q');   // one byte beyond the room, to see it untouched
        int length = lay_out_listing_line(line.data(), room, number, name.get(), name_length, r,
                                         datfile.get(), datfile_length);
        SCOPED_TRACE("case " + std::to_string(i) + ", room " + std::to_string(room));
        ASSERT_EQ(length, static_cast<int>(whole.size()));
        if (room > 0) {
            std::size_t kept = std::min(whole.size(), room - 1);
            ASSERT_EQ(std::string(line.data(), kept), whole.substr(0, kept));
            ASSERT_EQ(line[kept], '\0');
        }
        ASSERT_EQ(line[room], 'q') << "written past the room";
    }
}

// A negative length is no precision at all, for snprintf: the text up to
// its zero byte.
TEST(RecordLine, NegativeLengthTakesTheTextToItsZeroByte)
{
    CityRecord r{};
    char line[record_line_size];
    int length = lay_out_listing_line(line, sizeof line, 7, "Kestrel", -1, r, "K.DAT", -5);
    EXPECT_EQ(std::string(line, static_cast<std::size_t>(length)),
              snprintf_line(7, "Kestrel", -1, r, "K.DAT", -5));
    EXPECT_EQ(std::string(line),
              "#7 Kestrel         X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0   K.DAT\n");
}

}  // namespace
