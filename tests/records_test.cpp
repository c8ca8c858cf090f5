// The record commands of the real binary: the listing (2), Change (3) and
// Delete (4), through pipes and on a terminal, on real data files, checked
// against the whole transcript and the saved bytes.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A small table of invented cities.  Brindlemoor and Corvalewick hold
// bytes behind their terminators, which every command must leave alone.
const std::string ashford = record_bytes({.name = "Ashford", .overworld_x = 12, .overworld_y = 7,
                                          .exit_x = 1, .exit_y = 2, .start_x = 3, .start_y = 4,
                                          .datfile = "ASHFORD.DAT"});
const std::string brindlemoor = record_bytes({.name = "Brindlemoor\0QRST"s, .overworld_x = 40,
                                              .overworld_y = -3, .exit_x = 5, .exit_y = 6,
                                              .start_x = 7, .start_y = 8,
                                              .datfile = "BRIND.DAT\0\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a"s});
const std::string corvalewick = record_bytes({.name = "Corvalewick\0\xaa\xbb\xcc\xdd"s,
                                              .overworld_x = 100, .overworld_y = 200, .exit_x = 9,
                                              .exit_y = 10, .start_x = 11, .start_y = 12,
                                              .datfile = "CORVALE.DAT\0\x11\x22\x33\x44\x55\x66\x77\x88"s});
const std::string zennor = record_bytes({.name = "Zennor", .overworld_x = -1, .overworld_y = 300,
                                         .start_x = 5, .start_y = 5, .datfile = "ZENNOR.DAT"});
const std::string towns = table_image({{0, ashford}, {1, brindlemoor}, {2, corvalewick}, {99, zennor}});

const std::string ashford_line =     "#0 Ashford         X:12  Y:7   PLX:3   PLY:4   EX:1   EY:2   ASHFORD.DAT\n";
const std::string brindlemoor_line = "#1 Brindlemoor     X:40  Y:-3  PLX:7   PLY:8   EX:5   EY:6   BRIND.DAT\n";
const std::string zennor_line =      "#99 Zennor          X:-1  Y:300 PLX:5   PLY:5   EX:0   EY:0   ZENNOR.DAT\n";

// -------------------------------------------------------- a whole edit

// Load, change record 2 to a shorter name, look at the listing, delete
// record 1, save and exit, typed as a user would through a pipe.
TEST(WholeEdit, TranscriptAndSavedBytes)
{
    Workspace dir;
    write_file(dir.data_file(), towns);
    const std::string input =
        "1"
        "3" "2\n" "Ox\n" "-5\n" "1000\n" "300\n" "-1\n" "0x1F\n" "010\n" "ox-2.dat\n"
        "2" "abcdefghij"
        "4" "1\n" "y"
        "5"
        "0";
    ProgramRun run = run_piped(dir.path, input);

    const std::string change =
        "\n\n\nChange a record in the DATFile"
        "\n------------------------------"
        "\nRecord Number: "
        "\n                Current Name: Corvalewick\n"
        "                    New Name: "
        "\nCurrent Overworld X Location: 100\n"
        "    New Overworld X Location: "
        "\nCurrent Overworld Y Location: 200\n"
        "    New Overworld Y Location: "
        "\nPlayer's Starting X Location: 11\n"
        "     New Starting X Location: "
        "\nPlayer's Starting Y Location: 12\n"
        "     New Starting Y Location: "
        "\n     MAP's Exit X coordinate: 9\n"
        "         New Exit X Location: "
        "\n     MAP's Exit Y coordinate: 10\n"
        "         New Exit Y Location: "
        "\n             Current DATFile: CORVALE.DAT\n"
        "                 New DATFile: "
        "String in Record 2: Ox\n";
    ASSERT_EQ(change, change_dialogue(2, {"Corvalewick", {100, 200, 11, 12, 9, 10}, "CORVALE.DAT"}, "Ox"));
    const std::string ox_line = "#2 Ox              X:-5  Y:1000 PLX:300 PLY:-1  EX:31  EY:8   OX-2.DAT\n";
    const std::string deletion =
        "\nDelete a record in the DATFile"
        "\n------------------------------"
        "\nRecord Number: "
        "\nAre you sure you want to do this? "
        "\n\n          ---**--- Record #1 Successfully Deleted ---***---\n";

    EXPECT_EQ(run.output, banner + menu + load_confirmation + menu + change + menu +
                              listing({{0, ashford_line}, {1, brindlemoor_line}, {2, ox_line}, {99, zennor_line}}) +
                              menu + deletion + menu + save_confirmation + menu);
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);

    // The shortened texts end at their new terminators, the old bytes
    // behind them kept; the deleted record keeps everything behind its
    // two zeroed first bytes.
    const std::string saved = read_file(dir.data_file());
    ASSERT_EQ(saved.size(), 6000u);
    EXPECT_EQ(record_of(saved, 2),
              "Ox\0valewick\0\xaa\xbb\xcc\xdd"s + le32(-5) + le32(1000) + le32(31) + le32(8) +
                  le32(300) + le32(-1) + "OX-2.DAT\0AT\0\x11\x22\x33\x44\x55\x66\x77\x88"s);
    EXPECT_EQ(record_of(saved, 2).substr(32, 8), "\x2c\x01\x00\x00\xff\xff\xff\xff"s)
        << "300 and -1 as the start X and Y, little-endian";
    EXPECT_EQ(record_of(saved, 1),
              "\0rindlemoor\0QRST"s + std::string(24, '\0') + "\0RIND.DAT\0\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a"s);
    EXPECT_EQ(saved, with_record(with_record(towns, 1, record_of(saved, 1)), 2, record_of(saved, 2)))
        << "no other byte changed";
}

