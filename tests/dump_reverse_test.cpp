// cityloc-dump -r, the real binary as people use it: the dump's text back
// into the data file through a pipe, byte for byte, text written by hand,
// and every way text can be wrong.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"
#include "random_bytes.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Runs the dump program once with `args`, feeding it `input` as its standard input, and returns
// its output, its error text and how it ended. A test that names files by relative path must pass
// `dir`, or they are looked for in the directory the test itself runs in.
ProgramRun dump(const std::vector<std::string>& args, std::string_view input = {},
                const std::string& dir = ".")
{
    // Errors are captured apart from the output, so that a test can require a message on the one
    // and nothing at all on the other.
    return run_program(Launch{.program = CITYLOC_DUMP_BINARY, .args = args, .dir = dir,
                              .capture_errors = true},
                       input);
}

// What the editor's Load makes of a file: its first 6,000 bytes over zeros.
std::string as_loaded(std::string bytes)
{
    // One resize does both halves of Load: a file of 6010 bytes loses its last 10, and one of 66
    // bytes gains 5934 zeros.
    bytes.resize(6000, '\0');
    return bytes;
}

// Bytes of every value, with many zeros (so that texts end early and have
// bytes behind their zero bytes) and many of the bytes the text form
// escapes.
std::string random_bytes(uint64_t seed, std::size_t length)
{
    const std::string tricky("\\ \t\n\r\x1b\x7f\x80\xff[]+#:x", 15);
    return ::random_bytes(seed, length, tricky);
}

// A file with the widest numbers and texts that fill their fields.
std::string extreme_file()
{
    // Record 0 fills both texts, 16 and 20 bytes, so no zero byte ends them. Record 1 has texts
    // that imitate the dump's own syntax: a name that reads as two backslashes and x41 with a
    // blank at its end, hidden bytes that spell name+[, and a data file name that is itself
    // name+[. Record 99 is 60 bytes of 0xff, which makes each number -1 and leaves no printable
    // byte in its texts.
    return table_image({
        {0, record_bytes({.name = "ABCDEFGHIJKLMNOP", .overworld_x = INT32_MIN,
                          .overworld_y = INT32_MAX, .exit_x = -1, .exit_y = 0,
                          .start_x = INT32_MIN, .start_y = INT32_MAX,
                          .datfile = "ABCDEFGHIJKLMNOPQRST"})},
        {1, record_bytes({.name = std::string("\\\\x41 \0name+[", 13),
                          .datfile = std::string("name+[\0\xff", 8)})},
        {99, std::string(60, '\xff')},
    });
}

// True if the text holds nothing but line feeds and the characters from blank to tilde, and no
// line ends in a blank, which an editor or a mail program might strip.
bool printable_lines(const std::string& text)
{
    // Bytes from 0x80 on are refused whether char is signed or not: as signed values they are
    // negative and so below 0x20, as unsigned ones they are above 0x7e.
    for (char c : text)
        if (c != '\n' && (c < 0x20 || c > 0x7e))
            return false;
    return text.find(" \n") == std::string::npos;
}

// --------------------------------------------------------------- tests

