// Whole numbers in decimal, as printf's %i writes them, for the places that
// format often enough that printf's reading of its format shows.
#pragma once

#include <cstddef>

/// Room for the longest number decimal_text() writes: "-2147483648".
constexpr std::size_t decimal_text_size = 11;

/// Writes `value` in decimal into `out` (decimal_text_size bytes, no zero
/// byte), with a '-' before a negative number, and returns its length.
inline std::size_t decimal_text(char* out, int value)
{
    // Through unsigned, so that the most negative int has a magnitude too.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char digits[decimal_text_size];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t length = 0;
    if (value < 0)
        out[length++] = '-';
    while (count > 0)
        out[length++] = digits[--count];
    return length;
}