TEST(WholeEdit, ChangesWithoutSaveLeaveTheFileAsItWas)
{
    Workspace dir;
    write_file(dir.data_file(), towns);
    ProgramRun run = run_piped(dir.path, "1" "3" "0 Ax 1 2 3 4 5 6 a\n" "4" "1\n" "y" "0");
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
    EXPECT_EQ(run.output.substr(run.output.size() - deleted(1).size() - menu.size()), deleted(1) + menu);
    EXPECT_EQ(read_file(dir.data_file()), towns);
}

// ------------------------------------------------------ record numbers

// A number outside 0 to 99 or a reply that is not a number: one message,
// the rest of the line thrown away (the 7 never reaches the next Change),
// no question, nothing changed; the next command works as usual.
TEST(RecordNumber, OutsideTheTableOrNotANumberIsRefused)
{
    struct Case {
        const char* command;
        const char* reply;
        std::string message;
    } cases[] = {
        {"3", "100", no_such_record(100)},
        {"3", "-1", no_such_record(-1)},
        {"3", "0x64", no_such_record(100)},
        {"3", "2147483648", no_such_record(INT_MIN)},
        {"3", "99999999999", no_such_record(1215752191)},   // its low 32 bits
        {"4", "100", no_such_record(100)},
        {"4", "-1", no_such_record(-1)},
        {"4", "0x64", no_such_record(100)},
        {"4", "4294967295", no_such_record(-1)},
        {"3", "abc", not_a_record_number},
        {"3", "-", not_a_record_number},
        {"3", "+q", not_a_record_number},
        {"3", ".5", not_a_record_number},
        {"4", "abc", not_a_record_number},
        {"4", "x12", not_a_record_number},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.reply);
        Workspace dir;
        const std::string input =
            std::string(c.command) + c.reply + " 7\n" + "3" "5 Ok 1 2 3 4 5 6 ok.dat\n" "5";
        ProgramRun run = run_piped(dir.path, input);
        const std::string heading = c.command == std::string("3") ? change_heading : delete_heading;
        EXPECT_EQ(run.output, banner + menu + heading + record_prompt + c.message + menu +
                                  change_dialogue(5, empty_record, "Ok") + menu + save_confirmation +
                                  menu + "\n");
        EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
        EXPECT_EQ(read_file(dir.data_file()),
                  table_image({{5, record_bytes({.name = "Ok", .overworld_x = 1, .overworld_y = 2,
                                                 .exit_x = 5, .exit_y = 6, .start_x = 3,
                                                 .start_y = 4, .datfile = "OK.DAT"})}}));
    }
}