// The dump with all bytes, piped into the way back, gives the file again,
// a file of another length too, through its size line and its tail.  Every
// line on the way is printable.
TEST(DumpReverse, GivesEveryFileBackThroughAPipe)
{
    // A file to send through the dump and back; `what` names it in a failure.
    struct Case {
        std::string what;
        std::string bytes;
    };
    // The lengths lie on both sides of the table's 6000 bytes and run up to 1 MiB, the longest
    // file that --all-bytes takes. The one of 61 bytes ends one byte into record 1, so a short
    // file need not end where a record does.
    std::vector<Case> cases = {
        {"widest numbers and full fields", extreme_file()},
        {"empty", ""},
        {"one byte", "\x01"},
        {"one record and a byte", random_bytes(1, 61)},
        {"5,999 bytes", random_bytes(2, 5999)},
        {"6,001 bytes", random_bytes(3, 6001)},
        {"twice the length", random_bytes(4, 12000)},
        {"1 MiB", random_bytes(5, 1 << 20)},
        {"a record short of 1 MiB", random_bytes(6, (1 << 20) - 60)},
        {"all bytes 0xff", std::string(6000, '\xff')},
    };
    // Thirty whole tables of random records. The seeds start at 10 to keep clear of those used
    // above, and the seed in the case's name is enough to make the same file again.
    for (uint64_t seed = 10; seed < 40; ++seed)
        cases.push_back({"random file " + std::to_string(seed), random_bytes(seed, 6000)});

    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "F.DAT", c.bytes);
        ProgramRun text = dump({"--all-bytes", "F.DAT"}, {}, dir.path);
        // The text is checked by itself first, since two faults that cancel out, a raw byte
        // written and the same raw byte read, would still give the right file at the end of the
        // pipe.
        EXPECT_TRUE(printable_lines(text.output)) << text.output;

        // The first argument after the script becomes $0, so the program's path reaches the shell
        // without being pasted into the script, and the quotes keep a path with blanks whole. A
        // pipeline's status is that of its last command, here -r; trouble in the first half shows
        // in the error text, which both share.
        ProgramRun piped = run_program(
            Launch{.program = "sh",
                   .args = {"-c", "\"$0\" --all-bytes F.DAT | \"$0\" -r > G.DAT",
                            CITYLOC_DUMP_BINARY},
                   .dir = dir.path,
                   .capture_errors = true});
        EXPECT_TRUE(exited_with(piped.ending, 0)) << describe(piped.ending) << piped.errors;
        EXPECT_EQ(piped.errors, "");
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files on failure, up to 1
        // MiB of binary each.
        EXPECT_TRUE(read_file(dir / "G.DAT") == c.bytes) << "not the same bytes";
    }
}

// Without --all-bytes the bytes behind a text's zero byte are lost, and
// come back as zeros; everything else comes back.
TEST(DumpReverse, PlainTextGivesZerosBehindTheTexts)
{
    ScratchDir dir;
    // The explicit lengths carry the bytes behind the zero bytes into the record: "kvale" after
    // "Dun", and "LE.DAT" after "DUN.DAT". These are what the expected table below no longer has.
    write_file(dir / "F.DAT",
               table_image({{3, record_bytes({.name = std::string("Dun\0kvale", 9), .exit_y = -7,
                                              .datfile = std::string("DUN.DAT\0LE.DAT", 14)})}}));
    // Saved to a file so that -r reads a file named on its command line; most other tests here
    // hand it the text on standard input.
    write_file(dir / "PLAIN.TXT", dump({"F.DAT"}, {}, dir.path).output);
    ProgramRun back = dump({"-r", "PLAIN.TXT"}, {}, dir.path);
    EXPECT_TRUE(exited_with(back.ending, 0)) << describe(back.ending) << back.errors;
    EXPECT_TRUE(back.output ==
                table_image({{3, record_bytes({.name = "Dun", .exit_y = -7, .datfile = "DUN.DAT"})}}));
}

// A text saved by Notepad, or checked out with git's core.autocrlf, ends
// its lines in CR LF: it gives the same file as with LF alone.
TEST(DumpReverse, WindowsLineEndsGiveTheSameFile)
{
    ScratchDir dir;
    const std::string bytes = random_bytes(41, 6003);
    write_file(dir / "F.DAT", bytes);
    std::string text = dump({"--all-bytes", "F.DAT"}, {}, dir.path).output;
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_NE(crlf, text);
    write_file(dir / "CRLF.TXT", crlf);
    ProgramRun back = dump({"-r", "CRLF.TXT"}, {}, dir.path);
    EXPECT_TRUE(exited_with(back.ending, 0)) << describe(back.ending) << back.errors;
    EXPECT_EQ(back.errors, "");
    EXPECT_TRUE(back.output == bytes) << "not the same bytes";
}

