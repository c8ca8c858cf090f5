// cityloc-dump --csv and -r --csv, the real binary on real files: the CSV
// a spreadsheet reads, the way back byte for byte, every way a CSV can be
// wrong, and the round trip through LibreOffice Calc itself.
#include "data_file.hpp"
#include "editor_process.hpp"
#include "random_bytes.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

ProgramRun dump(const std::vector<std::string>& args, std::string_view input = {},
                const std::string& dir = ".", int timeout_ms = 20000)
{
    return run_program(Launch{.program = CITYLOC_DUMP_BINARY, .args = args, .dir = dir,
                              .capture_errors = true},
                       input, timeout_ms);
}

const std::string header = "record,name,X,Y,PLX,PLY,EX,EY,datfile\n";
const std::string header_all =
    "record,name,X,Y,PLX,PLY,EX,EY,datfile,name bytes,datfile bytes\n";

std::string empty_row(int number)
{
    return std::to_string(number) + ",,0,0,0,0,0,0,\n";
}

// Bytes of every value, many zeros and many of the bytes a cell escapes or
// quotes, and now and then a UTF-8 letter.
std::string random_bytes(uint64_t seed, std::size_t length)
{
    const std::string tricky("\\ \t\n\r,\"\x1b\x7f\x80\xff=+-@0.\xc3\xa9\xc2\x85\xef\xbf\xbf", 24);
    return ::random_bytes(seed, length, tricky);
}

// Names that a spreadsheet would change if they stood as they are, and
// bytes it cannot hold, each in a record of its own.
std::string tricky_file()
{
    const std::vector<std::string> names = {
        "0012", "1E5", "=1+1", " lead", "trail ", "1/2", "+5", "-x", "@SUM(1)", "12:30",
        "TRUE", "a,\"b\"", "Dun\0kvale"s, "\xc3\xa9tang \xe6\x97\xa5", "\xe9\x80", "\\x41",
        "x\xef\xbf\xbey", "x\xc2\x85", "ABCDEFGHIJKLMNOP", "1,5", ".5", "2026-01-05",
        "Jan 2", "true", "(5)", "$5", "\xc2\xa0" "12", "\xe2\x80\xaf" "12",
    };
    std::map<int, std::string> records;
    for (std::size_t i = 0; i < names.size(); ++i)
        records[static_cast<int>(i)] =
            record_bytes({.name = names[i], .overworld_x = INT32_MIN + static_cast<int>(i),
                          .overworld_y = INT32_MAX, .exit_x = -1, .exit_y = 7,
                          .start_x = 3, .start_y = static_cast<int>(i),
                          .datfile = names[names.size() - 1 - i]});
    records[99] = std::string(60, '\xff');
    return table_image(records);
}

// ------------------------------------------------------------- writing

// Every cell is what a spreadsheet shows and cannot change: UTF-8 as it
// is, what it cannot hold and a first byte that would start a number or a
// formula as \xhh, quotes where RFC 4180 needs them.
TEST(DumpCsv, WritesEachTextAsACellASpreadsheetKeeps)
{
    struct Case {
        std::string name;
        std::string cell;
    } cases[] = {
        {"Ashford", "Ashford"},
        {"Old Quay", "Old Quay"},
        {"0012", "\\x30012"},
        {"1E5", "\\x31E5"},
        {"=1+1", "\\x3d1+1"},
        {"+A1", "\\x2bA1"},
        {"-A1", "\\x2dA1"},
        {"@A1", "\\x40A1"},
        {".5", "\\x2e5"},
        {" lead", "\\x20lead"},
        {"trail ", "trail\\x20"},
        {" ", "\\x20"},
        {"\xc2\xa0" "12", "\\xc2\\xa012"},
        {"\xe2\x80\xaf-1", "\\xe2\\x80\\xaf-1"},
        {"a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"back\\slash", "back\\\\slash"},
        {"\xc3\xa9tang", "\xc3\xa9tang"},
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"Bell\x07", "Bell\\x07"},
        {"del\x7f", "del\\x7f"},
        {"latin\xe9", "latin\\xe9"},
        {"c1\xc2\x85", "c1\\xc2\\x85"},
        {"nc\xef\xbf\xbf", "nc\\xef\\xbf\\xbf"},
        {"cut\xe6\x97", "cut\\xe6\\x97"},
        {"Dun\0kvale"s, "Dun"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "F.DAT", table_image({{0, record_bytes({.name = c.name, .overworld_x = -5,
                                                                 .overworld_y = 7, .exit_x = 1,
                                                                 .exit_y = 2, .start_x = 3,
                                                                 .start_y = 4, .datfile = c.name})}}));
        ProgramRun r = dump({"--csv", "F.DAT"}, {}, dir.path);
        std::string expected = header + "0," + c.cell + ",-5,7,3,4,1,2," + c.cell + "\n";
        for (int n = 1; n < 100; ++n)
            expected += empty_row(n);
        EXPECT_EQ(r.output, expected);
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending);
    }
}

