// The one front end of the four programs, through their real binaries: the
// same answer to -h, --help, --version, a wrong option and a missing
// argument everywhere, -C DIR wherever the default file is
// DAT/CITYLOC.DAT, and no message that can send a terminal commands.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

struct Tool {
    const char* name;
    const char* binary;
    std::string usage;
    bool takes_directory;                    // -C DIR
    std::vector<std::string> missing_args;   // a command line that lacks an argument
    std::string missing_message;             // what it says of that, before the usage line
    std::string value_option_cut_short;      // a long option that takes a value, cut short
};

const Tool tools[] = {
    {"cityloc", CITYLOC_BINARY, editor_usage, true, {"-C"}, "cityloc: -C: needs a directory\n",
     "--dir"},
    {"cityloc-dump", CITYLOC_DUMP_BINARY, dump_usage, true, {"--check", "--directory"},
     "cityloc-dump: --directory: needs a directory\n", "--dir"},
    {"cityloc-merge", CITYLOC_MERGE_BINARY, merge_usage, false, {"BASE", "OURS"},
     "cityloc-merge: THEIRS: missing\n", "--pat"},
    {"cityloc-map", CITYLOC_MAP_BINARY, map_usage, true, {"-C"}, "cityloc-map: -C: needs a directory\n",
     "--reg"},
};

ProgramRun run_tool(const Tool& tool, const std::vector<std::string>& args, const std::string& dir)
{
    // The editor's keys, should it start: Exit.
    return run_program({.program = tool.binary, .args = args, .dir = dir, .capture_errors = true},
                       "0");
}

TEST(FrontEnd, EveryProgramAnswersTheCommandLineTheSameWay)
{
    ScratchDir dir;
    for (const Tool& tool : tools) {
        struct Case {
            const char* label;
            std::vector<std::string> args;
            std::string output;   // for the help, only its start
            std::string errors;
            int status;
        } cases[] = {
            {"-h", {"-h"}, tool.usage, "", 0},
            {"--help", {"--help"}, tool.usage, "", 0},
            {"--version", {"--version"}, std::string(tool.name) + " " CITYLOC_VERSION "\n", "", 0},
            {"a wrong option", {"--frobnicate"}, "",
             std::string(tool.name) + ": --frobnicate: unknown option\n" + tool.usage, 2},
            {"a wrong short option", {"-x"}, "", std::string(tool.name) + ": -x: unknown option\n" + tool.usage, 2},
            {"an option cut short", {"--vers"}, "",
             std::string(tool.name) + ": --vers: unknown option\n" + tool.usage, 2},
            // Last on the line, with no value after it: still not an option.
            {"an option that takes a value cut short", {tool.value_option_cut_short}, "",
             std::string(tool.name) + ": " + tool.value_option_cut_short + ": unknown option\n" +
                 tool.usage,
             2},
            {"a value to an option that takes none", {"--version=2"}, "",
             std::string(tool.name) + ": --version=2: unknown option\n" + tool.usage, 2},
            {"a missing argument", tool.missing_args, "", tool.missing_message + tool.usage, 2},
            {"a wrong option beats --help", {"--help", "--frobnicate"}, "",
             std::string(tool.name) + ": --frobnicate: unknown option\n" + tool.usage, 2},
            {"the first of --help and --version counts", {"--version", "--help"},
             std::string(tool.name) + " " CITYLOC_VERSION "\n", "", 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tool.name) + " " + c.label);
            ProgramRun run = run_tool(tool, c.args, dir.path);
            bool help = c.args[0] == "-h" || c.args[0] == "--help";
            EXPECT_EQ(help ? run.output.substr(0, tool.usage.size()) : run.output, c.output);
            EXPECT_EQ(run.errors, c.errors);
            EXPECT_TRUE(exited_with(run.ending, c.status)) << describe(run.ending);
        }
        EXPECT_TRUE(names_in(dir.path).empty()) << tool.name << " wrote a file";
    }
}

// A real help: what the program does, its options, one example, and all of
// it on an 80-column terminal.
TEST(FrontEnd, TheHelpTellsWhatTheProgramDoesItsOptionsAndAnExample)
{
    ScratchDir dir;
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        ProgramRun help = run_tool(tool, {"--help"}, dir.path);
        std::vector<std::string> parts = {"\nOptions:\n", "  -h, --help ", "      --version ",
                                          "\nExample:\n  " + std::string(tool.name)};
        if (tool.takes_directory)
            parts.emplace_back("  -C DIR, --directory=DIR ");
        for (const std::string& part : parts)
            EXPECT_NE(help.output.find(part), std::string::npos) << part << "\n" << help.output;
        EXPECT_GT(help.output.find("\nOptions:\n"), tool.usage.size() + 40) << "no words on what it does";
        for (std::size_t from = 0, end; (end = help.output.find('\n', from)) != std::string::npos;
             from = end + 1)
            EXPECT_LE(end - from, 80u) << help.output.substr(from, end - from);
        EXPECT_EQ(run_tool(tool, {"-h"}, dir.path).output, help.output);
        bool mentions_directory = help.output.find("-C DIR") != std::string::npos;
        EXPECT_EQ(mentions_directory, tool.takes_directory);
    }
}

// Where a run starts: `top` holds game/DAT/CITYLOC.DAT with one city, and
// game/DAT/OTHER.DAT with another.
struct Game {
    ScratchDir top;
    Game()
    {
        mkdir((top / "game").c_str(), 0755);
        mkdir((top / "game/DAT").c_str(), 0755);
        write_file(top / "game/DAT/CITYLOC.DAT",
                   table_image({{0, record_bytes({.name = "Ashford", .datfile = "A.DAT"})}}));
        write_file(top / "game/DAT/OTHER.DAT",
                   table_image({{0, record_bytes({.name = "Brindlemere", .datfile = "B.DAT"})}}));
    }
};

