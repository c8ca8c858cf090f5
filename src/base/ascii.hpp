// ASCII on bytes, whatever the locale: data file names are ASCII, and every
// other byte of a text is stored as it came.
#pragma once

#include <cstddef>

/// The letters a to z in upper case; every other byte as it is.
constexpr int ascii_upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

/// Upper-cases the letters a to z of a zero-terminated string in place;
/// every other byte, the terminator and what follows it stay as they are.
inline void str_toupper(char* text)
{
    for (; *text != '\0'; ++text)
        *text = static_cast<char>(ascii_upper(static_cast<unsigned char>(*text)));
}

/// A blank between words: a space or a tab.
constexpr bool is_blank(int c)
{
    return c == ' ' || c == '\t';
}

/// White space as the C locale has it: space, tab, and \n \r \v \f.
constexpr bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/// Printable ASCII: the space to the tilde.
constexpr bool is_printable_ascii(int c)
{
    return c >= 0x20 && c <= 0x7e;
}

/// The lower-case hex digits, by value.
constexpr char hex_digits[] = "0123456789abcdef";

/// Writes `count` bytes as two lower-case hex digits each, a blank
/// between them, into `out` (3 * `count` bytes, no zero byte), and returns
/// the length written.
inline std::size_t format_hex_bytes(char* out, const unsigned char* bytes, std::size_t count)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out[n++] = ' ';
        out[n++] = hex_digits[bytes[i] >> 4];
        out[n++] = hex_digits[bytes[i] & 0xf];
    }
    return n;
}

/// The value of a hex digit of either case, or -1 for any other character.
constexpr int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// Room for the longest form caret_form() writes: "M-^?".
constexpr std::size_t caret_form_size = 4;

/// Writes cat -v's form of `byte` into `out` and returns its length: "M-"
/// before a byte from 0x80 on, which then stands for the byte 0x80 below
/// it; a control byte as '^' and the byte 0x40 above it ("^?" for 0x7f);
/// every other byte as it is.
inline std::size_t caret_form(char* out, unsigned char byte)
{
    std::size_t n = 0;
    if (byte >= 0x80) {
        out[n++] = 'M';
        out[n++] = '-';
        byte = static_cast<unsigned char>(byte - 0x80);
    }
    if (byte < 0x20 || byte == 0x7F) {
        out[n++] = '^';
        byte ^= 0x40;
    }
    out[n++] = static_cast<char>(byte);
    return n;
}