// With all bytes each text field is there whole, and a file of another
// length says its size, and its bytes beyond the table follow in rows of
// 32 with their offsets.
TEST(DumpCsv, AllBytesAddsTheFieldsAndTheFileBeyondTheTable)
{
    ScratchDir dir;
    std::string beyond;
    for (int i = 0; i < 40; ++i)
        beyond += static_cast<char>(i);
    write_file(dir / "F.DAT", table_image({{1, record_bytes({.name = "Dun\0k"s, .datfile = "D.DAT"})}}) +
                                  beyond);
    ProgramRun r = dump({"--csv", "--all-bytes", "F.DAT"}, {}, dir.path);
    const std::string zeros_16 = "[00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00]";
    const std::string zeros_20 = "[00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00]";
    std::string expected = header_all + "size,6040,,,,,,,,,\n0,,0,0,0,0,0,0,," + zeros_16 + "," +
                           zeros_20 + "\n" +
                           "1,Dun,0,0,0,0,0,0,D.DAT,[44 75 6e 00 6b 00 00 00 00 00 00 00 00 00 00 00],"
                           "[44 2e 44 41 54 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00]\n";
    for (int n = 2; n < 100; ++n)
        expected += std::to_string(n) + ",,0,0,0,0,0,0,," + zeros_16 + "," + zeros_20 + "\n";
    expected += "tail,6000,[00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 "
                "18 19 1a 1b 1c 1d 1e 1f],,,,,,,,\n"
                "tail,6032,[20 21 22 23 24 25 26 27],,,,,,,,\n";
    EXPECT_EQ(r.output, expected);
    EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending);

    ProgramRun plain = dump({"--csv", "F.DAT"}, {}, dir.path);
    EXPECT_EQ(plain.output.substr(0, header.size() + 17), header + "size,6040,,,,,,,\n");
}

// ------------------------------------------------------------ the way back

// The CSV piped into -r --csv gives the file again, byte for byte, with
// all bytes a file of any length up to 1 MiB; without them what the text's
// plain form gives.
TEST(DumpCsv, GivesEveryFileBackThroughAPipe)
{
    struct Case {
        std::string what;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"names a spreadsheet would change", tricky_file()},
        {"empty", ""},
        {"one record and a byte", random_bytes(1, 61)},
        {"6,001 bytes", random_bytes(2, 6001)},
        {"a tail that ends inside a row", random_bytes(3, 6000 + 32 * 5 + 7)},
        {"1 MiB", random_bytes(4, 1 << 20)},
        {"all bytes 0xff", std::string(6000, '\xff')},
    };
    for (uint64_t seed = 10; seed < 30; ++seed)
        cases.push_back({"random file " + std::to_string(seed), random_bytes(seed, 6000)});

    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "F.DAT", c.bytes);
        ProgramRun piped = run_program(
            Launch{.program = "sh",
                   .args = {"-c", "\"$0\" --csv --all-bytes F.DAT | \"$0\" -r --csv > G.DAT",
                            CITYLOC_DUMP_BINARY},
                   .dir = dir.path,
                   .capture_errors = true});
        EXPECT_TRUE(exited_with(piped.ending, 0)) << describe(piped.ending) << piped.errors;
        EXPECT_TRUE(read_file(dir / "G.DAT") == c.bytes) << "not the same bytes";

        if (c.bytes.size() != 6000)
            continue;
        ProgramRun plain_csv = dump({"-r", "--csv"}, dump({"--csv", "F.DAT"}, {}, dir.path).output);
        ProgramRun plain_text = dump({"-r"}, dump({"F.DAT"}, {}, dir.path).output);
        EXPECT_TRUE(exited_with(plain_csv.ending, 0)) << plain_csv.errors;
        EXPECT_TRUE(plain_csv.output == plain_text.output) << "not what the plain text gives";
    }
}

