// cityloc-dump --check, the real binary on fixture DAT folders: one finding
// of each kind, and a clean folder that gives none.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

ProgramRun check(const std::vector<std::string>& args, const std::string& dir)
{
    std::vector<std::string> all{"--check"};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(Launch{.program = CITYLOC_DUMP_BINARY, .args = all, .dir = dir,
                              .capture_errors = true});
}

// A folder holding `data_file` as DAT/CITYLOC.DAT and empty files of the
// given names beside it.
void make_dat(const Workspace& dir, const std::string& data_file,
              const std::vector<std::string>& files)
{
    write_file(dir.data_file(), data_file);
    for (const std::string& name : files)
        write_file(dir / ("DAT/" + name), "");
}

// A record whose name alone was emptied: it is no city, so nothing of a
// city is checked in it (a data file name in lower case and missing, a
// spot and a name's tail that other records have), but what it still
// holds is a finding of its own.
const std::string deleted_ashford = record_bytes(
    {.name = "\0shford"s, .overworld_x = 12, .overworld_y = 40, .datfile = "gone.dat"});

// A record as Delete leaves it, which counts for nothing: both texts
// emptied, the old bytes behind their zero bytes, the numbers 0.
const std::string cleared_ashford =
    record_bytes({.name = "\0shford"s, .datfile = "\0SHFORD.DAT"s});

TEST(DumpCheck, ReportsOneLineForEachFinding)
{
    Workspace dir;
    make_dat(dir,
             table_image({
                 {0, record_bytes({.name = "Ashford", .overworld_x = 12, .overworld_y = 40,
                                   .datfile = "ASHFORD.DAT"})},
                 {1, record_bytes({.name = "Brindlemere", .overworld_x = 87, .overworld_y = 23,
                                   .datfile = "BRINDLE.DAT"})},
                 {2, record_bytes({.name = "ABCDEFGHIJKLMNOP", .overworld_x = 1,
                                   .datfile = "ALPHA.DAT"})},
                 {3, record_bytes({.name = "Coldharbor", .overworld_x = 2,
                                   .datfile = "COLDHARBOR_TOWN.DAT1"})},
                 {4, record_bytes({.name = "Duskvale", .overworld_x = 3, .datfile = "dusk.dat"})},
                 {5, record_bytes({.name = "Ashford", .overworld_x = 4, .datfile = "ASHFORD.DAT"})},
                 {6, record_bytes({.name = "Fenwick", .overworld_x = 12, .overworld_y = 40,
                                   .datfile = "FENWICK.DAT"})},
                 {7, deleted_ashford},
                 {8, record_bytes({.name = "Glimmer\x1b", .overworld_x = 5})},
                 {9, record_bytes({.name = "Glimmer\x1b", .overworld_x = 6,
                                   .datfile = "GLIM.DAT"})},
                 // Every folder lists these two, and neither is a file.
                 {10, record_bytes({.name = "Hollow", .overworld_x = 7, .datfile = "."})},
                 {11, record_bytes({.name = "Ivywood", .overworld_x = 8, .datfile = ".."})},
             }),
             {"ashford.dat", "ALPHA.DAT", "COLDHARBOR_TOWN.DAT1", "DUSK.DAT", "FENWICK.DAT",
              "glim.DAT"});
    ProgramRun r = check({}, dir.path);
    EXPECT_EQ(r.output,
              "DAT/CITYLOC.DAT: record 1: data file BRINDLE.DAT is not in DAT\n"
              "DAT/CITYLOC.DAT: record 2: the name has no zero byte\n"
              "DAT/CITYLOC.DAT: record 3: the data file name has no zero byte\n"
              "DAT/CITYLOC.DAT: record 3: data file name COLDHARBOR_TOWN.DAT1 is not a DOS 8.3 "
              "name: 15 characters before the extension, at most 8; DOS opens COLDHARB.DAT "
              "instead\n"
              "DAT/CITYLOC.DAT: record 3: data file COLDHARB.DAT, which DOS opens for "
              "COLDHARBOR_TOWN.DAT1, is not in DAT\n"
              "DAT/CITYLOC.DAT: record 4: lower-case letters in the data file name dusk.dat\n"
              "DAT/CITYLOC.DAT: record 5: same name as record 0: Ashford\n"
              "DAT/CITYLOC.DAT: record 5: same data file as record 0: ASHFORD.DAT\n"
              "DAT/CITYLOC.DAT: record 6: same overworld spot as record 0: X:12 Y:40\n"
              "DAT/CITYLOC.DAT: record 7: no name, but X:12 Y:40 gone.dat\n"
              "DAT/CITYLOC.DAT: record 8: control bytes in the name Glimmer\\x1b\n"
              "DAT/CITYLOC.DAT: record 8: no data file name\n"
              "DAT/CITYLOC.DAT: record 9: control bytes in the name Glimmer\\x1b\n"
              "DAT/CITYLOC.DAT: record 9: same name as record 8: Glimmer\\x1b\n"
              "DAT/CITYLOC.DAT: record 10: data file name . is not a DOS 8.3 name: . and .. "
              "name folders\n"
              "DAT/CITYLOC.DAT: record 10: data file . is not in DAT\n"
              "DAT/CITYLOC.DAT: record 11: data file name .. is not a DOS 8.3 name: . and .. "
              "name folders\n"
              "DAT/CITYLOC.DAT: record 11: data file .. is not in DAT\n");
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
}

