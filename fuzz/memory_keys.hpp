// The key decoder run over a whole input held in memory, for the fuzz
// targets that check it alone and against the console.
#pragma once

#include "fuzz_input.hpp"
#include "keys.hpp"

#include <vector>

/// All of `bytes` at hand, then end of input.
struct MemorySource {
    const uint8_t* bytes;
    std::size_t size;
    std::size_t taken;   // bytes the decoder has taken
    std::size_t given;   // bytes after those that it has been given
};

inline int memory_peek(void* context, std::size_t ahead, Wait)
{
    MemorySource& s = *static_cast<MemorySource*>(context);
    if (ahead > s.given || ahead > 3)
        fuzz_fail("the decoder asked for a byte past one it was given, or more than 3 ahead");
    if (s.taken + ahead >= s.size)
        return input_end;
    if (ahead == s.given)
        ++s.given;
    return s.bytes[s.taken + ahead];
}

inline void memory_take(void* context, std::size_t count)
{
    MemorySource& s = *static_cast<MemorySource*>(context);
    if (count > s.given)
        fuzz_fail("the decoder took a byte it was not given");
    s.taken += count;
    s.given -= count;
}

/// Decodes `bytes`, all at hand and then end of input, into the codes the
/// program sees, an extended key as 0 and its scan code.  Fails when the
/// decoder breaks its contract: it asks for bytes in order, never past the
/// byte after the last one it was given nor more than 3 ahead, and takes
/// only bytes it was given; a key is made of at least one byte; a plain key
/// is 1 to 255 and a scan code 0 to 255; the keys end exactly at end of
/// input.
inline std::vector<int> decode_keys(const uint8_t* bytes, std::size_t size)
{
    MemorySource source{bytes, size, 0, 0};
    std::vector<int> codes;
    for (;;) {
        std::size_t before = source.taken;
        int key = decode_key(ByteSource{memory_peek, memory_take, &source});
        source.given = 0;
        if (key == input_end)
            break;
        if (source.taken == before)
            fuzz_fail("a key made of no bytes");
        if (is_extended(key)) {
            if (key > extended_key(255))
                fuzz_fail("a scan code outside 0 to 255");
            codes.push_back(0);
            codes.push_back(scan_code(key));
        } else {
            if (key < 1 || key > 255)
                fuzz_fail("a plain key outside 1 to 255");
            codes.push_back(key);
        }
    }
    if (source.taken != size)
        fuzz_fail("the input ended before its bytes did");
    return codes;
}