// What a spreadsheet or a person may write is read as the same table:
// CR LF line ends, a byte order mark, every cell quoted, empty cells where
// the rows are padded, rows in another order, empty rows, numbers with
// blanks around them, an edited name over the bytes of the old one.
TEST(DumpCsv, ReadsWhatSpreadsheetsAndPeopleWrite)
{
    const std::string ashford = table_image({{0, record_bytes({.name = "Ashford", .overworld_x = 12,
                                                               .overworld_y = -40, .exit_x = 5,
                                                               .exit_y = 0, .start_x = 5, .start_y = 9,
                                                               .datfile = "ASHFORD.DAT"})}});
    struct Case {
        std::string what;
        std::string csv;
        std::string bytes;
    } cases[] = {
        {"as written", header + "0,Ashford,12,-40,5,9,5,0,ASHFORD.DAT\n", ashford},
        {"CR LF and a byte order mark",
         "\xef\xbb\xbf" "record,name,X,Y,PLX,PLY,EX,EY,datfile\r\n0,Ashford,12,-40,5,9,5,0,ASHFORD.DAT\r\n",
         ashford},
        {"every cell quoted, no line end at the end",
         "\"record\",\"name\",\"X\",\"Y\",\"PLX\",\"PLY\",\"EX\",\"EY\",\"datfile\"\n"
         "\"0\",\"Ashford\",\"12\",\"-40\",\"5\",\"9\",\"5\",\"0\",\"ASHFORD.DAT\"",
         ashford},
        {"padded rows, empty rows, blanks around numbers",
         header.substr(0, header.size() - 1) + ",,\n,,,,,,,,,,\n\n0,Ashford, 12 ,-40,+5,9,5,0,ASHFORD.DAT,,\n",
         ashford},
        {"rows in another order, a size row in the middle",
         header + "1,B,0,0,0,0,0,0,\nsize,6000,,,,,,,\n0,Ashford,12,-40,5,9,5,0,ASHFORD.DAT\n",
         with_record(ashford, 1, record_bytes({.name = "B"}))},
        {"an edited name over the old one's bytes",
         header_all + "0,Dun,0,0,0,0,0,0,,[44 75 73 6b 76 61 6c 65 00 00 00 00 00 00 00 00],\n",
         table_image({{0, record_bytes({.name = "Dun\0vale"s})}})},   // as Change leaves it
        {"tail rows sorted the other way",
         header_all + "tail,6002,[03],,,,,,,,\ntail,6000,[01 02],,,,,,,,\n",
         std::string(6000, '\0') + "\x01\x02\x03"},
        {"a short size", header + "size,0\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun r = dump({"-r", "--csv"}, c.csv);
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(r.output == c.bytes) << "not the bytes";
        EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending);
    }
}

