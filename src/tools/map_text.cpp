/*
 * Makes raw bytes printable first and turns them into XML entities only when writing, so widths
 * count the characters a reader sees: an & is one column, though five bytes are written. Whether
 * to escape is decided over a whole text, never per piece. Measuring and printing a path both go
 * through show_path, which keeps the two in agreement.
 */
#include "map_text.hpp"

#include "ascii.hpp"
#include "map_output.hpp"

#include <algorithm>
#include <cstring>

namespace {

bool any_needs_escape(const char* text, std::size_t length)
{
    // One such byte has the whole text escaped; an empty text never is. The cast keeps bytes from
    // 0x80 on from turning negative where char is signed.
    bool escaped = false;
    for (std::size_t i = 0; i < length; ++i)
        escaped = escaped || !is_printable_ascii(static_cast<unsigned char>(text[i]));
    return escaped;
}

// A path of any length, a piece at a time, from its byte `from` on: the
// whole path decides whether it is escaped, so that a cut title shows its
// bytes as the whole path would.  Calls take(piece, length) for each
// piece shown.
template <typename Take>
void show_path(const char* path, std::size_t from, Take take)
{
    std::size_t length = std::strlen(path);
    bool escaped = any_needs_escape(path, length);
    constexpr std::size_t piece = 16;
    // Four characters for each of 16 bytes and a zero byte. A 40-byte path is taken as 16, 16 and
    // 8 bytes.
    char shown[4 * piece + 1];
    for (std::size_t done = from; done < length; done += piece) {
        std::size_t part = std::min(piece, length - done);
        if (escaped)
            take(shown, escape_bytes(shown, path + done, part));
        else
            take(path + done, part);
    }
}

}  // namespace

std::size_t shown_text(char* out, const char* text, std::size_t size)
{
    // A name that fills its field has no zero byte, so the search stops at size.
    std::size_t length = strnlen(text, size);
    if (any_needs_escape(text, length))
        return escape_bytes(out, text, length);
    std::memcpy(out, text, length);
    out[length] = '\0';
    return length;
}

void print_xml(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        switch (text[i]) {
        case '&': out_bytes("&amp;", 5); break;
        case '<': out_bytes("&lt;", 4); break;
        case '>': out_bytes("&gt;", 4); break;
        case '"': out_bytes("&quot;", 6); break;
        default: out_char(text[i]);
        }
    }
}

void print_field(const char* text, std::size_t size)
{
    char shown[shown_size];
    std::size_t length = shown_text(shown, text, size);
    print_xml(shown, length);
}

void print_path(const char* path, std::size_t from)
{
    show_path(path, from, [](const char* text, std::size_t length) { print_xml(text, length); });
}

std::size_t path_width(const char* path, std::size_t from)
{
    std::size_t width = 0;
    show_path(path, from, [&](const char*, std::size_t length) { width += length; });
    return width;
}

// Drops bytes from the front until the rest fits together with title_cut. A plain path 30 wide
// with most 20 loses 13 bytes: 17 remain, and the three dots make 20. In an escaped path each byte
// takes off the width it is shown in. If most is below three, the whole path goes.
std::size_t title_start(const char* path, std::size_t most)
{
    std::size_t width = path_width(path);
    if (width <= most)
        return 0;
    std::size_t length = std::strlen(path);
    bool escaped = any_needs_escape(path, length);
    std::size_t start = 0;
    char shown[8];
    while (start < length && width + (sizeof title_cut - 1) > most) {
        width -= escaped ? escape_bytes(shown, path + start, 1) : 1;
        ++start;
    }
    return start;
}