// A leading 0 reads octal and 0x hexadecimal; the messages say the number
// in decimal.
TEST(RecordNumber, OctalAndHexadecimalReplies)
{
    std::map<int, std::string> records;
    for (int n = 0; n < 100; ++n) {
        std::string two = (n < 10 ? "0" : "") + std::to_string(n);
        records[n] = record_bytes({.name = "C" + two, .overworld_x = n,
                                   .datfile = "D" + two + ".DAT"});
    }
    const std::string image = table_image(records);
    struct Case {
        const char* command;
        const char* reply;
        int number;
    } cases[] = {
        {"3", "010", 8}, {"3", "0x10", 16}, {"3", "0X1f", 31}, {"3", "+7", 7}, {"3", "00", 0},
        {"4", "010", 8}, {"4", "0x10", 16}, {"4", "0143", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.reply);
        Workspace dir;
        write_file(dir.data_file(), image);
        const bool change = c.command == std::string("3");
        std::string two = (c.number < 10 ? "0" : "") + std::to_string(c.number);
        std::string input = "1" + std::string(c.command) + c.reply + "\n" +
                            (change ? "New 1 2 3 4 5 6 new.dat\n" : "y") + "5";
        ProgramRun run = run_piped(dir.path, input);
        std::string dialogue =
            change ? change_dialogue(c.number, {"C" + two, {c.number, 0, 0, 0, 0, 0}, "D" + two + ".DAT"}, "New")
                   : delete_heading + record_prompt + delete_question + deleted(c.number);
        EXPECT_EQ(run.output, banner + menu + load_confirmation + menu + dialogue + menu +
                                  save_confirmation + menu + "\n");
        std::string record =
            change ? record_bytes({.name = "New", .overworld_x = 1, .overworld_y = 2, .exit_x = 5,
                                   .exit_y = 6, .start_x = 3, .start_y = 4, .datfile = "NEW.DAT"})
                   : record_bytes({.name = "\0"s + two, .datfile = "\0"s + two + ".DAT"});
        EXPECT_EQ(read_file(dir.data_file()), with_record(image, c.number, record));
    }
}

// ------------------------------------------------------------- change

// The field keeps its value until a number is read; only the prompt comes
// again, and the rest of the refused line (the 99, the 8) is thrown away.
TEST(Change, ACoordinateThatIsNotANumberIsAskedForAgain)
{
    Workspace dir;
    write_file(dir.data_file(), towns);
    ProgramRun run = run_piped(dir.path, "1" "3" "0\n" "Nm\n" "abc 99\n" "1\n" "2 3 4 5\n" "- 8\n" "6\n" "d.dat\n" "5");
    std::string dialogue = change_heading + record_prompt + current_name("Ashford") + name_prompt +
                           coordinate_question(0, 12) + whole_number_please + coordinate_texts[0].prompt +
                           coordinate_question(1, 7) + coordinate_question(2, 3) +
                           coordinate_question(3, 4) + coordinate_question(4, 1) +
                           coordinate_question(5, 2) + whole_number_please + coordinate_texts[5].prompt +
                           current_datfile("ASHFORD.DAT") + datfile_prompt + closing_line(0, "Nm");
    EXPECT_EQ(run.output, banner + menu + load_confirmation + menu + dialogue + menu +
                              save_confirmation + menu + "\n");
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
    EXPECT_EQ(read_file(dir.data_file()),
              with_record(towns, 0, record_bytes({.name = "Nm\0ford"s, .overworld_x = 1,
                                                  .overworld_y = 2, .exit_x = 5, .exit_y = 6,
                                                  .start_x = 3, .start_y = 4,
                                                  .datfile = "D.DAT\0D.DAT"s})));
}