// Wrong CSV: one line on standard error naming the line, with the text
// form's reasons where the fault is the same, nothing on standard output,
// status 1.
TEST(DumpCsv, BadCsvIsNamedByItsLine)
{
    const std::string good = "1,A,1,2,3,4,5,6,A.DAT\n";
    struct Case {
        std::string what;
        std::string csv;
        std::string message;
    } cases[] = {
        {"no header", good, "line 1: not the header row of cityloc-dump --csv, "
                            "record,name,X,Y,PLX,PLY,EX,EY,datfile (with --all-bytes, then name "
                            "bytes,datfile bytes)"},
        {"empty", "", "standard input: empty: no header row"},
        {"record 100", header + "100,A,1,2,3,4,5,6,\n",
         "line 2: 100: no such record (the records are 0 to 99)"},
        {"not a record number", header + "#1,A,1,2,3,4,5,6,\n",
         "line 2: '#1' is not a record number such as 7"},
        {"a record twice", header + good + good, "line 3: record #1 again: line 2 has it already"},
        {"not a number", header + "1,A,1,1O,3,4,5,6,\n", "line 2: Y: '1O' is not a number"},
        {"a number Calc wrote as a decimal", header + "1,A,1.5,2,3,4,5,6,\n",
         "line 2: X: '1.5' is not a number"},
        {"beyond 32 bits", header + "1,A,1,2,2147483648,4,5,6,\n",
         "line 2: PLX: 2147483648 does not fit in 32 bits"},
        {"a missing number", header + "1,A,1,2,3,4,5\n", "line 2: EY: the number is missing"},
        {"a name too long", header + "1,ABCDEFGHIJKLMNOPQ,1,2,3,4,5,6,\n",
         "line 2: name: 'ABCDEFGHIJKLMNOPQ' is longer than the 16 bytes of its field"},
        {"an unknown escape", header + "1,B\\q,1,2,3,4,5,6,\n",
         "line 2: name: unknown escape \\q (known: \\\\ and \\xhh)"},
        {"a zero byte", header + "1,A,1,2,3,4,5,6,B\\x00C\n",
         "line 2: datfile: \\x00 cannot be in a text, which ends at a zero byte"},
        {"a control byte", header + "1,A\tB,1,2,3,4,5,6,\n",
         "line 2: byte 0x09 is a control byte (in a text, write \\x09)"},
        {"a CR inside a line", header + "1,A\rB,1,2,3,4,5,6,\n",
         "line 2: byte 0x0d is a control byte (in a text, write \\x0d)"},
        {"Latin-1", header + "1,\xe9tang,1,2,3,4,5,6,\n",
         "line 2: byte 0xe9 is not UTF-8: save the CSV as UTF-8 (in a text, write \\xe9)"},
        {"a quote in an unquoted cell", header + "1,say \"hi\",1,2,3,4,5,6,\n",
         "line 2: name: a \" inside a cell that is not quoted (quote the cell, and write each \" "
         "in it as \"\")"},
        {"a quoted cell not closed", header + "1,\"A,1,2,3,4,5,6,\n",
         "line 2: name: the quoted cell has no closing \""},
        {"a line break in a quoted cell", header + "1,\"A\nB\",1,2,3,4,5,6,\n",
         "line 2: name: the quoted cell has no closing \""},
        {"text after a closing quote", header + "1,\"A\"B,1,2,3,4,5,6,\n",
         "line 2: name: 'B,1,2,3,4,5,6,' after the quoted cell's closing \""},
        {"a cell beyond the columns", header + "1,A,1,2,3,4,5,6,A.DAT,note\n",
         "line 2: something in column 10, after the last column, datfile"},
        {"a hex cell without brackets", header_all + "1,A,1,2,3,4,5,6,,41 00,\n",
         "line 2: name bytes: '41 00' is not bytes in brackets, two hex digits each, as in [41 00]"},
        {"a hex cell too long", header_all + "1,A,1,2,3,4,5,6,,,[" + std::string(20 * 3, ' ') +
                                    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00]\n",
         "line 2: datfile bytes: more than 20 bytes"},
        {"a bad hex byte", header_all + "1,A,1,2,3,4,5,6,,[4g],\n",
         "line 2: name bytes: '4g' is not a byte as two hex digits"},
        {"a size beyond the table without its tail", header + "size,6003\n",
         "line 2: size 6003 needs the 3 bytes beyond the table in tail rows, which cityloc-dump "
         "--csv --all-bytes writes"},
        {"a size that is not a number", header + "size,6k\n",
         "line 2: size: '6k' is not a number of bytes"},
        {"a size twice", header + "size,6\nsize,6\n", "line 3: size again: line 2 has it already"},
        {"a word after the size", header + "size,6,7\n", "line 2: size: '7' after the number of bytes"},
        {"a tail that the size has no room for", header_all + "size,6001\ntail,6000,[01 02]\n",
         "line 3: the tail rows hold 2 bytes, but size 6001 leaves 1 beyond the table"},
        {"a gap in the tail", header_all + "tail,6000,[01 02]\ntail,6003,[04]\n",
         "line 3: tail: the row at byte 6003, but the tail rows before it end at byte 6002"},
        {"a tail offset in the table", header_all + "tail,59,[01]\n",
         "line 2: tail: '59' is not the offset of a byte beyond the table, 6000 to 1048575"},
        {"a line too long", header + "1," + std::string(5000, 'a') + "\n",
         "line 2: longer than 4096 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun r = dump({"-r", "--csv"}, c.csv);
        EXPECT_EQ(r.errors, "cityloc-dump: " + c.message + "\n");
        EXPECT_EQ(r.output, "");
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
    }
}

