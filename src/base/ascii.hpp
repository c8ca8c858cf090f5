// ASCII on bytes, whatever the locale: data file names are ASCII, and every
// other byte of a text is stored as it came.
#pragma once

/// The letters a to z in upper case; every other byte as it is.
constexpr int ascii_upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

/// The lower-case hex digits, by value.
constexpr char hex_digits[] = "0123456789abcdef";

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