// Text by hand, on standard input: three lines make a file of three
// cities, the others all zero.
TEST(DumpReverse, HandWrittenTextMakesTheFile)
{
    // The lines differ on purpose in what is allowed: record 41 stands before record 7, several
    // blanks separate some fields, and a blank within a name is written \x20. The last line has
    // name+[6b], the bytes behind the name's zero byte.
    const std::string text =
        "#0 Ashford X:12 Y:40 PLX:5 PLY:9 EX:5 EY:0 ASHFORD.DAT\n"
        "#41 Old\\x20Quay   X:150  Y:-4 PLX:2 PLY:2 EX:40 EY:2 OLDQUAY.DAT\n"
        "#7 Brindlemere X:88 Y:23 PLX:14 PLY:30 EX:14 EY:31 BRINDLE.DAT name+[6b]\n";
    ProgramRun r = dump({"-r"}, text);
    EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
    EXPECT_EQ(r.errors, "");
    // In the text the start (PLX, PLY) comes before the exit (EX, EY), while record_bytes names
    // the exit first, so take care when copying numbers across. In record 7 the 11 letters of
    // Brindlemere are followed by the zero byte at offset 11 and by 6b, the letter k, at offset
    // 12: 13 bytes in all.
    std::string expected = table_image({
        {0, record_bytes({.name = "Ashford", .overworld_x = 12, .overworld_y = 40, .exit_x = 5,
                          .exit_y = 0, .start_x = 5, .start_y = 9, .datfile = "ASHFORD.DAT"})},
        {41, record_bytes({.name = "Old Quay", .overworld_x = 150, .overworld_y = -4,
                           .exit_x = 40, .exit_y = 2, .start_x = 2, .start_y = 2,
                           .datfile = "OLDQUAY.DAT"})},
        {7, record_bytes({.name = std::string("Brindlemere\0k", 13), .overworld_x = 88,
                          .overworld_y = 23, .exit_x = 14, .exit_y = 31, .start_x = 14,
                          .start_y = 30, .datfile = "BRINDLE.DAT"})},
    });
    EXPECT_TRUE(r.output == expected) << "not the expected bytes";
}

// A text that -r must refuse, and why.
struct RefusedText {
    // Names the case in a failure.
    std::string what;
    // Given to -r whole on standard input, so it must bring its own line ends.
    std::string text;
    std::string message;   // after "cityloc-dump: "
};

// Each text refused: its one line on standard error, nothing on standard
// output, status 1.
void expect_refused(std::span<const RefusedText> cases)
{
    for (const RefusedText& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun r = dump({"-r"}, c.text);
        // The error text is compared whole, so a second message after the first fails the test as
        // surely as a wrong one.
        EXPECT_EQ(r.errors, "cityloc-dump: " + c.message + "\n");
        // No output even when good lines come before the bad one: -r has to read and check all of
        // its text before it writes the first byte.
        EXPECT_EQ(r.output, "");
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
    }
}

