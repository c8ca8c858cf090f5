// The key decoder: the bytes a terminal sends in, the PC keyboard's key
// codes out.
//
// It knows bytes and codes only: no descriptor, no clock.  It asks a byte
// source for the bytes of one key in turn, saying how long it is prepared to
// wait for each, and hears back a byte, "none came within the wait" or "the
// input has ended".  A terminal sends a key's whole sequence at once, so a
// lone Esc is told from the start of a sequence only by the wait after it.
// The source does the waiting; the console's source waits on its
// descriptor, a test's source on a script of arrivals.
//
// The decoder takes from the source the bytes that belong to the key it
// decodes, as it goes, so that a sequence of any length passes.  It looks
// at most a few bytes further before it takes them; a byte it looked at
// and did not take is the start of the next key.
#pragma once

#include <cstddef>

/// How long the decoder is prepared to wait for a byte that has not arrived.
enum class Wait {
    forever,        ///< the first byte of a key: until it comes or the input ends
    escape,         ///< the byte right after an ESC: escape_wait_ms
    continuation,   ///< a further byte of a key already begun: escape_wait_ms
};

/// The short wait, in milliseconds: a terminal's sequence comes at once,
/// a person's next key does not.
constexpr int escape_wait_ms = 50;

/// What a byte source answers instead of a byte 0 to 255.
constexpr int no_byte = -1;     ///< nothing came within the wait (yet)
constexpr int input_end = -2;   ///< the input has ended: nothing more will come

/// Where the decoder gets its bytes.
struct ByteSource {
    /// The byte `ahead` places after the last one taken (0: the next one),
    /// waiting for it as `wait` says if it has not arrived yet; or no_byte
    /// or input_end.  The decoder asks for bytes in order, so every byte
    /// before `ahead` has been given, and never more than 3 ahead; asking
    /// again for a byte that was given gives it again at once.
    int (*peek)(void* context, std::size_t ahead, Wait wait);
    /// Takes the next `count` bytes, all given by peek: they belong to the
    /// key being decoded.
    void (*take)(void* context, std::size_t count);
    void* context;
};

/// A key is a plain code 0 to 255, or extended_key(scan) for a key that
/// reaches the program as two codes, 0 and then its scan code.
constexpr int extended_key(int scan)
{
    return 0x100 | scan;
}

constexpr bool is_extended(int key)
{
    return key >= 0x100;
}

/// The second code of an extended key.
constexpr int scan_code(int key)
{
    return key & 0xff;
}

/// Takes the next key from `source` and returns it, or input_end when the
/// input ends before a key begins.  A key is made of at least one byte:
///   - NUL is 0, 3, so that a bare 0 always means "a scan code follows";
///   - a UTF-8 lead byte with all its continuation bytes is one key, the
///     lead byte; any other byte but ESC is a key of its own;
///   - ESC and nothing within the wait, or ESC and a control byte, a byte
///     0x80-0xFF or another ESC, is Esc (27), and that byte starts the next
///     key;
///   - ESC [ starts a CSI sequence (ESC [ [ x the Linux console's F1-F5),
///     ESC O an SS3 sequence; ESC and any other printable byte is Alt and
///     that key;
///   - a sequence the PC has a key for gives 0 and its scan code; any other
///     is 0, 0, swallowed whole, so that none of its bytes reaches the
///     program as a key; ESC [ alone is Alt+[ and ESC O alone Alt+O.
int decode_key(const ByteSource& source);