// cityloc-dump and cityloc-map find their default file, and a FILE given,
// below -C DIR, as the editor finds DAT/CITYLOC.DAT there.
TEST(FrontEnd, DirectoryOptionWorksInTheCompanionProgramsAsInTheEditor)
{
    const Tool& dump = tools[1];
    const Tool& map = tools[3];
    struct Case {
        const char* label;
        const Tool& tool;
        std::vector<std::string> args;
        std::string shows;    // in standard output
        std::string errors;
        int status;
    } cases[] = {
        {"-C DIR", dump, {"-C", "game"}, "#0 Ashford ", "", 0},
        {"--directory=DIR", dump, {"--directory=game"}, "#0 Ashford ", "", 0},
        {"-CDIR with a FILE below it", dump, {"-Cgame", "DAT/OTHER.DAT"}, "#0 Brindlemere ", "", 0},
        {"each -C from the one before", dump, {"-C", "game", "-C", "DAT", "OTHER.DAT"},
         "#0 Brindlemere ", "", 0},
        {"-C after the FILE", dump, {"DAT/OTHER.DAT", "-C", "game"}, "#0 Brindlemere ", "", 0},
        {"the map", map, {"-C", "game"}, ">#0 Ashford<", "", 0},
        {"a missing DIR", dump, {"-C", "gone"}, "", "cityloc-dump: gone: No such file or directory\n", 1},
        {"the second DIR missing", map, {"-C", "game", "-C", "gone"}, "",
         "cityloc-map: gone: No such file or directory\n", 1},
        {"a wrong option is found before any -C is entered", dump, {"-C", "gone", "--frobnicate"}, "",
         "cityloc-dump: --frobnicate: unknown option\n" + dump_usage, 2},
        {"--version enters no directory", map, {"-C", "gone", "--version"}, "cityloc-map 0.12\n", "", 0},
        {"the merge driver has no -C", tools[2], {"-C", "game", "A", "B", "C"}, "",
         "cityloc-merge: -C: unknown option\n" + merge_usage, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Game game;
        ProgramRun run = run_tool(c.tool, c.args, game.top.path);
        if (c.shows.empty())
            EXPECT_EQ(run.output, "");
        else
            EXPECT_NE(run.output.find(c.shows), std::string::npos) << run.output;
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_TRUE(exited_with(run.ending, c.status)) << describe(run.ending);
    }
}

// A name that comes from outside, a directory, a file or a folder, reaches
// the terminal with its control bytes and the bytes 0x80 to 0x9f, which
// some terminals also take as commands, written as \xhh.
TEST(FrontEnd, NoMessageCanSendATerminalCommands)
{
    const std::string clear = "/x\x1b[2J";                 // ESC [ 2 J clears the screen
    const std::string shown_clear = "/x\\x1b[2J";
    const std::string retitle = "T\xc3\x9d" "0;PWNED\x07";  // 0x9d: OSC, a retitle
    const std::string shown_retitle = "T\xc3\\x9d" "0;PWNED\\x07";
    struct Case {
        const char* label;
        const Tool& tool;
        std::vector<std::string> args;
        std::string errors;
    } cases[] = {
        {"the editor's -C", tools[0], {"-C", clear}, "cityloc: " + shown_clear + ": No such file or directory\n"},
        {"the dump's -C", tools[1], {"-C", clear}, "cityloc-dump: " + shown_clear + ": No such file or directory\n"},
        {"the map's -C", tools[3], {"-C", clear}, "cityloc-map: " + shown_clear + ": No such file or directory\n"},
        {"the dump's FILE", tools[1], {retitle}, "cityloc-dump: " + shown_retitle + ": No such file or directory\n"},
        {"the map's FILE", tools[3], {retitle}, "cityloc-map: " + shown_retitle + ": No such file or directory\n"},
        {"the merge's FILE", tools[2], {retitle, "B", "C"},
         "cityloc-merge: " + shown_retitle + ": No such file or directory\n"},
        {"a wrong argument", tools[0], {"a\tb\x7f"}, "cityloc: a\\x09b\\x7f: takes no arguments\n" + editor_usage},
        {"a wrong option", tools[1], {"--\x1b[2J"}, "cityloc-dump: --\\x1b[2J: unknown option\n" + dump_usage},
        {"an unknown letter", tools[3], {"-\x9b"}, "cityloc-map: -\\x9b: unknown option\n" + map_usage},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProgramRun run = run_tool(c.tool, c.args, dir.path);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.output, "");
    }
}

// The check names the data file and its folder in every finding: a
// folder's name is shown escaped there too, on standard output.
TEST(FrontEnd, TheCheckShowsAHostileFolderNameEscaped)
{
    ScratchDir dir;
    const std::string folder = "M\x1b]0;PWNED\x07\xc2\x9b";
    const std::string shown = "M\\x1b]0;PWNED\\x07\xc2\\x9b";
    mkdir((dir / folder).c_str(), 0755);
    write_file(dir / (folder + "/CITYLOC.DAT"),
               table_image({{0, record_bytes({.name = "Ashford", .datfile = "A.DAT"})}}));
    ProgramRun run = run_tool(tools[1], {"--check", folder + "/CITYLOC.DAT"}, dir.path);
    EXPECT_EQ(run.output, shown + "/CITYLOC.DAT: record 0: data file A.DAT is not in " + shown + "\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(exited_with(run.ending, 1)) << describe(run.ending);
}

}  // namespace