// DOS cuts a name's parts to 8 and 3 characters and opens that file, so a
// folder that holds the name as the table spells it still lacks the file
// the game reads, and one that holds the cut name has it, in any case.
TEST(DumpCheck, LooksForTheFileDosOpensForALongName)
{
    struct Case {
        std::string what;
        std::string datfile;
        std::vector<std::string> files;   // in DAT besides the table
        std::string findings;             // after "DAT/CITYLOC.DAT: record 0: "; one a line
    } cases[] = {
        {"only the long name is there", "HIGHTOWER.DAT", {"HIGHTOWER.DAT"},
         "data file name HIGHTOWER.DAT is not a DOS 8.3 name: 9 characters before the "
         "extension, at most 8; DOS opens HIGHTOWE.DAT instead\n"
         "data file HIGHTOWE.DAT, which DOS opens for HIGHTOWER.DAT, is not in DAT\n"},
        {"the cut name is there", "HIGHTOWER.DAT", {"HIGHTOWE.DAT"},
         "data file name HIGHTOWER.DAT is not a DOS 8.3 name: 9 characters before the "
         "extension, at most 8; DOS opens HIGHTOWE.DAT instead\n"},
        {"the cut name is there in lower case", "HIGHTOWER.DAT", {"hightowe.dat"},
         "data file name HIGHTOWER.DAT is not a DOS 8.3 name: 9 characters before the "
         "extension, at most 8; DOS opens HIGHTOWE.DAT instead\n"},
        {"both parts too long, in lower case: DOS opens it in upper case",
         "hightowers.data", {"hightowers.data"},
         "lower-case letters in the data file name hightowers.data\n"
         "data file name hightowers.data is not a DOS 8.3 name: 10 characters before the "
         "extension, at most 8; DOS opens HIGHTOWE.DAT instead\n"
         "data file HIGHTOWE.DAT, which DOS opens for hightowers.data, is not in DAT\n"},
        {"a byte from 0x80 on is kept and shown escaped", "\xc9GLANTINES.DAT", {"\xc9GLANTIN.DAT"},
         "data file name \\xc9GLANTINES.DAT is not a DOS 8.3 name: 10 characters before the "
         "extension, at most 8; DOS opens \\xc9GLANTIN.DAT instead\n"},
        {"a name DOS refuses is not cut", "HIGH TOWER.DAT", {"HIGH TOWER.DAT"},
         "data file name HIGH\\x20TOWER.DAT is not a DOS 8.3 name: it holds a blank\n"},
        {"nor one with a control byte", "HIGHTOWER\x07.DAT", {"HIGHTOWE.DAT"},
         "control bytes in the data file name HIGHTOWER\\x07.DAT\n"
         "data file name HIGHTOWER\\x07.DAT is not a DOS 8.3 name: 10 characters before the "
         "extension, at most 8\n"
         "data file HIGHTOWER\\x07.DAT is not in DAT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace dir;
        make_dat(dir, table_image({{0, record_bytes({.name = "Hightower", .datfile = c.datfile})}}),
                 c.files);
        ProgramRun r = check({}, dir.path);
        std::string expected;
        for (std::size_t from = 0; from < c.findings.size();) {
            std::size_t end = c.findings.find('\n', from) + 1;
            expected += "DAT/CITYLOC.DAT: record 0: " + c.findings.substr(from, end - from);
            from = end;
        }
        EXPECT_EQ(r.output, expected);
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
    }
}

// The file DOS opens, not the name as it stands, is what the other rules
// look at: two names cut to one file are one file, a cut can open the
// table or a device, and a dot at the end of a name is no part of it.
TEST(DumpCheck, TheFileDosOpensIsWhatEveryRuleLooksAt)
{
    struct Case {
        std::string what;
        std::vector<std::string> datfiles;   // record 0, 1, ...
        std::vector<std::string> files;      // in DAT besides the table
        std::string findings;                // after "DAT/CITYLOC.DAT: "; one a line
    } cases[] = {
        {"two long names cut to one file", {"HIGHTOWER.DAT", "HIGHTOWERS.DAT"}, {"HIGHTOWE.DAT"},
         "record 0: data file name HIGHTOWER.DAT is not a DOS 8.3 name: 9 characters before the "
         "extension, at most 8; DOS opens HIGHTOWE.DAT instead\n"
         "record 1: data file name HIGHTOWERS.DAT is not a DOS 8.3 name: 10 characters before "
         "the extension, at most 8; DOS opens HIGHTOWE.DAT instead\n"
         "record 1: same data file as record 0: HIGHTOWERS.DAT\n"},
        {"a long name cut to another record's", {"HIGHTOWE.DAT", "HIGHTOWER.DAT"}, {"HIGHTOWE.DAT"},
         "record 1: data file name HIGHTOWER.DAT is not a DOS 8.3 name: 9 characters before the "
         "extension, at most 8; DOS opens HIGHTOWE.DAT instead\n"
         "record 1: same data file as record 0: HIGHTOWER.DAT\n"},
        {"a cut that opens the table", {"CITYLOC.DATA"}, {},
         "record 0: data file name CITYLOC.DATA is not a DOS 8.3 name: 4 characters after the "
         "dot, at most 3; DOS opens CITYLOC.DAT instead\n"
         "record 0: data file name CITYLOC.DATA names the table itself\n"},
        {"a cut that opens a device", {"AUX.TEXT"}, {"AUX.TEX"},
         "record 0: data file name AUX.TEXT is not a DOS 8.3 name: 4 characters after the dot, "
         "at most 3; DOS opens AUX.TEX instead\n"
         "record 0: data file name AUX.TEXT is a DOS device name\n"},
        {"a long name with a dot at its end", {"HIGHTOWER."}, {"HIGHTOWE"},
         "record 0: data file name HIGHTOWER. is not a DOS 8.3 name: 9 characters before the "
         "extension, at most 8; DOS opens HIGHTOWE instead\n"},
        {"a short name with a dot at its end", {"ASHFORD."}, {"ASHFORD"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace dir;
        std::map<int, std::string> records;
        for (std::size_t i = 0; i < c.datfiles.size(); ++i)
            records[static_cast<int>(i)] = record_bytes({.name = "Hightower " + std::to_string(i),
                                                         .overworld_x = static_cast<int32_t>(10 + i),
                                                         .datfile = c.datfiles[i]});
        make_dat(dir, table_image(records), c.files);
        ProgramRun r = check({}, dir.path);
        std::string expected;
        for (std::size_t from = 0; from < c.findings.size();) {
            std::size_t end = c.findings.find('\n', from) + 1;
            expected += "DAT/CITYLOC.DAT: " + c.findings.substr(from, end - from);
            from = end;
        }
        EXPECT_EQ(r.output, expected);
        EXPECT_TRUE(exited_with(r.ending, c.findings.empty() ? 0 : 1)) << describe(r.ending);
    }
}

// Each finding about what the game's DOS file system, its own table and
// its players make of a record, alone in a table beside a city that is
// clean, so that each case shows exactly its own lines.  The data files
// are in the folder wherever a Linux file system can hold the name.
TEST(DumpCheck, ReportsWhatTheGameCannotTake)
{
    const std::string ashford = record_bytes(
        {.name = "Ashford", .overworld_x = 12, .overworld_y = 40, .datfile = "ASHFORD.DAT"});
    struct Case {
        std::string what;
        std::string record;   // as record 5
        std::string findings;   // after "DAT/CITYLOC.DAT: record 5: "; one a line
    } cases[] = {
        {"nine characters", record_bytes({.name = "Duskvale", .datfile = "DUSKVALE1.DAT"}),
         "data file name DUSKVALE1.DAT is not a DOS 8.3 name: 9 characters before the "
         "extension, at most 8; DOS opens DUSKVALE.DAT instead\n"
         "data file DUSKVALE.DAT, which DOS opens for DUSKVALE1.DAT, is not in DAT\n"},
        {"nine characters, no dot", record_bytes({.name = "Duskvale", .datfile = "DUSKVALE1"}),
         "data file name DUSKVALE1 is not a DOS 8.3 name: 9 characters before the extension, "
         "at most 8; DOS opens DUSKVALE instead\n"
         "data file DUSKVALE, which DOS opens for DUSKVALE1, is not in DAT\n"},
        {"a four-letter extension", record_bytes({.name = "Duskvale", .datfile = "DUSK.DATA"}),
         "data file name DUSK.DATA is not a DOS 8.3 name: 4 characters after the dot, at most "
         "3; DOS opens DUSK.DAT instead\n"
         "data file DUSK.DAT, which DOS opens for DUSK.DATA, is not in DAT\n"},
        {"two dots", record_bytes({.name = "Duskvale", .datfile = "DUSK.V.DAT"}),
         "data file name DUSK.V.DAT is not a DOS 8.3 name: more than one dot\n"},
        {"nothing before the dot", record_bytes({.name = "Duskvale", .datfile = ".DAT"}),
         "data file name .DAT is not a DOS 8.3 name: nothing before the dot\n"},
        {"a blank", record_bytes({.name = "Duskvale", .datfile = "DUSK V.DAT"}),
         "data file name DUSK\\x20V.DAT is not a DOS 8.3 name: it holds a blank\n"},
        {"a plus", record_bytes({.name = "Duskvale", .datfile = "DUSK+V.DAT"}),
         "data file name DUSK+V.DAT is not a DOS 8.3 name: DOS allows no + in a name\n"},
        {"a backslash", record_bytes({.name = "Duskvale", .datfile = "MAPS\\DUSK.DAT"}),
         "data file name MAPS\\\\DUSK.DAT is not a DOS 8.3 name: DOS allows no \\ in a name\n"},
        {"a slash, which no file in the folder can have",
         record_bytes({.name = "Duskvale", .datfile = "MAPS/DUSK.DAT"}),
         "data file name MAPS/DUSK.DAT is not a DOS 8.3 name: DOS allows no / in a name\n"
         "data file MAPS/DUSK.DAT is not in DAT\n"},
        {"a device", record_bytes({.name = "Duskvale", .datfile = "NUL"}),
         "data file name NUL is a DOS device name\n"},
        {"a device with an extension, in lower case",
         record_bytes({.name = "Duskvale", .datfile = "con.dat"}),
         "lower-case letters in the data file name con.dat\n"
         "data file name con.dat is a DOS device name\n"},
        {"a numbered device", record_bytes({.name = "Duskvale", .datfile = "COM1.DAT"}),
         "data file name COM1.DAT is a DOS device name\n"},
        {"a numbered device at its end", record_bytes({.name = "Duskvale", .datfile = "LPT9"}),
         "data file name LPT9 is a DOS device name\n"},
        {"the clock device, its $ and all", record_bytes({.name = "Duskvale", .datfile = "CLOCK$"}),
         "data file name CLOCK$ is a DOS device name\n"},
        {"the clock device with an extension, in lower case",
         record_bytes({.name = "Duskvale", .datfile = "clock$.dat"}),
         "lower-case letters in the data file name clock$.dat\n"
         "data file name clock$.dat is a DOS device name\n"},
        {"the table itself", record_bytes({.name = "Duskvale", .datfile = "CITYLOC.DAT"}),
         "data file name CITYLOC.DAT names the table itself\n"},
        {"an earlier city's data file, in another case",
         record_bytes({.name = "Duskvale", .overworld_x = 1, .datfile = "ASHFORD.dat"}),
         "lower-case letters in the data file name ASHFORD.dat\n"
         "same data file as record 0: ASHFORD.dat\n"},
        {"control bytes in the name", record_bytes({.name = "Dusk\tvale\x7f", .datfile = "D.DAT"}),
         "control bytes in the name Dusk\\x09vale\\x7f\n"},
        {"a control byte in the data file name",
         record_bytes({.name = "Duskvale", .datfile = "D\x1b[2J.DAT"}),
         "control bytes in the data file name D\\x1b[2J.DAT\n"
         "data file name D\\x1b[2J.DAT is not a DOS 8.3 name: DOS allows no [ in a name\n"},
        {"no name, but a spot and a data file",
         record_bytes({.name = "\0uskvale"s, .overworld_x = -3, .overworld_y = 7, .datfile = "D.DAT"}),
         "no name, but X:-3 Y:7 D.DAT\n"},
        {"no name, but one number", record_bytes({.start_y = 9}), "no name, but PLY:9\n"},
        {"no name, but every number and a data file name",
         record_bytes({.overworld_x = 1, .overworld_y = 2, .exit_x = 3, .exit_y = 4,
                       .start_x = 5, .start_y = 6, .datfile = "D\x01.DAT"}),
         "no name, but X:1 Y:2 PLX:5 PLY:6 EX:3 EY:4 D\\x01.DAT\n"},
        {"no name, but a data file name left alone",
         record_bytes({.name = "\0"s, .datfile = "ASHFORD.DAT"}),
         "no name, but ASHFORD.DAT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace dir;
        std::vector<std::string> files = {"ASHFORD.DAT"};
        std::string datfile = record_of(c.record, 0).substr(40);
        datfile = datfile.substr(0, datfile.find('\0'));
        // The table itself is there already.
        if (!datfile.empty() && datfile.find('/') == std::string::npos &&
            datfile != "CITYLOC.DAT")
            files.push_back(datfile);
        make_dat(dir, table_image({{0, ashford}, {5, c.record}}), files);
        ProgramRun r = check({}, dir.path);
        std::string expected;
        for (std::size_t from = 0; from < c.findings.size();) {
            std::size_t end = c.findings.find('\n', from) + 1;
            expected += "DAT/CITYLOC.DAT: record 5: " + c.findings.substr(from, end - from);
            from = end;
        }
        EXPECT_EQ(r.output, expected);
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
    }
}

// Every rule at its edge, and nothing found: 8 characters and 3, a name
// with a dot but no extension, the characters DOS allows that look like
// the ones it does not, names that begin like a device or the table's, a
// byte from 0x80 on (a letter in the game's code page), and a record as
// Delete leaves it.
TEST(DumpCheck, EveryRuleAtItsEdgeGivesNothing)
{
    Workspace dir;
    const std::vector<std::pair<std::string, std::string>> cities = {
        {"Ashford", "ABCDEFGH.DAT"},  {"Brindlemere", "ABCDEFGH"},
        {"Coldharbor", "COLD."},      {"Duskvale", "D.A"},
        {"Eastwatch", "!#$%&'().-@^"}, {"Fenwick", "_`{}~.DAT"},
        {"Glimmer", "ASHFOR~1.DAT"},  {"Hollow", "CONS.DAT"},
        {"Ivywood", "NULL"},          {"Jorvik", "COM0.DAT"},
        {"K\x94ln", "COM10.DAT"},     {"Lowmoor", "LPT.DAT"},
        {"Marsh\xff", "AUXI"},        {"Northby", "CITYLOCS.DAT"},
        {"Oakham", "CITYLOC.DA"},     {"Fifteen_Letters", "P\x80.DAT"},
        {"Queensby", "CLOCK"},        {"Rookwood", "CLOCK$$"},
    };
    std::map<int, std::string> records;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < cities.size(); ++i) {
        records[static_cast<int>(i)] =
            record_bytes({.name = cities[i].first, .overworld_x = static_cast<int32_t>(i),
                          .datfile = cities[i].second});
        files.push_back(cities[i].second);
    }
    records[20] = cleared_ashford;
    records[21] = record_bytes({.name = "\0"s});
    make_dat(dir, table_image(records), files);
    ProgramRun r = check({}, dir.path);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending);
}

// A file that is not 6,000 bytes long is a finding of its own, before the
// records' findings: the game reads records that a short file does not
// hold, and nothing of what a long one holds beyond them.
TEST(DumpCheck, ReportsAFileOfTheWrongLength)
{
    const std::string table = table_image(
        {{0, record_bytes({.name = "Ashford", .overworld_x = 12, .datfile = "ASHFORD.DAT"})},
         {1, record_bytes({.name = "Brindlemere", .datfile = "BRINDLE.DAT"})}});
    struct Case {
        std::string what;
        std::string bytes;
        std::string findings;
    } cases[] = {
        {"empty", "",
         "DAT/CITYLOC.DAT: the file is 0 bytes, not 6000\n"
         "DAT/CITYLOC.DAT: the table holds no city: every record is empty\n"},
        {"3,000 bytes", table.substr(0, 3000), "DAT/CITYLOC.DAT: the file is 3000 bytes, not 6000\n"},
        {"a record's name cut", table.substr(0, 66),
         "DAT/CITYLOC.DAT: the file is 66 bytes, not 6000\n"
         "DAT/CITYLOC.DAT: record 1: no data file name\n"},
        {"5,999 bytes", table.substr(0, 5999), "DAT/CITYLOC.DAT: the file is 5999 bytes, not 6000\n"},
        {"6,001 bytes", table + "x", "DAT/CITYLOC.DAT: the file is 6001 bytes, not 6000\n"},
        {"6,003 bytes", table + "xyz", "DAT/CITYLOC.DAT: the file is 6003 bytes, not 6000\n"},
        {"twice the table", table + table, "DAT/CITYLOC.DAT: the file is 12000 bytes, not 6000\n"},
        {"more than 1 MiB", table + std::string(1 << 20, '\0'),
         "DAT/CITYLOC.DAT: the file is 1054576 bytes, not 6000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace dir;
        make_dat(dir, c.bytes, {"ASHFORD.DAT", "BRINDLE.DAT"});
        ProgramRun r = check({}, dir.path);
        EXPECT_EQ(r.output, c.findings);
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
    }
}

// A data file whose cities all have their files (in any case) and are
// apart passes without a word.
TEST(DumpCheck, CleanFolderGivesNothing)
{
    Workspace dir;
    const std::string clean = table_image({
        {0, record_bytes({.name = "Ashford", .overworld_x = 12, .overworld_y = 40,
                          .datfile = "ASHFORD.DAT"})},
        {1, record_bytes({.name = "Brindlemere", .overworld_x = 87, .overworld_y = 23,
                          .datfile = "BRINDLE.DAT"})},
        {2, record_bytes({.name = "Coldharbor", .overworld_x = 12, .overworld_y = 41,
                          .datfile = "MAPS.DAT"})},
        {3, record_bytes({.name = "Fifteen_Letters", .overworld_x = -5,
                          .datfile = "ABCDEFGH.DAT"})},
        {7, cleared_ashford},
        {99, record_bytes({.name = "Zed", .overworld_x = 40, .overworld_y = 12,
                           .datfile = "Z.DAT"})},
    });
    make_dat(dir, clean, {"ashford.dat", "BRINDLE.DAT", "Maps.Dat", "ABCDEFGH.DAT", "Z.DAT"});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"DAT/CITYLOC.DAT"}, {dir.data_file()}}) {
        SCOPED_TRACE(args.empty() ? "no file named" : args[0]);
        ProgramRun r = check(args, dir.path);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending);
    }
}

