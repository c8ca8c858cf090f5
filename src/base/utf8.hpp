// UTF-8 on bytes, without the locale: where a well-formed character of
// several bytes stands, so that it can be kept whole, and every other byte
// taken on its own.
#pragma once

#include <cstddef>

/// The length of the well-formed UTF-8 character of several bytes at
/// text[0], of the `left` bytes there, or 0 when none starts there.  An
/// overlong form, a surrogate or a code point past U+10FFFF is not well
/// formed: its bytes are taken one by one.
inline std::size_t utf8_length(const unsigned char* text, std::size_t left)
{
    unsigned char lead = text[0];
    std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || length > left)
        return 0;
    // The second byte's range narrows for these leads.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (text[1] < low || text[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF)
            return 0;
    return length;
}
