// The editor's command line, through the real binary: --help, --version,
// -C DIR in its four spellings, and every other argument refused before
// anything is done.  A plain cityloc is the editor as it always was.
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Where a case runs: `top` is the working directory, holding `game/DAT`
// with a data file and `notes.txt`, a file that is not a directory.
struct Place {
    ScratchDir top;
    Place()
    {
        mkdir((top / "game").c_str(), 0755);
        mkdir((top / "game/DAT").c_str(), 0755);
        write_file(top / "game/DAT/CITYLOC.DAT", std::string(6000, '\0'));
        write_file(top / "notes.txt", "not a directory\n");
    }
};

ProgramRun run_editor(const Place& place, const std::vector<std::string>& args,
                      const std::string& keys, const std::string& output_file = "")
{
    return run_program({.program = CITYLOC_BINARY, .args = args, .dir = place.top.path,
                        .capture_errors = true, .output_file = output_file},
                       keys);
}

// The editor ran in game/: Load found its data file, and 0 ended it.
const std::string ran_in_game = banner + menu + load_confirmation + menu;

TEST(Options, EachIsAnsweredAsPeopleExpect)
{
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string output;   // standard output; for help, only its first line
        std::string errors;
        int status;
    } cases[] = {
        {"-C DIR", {"-C", "game"}, ran_in_game, "", 0},
        {"-CDIR", {"-Cgame"}, ran_in_game, "", 0},
        {"--directory=DIR", {"--directory=game"}, ran_in_game, "", 0},
        {"--directory DIR", {"--directory", "game"}, ran_in_game, "", 0},
        {"each -C from the one before", {"-C", "game", "-C", "DAT", "-C", ".."}, ran_in_game, "", 0},
        {"-- ends the options", {"-C", "game", "--"}, ran_in_game, "", 0},
        {"--version", {"--version"}, "cityloc 0.12\n", "", 0},
        {"--version enters no directory", {"-C", "gone", "--version"}, "cityloc 0.12\n", "", 0},
        {"--help", {"--help"}, editor_usage, "", 0},
        {"-h", {"-h"}, editor_usage, "", 0},
        {"the first of --help and --version counts", {"--help", "--version"}, editor_usage, "", 0},
        {"a missing DIR", {"-C", "gone"}, "", "cityloc: gone: No such file or directory\n", 1},
        {"a DIR that is a file", {"--directory=notes.txt"}, "",
         "cityloc: notes.txt: Not a directory\n", 1},
        {"an empty DIR", {"-C", ""}, "", "cityloc: : No such file or directory\n", 1},
        {"the second DIR missing", {"-C", "game", "-C", "gone"}, "",
         "cityloc: gone: No such file or directory\n", 1},
        {"-C without DIR", {"-C"}, "", "cityloc: -C: needs a directory\n" + editor_usage, 2},
        {"--directory without DIR", {"--directory"}, "",
         "cityloc: --directory: needs a directory\n" + editor_usage, 2},
        {"an unknown option", {"--frobnicate"}, "",
         "cityloc: --frobnicate: unknown option\n" + editor_usage, 2},
        {"an unknown short option", {"-x"}, "", "cityloc: -x: unknown option\n" + editor_usage, 2},
        {"an option with a value it does not take", {"--help=all"}, "",
         "cityloc: --help=all: unknown option\n" + editor_usage, 2},
        {"an argument", {"notes.txt"}, "", "cityloc: notes.txt: takes no arguments\n" + editor_usage, 2},
        {"an argument after --", {"--", "-h"}, "", "cityloc: -h: takes no arguments\n" + editor_usage, 2},
        {"a wrong argument beats --help", {"--help", "extra"}, "",
         "cityloc: extra: takes no arguments\n" + editor_usage, 2},
        {"a wrong argument is found before any -C is entered", {"-C", "gone", "--frobnicate"}, "",
         "cityloc: --frobnicate: unknown option\n" + editor_usage, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Place place;
        ProgramRun run = run_editor(place, c.args, "10");
        std::string output = c.output == editor_usage ? run.output.substr(0, run.output.find('\n') + 1)
                                                      : run.output;
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_TRUE(exited_with(run.ending, c.status)) << describe(run.ending);
        EXPECT_EQ(read_file(place.top / "game/DAT/CITYLOC.DAT"), std::string(6000, '\0'));
    }
}

// The help names every option, and -h gives the same text.
// A folder deep down, whose path is past the 260 characters that old
// Windows programs stop at, entered in one -C and in steps: the editor
// loads, saves and leaves nothing else beside the data file.
TEST(Options, ASaveBelowAFolderPastTheOldPathLimitSavesWhole)
{
    Place place;
    std::vector<std::string> steps;
    std::string deep;
    for (int level = 0; level < 6; ++level) {
        steps.push_back("Verzeichnis_\xC3\xA4\xC3\xB6\xCF\x80_" + std::string(40, 'a' + level));
        deep += (deep.empty() ? "" : "/") + steps.back();
        ASSERT_EQ(mkdir((place.top / deep).c_str(), 0755), 0);
    }
    ASSERT_GT((place.top / deep).size(), 300u);
    ASSERT_EQ(mkdir((place.top / (deep + "/DAT")).c_str(), 0755), 0);
    const std::string data_file = place.top / (deep + "/DAT/CITYLOC.DAT");
    std::vector<std::string> in_steps;
    for (const std::string& step : steps) {
        in_steps.push_back("-C");
        in_steps.push_back(step);
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-C", deep}, in_steps}) {
        SCOPED_TRACE(args.size());
        write_file(data_file, std::string(6000, '\0'));
        ProgramRun r = run_editor(place, args, "1\n3\n5\nDeep\n1\n2\n3\n4\n5\n6\nDEEP.DAT\n5\n0\n");
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending);
        EXPECT_NE(r.output.find(save_confirmation), std::string::npos) << r.output;
        const std::string saved = read_file(data_file);
        ASSERT_EQ(saved.size(), 6000u);
        EXPECT_EQ(saved.substr(300, 5), std::string("Deep\0", 5));
        EXPECT_EQ(saved.substr(340, 9), std::string("DEEP.DAT\0", 9));
        EXPECT_EQ(names_in(place.top / (deep + "/DAT")), std::vector<std::string>{"CITYLOC.DAT"});
    }
}

TEST(Options, HelpListsEveryOption)
{
    Place place;
    ProgramRun help = run_editor(place, {"--help"}, "");
    for (const char* option : {"-C DIR", "--directory=DIR", "-h", "--help", "--version"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    EXPECT_EQ(run_editor(place, {"-h"}, "").output, help.output);
    EXPECT_EQ(help.output.find("Main Menu"), std::string::npos) << "the editor started";
}

// Without arguments nothing is different: the working directory is the
// editor's, here one without DAT.
TEST(Options, APlainCitylocIsTheEditor)
{
    Place place;
    ProgramRun run = run_editor(place, {}, "10");
    EXPECT_EQ(run.output, banner + menu + load_failure);
    EXPECT_EQ(run.errors, cannot_load_because("No such file or directory"));
    EXPECT_TRUE(exited_with(run.ending, 1)) << describe(run.ending);
}

// An answer that cannot be written is not taken for a complete one.
TEST(Options, AHelpThatCannotBeWrittenFails)
{
    Place place;
    ProgramRun run = run_editor(place, {"--help"}, "", "/dev/full");
    EXPECT_EQ(run.errors, "cityloc: standard output: No space left on device\n");
    EXPECT_TRUE(exited_with(run.ending, 1)) << describe(run.ending);
}

}  // namespace
