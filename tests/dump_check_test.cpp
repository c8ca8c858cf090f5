// cityloc-dump --check, the real binary on fixture DAT folders: one finding
// of each kind, and a clean folder that gives none.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <string>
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

// Records that are empty count for nothing, whatever they hold behind
// their empty name: a data file name in lower case and missing, a spot and
// a name's tail that other records have.
const std::string deleted_ashford = record_bytes(
    {.name = "\0shford"s, .overworld_x = 12, .overworld_y = 40, .datfile = "gone.dat"});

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
              "DAT/CITYLOC.DAT: record 4: lower-case letters in the data file name dusk.dat\n"
              "DAT/CITYLOC.DAT: record 5: same name as record 0: Ashford\n"
              "DAT/CITYLOC.DAT: record 6: same overworld spot as record 0: X:12 Y:40\n"
              "DAT/CITYLOC.DAT: record 8: no data file name\n"
              "DAT/CITYLOC.DAT: record 9: same name as record 8: Glimmer\\x1b\n"
              "DAT/CITYLOC.DAT: record 10: data file . is not in DAT\n"
              "DAT/CITYLOC.DAT: record 11: data file .. is not in DAT\n");
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
}

// A data file whose cities all have their files (in any case) and are
// apart passes without a word, and so does one with no cities at all.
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
                          .datfile = "NINETEEN_CHARS.DAT1"})},
        {7, deleted_ashford},
        {99, record_bytes({.name = "Zed", .overworld_x = 40, .overworld_y = 12,
                           .datfile = "Z.DAT"})},
    });
    make_dat(dir, clean, {"ashford.dat", "BRINDLE.DAT", "Maps.Dat", "NINETEEN_CHARS.DAT1", "Z.DAT"});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"DAT/CITYLOC.DAT"}, {dir.data_file()}}) {
        SCOPED_TRACE(args.empty() ? "no file named" : args[0]);
        ProgramRun r = check(args, dir.path);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending);
    }

    write_file(dir.data_file(), std::string(6000, '\0'));
    ProgramRun empty = check({}, dir.path);
    EXPECT_EQ(empty.output, "");
    EXPECT_TRUE(exited_with(empty.ending, 0)) << describe(empty.ending);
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
