// The console's reading rules, fed through a real pipe: typed answers (the
// "%i" and "%s" rules), keys, and how the two share one input.
#include "console.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The console reads `input` from a pipe, then end of input; its output is
// collected from another pipe.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(output), 0);
        fcntl(output[0], F_SETFL, O_NONBLOCK);
    }

    void TearDown() override
    {
        close(output[0]);
        close(output[1]);
        if (input_fd >= 0)
            close(input_fd);
    }

    void feed(const std::string& input)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(fds[1]);
        input_fd = fds[0];
        console_open(input_fd, output[1]);
    }

    std::string printed()
    {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(output[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    // Every key code up to the end of input, which every getch() after
    // it gives again; then the console is closed.
    std::vector<int> all_keys()
    {
        std::vector<int> codes;
        for (int code; (code = getch()) != input_end;)
            codes.push_back(code);
        EXPECT_EQ(getch(), input_end);
        EXPECT_EQ(console_close(0), 0);   // writes out what the end printed
        return codes;
    }

    std::string next_word()
    {
        char word[64];
        std::size_t length = 0;
        EXPECT_EQ(read_word(word, sizeof word, length), Answer::given);
        EXPECT_LT(length, sizeof word);
        return word;
    }

    std::size_t word_length(char* buffer, std::size_t size)
    {
        std::size_t length = 0;
        EXPECT_EQ(read_word(buffer, size, length), Answer::given);
        return length;
    }

    int input_fd = -1;
    int output[2] = {-1, -1};
};

// ------------------------------------------------------------ typed numbers

// Each reply is checked against the C library's strtol(…, 0), which reads
// numbers by the same rules, for values that fit in a long: same value
// (its low 32 bits), and the same place where reading stopped.
TEST_F(ConsoleTest, NumbersFollowStrtolWithBase0)
{
    const char* replies[] = {
        "0", "7", "42", "+42", "-42", "010", "0x10", "0X1f", "-0x1F", "+017",
        "09",             // octal 0, then 9 is left
        "0x",             // 0, stopping before the x
        "0xg", "08", "12abc", "3.5", "2147483647", "2147483648", "-2147483648",
        "-2147483649", "4294967295", "4294967296", "4294967297", "0xffffffff",
        "0x100000001", "037777777777", "-1",
        "x", "-", "+", "-x", "+-1", "--1", "abc",   // no number at all
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(std::string("reply \"") + reply + "\"");
        char* end = nullptr;
        long expected = std::strtol(reply, &end, 0);
        bool number_expected = end != reply;
        feed(std::string(reply) + " END\n");

        int32_t value = 12345;
        bool found = read_number(value) == Answer::given;
        EXPECT_EQ(found, number_expected);
        EXPECT_EQ(value, number_expected ? static_cast<int32_t>(static_cast<uint32_t>(expected))
                                         : 12345);
        std::string left = end;   // the replies hold no blank
        EXPECT_EQ(next_word(), left.empty() ? "END" : left);
        close(input_fd);
        input_fd = -1;
    }
}

TEST_F(ConsoleTest, NumbersTooLongForALongKeepTheirLow32Bits)
{
    struct Case {
        const char* reply;
        int32_t value;
    } cases[] = {
        {"99999999999999999999", 1661992959},   // (10^20 - 1) mod 2^32
        {"-99999999999999999999", -1661992959},
        {"0x123456789abcdef0123", static_cast<int32_t>(0xcdef0123u)},
        {"000000000000000000000000000000000000000000017", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        feed(std::string(c.reply) + "\n");
        int32_t value = 0;
        EXPECT_TRUE(read_number(value) == Answer::given);
        EXPECT_EQ(value, c.value);
        close(input_fd);
        input_fd = -1;
    }
}

TEST_F(ConsoleTest, AnswersSkipWhiteSpaceOverLinesAndShareALine)
{
    feed(" \t\r\v\f\n\n  17 -3 Bree\tbree.dat\n0x20\n");
    int32_t a = 0, b = 0, c = 0;
    EXPECT_TRUE(read_number(a) == Answer::given);
    EXPECT_TRUE(read_number(b) == Answer::given);
    EXPECT_EQ(next_word(), "Bree");
    EXPECT_EQ(next_word(), "bree.dat");
    EXPECT_TRUE(read_number(c) == Answer::given);
    EXPECT_EQ(a, 17);
    EXPECT_EQ(b, -3);
    EXPECT_EQ(c, 32);
}

TEST_F(ConsoleTest, AReplyThatIsNoNumberStaysForTheNextRead)
{
    feed("abc 5\n");
    int32_t value = 9;
    EXPECT_FALSE(read_number(value) == Answer::given);
    EXPECT_FALSE(read_number(value) == Answer::given);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(next_word(), "abc");
    EXPECT_TRUE(read_number(value) == Answer::given);
    EXPECT_EQ(value, 5);
}

// ------------------------------------------------------------- typed words

TEST_F(ConsoleTest, WordsOfAnyLengthAreConsumedWholeAndNeverOverflow)
{
    std::string long_word(10000, 'w');
    feed("exactly19characters " + long_word + " next\n");
    char buffer[20];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(word_length(buffer, sizeof buffer), 19u);
    EXPECT_STREQ(buffer, "exactly19characters");

    char guarded[24];
    std::memset(guarded, '#', sizeof guarded);
    EXPECT_EQ(word_length(guarded, 20), long_word.size());
    EXPECT_EQ(guarded[19], '\0') << "cut short, still terminated";
    EXPECT_EQ(std::string(guarded + 20, 4), "####") << "nothing written past the buffer";
    EXPECT_EQ(next_word(), "next");
}

TEST_F(ConsoleTest, DiscardLineDropsOnlyTheRestOfTheCurrentLine)
{
    feed("12 junk junk\n34\n");
    int32_t value = 0;
    EXPECT_TRUE(read_number(value) == Answer::given);
    discard_line();
    EXPECT_TRUE(read_number(value) == Answer::given);
    EXPECT_EQ(value, 34);
    discard_line();   // only the line end was left
    discard_line();   // nothing left: nothing happens, no wait for input
}

TEST_F(ConsoleTest, EndOfInputAtAnAnswerPrintsOneLineEndAndComesBackAsTheEnd)
{
    for (const char* input : {"", " \n\t\n", "\n\n\n"}) {
        SCOPED_TRACE(testing::PrintToString(input));
        feed(input);
        int32_t value = 0;
        EXPECT_EQ(read_number(value), Answer::input_end);
        char word[8];
        std::size_t length = 0;
        EXPECT_EQ(read_word(word, sizeof word, length), Answer::input_end) << "the end stays";
        EXPECT_EQ(getch(), input_end);
        EXPECT_EQ(console_close(0), 0);
        EXPECT_EQ(printed(), "\n") << "one line end, however many reads meet the end";
        close(input_fd);
        input_fd = -1;
    }
}

// --------------------------------------------- keys and answers, one input

TEST_F(ConsoleTest, KeysNeverSeeWhatAnAnswerLeftOnItsLine)
{
    feed("3" "12 Y rest\n" "y" "more\n");
    EXPECT_EQ(getch(), '3');
    int32_t value = 0;
    EXPECT_TRUE(read_number(value) == Answer::given);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(getch(), 'y') << "the key after the line, not the Y typed on it";
    EXPECT_EQ(next_word(), "Y");
    EXPECT_EQ(next_word(), "rest");
    EXPECT_EQ(next_word(), "more");
}

TEST_F(ConsoleTest, AnOverlongPipedLineIsNeverTakenAsKeys)
{
    feed("1 " + std::string(9000, '5') + "\nZ");
    int32_t value = 0;
    EXPECT_TRUE(read_number(value) == Answer::given);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(getch(), 'Z');
}

// A line longer than the source buffer, whose rest must wait behind a key
// for the next answer.
TEST_F(ConsoleTest, TheRestOfALongPipedLineWaitsForTheNextAnswer)
{
    feed("4\n5" + std::string(20000, ' ') + "Y\nn");
    EXPECT_EQ(getch(), '4');
    EXPECT_EQ(getch(), '\n');
    int32_t value = 0;
    EXPECT_TRUE(read_number(value) == Answer::given);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(getch(), 'n');
    EXPECT_EQ(next_word(), "Y");
}

// A shell may leave standard input non-blocking; reads still wait.
TEST_F(ConsoleTest, ANonBlockingInputIsWaitedFor)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    input_fd = fds[0];
    console_open(input_fd, output[1]);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(write(fds[1], "x 42\n", 5), 5);
        close(fds[1]);
    });
    int key = getch();
    int32_t value = 0;
    bool found = read_number(value) == Answer::given;
    late.join();
    EXPECT_EQ(key, 'x');
    EXPECT_TRUE(found);
    EXPECT_EQ(value, 42);
}