// A word longer than its field is refused with its limit and the prompt
// comes again, the rest of the line thrown away; a word of exactly 15 or
// 19 bytes fills the field with its terminator in the last byte.
TEST(Change, AWordLongerThanItsFieldIsAskedForAgain)
{
    const std::string old = record_bytes({.name = "Oldname\0ZZZZZZZZ"s, .overworld_x = 1,
                                          .overworld_y = 1, .exit_x = 1, .exit_y = 1, .start_x = 1,
                                          .start_y = 1, .datfile = "OLD.DAT\0YYYYYYYYYYYY"s});
    const std::string fit_name = "Fit\0ame\0ZZZZZZZZ"s;
    const std::string fit_datfile = "FIT.DAT\0YYYYYYYYYYYY"s;
    struct Case {
        const char* label;
        bool name;                 // which field gets the word
        std::string word;
        bool fits;
        std::string name_field;    // the fields' 16 and 20 bytes afterwards
        std::string datfile_field;
    } cases[] = {
        {"name of 16", true, "Abcdefghijklmnop", false, fit_name, fit_datfile},
        {"name of 5000", true, std::string(5000, 'n'), false, fit_name, fit_datfile},
        {"name of 15", true, "Abcdefghijklmno", true, "Abcdefghijklmno\0"s, fit_datfile},
        {"data file of 20", false, "abcdefghijklmnopqrst", false, fit_name, fit_datfile},
        {"data file of 5000", false, std::string(5000, 'd'), false, fit_name, fit_datfile},
        {"data file of 19", false, "abcdefghijklmnopqrs", true, fit_name, "ABCDEFGHIJKLMNOPQRS\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace dir;
        write_file(dir.data_file(), table_image({{0, old}}));
        auto answer = [&](bool this_field, const char* fitting) {
            if (!this_field)
                return std::string(fitting) + "\n";
            return c.word + (c.fits ? "\n" : " Rest 1\n" + std::string(fitting) + "\n");
        };
        std::string input = "1" "3" "0\n" + answer(c.name, "Fit") + "1 2 3 4 5 6\n" +
                            answer(!c.name, "fit.dat") + "5";
        ProgramRun run = run_piped(dir.path, input);

        std::string refusal_of_name = c.name && !c.fits ? at_most(15) + name_prompt : "";
        std::string refusal_of_datfile = !c.name && !c.fits ? at_most(19) + datfile_prompt : "";
        std::string dialogue = change_heading + record_prompt + current_name("Oldname") + name_prompt +
                               refusal_of_name;
        for (int i = 0; i < 6; ++i)
            dialogue += coordinate_question(i, 1);
        dialogue += current_datfile("OLD.DAT") + datfile_prompt + refusal_of_datfile +
                    closing_line(0, c.name_field.substr(0, c.name_field.find('\0')));
        EXPECT_EQ(run.output, banner + menu + load_confirmation + menu + dialogue + menu +
                                  save_confirmation + menu + "\n");
        EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
        std::string saved = read_file(dir.data_file());
        EXPECT_EQ(saved.substr(0, 16), c.name_field);
        EXPECT_EQ(saved.substr(40, 20), c.datfile_field);
        EXPECT_EQ(saved.substr(60), std::string(5940, '\0')) << "nothing written past record 0";
    }
}

// Answers typed ahead are taken by the following reads, over any white
// space and blank lines.
TEST(Change, AnswersTypedAheadOnOneLine)
{
    const std::string ab = record_bytes({.name = "Ab", .overworld_x = 1, .overworld_y = 2,
                                         .exit_x = 5, .exit_y = 6, .start_x = 3, .start_y = 4,
                                         .datfile = "X.DAT"});
    struct Case {
        const char* label;
        std::string input;
        std::string dialogue;
        std::string record5;
    } cases[] = {
        {"everything on one line", "3" "5 Ab 1 2 3 4 5 6 x.dat\n",
         change_dialogue(5, empty_record, "Ab"), ab},
        {"blank lines and every kind of white space", "3" "\n  \n5\n\n" "Ab\t1 2\r\n3 4 5\v6\f x.dat\n",
         change_dialogue(5, empty_record, "Ab"), ab},
        {"a name of two words: the second meets the first coordinate",
         "3" "5 New Town 9\n" "1 2 3 4 5 6 x.dat\n",
         change_heading + record_prompt + current_name("") + name_prompt + coordinate_question(0, 0) +
             whole_number_please + coordinate_texts[0].prompt + coordinate_question(1, 0) +
             coordinate_question(2, 0) + coordinate_question(3, 0) + coordinate_question(4, 0) +
             coordinate_question(5, 0) + current_datfile("") + datfile_prompt + closing_line(5, "New"),
         record_bytes({.name = "New", .overworld_x = 1, .overworld_y = 2, .exit_x = 5, .exit_y = 6,
                       .start_x = 3, .start_y = 4, .datfile = "X.DAT"})},
        // The 0 left on the answer line is not a key (it would exit): the
        // menu reads the 4 after the line, and Delete's number is that 0.
        {"what an answer leaves is for the next answer, never a key",
         "3" "5 Ab 1 2 3 4 5 6 x.dat 0\n" "4" "n",
         change_dialogue(5, empty_record, "Ab") + menu + delete_heading + record_prompt +
             delete_question + not_deleted(0),
         ab},
        // The y on the number's line does not answer the question; it stays
        // for the next typed answer, which meets it first.
        {"a delete with an answer on the number's line", "4" "5 y\n" "n" "3",
         delete_heading + record_prompt + delete_question + not_deleted(5) + menu + change_heading +
             record_prompt + not_a_record_number,
         std::string(60, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace dir;
        ProgramRun run = run_piped(dir.path, c.input + "5");
        EXPECT_EQ(run.output, banner + menu + c.dialogue + menu + save_confirmation + menu + "\n");
        EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
        EXPECT_EQ(read_file(dir.data_file()), table_image({{5, c.record5}}));
    }
}

// Only a to z are upper-cased in the data file name: the neighbours of the
// letters and the bytes 128 to 255 stay as typed; the name keeps its case.
TEST(Change, DataFileNameUpperCasedAToZOnly)
{
    Workspace dir;
    ProgramRun run = run_piped(dir.path, "3" "0\n" "mIxEd\xe9z 1 2 3 4 5 6 a`z{@[\x80\xe9\xff.dat\\~mE\n" "5");
    EXPECT_EQ(run.output, banner + menu + change_dialogue(0, empty_record, "mIxEd\xe9z") + menu +
                              save_confirmation + menu + "\n");
    EXPECT_EQ(read_file(dir.data_file()),
              table_image({{0, record_bytes({.name = "mIxEd\xe9z", .overworld_x = 1,
                                             .overworld_y = 2, .exit_x = 5, .exit_y = 6,
                                             .start_x = 3, .start_y = 4,
                                             .datfile = "A`Z{@[\x80\xe9\xff.DAT\\~ME"})}}));
}

// -------------------------------------------------------------- listing

// Before any load every line is the number, 15 blanks and six zeros: 61
// characters for records 0 to 9, 62 after.  Digits at the page waits are
// only keys; none runs a command.
TEST(Listing, TheEmptyTable)
{
    Workspace dir;
    ProgramRun run = run_piped(dir.path, "2" "0123456789");
    EXPECT_EQ(run.output, banner + menu + listing() + menu + "\n");
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
    EXPECT_EQ(empty_line(7), "#7                 X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0   \n");
    int lines = 0;
    for (std::size_t at = run.output.find("\n#"); at != std::string::npos; at = run.output.find("\n#", at + 1)) {
        std::size_t end = run.output.find('\n', at + 1);
        std::string line = run.output.substr(at + 1, end - at - 1);
        SCOPED_TRACE(line);
        EXPECT_EQ(line.size(), lines < 10 ? 61u : 62u);
        EXPECT_EQ(line, "#" + std::to_string(lines) + std::string(17, ' ') +
                            "X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0   ");
        ++lines;
    }
    EXPECT_EQ(lines, 100);
    EXPECT_TRUE(read_file(dir.data_file()).empty()) << "the listing touches no file";
}

// Wide and negative numbers push the line to the right, nothing cut; a
// name of exactly 15 characters meets the blank before X:.
TEST(Listing, NegativeAndWideNumbers)
{
    Workspace dir;
    write_file(dir.data_file(),
               table_image({{0, record_bytes({.name = "Thornbury-Cross", .overworld_x = -5,
                                              .overworld_y = 1000, .exit_x = INT_MIN, .exit_y = 999,
                                              .start_x = -100, .start_y = INT_MAX,
                                              .datfile = "WIDE.DAT"})},
                            {42, record_bytes({.name = "Fen", .overworld_x = -99, .exit_y = -1,
                                               .start_x = 12345, .start_y = 7, .datfile = "F.DAT"})}}));
    ProgramRun run = run_piped(dir.path, "1" "2" "          ");
    EXPECT_EQ(run.output,
              banner + menu + load_confirmation + menu +
                  listing({{0, "#0 Thornbury-Cross X:-5  Y:1000 PLX:-100 PLY:2147483647 EX:-2147483648 EY:999 WIDE.DAT\n"},
                           {42, "#42 Fen             X:-99 Y:0   PLX:12345 PLY:7   EX:0   EY:-1  F.DAT\n"}}) +
                  menu + "\n");
}

// Text fields without a zero byte are shown cut at 16 and 20 bytes in the
// listing and in Change; the bytes after them (the X of 33, "!", and the
// next record's name) never show.
TEST(Listing, UnterminatedTextFieldsAreCutAtTheirWidth)
{
    Workspace dir;
    const std::string image =
        table_image({{0, record_bytes({.name = "ABCDEFGHIJKLMNOP", .overworld_x = 33,
                                       .datfile = "ABCDEFGHIJKLMNOPQRST"})},
                     {1, record_bytes({.name = "Overrun", .datfile = "NEXT.DAT"})}});
    write_file(dir.data_file(), image);
    ProgramRun run = run_piped(dir.path, "1" "2" "abcdefghij" "3" "0\n" "Nm 1 2 3 4 5 6\n");
    std::string change = change_heading + record_prompt + current_name("ABCDEFGHIJKLMNOP") + name_prompt +
                         coordinate_question(0, 33);
    for (int i = 1; i < 6; ++i)
        change += coordinate_question(i, 0);
    change += current_datfile("ABCDEFGHIJKLMNOPQRST") + datfile_prompt;
    EXPECT_EQ(run.output,
              banner + menu + load_confirmation + menu +
                  listing({{0, "#0 ABCDEFGHIJKLMNOP X:33  Y:0   PLX:0   PLY:0   EX:0   EY:0   ABCDEFGHIJKLMNOPQRST\n"},
                           {1, "#1 Overrun         X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0   NEXT.DAT\n"}}) +
                  menu + change + "\n");
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
    EXPECT_EQ(read_file(dir.data_file()), image);
}

// Each code of a two-code key answers one page wait: F1 answers two, and
// Alt+B at the tenth page ends the listing and then runs Exit.
TEST(Listing, ATwoCodeKeyAnswersTwoWaits)
{
    Workspace dir;
    ProgramRun run = run_piped(dir.path, "2" "\x1bOP" "abcdefg" "\x1b" "b" "5");
    EXPECT_EQ(run.output, banner + menu + listing() + menu);
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
    EXPECT_TRUE(read_file(dir.data_file()).empty()) << "the 5 after it was never read";
}

// On a terminal each page waits for one key, which is not shown, and the
// next page comes only after it.
TEST(Listing, OnATerminalEachPageWaitsForOneKey)
{
    Workspace dir;
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(next_on_screen(editor, banner + menu));
    const std::string keys[10] = {"x", "\r", " ", "\x1b", "0", "y", "\xc3\xa9", "\x7f", "5", "q"};
    const std::string whole = listing();
    editor.type("2");
    std::size_t page_end = whole.find(page_wait) + page_wait.size();
    ASSERT_TRUE(next_on_screen(editor, whole.substr(0, page_end)));
    for (int page = 0; page < 10; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        EXPECT_TRUE(settings_become(editor, in_key_mode, 0));
        EXPECT_TRUE(nothing_more(editor)) << "the page waits for a key";
        editor.type(keys[page]);
        std::size_t next_end = whole.find(page_wait, page_end);
        std::string next = next_end == std::string::npos
                               ? menu
                               : whole.substr(page_end, next_end + page_wait.size() - page_end);
        ASSERT_TRUE(next_on_screen(editor, next));
        page_end = next_end + page_wait.size();
    }
    EXPECT_TRUE(nothing_more(editor));
    editor.type("0");
    EXPECT_TRUE(exited_with(editor.wait_end(), 0));
}

// ----------------------------------------- control bytes on a terminal

// Texts a data file may hold that a terminal would obey or show wrongly: a
// window title sequence; DEL, a lone 0x9B (CSI to an 8-bit terminal) and
// U+009B written in UTF-8; and, to be shown as they are, UTF-8 letters
// (one of them holding the byte 0x9B) and a Latin-1 byte.
const std::string retitle = "\x1b]2;title\x07";
const std::string hostile = table_image({
    {0, record_bytes({.name = retitle, .overworld_x = 5, .datfile = "A\x7f\x9b" "B\xc2\x9b" "C"})},
    {1, record_bytes({.name = "\xc5\x81\xc3\xb3" "d\xc5\xba", .datfile = "\xd1\x9b.DAT"})},
    {2, record_bytes({.name = "Caf\xe9", .datfile = "CAFE.DAT"})},
});
const std::map<int, std::string> hostile_as_stored = {
    {0, listing_line(0, retitle, 5, 0, 0, 0, 0, 0, "A\x7f\x9b" "B\xc2\x9b" "C")},
    {1, listing_line(1, "\xc5\x81\xc3\xb3" "d\xc5\xba", 0, 0, 0, 0, 0, 0, "\xd1\x9b.DAT")},
    {2, listing_line(2, "Caf\xe9", 0, 0, 0, 0, 0, 0, "CAFE.DAT")},
};
// The name column is filled to 15 characters of what is shown.
const std::map<int, std::string> hostile_shown = {
    {0, listing_line(0, "^[]2;title^G", 5, 0, 0, 0, 0, 0, "A^?M-^[BM-BM-^[C")},
    {1, hostile_as_stored.at(1)},
    {2, hostile_as_stored.at(2)},
};

// What ends the keyboard or the screen is; a terminal at either end sees
// control bytes in caret notation, pipes at both carry every byte.
enum class End { terminal, file };

struct ControlCase {
    const char* label;
    End keyboard;
    End screen;
    const std::map<int, std::string>* lines;
};

// The listing of `hostile`, on each pairing of a terminal and a file, then
// a Save: the file keeps every byte.
TEST(ControlBytes, ShownInCaretNotationWhereATerminalMaySeeThem)
{
    const ControlCase cases[] = {
        {"terminal at both ends", End::terminal, End::terminal, &hostile_shown},
        {"keys from a file, a terminal for the screen", End::file, End::terminal, &hostile_shown},
        {"keys from a terminal, the screen a file", End::terminal, End::file, &hostile_shown},
    };
    const std::string keys = "12" "abcdefghij" "50";
    const std::string expected = banner + menu + load_confirmation + menu +
                                 listing(hostile_as_stored) + menu + save_confirmation + menu;
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace dir;
        write_file(dir.data_file(), hostile);
        write_file(dir / "keys", keys);
        std::string keys_file = dir / "keys", screen_file = dir / "screen";
        ChildProcess editor = start_on_pty(dir.path, [&] {
            int fd = c.keyboard == End::file ? open(keys_file.c_str(), O_RDONLY)
                                             : open(screen_file.c_str(), O_WRONLY | O_CREAT, 0600);
            if (c.keyboard == End::terminal && c.screen == End::terminal)
                return;
            if (fd < 0 || dup2(fd, c.keyboard == End::file ? 0 : 1) < 0)
                _exit(125);
        });
        if (c.keyboard == End::terminal) {
            ASSERT_TRUE(settings_become(editor, in_key_mode));
            editor.type(keys);
        }
        Ending end = editor.wait_end();
        EXPECT_TRUE(exited_with(end, 0)) << describe(end);
        std::string shown = c.screen == End::terminal ? editor.output : read_file(screen_file);
        // The line end at the Exit is only for a terminal at both ends.
        std::string wanted = banner + menu + load_confirmation + menu + listing(*c.lines) + menu +
                             save_confirmation + menu +
                             (c.keyboard == End::terminal && c.screen == End::terminal
                                  ? line_end_at_exit
                                  : "");
        EXPECT_EQ(shown, c.screen == End::terminal ? on_terminal(wanted) : wanted);
        EXPECT_EQ(shown.find_first_of("\x1b\x07\x7f"), std::string::npos)
            << "a control byte reached the screen";
        EXPECT_TRUE(read_file(dir.data_file()) == hostile) << "the saved file changed";
    }
    SCOPED_TRACE("pipes at both ends");
    Workspace dir;
    write_file(dir.data_file(), hostile);
    ProgramRun run = run_piped(dir.path, keys);
    EXPECT_EQ(run.output, expected) << "through pipes every byte goes out as stored";
    EXPECT_TRUE(read_file(dir.data_file()) == hostile);
}

// Change shows the current name and data file name as the listing does,
// on a terminal; the record keeps its bytes until an answer replaces them.
TEST(ControlBytes, ChangeShowsTheCurrentTextsInCaretNotation)
{
    Workspace dir;
    write_file(dir.data_file(), hostile);
    ChildProcess editor = start_on_pty(dir.path);
    ASSERT_TRUE(loads_on_screen(editor));
    ASSERT_TRUE(asks_for_a_record(editor, "3", change_heading));
    editor.type("0\r" "Plain\r" "1\r" "2\r" "3\r" "4\r" "5\r" "6\r");
    EXPECT_TRUE(editor.wait_for(on_terminal(current_name("^[]2;title^G") + name_prompt)));
    EXPECT_TRUE(editor.wait_for(on_terminal(current_datfile("A^?M-^[BM-BM-^[C") + datfile_prompt)));
    ASSERT_TRUE(awaits_answer(editor));
    editor.type("plain.dat\r");
    EXPECT_TRUE(editor.wait_for(on_terminal(closing_line(0, "Plain") + menu)));
    editor.type("0");
    EXPECT_TRUE(editor.wait_for(on_terminal(exit_question)));
    editor.type("y");
    EXPECT_TRUE(exited_with(editor.wait_end(), 0));
    EXPECT_EQ(editor.output.find_first_of("\x1b\x07\x7f"), std::string::npos)
        << "a control byte reached the terminal";
    EXPECT_TRUE(read_file(dir.data_file()) == hostile) << "nothing was saved";
}

// -------------------------------------------------------------- delete

// Only y and Y confirm; every other key code declines and leaves the record
// as it was.  Deleting an empty record changes no byte.
TEST(Delete, OnlyYConfirms)
{
    struct Case {
        const char* label;
        int number;
        std::string key;
        bool confirmed;
    } cases[] = {
        {"y", 1, "y", true},
        {"Y", 2, "Y", true},
        {"an empty record, y", 50, "y", true},
        {"n", 1, "n", false},
        {"N", 1, "N", false},
        {"Enter", 1, "\n", false},
        {"the blank", 1, " ", false},
        {"a digit", 1, "1", false},
        {"a byte above 127", 1, "\xd9", false},   // Y with the top bit set
        {"one UTF-8 character", 1, "\xc3\xbf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace dir;
        write_file(dir.data_file(), towns);
        ProgramRun run = run_piped(dir.path, "1" "4" + std::to_string(c.number) + "\n" + c.key + "5");
        EXPECT_EQ(run.output, banner + menu + load_confirmation + menu + delete_heading + record_prompt +
                                  delete_question + (c.confirmed ? deleted(c.number) : not_deleted(c.number)) +
                                  menu + save_confirmation + menu + "\n");
        EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
        std::string expected = towns;
        if (c.confirmed) {
            std::string before = record_of(towns, c.number);
            expected = with_record(towns, c.number,
                                   "\0"s + before.substr(1, 15) + std::string(24, '\0') + "\0"s + before.substr(41));
        }
        EXPECT_EQ(read_file(dir.data_file()), expected);
    }
}

// On a terminal the question waits for one key after the number's Enter:
// y deletes, n and Enter decline, Alt+B declines and then exits.
TEST(Delete, OnATerminalTheQuestionTakesOneKey)
{
    struct Case {
        const char* label;
        std::string key;
        bool confirmed;
        bool exits;
    } cases[] = {
        {"y", "y", true, false},
        {"n", "n", false, false},
        {"Enter", "\r", false, false},
        {"Alt+B", "\x1b" "b", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace dir;
        write_file(dir.data_file(), towns);
        ChildProcess editor = start_on_pty(dir.path);
        ASSERT_TRUE(loads_on_screen(editor));
        ASSERT_TRUE(asks_for_a_record(editor, "4", delete_heading));
        editor.type("2\r");
        ASSERT_TRUE(next_on_screen(editor, "2\n" + delete_question)) << "the number is echoed";
        EXPECT_TRUE(in_key_mode(editor.settings()));
        EXPECT_TRUE(nothing_more(editor)) << "the Enter after the number does not answer";
        editor.type(c.key);
        EXPECT_TRUE(next_on_screen(editor, (c.confirmed ? deleted(2) : not_deleted(2)) + menu))
            << "the key is not shown";
        if (!c.exits) {
            editor.type("5");
            EXPECT_TRUE(next_on_screen(editor, save_confirmation + menu));
            editor.type("0");
        }
        Ending end = editor.wait_end();
        EXPECT_TRUE(exited_with(end, 0)) << describe(end);
        EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
        std::string expected = towns;
        if (c.confirmed)
            expected = with_record(towns, 2,
                                   "\0orvalewick\0\xaa\xbb\xcc\xdd"s + std::string(24, '\0') +
                                       "\0ORVALE.DAT\0\x11\x22\x33\x44\x55\x66\x77\x88"s);
        EXPECT_EQ(read_file(dir.data_file()), expected);
    }
}

}  // namespace