// A table with no city at all, such as a save before any load leaves, is
// a finding: every record empty, also when deletes left old bytes behind
// the texts' zero bytes.  One record with a leftover is reported as such.
TEST(DumpCheck, ATableWithNoCityIsAFinding)
{
    const std::string no_city = "DAT/CITYLOC.DAT: the table holds no city: every record is empty\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::string findings;
    } cases[] = {
        {"all zeros", std::string(6000, '\0'), no_city},
        {"deleted records", table_image({{7, cleared_ashford}, {99, cleared_ashford}}), no_city},
        {"a leftover number", table_image({{3, record_bytes({.overworld_y = 4})}}),
         "DAT/CITYLOC.DAT: record 3: no name, but Y:4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace dir;
        make_dat(dir, c.bytes, {});
        ProgramRun r = check({}, dir.path);
        EXPECT_EQ(r.output, c.findings);
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
    }
}

// The sample the README's first steps make is what a clean mod looks like:
// the first check a newcomer runs finds nothing in it.
TEST(DumpCheck, TheReadmesSampleIsClean)
{
    ScratchDir dir;
    ProgramRun made = run_program(Launch{.program = CITYLOC_SOURCE_DIR "/scripts/make-sample",
                                         .args = {dir / "sample"},
                                         .env = {"CITYLOC=" CITYLOC_BINARY},
                                         .capture_errors = true});
    ASSERT_TRUE(exited_with(made.ending, 0)) << describe(made.ending) << made.errors;
    ProgramRun r = check({"sample/DAT/CITYLOC.DAT"}, dir.path);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending);
    ProgramRun listed = run_program(Launch{.program = CITYLOC_DUMP_BINARY,
                                           .args = {"sample/DAT/CITYLOC.DAT"},
                                           .dir = dir.path});
    EXPECT_NE(listed.output.find("#7 Eastwatch "), std::string::npos) << listed.output;
}

