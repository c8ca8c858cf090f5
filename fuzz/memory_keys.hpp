// The key decoder run over a whole input held in memory, for the fuzz
// targets that check it alone and against the console.
#pragma once

#include "fuzz_input.hpp"
#include "keys.hpp"

#include <utility>
#include <vector>

/// `bytes`, then end of input.  A byte marked late is not there yet when
/// the decoder first asks for it with a wait that can end: that wait ends
/// without it, and the byte is there from then on, as when a slow link
/// delays it past any wait.  Unmarked bytes are at hand at once.
struct MemorySource {
    const uint8_t* bytes;
    std::size_t size;
    std::vector<bool> late;   // empty: nothing is late
    std::size_t taken;        // bytes the decoder has taken
    std::size_t given;        // bytes after those that it has been given
};

inline int memory_peek(void* context, std::size_t ahead, Wait wait)
{
    MemorySource& s = *static_cast<MemorySource*>(context);
    if (ahead > s.given || ahead > 3)
        fuzz_fail("the decoder asked for a byte past one it was given, or more than 3 ahead");
    std::size_t i = s.taken + ahead;
    if (i >= s.size)
        return input_end;
    if (i < s.late.size() && s.late[i] && wait != Wait::forever) {
        s.late[i] = false;
        return no_byte;
    }
    if (ahead == s.given)
        ++s.given;
    return s.bytes[i];
}

inline void memory_take(void* context, std::size_t count)
{
    MemorySource& s = *static_cast<MemorySource*>(context);
    if (count > s.given)
        fuzz_fail("the decoder took a byte it was not given");
    s.taken += count;
    s.given -= count;
}

/// Decodes `bytes`, then end of input, with the bytes that `late` marks
/// coming late, into the codes the program sees, an extended key as 0 and
/// its scan code.  Fails when the
/// decoder breaks its contract: it asks for bytes in order, never past the
/// byte after the last one it was given nor more than 3 ahead, and takes
/// only bytes it was given; a key is made of at least one byte; a plain key
/// is 1 to 255 and a scan code 0 to 255; the keys end exactly at end of
/// input.
inline std::vector<int> decode_keys(const uint8_t* bytes, std::size_t size,
                                    std::vector<bool> late = {})
{
    MemorySource source{bytes, size, std::move(late), 0, 0};
    KeyState state;
    std::vector<int> codes;
    for (;;) {
        std::size_t before = source.taken;
        int key = decode_key(ByteSource{memory_peek, memory_take, &source}, state);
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
