#include "record_line.hpp"

#include "city_table.hpp"

#include <cstdio>

namespace {

bool is_continuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// The length of the well-formed UTF-8 character at text[0], of the `left`
// bytes there, or 0 when none starts there.  Overlong forms and surrogates
// are not well-formed: their bytes are taken one by one.
std::size_t utf8_length(const unsigned char* text, std::size_t left)
{
    unsigned char lead = text[0];
    std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || length > left)
        return 0;
    // The second byte's range narrows for these leads.
    unsigned char second = text[1];
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!is_continuation(text[i]))
            return 0;
    return length;
}

// Appends to out[0..size) while there is room for the zero byte.
struct Appender {
    char* out;
    std::size_t size;
    std::size_t length = 0;

    void put(char c)
    {
        if (length + 1 < size)
            out[length++] = c;
    }

    // cat -v's form of one byte.
    void put_shown(unsigned char byte)
    {
        if (byte >= 0x80) {
            put('M');
            put('-');
            byte = static_cast<unsigned char>(byte - 0x80);
        }
        if (byte < 0x20 || byte == 0x7F) {
            put('^');
            byte ^= 0x40;
        }
        put(static_cast<char>(byte));
    }
};

}  // namespace

std::size_t visible_text(char* out, std::size_t size, const char* field, std::size_t width)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(field);
    std::size_t end = 0;
    while (end < width && bytes[end] != 0)
        ++end;
    Appender text{out, size};
    for (std::size_t i = 0; i < end;) {
        unsigned char byte = bytes[i];
        std::size_t length = byte >= 0x80 ? utf8_length(bytes + i, end - i) : 0;
        bool c1_control = length == 2 && byte == 0xC2 && bytes[i + 1] < 0xA0;
        if (length > 0 && !c1_control) {
            for (std::size_t k = 0; k < length; ++k)
                text.put(static_cast<char>(bytes[i + k]));
            i += length;
            continue;
        }
        if (c1_control) {
            text.put_shown(byte);
            text.put_shown(bytes[i + 1]);
            i += 2;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F))
            text.put_shown(byte);
        else
            text.put(static_cast<char>(byte));
        ++i;
    }
    if (size > 0)
        out[text.length] = '\0';
    return text.length;
}

int format_record_line(char* out, std::size_t size, int number, const CityRecord& r,
                       FieldBytes bytes)
{
    if (bytes == FieldBytes::as_stored) {
        // Text fields are printed with a precision of their width: a field
        // read from a file may hold no zero byte, and nothing past it is read.
        return format_listing_line(out, size, number, r.name, sizeof r.name, r, r.datfile,
                                   sizeof r.datfile);
    }
    char name[visible_text_size(sizeof r.name)];
    char datfile[visible_text_size(sizeof r.datfile)];
    std::size_t name_length = visible_text(name, sizeof name, r.name, sizeof r.name);
    std::size_t datfile_length = visible_text(datfile, sizeof datfile, r.datfile, sizeof r.datfile);
    return format_listing_line(out, size, number, name, static_cast<int>(name_length), r, datfile,
                               static_cast<int>(datfile_length));
}

int format_listing_line(char* out, std::size_t size, int number, const char* name,
                        int name_length, const CityRecord& r, const char* datfile,
                        int datfile_length)
{
    return std::snprintf(out, size,
                         "#%i %-15.*s X:%-3i Y:%-3i PLX:%-3i PLY:%-3i EX:%-3i EY:%-3i %.*s\n",
                         number, name_length, name, r.overworld_x, r.overworld_y, r.start_x,
                         r.start_y, r.exit_x, r.exit_y, datfile_length, datfile);
}