// The data files are looked for beside the file checked, and its name
// starts each line as it was given.
TEST(DumpCheck, LooksBesideTheFileNamed)
{
    Workspace dir;
    write_file(dir / "BRINDLE.DAT", "");   // never beside the file checked
    // A folder deep down, whose name is longer than the words of any
    // finding, is named whole.
    for (const std::string& folder :
         {std::string("MOD"), "MOD/" + std::string(120, 'A') + "/" + std::string(120, 'B')}) {
        SCOPED_TRACE(folder);
        for (std::size_t slash = 0; slash != std::string::npos; slash = folder.find('/', slash + 1))
            mkdir((dir / folder.substr(0, slash)).c_str(), 0755);
        mkdir((dir / folder).c_str(), 0755);
        const std::string file = folder + "/CITIES.DAT";
        write_file(dir / file,
                   table_image({{0, record_bytes({.name = "Ashford", .datfile = "ASHFORD.DAT"})},
                                {1, record_bytes({.name = "Brindlemere", .overworld_x = 1,
                                                  .datfile = "BRINDLE.DAT"})}}));
        write_file(dir / (folder + "/ASHFORD.DAT"), "");
        ProgramRun r = check({file}, dir.path);
        EXPECT_EQ(r.output, file + ": record 1: data file BRINDLE.DAT is not in " + folder + "\n");
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
    }

    write_file(dir / "HERE.DAT", table_image({{4, record_bytes({.name = "Ashford",
                                                                .datfile = "HERE.DAT"})}}));
    ProgramRun here = check({"HERE.DAT"}, dir.path);
    EXPECT_EQ(here.output, "");
    EXPECT_TRUE(exited_with(here.ending, 0)) << describe(here.ending);
}

