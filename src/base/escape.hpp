// The escaping of bytes for messages: which bytes a message must not show
// as they are, the \xhh form it shows them in, and how much of a user's
// word it quotes.
#pragma once

#include "ascii.hpp"

#include <cstddef>

/// A byte that a terminal may take as a command when it is shown as it is:
/// a C0 control (0x00 to 0x1f), DEL (0x7f) or a C1 control (0x80 to 0x9f),
/// which some terminals read as ESC and a letter.  Messages show these
/// escaped, so that a name from outside cannot send a terminal commands.
constexpr bool is_terminal_control(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f);
}

/// Room for the form escape_byte() writes: "\xhh".
constexpr std::size_t escaped_byte_size = 4;

/// Writes `byte` as "\x" and its two lower-case hex digits into `out`, no
/// zero byte, and returns escaped_byte_size.
inline std::size_t escape_byte(char* out, unsigned char byte)
{
    out[0] = '\\';
    out[1] = 'x';
    out[2] = hex_digits[byte >> 4];
    out[3] = hex_digits[byte & 0xf];
    return escaped_byte_size;
}

/// A user's word as a message quotes it: no more than this many characters.
constexpr std::size_t quoted_length = 24;
