// Fuzz target: the console's keys and typed answers, fed arbitrary bytes
// from a closed pipe.
//
// As keys only, through getch():
//   - the codes are exactly those of the key decoder run over the same
//     bytes in memory: the console's byte source loses, repeats or reorders
//     nothing, wherever a key falls in its buffers;
//   - an extended key's 0 is always followed by its second code: end of
//     input never falls between the two, and the keys end exactly at end
//     of input (getch gives input_end, and again after it).
//
// As a dialogue: bytes 0-2 choose eight reads (getch, read_number,
// read_word, discard_line, combined as the commands combine them, so that
// each read takes input), byte 3 the size of read_word's buffer, and the
// reads repeat over the remaining bytes:
//   - every code is 0 to 255;
//   - read_word leaves the first min(length, size - 1) bytes of a word of
//     non-space bytes in its buffer and a zero byte after them, and writes
//     nothing past the buffer (which is allocated to its exact size);
//   - read_number leaves its value alone when it finds no number;
//   - end of input comes back from the read that meets it, within a
//     number of reads bounded by the input's length, and from every read
//     after it at once; the console then closes with status 0.
#include "console.hpp"
#include "fuzz_input.hpp"
#include "memory_keys.hpp"

#include <memory>
#include <vector>

namespace {

void check_code(int code)
{
    if (code < 0 || code > 255)
        fuzz_fail("getch returned a code outside 0 to 255");
}

void check_getch(const uint8_t* bytes, std::size_t size)
{
    std::vector<int> codes;
    int fd = input_pipe(bytes, size);
    if (fd < 0)
        fuzz_fail("input larger than a pipe holds");
    console_open(fd, null_output());
    for (int code; (code = getch()) != input_end;) {
        check_code(code);
        codes.push_back(code);
        if (codes.size() > 2 * size)
            fuzz_fail("more codes than two per byte: getch goes on past end of input");
    }
    if (getch() != input_end)
        fuzz_fail("getch went on after the end of input");
    if (console_close(0) != 0)
        fuzz_fail("end of input ended the keys with a status other than 0");
    close(fd);
    if (codes != decode_keys(bytes, size))
        fuzz_fail("getch gave other codes than the decoder over the same bytes");
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// False at end of input.
bool read_and_check_word(char* buffer, std::size_t size)
{
    std::size_t length = 0;
    if (read_word(buffer, size, length) == Answer::input_end)
        return false;
    if (length == 0)
        fuzz_fail("read_word returned an empty word");
    if (size == 0)
        return true;
    std::size_t stored = length < size ? length : size - 1;
    if (buffer[stored] != '\0')
        fuzz_fail("read_word left no zero byte after the stored word");
    for (std::size_t i = 0; i < stored; ++i)
        if (is_space(buffer[i]))
            fuzz_fail("read_word stored white space");
    return true;
}

// As the commands do: an answer that is not a number is thrown away with
// the rest of its line.  False at end of input.
bool read_and_check_number(bool always_discard)
{
    const int32_t untouched = 0x5a5a5a5a;
    int32_t value = untouched;
    Answer found = read_number(value);
    if (found != Answer::given && value != untouched)
        fuzz_fail("read_number changed its value without finding a number");
    if (found == Answer::input_end)
        return false;
    if (found == Answer::not_a_number || always_discard)
        discard_line();
    return true;
}

// False at end of input.
bool check_key()
{
    int code = getch();
    if (code == input_end)
        return false;
    check_code(code);
    return true;
}

void check_dialogue(const uint8_t* data, std::size_t size)
{
    if (size < 4)
        return;
    uint32_t program = data[0] | data[1] << 8 | static_cast<uint32_t>(data[2]) << 16;
    std::size_t word_size = data[3] % 24;
    const uint8_t* bytes = data + 4;
    std::size_t length = size - 4;

    // Exactly the requested size, so that one byte too many is an overflow
    // that AddressSanitizer sees.
    std::unique_ptr<char[]> word(new char[word_size]);
    int fd = input_pipe(bytes, length);
    if (fd < 0)
        fuzz_fail("input larger than a pipe holds");
    console_open(fd, null_output());
    // Every read below takes at least one byte, except a getch that hands
    // out the second code of an extended key read before.
    bool more = true;
    for (std::size_t step = 0; more; ++step) {
        if (step > 2 * length + 2)
            fuzz_fail("the reads do not come to end of input");
        switch ((program >> (3 * (step % 8))) & 7) {
        case 0: more = check_key(); break;
        case 1: discard_line(); more = check_key(); break;
        case 2: more = read_and_check_number(false); break;
        case 3: more = read_and_check_number(true); break;
        case 4: more = read_and_check_word(word.get(), word_size); break;
        case 5: more = read_and_check_word(word.get(), word_size) && (discard_line(), true); break;
        case 6: discard_line(); more = read_and_check_word(word.get(), word_size); break;
        case 7: discard_line(); more = read_and_check_number(false); break;
        }
    }
    int32_t value = 0;
    std::size_t word_length = 0;
    if (getch() != input_end || read_number(value) != Answer::input_end ||
        read_word(word.get(), word_size, word_length) != Answer::input_end)
        fuzz_fail("a read after the end of input did not say so");
    if (console_close(0) != 0)
        fuzz_fail("end of input ended the dialogue with a status other than 0");
    close(fd);
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > 60000)
        return -1;   // keep within a pipe's usual capacity
    check_getch(data, size);
    check_dialogue(data, size);
    return 0;
}