// What cannot be checked says why and ends with status 2, so that a script
// can tell it from findings.
TEST(DumpCheck, WhatCannotBeCheckedGivesStatus2)
{
    Workspace dir;
    ProgramRun missing = check({}, dir.path);
    EXPECT_EQ(missing.errors, "cityloc-dump: DAT/CITYLOC.DAT: No such file or directory\n");
    EXPECT_EQ(missing.output, "");
    EXPECT_TRUE(exited_with(missing.ending, 2)) << describe(missing.ending);

    if (geteuid() != 0) {   // root lists any folder
        make_dat(dir, table_image({{0, record_bytes({.name = "A", .datfile = "A.DAT"})}}), {});
        chmod((dir / "DAT").c_str(), 0311);   // search, but no listing
        ProgramRun unlisted = check({}, dir.path);
        chmod((dir / "DAT").c_str(), 0755);
        EXPECT_EQ(unlisted.errors, "cityloc-dump: DAT: Permission denied\n");
        EXPECT_TRUE(exited_with(unlisted.ending, 2)) << describe(unlisted.ending);
    }

    const struct {
        std::vector<std::string> args;   // after --check
        std::string wrong;               // the line before the usage line
    } wrong_cases[] = {
        {{"--all-bytes"}, "cityloc-dump: --all-bytes: cannot be used with --check\n"},
        {{"-r"}, "cityloc-dump: -r: cannot be used with --check\n"},
        {{"--check"}, "cityloc-dump: --check: given twice\n"},
        {{"A.DAT", "B.DAT"}, "cityloc-dump: B.DAT: too many arguments\n"},
    };
    for (const auto& c : wrong_cases) {
        SCOPED_TRACE(c.args[0]);
        ProgramRun r = check(c.args, dir.path);
        EXPECT_EQ(r.errors, c.wrong + dump_usage);
        EXPECT_TRUE(exited_with(r.ending, 2)) << describe(r.ending);
    }
}

}  // namespace
