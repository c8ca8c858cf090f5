// The records as text and back, whole tables at a time: what the text
// tests and the text fuzzer both drive record_text with.  No test
// framework, so that the fuzzer includes it too.
#pragma once

#include "record_text.hpp"

#include <cstddef>
#include <cstring>
#include <string>

/// The whole table as cityloc-dump prints it, one line a record.
inline std::string format_table(const CityRecord* table, bool all_bytes)
{
    std::string text;
    for (int n = 0; n < city_count; ++n) {
        char line[record_text_size];
        int length = format_text_line(line, sizeof line, n, table[n],
                                      all_bytes ? LineBytes::all : LineBytes::texts);
        text.append(line, static_cast<std::size_t>(length));
    }
    return text;
}

/// Reads `size` bytes of text line by line into `reader`, as cityloc-dump
/// -r does.  Fails at the first line refused, with its message in `room`
/// and its number, counted here from 1, in `line`.
inline Status read_text_lines(const char* text, std::size_t size, TextReader& reader,
                              MessageRoom& room, int& line)
{
    start_text(reader);
    std::size_t from = 0;
    line = 0;
    while (from < size) {
        const void* newline = std::memchr(text + from, '\n', size - from);
        std::size_t end = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text)
                                  : size;
        ++line;
        if (Status read = read_text_line(reader, text + from, end - from, room); !read.ok())
            return read;
        from = end + 1;
    }
    return Status();
}

/// What a text without the parts gives back: every byte behind a text's
/// zero byte becomes zero.
inline void clear_behind_zero(char* field, std::size_t width)
{
    char* zero = static_cast<char*>(std::memchr(field, 0, width));
    if (zero)
        std::memset(zero, 0, width - static_cast<std::size_t>(zero - field));
}
