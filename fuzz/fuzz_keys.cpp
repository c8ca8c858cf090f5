// Fuzz target: the key decoder alone, fed arbitrary bytes followed by end
// of input: all at hand, and again with some of them late.
//
//   - every key is a plain code 1 to 255 or an extended key whose scan code
//     is 0 to 255: a plain 0 never comes, so a 0 always means "a scan code
//     follows";
//   - the decoder asks for the bytes of a key in order, never beyond the
//     byte after the last one it was given, and a key is made of at least
//     one byte and only of bytes it was given: there are never more keys
//     than bytes, and the keys end exactly at end of input;
//   - the input cut in two at a point its first two bytes choose, with a
//     Ctrl-A (byte 1) put into the cut, decodes as the two halves do alone
//     with the key 1 between them.  A control byte never belongs to the key
//     before it and ends that key as end of input does, so this holds for
//     every cut: no byte at the seam is lost, taken twice or drawn into the
//     key on the other side.  The one difference is a first half that ends
//     in ESC [: alone that is Alt+[ (0, 26); followed by a control byte it
//     is a cut-off sequence (0, 0).  And an X10 mouse report (ESC [ M or
//     CSI M and three bytes of any value) takes whatever three bytes come,
//     a control byte too: a cut that falls within one, or right behind one
//     whose last bytes may look like ESC [, is not checked;
//   - the same input with some bytes coming late, past any wait (every
//     fourth byte or so, chosen by a hash of the input), keeps to the
//     decoder's contract too: every byte is taken once, in order, and the
//     keys end at end of input.  The waits for ESC's next byte, for a
//     sequence's further bytes and for a late tail all end unanswered in
//     turn.
#include "memory_keys.hpp"

namespace {

bool ends_with_csi_start(const std::vector<uint8_t>& bytes)
{
    std::size_t n = bytes.size();
    return n >= 2 && bytes[n - 2] == 0x1b && bytes[n - 1] == '[';
}

// Whether the last two bytes may belong to an X10 mouse report, or one may
// not have had its three bytes yet.  (The `M` may itself be data of an
// earlier one: either way, unchecked.)
bool may_end_in_mouse_report(const std::vector<uint8_t>& bytes)
{
    std::size_t n = bytes.size();
    for (std::size_t i = n >= 5 ? n - 5 : 0; i < n; ++i) {
        bool csi = (i >= 1 && bytes[i - 1] == 0x9b) ||
                   (i >= 2 && bytes[i - 2] == 0x1b && bytes[i - 1] == '[');
        if (bytes[i] == 'M' && csi)
            return true;
    }
    return false;
}

void check_keys(const uint8_t* data, std::size_t size)
{
    std::size_t cut = 0;
    if (size >= 2)
        cut = (data[0] | static_cast<std::size_t>(data[1]) << 8) % (size + 1);
    std::vector<uint8_t> first(data, data + cut);
    std::vector<uint8_t> second(data + cut, data + size);
    if (may_end_in_mouse_report(first))
        return;
    std::vector<uint8_t> joined = first;
    joined.push_back(1);
    joined.insert(joined.end(), second.begin(), second.end());

    std::vector<int> expected = decode_keys(first.data(), first.size());
    if (ends_with_csi_start(first)) {
        if (expected.size() < 2 || expected[expected.size() - 2] != 0 || expected.back() != 26)
            fuzz_fail("ESC [ at end of input is not Alt+[");
        expected.back() = 0;
    }
    expected.push_back(1);
    std::vector<int> rest = decode_keys(second.data(), second.size());
    expected.insert(expected.end(), rest.begin(), rest.end());

    if (decode_keys(joined.data(), joined.size()) != expected)
        fuzz_fail("a control byte between two inputs changed how they decode");
}

// Which bytes come late: a simple generator seeded from the input, so that
// each input has its own pattern and a mutation changes it.
std::vector<bool> late_bytes(const uint8_t* data, std::size_t size)
{
    uint32_t state = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        state = (state ^ data[i]) * 16777619u;
    std::vector<bool> late(size);
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        late[i] = (state >> 30) == 0;
    }
    return late;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > 60000)
        return -1;   // as the other targets: keep the inputs small
    check_keys(data, size);
    decode_keys(data, size, late_bytes(data, size));
    return 0;
}
