#include "typed_answer.hpp"

#include "ascii.hpp"

namespace {

// A character's value as a digit of any base up to 16; more than 15 for
// every other character.
unsigned digit_value(char c)
{
    return static_cast<unsigned>(hex_digit_value(c));
}

}  // namespace

std::size_t trimmed(const char* text, std::size_t length, std::size_t& start)
{
    start = 0;
    while (start < length && is_space(text[start]))
        ++start;
    while (length > start && is_space(text[length - 1]))
        --length;
    return length - start;
}

bool whole_number(const char* text, std::size_t length, int32_t& value)
{
    std::size_t at = 0;
    // Two statements: in one sum, `at` could be read before trimmed() sets it.
    std::size_t kept = trimmed(text, length, at);
    std::size_t end = at + kept;
    bool negative = false;
    if (at < end && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at >= end || digit_value(text[at]) > 9)
        return false;
    unsigned base = 10;
    if (text[at] == '0') {
        base = 8;
        // "0x" with no hex digit after it is the number 0 and then an "x".
        if (at + 2 < end && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
            digit_value(text[at + 2]) < 16) {
            base = 16;
            at += 2;
        }
    }
    // Unsigned arithmetic wraps, which keeps exactly the low 32 bits.
    uint32_t magnitude = 0;
    for (; at < end; ++at) {
        unsigned digit = digit_value(text[at]);
        if (digit >= base)
            return false;
        magnitude = magnitude * base + digit;
    }
    value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    return true;
}
