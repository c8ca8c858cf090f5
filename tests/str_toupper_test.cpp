// Upper-casing of data file names: the letters a to z only, in place, never
// past the terminator.
#include "ascii.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(StrToupper, ChangesOnlyTheLettersAToZ)
{
    struct Case {
        std::string text;
        std::string upper;
    } cases[] = {
        {"", ""},
        {"bree.dat", "BREE.DAT"},
        {"MiXeD\\Case_09.Dat", "MIXED\\CASE_09.DAT"},
        {"NO-LOWER.DAT", "NO-LOWER.DAT"},
        {"`az{@AZ[", "`AZ{@AZ["},   // the neighbours of a-z and A-Z stay
        {"\x80\xe4\xe9\xff\xb5x", "\x80\xe4\xe9\xff\xb5X"},   // bytes 128 to 255 stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[32];
        std::memset(buffer, 'q', sizeof buffer);
        std::memcpy(buffer, c.text.c_str(), c.text.size() + 1);
        str_toupper(buffer);
        EXPECT_EQ(std::string(buffer), c.upper);
        EXPECT_EQ(std::string(buffer + c.text.size() + 1, sizeof buffer - c.text.size() - 1),
                  std::string(sizeof buffer - c.text.size() - 1, 'q'))
            << "nothing behind the terminator is touched";
    }
}

TEST(StrToupper, EveryByteValueMapsAsTheAsciiTableSays)
{
    for (int byte = 1; byte < 256; ++byte) {
        char text[2] = {static_cast<char>(byte), '\0'};
        str_toupper(text);
        int expected = byte >= 'a' && byte <= 'z' ? byte - 32 : byte;
        EXPECT_EQ(static_cast<unsigned char>(text[0]), expected) << "byte " << byte;
    }
}

}  // namespace