// -------------------------------------------------------------------- keys

// The decoder's own rules are tested in keys_test; here, that getch hands
// its keys out as the PC's codes from the real input, an extended key as 0
// and then its scan code, and that end of input ends the keys.
TEST_F(ConsoleTest, GetchGivesTheDecodedKeysUpToEndOfInput)
{
    const struct {
        const char* name;
        std::string bytes;
        std::vector<int> codes;
    } cases[] = {
        {"nothing", "", {}},
        {"a mix", "a\x1b[A\xc3\xa9\x1bOP\r", {'a', 0, 72, 0xc3, 0, 59, 13}},
        {"NUL", std::string("x\0", 2), {'x', 0, 3}},
        {"Esc at the end", "\x1b", {27}},
        {"a sequence cut off by end of input", "\x1b[1;5", {0, 0}},
        {"a sequence longer than the input buffer", "\x1b[1;" + std::string(9000, '7') + "~2",
         {0, 0, '2'}},
        {"a long run of keys", std::string(10000, '7') + "\x1b[B", [] {
             std::vector<int> codes(10000, '7');
             codes.insert(codes.end(), {0, 80});
             return codes;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        feed(c.bytes);
        EXPECT_EQ(all_keys(), c.codes);
        EXPECT_EQ(printed(), "\n") << "end of input at a key prints a line end";
        close(input_fd);
        input_fd = -1;
    }
}

// Esc is told from a sequence by time: what comes 50 ms or more after the
// ESC is a key of its own.
TEST_F(ConsoleTest, EscFollowedLaterByALetterIsEscAndTheLetter)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    input_fd = fds[0];
    console_open(input_fd, output[1]);
    ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(write(fds[1], "b", 1), 1);
        close(fds[1]);
    });
    auto start = std::chrono::steady_clock::now();
    int first = getch();
    auto waited = std::chrono::steady_clock::now() - start;
    late.join();
    EXPECT_EQ(first, 27);
    EXPECT_LT(waited, std::chrono::milliseconds(250)) << "Esc is not held until the next key";
    EXPECT_EQ(all_keys(), std::vector<int>{'b'});
}