// Wrong text: one line on standard error naming the line, status 1, and
// nothing on standard output.
TEST(DumpReverse, BadTextIsNamedByItsLine)
{
    const std::string good = "#1 A X:1 Y:2 PLX:3 PLY:4 EX:5 EY:6 A.DAT\n";
    const std::string numbers = " X:1 Y:2 PLX:3 PLY:4 EX:5 EY:6";
    const RefusedText cases[] = {
        {"record #100", "#100 A" + numbers + "\n", "line 1: #100: no such record (the records are #0 to #99)"},
        {"a record named twice", good + "\n#2 B" + numbers + "\n#1 C" + numbers + "\n",
         "line 4: record #1 again: line 1 has it already"},
        {"not a number", good + "#2 B X:1 Y:1O PLX:3 PLY:4 EX:5 EY:6\n",
         "line 2: Y: '1O' is not a number"},
        {"a sign alone", "#2 B X:- Y:2 PLX:3 PLY:4 EX:5 EY:6\n", "line 1: X: '-' is not a number"},
        {"no number", "#2 B X: Y:2 PLX:3 PLY:4 EX:5 EY:6\n", "line 1: X: the number is missing"},
        {"beyond 32 bits", "#2 B X:1 Y:2 PLX:2147483648 PLY:4 EX:5 EY:6\n",
         "line 1: PLX: 2147483648 does not fit in 32 bits"},
        {"below 32 bits", "#2 B X:1 Y:2 PLX:3 PLY:4 EX:5 EY:-2147483649\n",
         "line 1: EY: -2147483649 does not fit in 32 bits"},
        {"far beyond", "#2 B X:99999999999999999999999 Y:2 PLX:3 PLY:4 EX:5 EY:6\n",
         "line 1: X: 99999999999999999999999 does not fit in 32 bits"},
        {"a name longer than its field", "#2 ABCDEFGHIJKLMNOPQ" + numbers + "\n",
         "line 1: name: 'ABCDEFGHIJKLMNOPQ' is longer than the 16 bytes of its field"},
        {"escapes that make it too long", "#2 \\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41"
                                          "\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\\\" + numbers + "\n",
         "line 1: name: '\\x41\\x41\\x41\\x41\\x41\\x41' is longer than the 16 bytes of its field"},
        {"a data file name longer than its field", "#2 B" + numbers + " ABCDEFGHIJKLMNOPQRSTU\n",
         "line 1: datfile: 'ABCDEFGHIJKLMNOPQRSTU' is longer than the 20 bytes of its field"},
        {"an unknown escape", "#2 B\\q" + numbers + "\n",
         "line 1: name: unknown escape \\q (known: \\\\ and \\xhh)"},
        {"an upper-case X", "#2 B" + numbers + " B\\X41\n",
         "line 1: datfile: unknown escape \\X (known: \\\\ and \\xhh)"},
        {"a short \\x", "#2 B\\x4" + numbers + "\n", "line 1: name: \\x must be followed by two hex digits"},
        {"a zero byte", "#2 B\\x00C" + numbers + "\n",
         "line 1: name: \\x00 cannot be in a text, which ends at a zero byte"},
        {"a lone backslash", "#2 B" + numbers + " B\\\n",
         "line 1: datfile: \\ at its end escapes nothing (a backslash is \\\\)"},
        {"junk", "hello world\n", "line 1: 'hello' is not a record number such as #7"},
        {"a number without #", "2 B" + numbers + "\n", "line 1: '2' is not a record number such as #7"},
        {"# alone", "#\n", "line 1: '#' is not a record number such as #7"},
        {"a control byte", good + "#2 B\x1b[2J" + numbers + "\n",
         "line 2: byte 0x1b is not printable ASCII (in a text, write \\x1b)"},
        {"a carriage return at the end of the input, with no line feed", good + "#2 B" + numbers + "\r",
         "line 2: the line ends in a carriage return, as a Windows line end does; end lines "
         "in a line feed alone"},
        {"a carriage return inside a line", "#2 B\rC" + numbers + "\n",
         "line 1: byte 0x0d is not printable ASCII (in a text, write \\x0d)"},
        {"UTF-8", "#2 \xc3\xa9" + numbers + "\n",
         "line 1: byte 0xc3 is not printable ASCII (in a text, write \\xc3)"},
        {"binary data", std::string("\0\0\0", 3),
         "line 1: byte 0x00 is not printable ASCII (in a text, write \\x00)"},
        {"a missing field", "#2 B X:1 Y:2 PLX:3 PLY:4 EX:5\n", "line 1: the line ends before EY:"},
        {"fields out of order", "#2 B X:1 Y:2 EX:5 EY:6 PLX:3 PLY:4\n",
         "line 1: expected PLX: here, not 'EX:5'"},
        {"a blank typed in a name", "#2 Brindle haven" + numbers + "\n",
         "line 1: the name has a blank in it: write each blank in a name as \\x20, as in "
         "Brindle\\x20haven"},
        {"blanks and a tab typed in a name", "#2 Old  Quay\tTown" + numbers + " A.DAT\n",
         "line 1: the name has a blank in it: write each blank in a name as \\x20, as in "
         "Old\\x20Quay\\x20Town"},
        {"a name followed by no numbers", "#2 Brindle haven Y:2\n",
         "line 1: expected X: here, not 'haven'"},
        {"a word too many", "#2 B" + numbers + " B.DAT C.DAT\n",
         "line 1: 'C.DAT' after the data file name"},
        {"a part without its ]", "#2 B" + numbers + " name+[41 42\n",
         "line 1: 'name+[41 42' has no closing ]"},
        {"a tab in a part without its ]", "#1 Dun" + numbers + " A.DAT name+[6b\tx\n",
         "line 1: 'name+[6b\\x09x' has no closing ]"},
        {"a part with no hex byte", "#2 B" + numbers + " name+[41 4g]\n",
         "line 1: name+[...]: '4g' is not a byte as two hex digits"},
        {"a part too long", "#2 ABCDEFGHIJKLMN" + numbers + " name+[41 42]\n",
         "line 1: name+[...]: more bytes than the 1 behind the name's zero byte"},
        {"a part behind a full field", "#2 B" + numbers + " ABCDEFGHIJKLMNOPQRST datfile+[00]\n",
         "line 1: datfile+[...]: the datfile fills all 20 bytes, so no zero byte ends it"},
        {"a part twice", "#2 B" + numbers + " name+[41] name+[42]\n", "line 1: name+[...] twice"},
        {"far too many words", "#2 B" + numbers + " C D E F G H I\n",
         "line 1: 'D' after the data file name"},
        {"a line too long", "#2 B" + numbers + std::string(5000, ' ') + "\n",
         "line 1: longer than 4096 characters"},
    };
    expect_refused(cases);
}

