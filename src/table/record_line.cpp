#include "record_line.hpp"

#include "ascii.hpp"
#include "city_table.hpp"
#include "decimal.hpp"
#include "escape.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Writes a text as snprintf does: into out[0..size) while there is room for
// the zero byte, counting all of it, so that `length` is what the whole text
// takes.
struct TextWriter {
    char* out;
    std::size_t size;
    std::size_t length = 0;

    void put(char c)
    {
        if (length + 1 < size)
            out[length] = c;
        ++length;
    }

    void put_bytes(const char* bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            put(bytes[i]);
    }

    void put_shown(unsigned char byte)
    {
        char form[caret_form_size];
        put_bytes(form, caret_form(form, byte));
    }

    void put_literal(const char* text) { put_bytes(text, std::strlen(text)); }

    // %.*s: up to `precision` bytes, fewer where a zero byte comes first,
    // and none past them is read; a negative precision is none at all.
    void put_text(const char* text, int precision)
    {
        put_bytes(text, precision < 0 ? std::strlen(text)
                                      : strnlen(text, static_cast<std::size_t>(precision)));
    }

    // The '-' flag's filling: blanks after what was put since `start`, up
    // to `width`.
    void fill_to(std::size_t start, std::size_t width)
    {
        while (length - start < width)
            put(' ');
    }

    void put_number(int value)
    {
        char digits[decimal_text_size];
        put_bytes(digits, decimal_text(digits, value));
    }

    // " LABEL:%-3i"
    void put_coordinate(const char* label, int value)
    {
        put(' ');
        put_literal(label);
        put(':');
        std::size_t start = length;
        put_number(value);
        fill_to(start, 3);
    }

    // Ends what was written with its zero byte; returns its length.
    std::size_t finish()
    {
        if (size == 0)
            return 0;
        std::size_t written = std::min(length, size - 1);
        out[written] = '\0';
        return written;
    }
};

}  // namespace

std::size_t visible_text(char* out, std::size_t size, const char* field, std::size_t width,
                         Charset charset)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(field);
    std::size_t end = 0;
    while (end < width && bytes[end] != 0)
        ++end;
    TextWriter text{out, size};
    for (std::size_t i = 0; i < end;) {
        unsigned char byte = bytes[i];
        std::size_t length =
            byte >= 0x80 && charset == Charset::utf8 ? utf8_length(bytes + i, end - i) : 0;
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
        // Code page 437 has letters at 0x80 to 0x9f, where others have C1 controls.
        bool letter_of_437 = byte >= 0x80 && charset == Charset::code_page_437;
        if (is_terminal_control(byte) && !letter_of_437)
            text.put_shown(byte);
        else
            text.put(static_cast<char>(byte));
        ++i;
    }
    return text.finish();
}

int format_listing_line(char* out, std::size_t size, int number, const CityRecord& r,
                        FieldBytes bytes, Charset charset)
{
    if (bytes == FieldBytes::as_stored) {
        // Text fields are printed with a precision of their width: a field
        // read from a file may hold no zero byte, and nothing past it is read.
        return lay_out_listing_line(out, size, number, r.name, sizeof r.name, r, r.datfile,
                                    sizeof r.datfile);
    }
    char name[visible_text_size(sizeof r.name)];
    char datfile[visible_text_size(sizeof r.datfile)];
    std::size_t name_length = visible_text(name, sizeof name, r.name, sizeof r.name, charset);
    std::size_t datfile_length =
        visible_text(datfile, sizeof datfile, r.datfile, sizeof r.datfile, charset);
    return lay_out_listing_line(out, size, number, name, static_cast<int>(name_length), r,
                                datfile, static_cast<int>(datfile_length));
}

int lay_out_listing_line(char* out, std::size_t size, int number, const char* name,
                         int name_length, const CityRecord& r, const char* datfile,
                         int datfile_length)
{
    // The line is snprintf's "#%i %-15.*s X:%-3i Y:%-3i PLX:%-3i PLY:%-3i
    // EX:%-3i EY:%-3i %.*s\n" to the byte, written out by hand: a listing
    // page is a hundred of these lines, and reading that format again for
    // each was most of the time a session of listings took.
    TextWriter line{out, size};
    line.put('#');
    line.put_number(number);
    line.put(' ');
    std::size_t name_start = line.length;
    line.put_text(name, name_length);
    line.fill_to(name_start, 15);
    for (const RecordField& field : record_fields)
        if (field.kind == RecordField::number)
            line.put_coordinate(field.label, number_of(r, field));
    line.put(' ');
    line.put_text(datfile, datfile_length);
    line.put('\n');
    line.finish();   // the zero byte; snprintf counts the whole line
    return static_cast<int>(line.length);
}
