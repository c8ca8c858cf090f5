// Text fields as a terminal is shown them: the control bytes in cat -v's
// notation, everything a person can read as it is, never a byte past the
// field, and the listing's name column filled to what is shown.
#include "city_table.hpp"
#include "record_line.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

using namespace std::string_literals;

namespace {

std::string visible(const std::string& field)
{
    char out[visible_text_size(20)];
    std::memset(out, 'q', sizeof out);
    std::size_t length = visible_text(out, sizeof out, field.data(), field.size());
    EXPECT_EQ(out[length], '\0');
    return std::string(out, length);
}

TEST(VisibleText, ControlBytesInCaretNotationTheRestAsItIs)
{
    struct Case {
        const char* label;
        std::string field;   // the whole field, its width its size
        std::string shown;
    } cases[] = {
        {"plain", "Ashford\0\0\0\0\0\0\0\0\0"s, "Ashford"},
        {"empty", std::string(16, '\0'), ""},
        {"a window title", "\x1b]2;title\x07\0\0\0\0\0"s, "^[]2;title^G"},
        {"every C0 control and DEL",
         "\x01\x02\x08\x09\x0a\x0d\x1a\x1b\x1c\x1f\x7f"s, "^A^B^H^I^J^M^Z^[^\\^_^?"},
        {"the bytes behind the zero byte never show", "AB\0\x1b[2J"s, "AB"},
        {"a field without a zero byte shows whole and no further",
         "\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b",
         "^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^["},
        {"a lone C1 control, CSI to an 8-bit terminal", "A\x9b" "2J"s, "AM-^[2J"},
        {"the first and last C1 bytes", "\x80\x9f"s, "M-^@M-^_"},
        {"a C1 control written in UTF-8", "\xc2\x9b" "2J"s, "M-BM-^[2J"},
        {"UTF-8 letters, one holding the byte 0x9b", "\xc5\x81\xc3\xb3" "d\xc5\xba \xd1\x9b"s,
         "\xc5\x81\xc3\xb3" "d\xc5\xba \xd1\x9b"},
        {"the first UTF-8 character after the C1 range", "\xc2\xa0\xc2\xbf"s, "\xc2\xa0\xc2\xbf"},
        {"three and four bytes", "\xe2\x82\xac \xf0\x9f\x98\x80"s, "\xe2\x82\xac \xf0\x9f\x98\x80"},
        {"Latin-1 letters stay", "Caf\xe9 \xff\xa0"s, "Caf\xe9 \xff\xa0"},
        {"a lead byte cut off by the zero byte", "\xe2\x82\0\x9b"s, "\xe2M-^B"},
        {"a lead byte cut off by the field's end", "ABCDEFGHIJKLMN\xe2\x82"s, "ABCDEFGHIJKLMN\xe2M-^B"},
        {"an overlong ESC is no character", "\xc0\x9b"s, "\xc0M-^["},
        {"a surrogate is no character", "\xed\xa0\x80"s, "\xed\xa0M-^@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(visible(c.field), c.shown);
    }
}

// A terminal whose character set is not UTF-8 takes each byte 0x80 to 0x9F
// as a C1 control wherever it stands, so none of them passes, not even
// inside what UTF-8 would read as a character; the bytes 0xA0 to 0xFF do.
TEST(VisibleText, InASingleByteCharsetEveryByte0x80To0x9FIsShown)
{
    struct Case {
        const char* label;
        std::string field;
        std::string shown;
    } cases[] = {
        {"a retitling OSC inside two UTF-8 letters", "\xc3\x9d" "0;PWNED\xc3\x9c"s,
         "\xc3M-^]0;PWNED\xc3M-^\\"},
        {"a screen-clearing CSI inside a UTF-8 quote mark", "\xe2\x80\x9b" "2J"s, "\xe2M-^@M-^[2J"},
        {"a C1 control written in UTF-8", "\xc2\x9b"s, "\xc2M-^["},
        {"the first and last C1 bytes", "\x80\x9f"s, "M-^@M-^_"},
        {"Latin-1 letters and UTF-8 without C1 bytes stay", "Caf\xe9 \xff\xa0 \xc3\xa9t\xc3\xa9"s,
         "Caf\xe9 \xff\xa0 \xc3\xa9t\xc3\xa9"},
        {"control bytes as in UTF-8", "\x1b]2;t\x07\x7f"s, "^[]2;t^G^?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char out[visible_text_size(20)];
        std::size_t length =
            visible_text(out, sizeof out, c.field.data(), c.field.size(), Charset::single_byte);
        EXPECT_EQ(std::string(out, length), c.shown);
    }
    CityRecord record{};
    std::memcpy(record.name, "\xc3\x9d" "0;PWNED\xc3\x9c", 11);
    std::memcpy(record.datfile, "\xe2\x80\x9b" "2J", 5);
    char line[record_line_size];
    format_listing_line(line, sizeof line, 0, record, FieldBytes::visible, Charset::single_byte);
    EXPECT_EQ(std::string(line), "#0 \xc3M-^]0;PWNED\xc3M-^\\ X:0   Y:0   PLX:0   PLY:0   EX:0   "
                                 "EY:0   \xe2M-^@M-^[2J\n");
}

// Windows' console shows code page 437, where every byte from 0x80 on is a
// letter or a sign (0x84 is \u00e4, 0x9B the cent sign): they all pass, and
// only the ASCII controls are shown escaped.
TEST(VisibleText, InCodePage437EveryByteFrom0x80Passes)
{
    std::string high;
    for (int byte = 0x80; byte <= 0xff; ++byte)
        high += static_cast<char>(byte);
    char out[visible_text_size(128)];
    std::size_t length =
        visible_text(out, sizeof out, high.data(), high.size(), Charset::code_page_437);
    EXPECT_EQ(std::string(out, length), high);
    length = visible_text(out, sizeof out, "K\x84ln\x1b[2J\x7f", 10, Charset::code_page_437);
    EXPECT_EQ(std::string(out, length), "K\x84ln^[[2J^?");
}

TEST(VisibleText, CutToTheRoomItIsGiven)
{
    char out[5];
    EXPECT_EQ(visible_text(out, sizeof out, "\x1b\x1b\x1b", 3), 4u);
    EXPECT_EQ(std::string(out), "^[^[");
}

// The widest record fills every byte of both fields with a byte that shows
// as four characters; its line still fits, and the name column is filled to
// 15 characters of what is shown, so a wider name moves the rest right.
TEST(VisibleText, TheListingLineFillsTheNameToWhatIsShown)
{
    CityRecord record{};
    std::memcpy(record.name, "\x1b]0;x\x07", 7);
    std::strcpy(record.datfile, "A.DAT");
    char line[record_line_size];
    format_listing_line(line, sizeof line, 3, record, FieldBytes::visible);
    EXPECT_EQ(std::string(line),
              "#3 ^[]0;x^G        X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0   A.DAT\n");
    format_listing_line(line, sizeof line, 3, record, FieldBytes::as_stored);
    EXPECT_EQ(std::string(line),
              "#3 \x1b]0;x\x07          X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0   A.DAT\n");

    std::memset(record.name, '\x9b', sizeof record.name);
    std::memset(record.datfile, '\x9b', sizeof record.datfile);
    record.overworld_x = INT32_MIN;
    int length = format_listing_line(line, sizeof line, INT32_MIN, record, FieldBytes::visible);
    auto shown_as_csi = [](int bytes) {
        std::string text;
        for (int i = 0; i < bytes; ++i)
            text += "M-^[";
        return text;
    };
    EXPECT_EQ(std::string(line), "#-2147483648 " + shown_as_csi(16) +
                                     " X:-2147483648 Y:0   PLX:0   PLY:0   EX:0   EY:0   " +
                                     shown_as_csi(20) + "\n");
    EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(line)) << "the line was cut";
}

}  // namespace