// ----------------------------------------------------------------- printing

// What vsnprintf makes of a print, cut at the 1,023 bytes print() keeps.
template <typename... Args>
std::string snprintf_text(const char* format, Args... args)
{
    char text[1024];
    int length = std::snprintf(text, sizeof text, format, args...);
    return std::string(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

// print() writes %s, %i, %d and %% itself and gives other formats to
// vsnprintf; either way the bytes are vsnprintf's, for any bytes in the
// texts, any number, and texts longer than a print keeps.
TEST_F(ConsoleTest, PrintWritesWhatSnprintfWould)
{
    auto printed_by = [this](auto print_it) {
        feed("");
        print_it();
        console_close(0);   // writes out what was gathered
        close(input_fd);
        input_fd = -1;
        return printed();
    };
    std::mt19937 random(5);
    const int edges[] = {INT_MIN, INT_MIN + 1, -100, -1, 0, 1, 9, 10, 999, INT_MAX};
    const std::string long_literal(1500, 'L');
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        int n = i < 10 ? edges[i] : static_cast<int>(random());
        std::string text(random() % (i % 100 == 0 ? 3000 : 64), ' ');
        for (char& c : text)
            c = static_cast<char>(1 + random() % 255);
        const char* t = text.c_str();
        ASSERT_EQ(printed_by([&] { print("%s", t); }), snprintf_text("%s", t));
        ASSERT_EQ(printed_by([&] { print("\nCurrent Overworld X Location: %i\n", n); }),
                  snprintf_text("\nCurrent Overworld X Location: %i\n", n));
        ASSERT_EQ(printed_by([&] { print("String in Record %i: %s\n", n, t); }),
                  snprintf_text("String in Record %i: %s\n", n, t));
        ASSERT_EQ(printed_by([&] { print("%s---**--- %s ---***---\n", t, t); }),
                  snprintf_text("%s---**--- %s ---***---\n", t, t));
        ASSERT_EQ(printed_by([&] { print("%d%% of %s%%", n, t); }),
                  snprintf_text("%d%% of %s%%", n, t));
        ASSERT_EQ(printed_by([&] { print("%-3i|%.*s|%zu\n", n, 5, t, text.size()); }),
                  snprintf_text("%-3i|%.*s|%zu\n", n, 5, t, text.size()));
    }
    ASSERT_EQ(printed_by([&] { print("%s", long_literal.c_str()); }), long_literal.substr(0, 1023));
    ASSERT_EQ(printed_by([] { print("\n\nMain Menu\n"); }), "\n\nMain Menu\n");
}

}  // namespace