TEST(DumpCsv, OptionsThatDoNotGoTogether)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--csv", "--check"}, "--check: cannot be used with --csv"},
        {{"--check", "--csv"}, "--csv: cannot be used with --check"},
        {{"-r", "--csv", "--all-bytes"}, "--all-bytes: cannot be used with -r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRun r = dump(c.args);
        EXPECT_EQ(r.errors.substr(0, r.errors.find('\n') + 1), "cityloc-dump: " + c.message + "\n");
        EXPECT_TRUE(exited_with(r.ending, 2)) << describe(r.ending);
    }
}

// ------------------------------------------------------------ LibreOffice

// The CSV opened in LibreOffice Calc, saved as a spreadsheet, saved from
// that as CSV again and read back gives the file it came from, byte for
// byte: under Calc's default import (UTF-8 chosen, as its dialog asks),
// and with the text columns set to Text and special numbers detected.
TEST(DumpCsv, LibreOfficeCalcKeepsEveryByte)
{
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice (LibreOffice) is not installed; scripts/deps installs it";
    // The dialog's settings, UTF-8 chosen: its "Detect special numbers",
    // the eighth field, is off there but on where the field is left out.
    const std::string as_the_dialog_comes = "44,34,76,1,,0,false,false";
    struct Case {
        std::string what;
        std::string import_options;
        std::string bytes;
    } cases[] = {
        {"default import", as_the_dialog_comes, tricky_file()},
        {"default import, a long file", as_the_dialog_comes, random_bytes(7, 6000 + 70)},
        {"default import, random bytes", as_the_dialog_comes, random_bytes(8, 6000)},
        {"text columns, special numbers", "44,34,76,1,2/2/9/2/10/2/11/2,1033,false,true",
         tricky_file()},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "F.DAT", c.bytes);
        const std::string script =
            "set -e\n"
            "rm -rf ods back\n"
            "\"$0\" --csv --all-bytes F.DAT > cities.csv\n"
            "lo() { soffice -env:UserInstallation=file://$PWD/profile --headless \"$@\" "
            "</dev/null >>lo.log 2>&1; }\n"
            "lo --infilter=\"Text - txt - csv (StarCalc):$1\" --convert-to ods --outdir ods "
            "cities.csv\n"
            "lo --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir back "
            "ods/cities.ods\n"
            "\"$0\" -r --csv back/cities.csv > G.DAT\n";
        ProgramRun run = run_program(Launch{.program = "sh",
                                            .args = {"-c", script, CITYLOC_DUMP_BINARY,
                                                     c.import_options},
                                            .dir = dir.path,
                                            .env = {"HOME=" + dir.path},
                                            .capture_errors = true},
                                     {}, 180000);
        ASSERT_TRUE(exited_with(run.ending, 0))
            << describe(run.ending) << run.errors << read_file(dir / "lo.log");
        EXPECT_TRUE(read_file(dir / "G.DAT") == c.bytes)
            << "Calc changed the table; its CSV:\n" << read_file(dir / "back/cities.csv").substr(0, 3000);
    }
}

}  // namespace