// The size line and the tail line must agree with each other and with the
// records; what does not is named by its line, and nothing is written.
TEST(DumpReverse, SizeAndTailMustAgree)
{
    // Record 0 takes bytes 0 to 59 of the table, and its numbers, from byte 16 on, are not zero.
    const std::string record_0 = "#0 A X:1 Y:2 PLX:3 PLY:4 EX:5 EY:6\n";
    const std::string tail_3 = "tail+[01 02 ff]\n";
    // A size beyond 6000 must equal 6000 plus the bytes in the tail. A smaller size may drop zeros
    // only: size 100 keeps record 0 whole but drops record 3, which starts at byte 180, and size
    // 10 cuts record 0 within its name, before its numbers.
    const RefusedText cases[] = {
        {"a size beyond the table without its tail", "size 6003\n" + record_0,
         "line 1: size 6003 needs the 3 bytes beyond the table in a tail+[...] line, which "
         "cityloc-dump --all-bytes writes"},
        {"a tail that the size has no room for", "size 6002\n" + tail_3,
         "line 2: tail+[...] holds 3 bytes, but size 6002 leaves 2 beyond the table"},
        {"a tail beside a short size", "size 100\n" + tail_3,
         "line 2: tail+[...] holds 3 bytes, but size 100 leaves 0 beyond the table"},
        {"a short size that leaves a record out", "size 100\n" + record_0 + "#3 B X:1 Y:0 PLX:0 PLY:0 EX:0 EY:0\n",
         "line 1: size 100 leaves out bytes of record #3 that are not zero"},
        {"a size that cuts a record", "size 10\n" + record_0,
         "line 1: size 10 leaves out bytes of record #0 that are not zero"},
        {"a size twice", "size 6\nsize 6\n", "line 2: size again: line 1 has it already"},
        {"a tail twice", tail_3 + tail_3, "line 2: tail+[...] again: line 1 has it already"},
        {"a size that is not a number", "size 6k\n", "line 1: size: '6k' is not a number of bytes"},
        {"a negative size", "size -1\n", "line 1: size: '-1' is not a number of bytes"},
        {"no size", "size\n", "line 1: size: the number of bytes is missing, as in size 6003"},
        {"a word after the size", "size 6 7\n", "line 1: size: '7' after the number of bytes"},
        {"more than 1 MiB", "size 1048577\n",
         "line 1: size: 1048577 is more than 1048576 bytes, the longest file the text holds"},
        {"far more", "size 99999999999999999999999\n",
         "line 1: size: 99999999999999999999999 is more than 1048576 bytes, the longest file the "
         "text holds"},
        {"a tail byte that is not one", record_0 + "tail+[01 2 ff]\n",
         "line 2: tail+[...]: '2' is not a byte as two hex digits"},
        {"a tail without its ]", record_0 + "tail+[01 02\n" + record_0,
         "line 2: tail+[...] has no closing ]"},
        {"a word after the tail", "tail+[01] 02\n", "line 1: '02' after tail+[...]"},
        {"a tail too long for 1 MiB",
         "tail+[" + std::string(3 * ((1 << 20) - 6000), ' ') + [] {
             std::string bytes;
             // The `<=` makes 1042577 bytes, one more than 1048576 - 6000. The blanks put before
             // them, three for each byte that is allowed, must not count: the limit is on the
             // bytes, not on the length of the line, which is far beyond the 4096 characters of
             // other lines.
             for (int i = 0; i <= (1 << 20) - 6000; ++i)
                 bytes += " 0a";
             return bytes;
         }() + "]\n",
         "line 1: tail+[...]: more than the 1042576 bytes beyond the table of a file of 1 MiB"},
    };
    expect_refused(cases);
}

