// The last bytes a screen was given, as both terminal back ends keep them:
// the line the cursor stands on, or the line above when it stands at a
// line's start, is at their end.
#pragma once

#include <cstddef>
#include <cstring>

/// Adds `text` (`length` bytes) behind the `tail_length` bytes of `tail`,
/// which has room for `room`; the oldest bytes go where they do not fit.
inline void keep_tail(char* tail, std::size_t room, std::size_t& tail_length, const char* text,
                      std::size_t length)
{
    if (length >= room) {
        std::memcpy(tail, text + length - room, room);
        tail_length = room;
        return;
    }
    if (tail_length + length > room) {
        std::size_t drop = tail_length + length - room;
        std::memmove(tail, tail + drop, tail_length - drop);
        tail_length -= drop;
    }
    std::memcpy(tail + tail_length, text, length);
    tail_length += length;
}

/// Where the last line of the `end` bytes of `tail` begins: after its last
/// '\n', or at 0 where it has none.
inline std::size_t tail_line_start(const char* tail, std::size_t end)
{
    std::size_t start = end;
    while (start > 0 && tail[start - 1] != '\n')
        --start;
    return start;
}
