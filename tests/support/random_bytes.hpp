// Reproducible random bytes for the tests that feed whole files through a
// program: one generator, so that a seed names the same file everywhere.
// No test framework, like the rest of the harness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// `length` bytes from `seed`: a third zero bytes, a third drawn from
/// `tricky` (the bytes the format under test escapes or quotes), a third
/// of any value.  The same seed and arguments give the same bytes.
inline std::string random_bytes(uint64_t seed, std::size_t length, const std::string& tricky)
{
    std::string bytes(length, '\0');
    for (char& byte : bytes) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        auto r = static_cast<unsigned>(seed >> 33);
        byte = r % 3 == 0 ? '\0' : r % 3 == 1 ? tricky[(r >> 2) % tricky.size()]
                                            : static_cast<char>(r >> 8);
    }
    return bytes;
}