// What the lines of size and tail write: a tail alone says the size, a
// short size the start of the table, and a line after a tail of several
// MiB of text is read as the line it is.
TEST(DumpReverse, SizeAndTailWriteTheFileTheySay)
{
    const std::string record_0 = "#0 A X:1 Y:2 PLX:3 PLY:4 EX:5 EY:6\n";
    const std::string table = table_image({{0, record_bytes({.name = "A", .overworld_x = 1,
                                                             .overworld_y = 2, .exit_x = 5,
                                                             .exit_y = 6, .start_x = 3,
                                                             .start_y = 4})}});
    // The tail is built twice side by side, as text and as the bytes it stands for, without using
    // the program under test for either.
    std::string big_tail_text = "tail+[";
    std::string big_tail;
    // Exactly as many bytes as fit: 6000 of the table and 1042576 here make 1048576, the size
    // given with this tail below.
    for (std::size_t i = 0; i < (1u << 20) - 6000; ++i) {
        // As 7 is odd, the low byte of i * 7 takes all 256 values before it repeats. For i = 37
        // the product is 259, or 0x103, and the byte is 3.
        big_tail += static_cast<char>(i * 7);
        // Multiplication binds tighter than the shift, so this is the upper hex digit of the same
        // low byte: 0x103 gives 0, then 3 on the next line, hence "03". The first digit is made a
        // string because adding a char to a plain literal would move a pointer instead of joining
        // text.
        big_tail_text += (i ? " " : "") + std::string(1, "0123456789abcdef"[(i * 7 >> 4) & 0xf]) +
                         "0123456789abcdef"[(i * 7) & 0xf];
    }
    // A text for -r and the exact file it must give. With size 17 the file is the name's 16 bytes
    // and the lowest byte of X, which is 1; the rest of X is zero, so nothing is lost by the cut.
    // Lines may come in any order, as the tail before its size shows.
    struct Case {
        std::string what;
        std::string text;
        std::string bytes;
    } cases[] = {
        {"a tail alone", record_0 + "tail+[01 02 ff]\n", table + "\x01\x02\xff"},
        {"a tail before its size and the records", "tail+[01]\n\nsize 6001\n" + record_0,
         table + "\x01"},
        {"an empty file", "size 0\n", ""},
        {"the start of a record", "size 17\n#0 A X:1 Y:0 PLX:0 PLY:0 EX:0 EY:0\n",
         std::string("A\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 17)},
        {"a size of 6000", "size 6000\n" + record_0, table},
        {"a tail of 1 MiB, then a record", "size 1048576\n" + big_tail_text + "]\n" + record_0,
         table + big_tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun r = dump({"-r"}, c.text);
        EXPECT_EQ(r.errors, "");
        // Prints the length alone, as the output can be 1 MiB of binary.
        EXPECT_TRUE(r.output == c.bytes) << "not the bytes: " << r.output.size() << " of them";
        EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending);
    }
}

// Without --all-bytes a long file's tail is not in the text, so the way
// back refuses it rather than write a shorter file; with its size line
// taken out, the text gives what the editor's Load makes of the file.  A
// file of more than 1 MiB has no text with all bytes.
TEST(DumpReverse, ALongFileNeedsAllBytes)
{
    ScratchDir dir;
    const std::string bytes = random_bytes(7, 6010);
    write_file(dir / "F.DAT", bytes);
    ProgramRun plain = dump({"F.DAT"}, {}, dir.path);
    // rfind with position 0 asks whether the text starts with this line. It is an ASSERT because
    // the steps below take the first line to be the size line and cut it off.
    ASSERT_EQ(plain.output.rfind("size 6010\n", 0), 0u) << plain.output;
    ProgramRun back = dump({"-r"}, plain.output);
    EXPECT_EQ(back.errors,
              "cityloc-dump: line 1: size 6010 needs the 10 bytes beyond the table in a "
              "tail+[...] line, which cityloc-dump --all-bytes writes\n");
    EXPECT_EQ(back.output, "");
    EXPECT_TRUE(exited_with(back.ending, 1)) << describe(back.ending);

    // Everything after the first line feed, that is, the text without its size line; with no size
    // and no tail the result is a table of 6000 bytes.
    ProgramRun loaded = dump({"-r"}, plain.output.substr(plain.output.find('\n') + 1));
    EXPECT_TRUE(exited_with(loaded.ending, 0)) << describe(loaded.ending) << loaded.errors;
    write_file(dir / "LOADED.DAT", as_loaded(bytes));
    // The loaded file takes the same way through the plain dump and back. Comparing with
    // as_loaded(bytes) directly would fail, because the plain text drops the bytes behind the zero
    // bytes on one side only.
    ProgramRun as_load_has_it = dump({"-r"}, dump({"LOADED.DAT"}, {}, dir.path).output);
    EXPECT_TRUE(loaded.output == as_load_has_it.output)
        << "not what Load makes of the file";

    // One byte more than --all-bytes takes. The plain dump further down still shows the file,
    // since the limit belongs to that option.
    write_file(dir / "BIG.DAT", std::string((1 << 20) + 1, 'x'));
    ProgramRun big = dump({"--all-bytes", "BIG.DAT"}, {}, dir.path);
    EXPECT_EQ(big.errors, "cityloc-dump: BIG.DAT: 1048577 bytes; --all-bytes shows files of up "
                          "to 1048576 bytes\n");
    EXPECT_EQ(big.output, "");
    EXPECT_TRUE(exited_with(big.ending, 1)) << describe(big.ending);
    ProgramRun shown = dump({"BIG.DAT"}, {}, dir.path);
    EXPECT_EQ(shown.output.rfind("size 1048577\n#0 xxxxxxxxxxxxxxxx X:", 0), 0u) << shown.output.substr(0, 80);
    EXPECT_TRUE(exited_with(shown.ending, 0)) << describe(shown.ending);
}

// A line is read no further than the longest a line may be: input without
// line ends, such as a binary stream, is refused there, not held in memory
// whole, nor taken for an empty text when memory runs out.
TEST(DumpReverse, StopsReadingALineAtItsLimit)
{
    // Driven by hand and not through dump(), because the test has to know how much input was taken
    // before the program stopped.
    ChildProcess child(Launch{.program = CITYLOC_DUMP_BINARY, .args = {"-r"},
                              .capture_errors = true});
    const std::string chunk(65536, 'a');
    // 256 chunks of 64 KiB are 16 MiB, far more than a pipe holds by default, so a program that
    // has stopped reading cannot have the whole budget sent to it.
    const std::size_t budget = 256 * chunk.size();
    std::size_t sent = 0;
    try {
        // `sent` grows only after type() has returned, so when a chunk fails it stays below the
        // budget. If all of them go through it equals the budget, and the check below fails.
        for (; sent < budget; sent += chunk.size())
            child.type(chunk);
    } catch (const std::system_error&) {
        // It stopped reading and closed its input: what the test wants.
    }
    // Without this, a program that was still reading would wait for more input and never end by
    // itself.
    child.close_input();
    Ending ending = child.wait_end(20000);
    EXPECT_LT(sent, budget) << "it read a line of 16 MiB";
    EXPECT_EQ(child.errors, "cityloc-dump: line 1: longer than 4096 characters\n");
    EXPECT_EQ(child.output, "");
    EXPECT_TRUE(exited_with(ending, 1)) << describe(ending);
}

// The child's standard output is a terminal here. It is sent no text, yet must end by itself, so
// the refusal cannot wait for input. The status is 2, not the 1 that bad text gives, and the
// message is looked for in `output`, since what the child writes to the terminal arrives there.
TEST(DumpReverse, RefusesToWriteToATerminal)
{
    ScratchDir dir;
    ChildProcess child(Launch{.program = CITYLOC_DUMP_BINARY, .args = {"-r"}, .dir = dir.path,
                              .wiring = Wiring::pty});
    Ending ending = child.wait_end();
    EXPECT_TRUE(exited_with(ending, 2)) << describe(ending);
    EXPECT_EQ(child.output, on_terminal("cityloc-dump: standard output is a terminal; the data "
                                        "file is binary, so redirect it to a file\n"));
}

// Failures that come from the system and not from the text: each gives status 1 and a line that
// names the file or stream, followed by the system's reason.
TEST(DumpReverse, TextThatCannotBeReadOrOutputThatCannotBeWritten)
{
    ScratchDir dir;
    write_file(dir / "T.TXT", "#1 A X:1 Y:2 PLX:3 PLY:4 EX:5 EY:6\n");
    ProgramRun missing = dump({"-r", "MISSING.TXT"}, {}, dir.path);
    EXPECT_EQ(missing.errors, "cityloc-dump: MISSING.TXT: No such file or directory\n");
    EXPECT_TRUE(exited_with(missing.ending, 1)) << describe(missing.ending);

    // On Linux a directory can be opened for reading and fails only at the first read, so this
    // covers a read error, where the missing file above covers the opening.
    ProgramRun directory = dump({"-r", "."}, {}, dir.path);
    EXPECT_EQ(directory.errors, "cityloc-dump: .: Is a directory\n");
    EXPECT_TRUE(exited_with(directory.ending, 1)) << describe(directory.ending);

    // Writes to /dev/full fail as if the disk were full. Buffered output may meet that error only
    // when it is flushed, so a program that does not check there would end with status 0 and leave
    // no file behind.
    ProgramRun full = run_program(Launch{.program = CITYLOC_DUMP_BINARY, .args = {"-r", "T.TXT"},
                                         .dir = dir.path, .capture_errors = true,
                                         .output_file = "/dev/full"});
    EXPECT_EQ(full.errors, "cityloc-dump: standard output: No space left on device\n");
    EXPECT_TRUE(exited_with(full.ending, 1)) << describe(full.ending);
}

}  // namespace
