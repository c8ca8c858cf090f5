// Whole numbers in decimal, as printf's %i and %zu write them, for the
// places that format often enough that printf's reading of its format
// shows, or that must not run the C library's formatting code at all.
#pragma once

#include <cstddef>

/// Room for the longest number decimal_text() writes: "-2147483648".
constexpr std::size_t decimal_text_size = 11;

/// Room for the longest number unsigned_decimal_text() writes: 20 digits.
constexpr std::size_t unsigned_decimal_text_size = 20;

/// Writes `value` in decimal into `out` (unsigned_decimal_text_size bytes,
/// no zero byte) and returns its length.
inline std::size_t unsigned_decimal_text(char* out, unsigned long long value)
{
    char digits[unsigned_decimal_text_size];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::size_t length = 0;
    while (count > 0)
        out[length++] = digits[--count];
    return length;
}

/// Writes `value` in decimal into `out` (decimal_text_size bytes, no zero
/// byte), with a '-' before a negative number, and returns its length.
inline std::size_t decimal_text(char* out, int value)
{
    if (value >= 0)
        return unsigned_decimal_text(out, static_cast<unsigned>(value));
    // Through unsigned, so that the most negative int has a magnitude too.
    out[0] = '-';
    return 1 + unsigned_decimal_text(out + 1, 0u - static_cast<unsigned>(value));
}
