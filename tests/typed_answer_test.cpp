// A typed line as one whole number, by the "%i" rule: the edges where a
// line holds a number and something else, or none.
#include "typed_answer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct NumberCase {
    const char* line;
    bool number;
    // Compared only when `number` is true; the 0 in the refused rows is a filler.
    int32_t value;
};

// The prefix picks the base: "010" is octal 8, while "08" is refused because 8 is no octal digit.
// 4294967297 is 2^32 + 1, and the expected 1 is its low 32 bits.
const NumberCase number_cases[] = {
    {"12", true, 12},        {"  12  ", true, 12},     {"\t-7 ", true, -7},
    {"+5", true, 5},         {"010", true, 8},         {"0x10", true, 16},
    {"0X1f", true, 31},      {"0", true, 0},           {"-0x10", true, -16},
    {"4294967297", true, 1}, {"-2147483648", true, INT32_MIN},
    {"08", false, 0},        {"12 13", false, 0},      {"12abc", false, 0},
    {"0x", false, 0},        {"0xg", false, 0},        {"-", false, 0},
    {"+", false, 0},         {"", false, 0},           {"   ", false, 0},
    {"x12", false, 0},       {"1 2", false, 0},        {"--1", false, 0},
};

TEST(TypedAnswer, AWholeLineIsOneNumberOrNone)
{
    for (const NumberCase& c : number_cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        // No row expects 99, so a refused line that still wrote a value would show.
        int32_t value = 99;
        std::string line = c.line;
        EXPECT_EQ(whole_number(line.data(), line.size(), value), c.number);
        EXPECT_EQ(value, c.number ? c.value : 99) << "a line that is no number leaves the value";
    }
}

TEST(TypedAnswer, TrimmingDropsWhiteSpaceAtBothEndsOnly)
{
    struct {
        const char* line;
        const char* text;
    } cases[] = {{"Old Quay", "Old Quay"}, {"  Old  Quay \t", "Old  Quay"}, {"   ", ""}, {"", ""},
                 {"\vx\f", "x"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        std::string line = c.line;
        std::size_t start = 0;
        // The text is not moved: `start` receives its offset, so "  Old  Quay \t" gives start 2
        // and length 9, inner blanks included.
        std::size_t length = trimmed(line.data(), line.size(), start);
        // substr throws when `start` is past the end, so even a blank line must leave it within
        // the line's size.
        EXPECT_EQ(line.substr(start, length), c.text);
    }
}

}  // namespace
