// A typed line taken as one whole answer: a text, or exactly one number.
#pragma once

#include <cstddef>
#include <cstdint>

/// The line `text` (`length` bytes) without the white space at either end
/// (blank, tab, carriage return, line end, vertical tab, form feed): its
/// first byte in `start`, its length returned.
std::size_t trimmed(const char* text, std::size_t length, std::size_t& start);

/// Reads the whole line as one number by the "%i" rule: white space at
/// either end, an optional sign, then decimal, octal (a leading 0) or
/// hexadecimal (a leading 0x or 0X) digits, of which the low 32 bits are
/// kept.  Returns false, leaving `value` alone, when the line holds anything
/// else: no number, more than one, or other characters after it ("08",
/// "12 13", "12abc").
bool whole_number(const char* text, std::size_t length, int32_t& value);
