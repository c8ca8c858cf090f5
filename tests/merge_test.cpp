// cityloc-merge, the real binary: as git's merge driver in a real `git
// merge` of two branches, and on its own with files it must refuse.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"
#include "git_repository.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

ProgramRun merge(const std::vector<std::string>& args, const std::string& dir = ".")
{
    return run_program(Launch{.program = CITYLOC_MERGE_BINARY, .args = args, .dir = dir,
                              .capture_errors = true});
}

// The data file both branches start from.
std::string base_file()
{
    return table_image({
        {0, record_bytes({.name = "Ashford", .overworld_x = 12, .overworld_y = 40, .exit_x = 5,
                          .start_x = 5, .start_y = 9, .datfile = "ASHFORD.DAT"})},
        {1, record_bytes({.name = "Brindlemere", .overworld_x = 87, .overworld_y = 23,
                          .exit_x = 14, .exit_y = 31, .start_x = 14, .start_y = 30,
                          .datfile = "BRINDLE.DAT"})},
        {3, record_bytes({.name = std::string("Dun\0kvale", 9), .overworld_x = 33,
                          .overworld_y = 118, .exit_x = 20, .start_x = 20, .start_y = 18,
                          .datfile = "DUN.DAT"})},
        {4, record_bytes({.name = "Fenwick", .overworld_x = 61, .overworld_y = 12,
                          .exit_x = 3, .start_x = 3, .start_y = 4, .datfile = "FENWICK.DAT"})},
    });
}

// `image` with `bytes` at record `number`, byte `offset` of the record.
std::string changed(std::string image, int number, int offset, const std::string& bytes)
{
    image.replace(static_cast<std::size_t>(60 * number + offset), bytes.size(), bytes);
    return image;
}

// Offsets of some fields in a record.
constexpr int name_at = 0;
constexpr int overworld_x_at = 16;
constexpr int overworld_y_at = 20;
constexpr int exit_y_at = 28;
constexpr int datfile_at = 40;

// Each case changes the base on both branches; a clean merge must give
// both sides' changes, byte for byte.
TEST(GitMerge, JoinsChangesOfDifferentFields)
{
    const std::string base = base_file();
    struct Case {
        std::string what;
        std::string ours;
        std::string theirs;
        std::string merged;
    } cases[] = {
        {"different records", changed(base, 1, overworld_x_at, le32(88)),
         changed(base, 4, name_at, std::string("Fenwick_Hill\0", 13)),
         changed(changed(base, 1, overworld_x_at, le32(88)), 4, name_at,
                 std::string("Fenwick_Hill\0", 13))},
        {"different fields of one record", changed(base, 1, overworld_x_at, le32(88)),
         changed(base, 1, datfile_at, std::string("BRINDLE2.DAT\0", 13)),
         changed(changed(base, 1, overworld_x_at, le32(88)), 1, datfile_at,
                 std::string("BRINDLE2.DAT\0", 13))},
        {"the same change on both sides",
         changed(changed(base, 0, overworld_y_at, le32(-41)), 4, exit_y_at, le32(7)),
         changed(base, 0, overworld_y_at, le32(-41)),
         changed(changed(base, 0, overworld_y_at, le32(-41)), 4, exit_y_at, le32(7))},
        {"only the bytes behind a zero byte on one side, a number on the other",
         changed(base, 3, exit_y_at, le32(-300)), changed(base, 3, name_at, std::string("Dun\0ewood", 9)),
         changed(changed(base, 3, exit_y_at, le32(-300)), 3, name_at,
                 std::string("Dun\0ewood", 9))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GitRepository repo;
        ProgramRun r = repo.merge_branches(base, c.ours, c.theirs);
        EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << "\n" << r.errors << r.output;
        EXPECT_EQ(r.errors.find("cityloc-merge"), std::string::npos) << r.errors;
        EXPECT_TRUE(repo.data_file() == c.merged) << "not the merged bytes";
        ProgramRun status = repo.git({"status", "--porcelain"});
        EXPECT_EQ(status.output, "");
    }
}

// Both sides moved Fenwick, each elsewhere: git stops with the file
// unmerged, holding every clean change and our side of the conflict, and
// the driver names the conflict with its three values.
TEST(GitMerge, ConflictKeepsOurSideAndTheCleanChanges)
{
    const std::string base = base_file();
    const std::string ours = changed(changed(base, 4, overworld_x_at, le32(62)), 0, datfile_at,
                                     std::string("ASH.DAT\0", 8));
    const std::string theirs = changed(changed(base, 4, overworld_x_at, le32(70)), 1, name_at,
                                       std::string("Brindle Mere\0", 13));
    GitRepository repo;
    ProgramRun r = repo.merge_branches(base, ours, theirs);
    EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending) << "\n" << r.errors << r.output;
    EXPECT_NE(r.errors.find("cityloc-merge: conflict in #4 X: base=61 ours=62 theirs=70\n"),
              std::string::npos)
        << r.errors;
    EXPECT_NE(r.output.find("CONFLICT"), std::string::npos) << r.output;
    EXPECT_TRUE(repo.data_file() == changed(ours, 1, name_at, std::string("Brindle Mere\0", 13)))
        << "not the clean changes with our side";
    ProgramRun status = repo.git({"status", "--porcelain"});
    EXPECT_EQ(status.output, "UU DAT/CITYLOC.DAT\n");
}

// The three values of a conflict are in the dump's text form: escapes, and
// the bytes behind a text's zero byte.
TEST(Merge, ShowsEachConflictInTheDumpsTextForm)
{
    const std::string base = base_file();
    ScratchDir dir;
    write_file(dir / "BASE", base);
    write_file(dir / "OURS", changed(changed(base, 3, name_at, std::string("Dusk Vale\0", 10)), 99,
                                     datfile_at, "\x1b]2;X\x07"));
    write_file(dir / "THEIRS", changed(changed(base, 3, name_at, std::string("", 1)), 99,
                                       datfile_at, "A\\B"));
    ProgramRun r = merge({"BASE", "OURS", "THEIRS"}, dir.path);
    EXPECT_EQ(r.errors,
              "cityloc-merge: conflict in #3 name: base=Dun name+[6b 76 61 6c 65 00 00 00 00 00 "
              "00 00] ours=Dusk\\x20Vale theirs= name+[75 6e 00 6b 76 61 "
              "6c 65 00 00 00 00 00 00 00]\n"
              "cityloc-merge: conflict in #99 datfile: base= ours=\\x1b]2;X\\x07 theirs=A\\\\B\n"
              "cityloc-merge: 2 conflicts; our side is kept for now; resolve them with: git "
              "mergetool --tool=cityloc\n");
    EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
}

// The last line names the file as git gives it (%P), as a shell word the
// person can paste.
TEST(Merge, SaysHowToResolveTheConflicts)
{
    const std::string base = base_file();
    ScratchDir dir;
    struct Case {
        std::string path;
        std::string shown;
    } cases[] = {
        {"DAT/CITYLOC.DAT", "DAT/CITYLOC.DAT"},
        {"mods/Old Quay/DAT/CITYLOC.DAT", "'mods/Old Quay/DAT/CITYLOC.DAT'"},
        {"it's/$(x)/CITYLOC.DAT", "'it'\\''s/$(x)/CITYLOC.DAT'"},
        // git would take it for an option
        {"-n/CITYLOC.DAT", "-- -n/CITYLOC.DAT"},
        // bytes a terminal acts on: the line shows none, and still pastes
        {"a\nb/CITYLOC.DAT", "$'a\\x0ab/CITYLOC.DAT'"},
        {"\x1b]0;owned\x07/CITYLOC.DAT", "$'\\x1b]0;owned\\x07/CITYLOC.DAT'"},
        {"\xc3\x84lt/it's \\/CITYLOC.DAT", "$'\\xc3\\x84lt/it\\'s \\\\/CITYLOC.DAT'"},
        // UTF-8 with no such byte stays as it is, to be read
        {"\xc3\xa9t\xc3\xa9/CITYLOC.DAT", "'\xc3\xa9t\xc3\xa9/CITYLOC.DAT'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        write_file(dir / "BASE", base);
        write_file(dir / "OURS", changed(base, 4, overworld_x_at, le32(62)));
        write_file(dir / "THEIRS", changed(base, 4, overworld_x_at, le32(70)));
        ProgramRun r = merge({"--path", c.path, "BASE", "OURS", "THEIRS"}, dir.path);
        EXPECT_EQ(r.errors, "cityloc-merge: conflict in #4 X: base=61 ours=62 theirs=70\n"
                            "cityloc-merge: 1 conflict; our side is kept for now; resolve it "
                            "with: git mergetool --tool=cityloc " + c.shown + "\n");
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
        // Pasted into a shell, the word is the path again.
        const std::string word = c.shown.starts_with("-- ") ? c.shown.substr(3) : c.shown;
        ProgramRun pasted = run_program({.program = "bash", .args = {"-c", "printf %s " + word}});
        EXPECT_EQ(pasted.output, c.path);
    }
}

// Files that are not data files stop the merge before OURS is touched.
TEST(Merge, RefusesWhatIsNotADataFile)
{
    ScratchDir dir;
    const std::string base = base_file();
    const std::string ours = changed(base, 1, overworld_x_at, le32(88));
    write_file(dir / "BASE", base);
    write_file(dir / "OURS", ours);
    write_file(dir / "THEIRS", changed(base, 2, overworld_x_at, le32(1)));
    write_file(dir / "SHORT", base.substr(0, 5999));
    write_file(dir / "LONG", base + "x");
    mkdir((dir / "ADIR").c_str(), 0755);
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int status;
    } cases[] = {
        {{"MISSING", "OURS", "THEIRS"}, "cityloc-merge: MISSING: No such file or directory\n", 2},
        {{"BASE", "OURS", "SHORT"}, "cityloc-merge: SHORT: 5999 bytes long; a data file has exactly 6000\n", 2},
        {{"LONG", "OURS", "THEIRS"}, "cityloc-merge: LONG: 6001 bytes long; a data file has exactly 6000\n", 2},
        {{"BASE", "OURS", "ADIR"}, "cityloc-merge: ADIR: Is a directory\n", 2},
        {{"BASE", "OURS", "/dev/null"}, "cityloc-merge: /dev/null: not a regular file\n", 2},
        {{"BASE", "OURS"}, "cityloc-merge: THEIRS: missing\n" + merge_usage, 2},
        {{"BASE", "OURS", "THEIRS", "MORE"}, "cityloc-merge: MORE: too many arguments\n" + merge_usage, 2},
        {{"-x", "BASE", "OURS", "THEIRS"}, "cityloc-merge: -x: unknown option\n" + merge_usage, 2},
        {{"BASE", "OURS", "THEIRS", "--path"}, "cityloc-merge: --path: needs a path\n" + merge_usage, 2},
        {{"--tool", "BASE", "OURS", "THEIRS"}, "cityloc-merge: MERGED: missing\n" + merge_usage, 2},
        {{"--tool", "BASE", "OURS", "THEIRS", "OURS", "MORE"},
         "cityloc-merge: MORE: too many arguments\n" + merge_usage, 2},
        {{"--tool", "BASE", "SHORT", "THEIRS", "OURS"},
         "cityloc-merge: SHORT: 5999 bytes long; a data file has exactly 6000\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRun r = merge(c.args, dir.path);
        EXPECT_EQ(r.errors, c.message);
        EXPECT_EQ(r.output, "");
        EXPECT_TRUE(exited_with(r.ending, c.status)) << describe(r.ending);
        EXPECT_TRUE(read_file(dir / "OURS") == ours) << "OURS was touched";
    }
}

TEST(Merge, HelpAndVersion)
{
    ProgramRun help = merge({"--help"});
    EXPECT_EQ(help.output.substr(0, merge_usage.size()), merge_usage);
    EXPECT_EQ(help.errors, "");
    EXPECT_TRUE(exited_with(help.ending, 0)) << describe(help.ending);
    ProgramRun version = merge({"--version"});
    EXPECT_EQ(version.output, "cityloc-merge " CITYLOC_VERSION "\n");
    EXPECT_TRUE(exited_with(version.ending, 0)) << describe(version.ending);
}

// With nothing to settle, the tool writes the merge over MERGED at once
// and opens no editor (one that fails would make it fail).
TEST(Merge, ToolWithoutConflictsOpensNoEditor)
{
    ScratchDir dir;
    const std::string base = base_file();
    write_file(dir / "BASE", base);
    write_file(dir / "LOCAL", changed(base, 1, overworld_x_at, le32(88)));
    write_file(dir / "REMOTE", changed(base, 4, name_at, std::string("Fenwick_Hill\0", 13)));
    write_file(dir / "MERGED", "not yet merged");
    ProgramRun r = run_program(Launch{.program = CITYLOC_MERGE_BINARY,
                                      .args = {"--tool", "BASE", "LOCAL", "REMOTE", "MERGED"},
                                      .dir = dir.path,
                                      .env = {"VISUAL=false", "EDITOR=false"},
                                      .capture_errors = true});
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending);
    EXPECT_TRUE(read_file(dir / "MERGED") ==
                changed(changed(base, 1, overworld_x_at, le32(88)), 4, name_at,
                        std::string("Fenwick_Hill\0", 13)))
        << "not the merged bytes";
}

// A name after -- is a file, even with a dash.
TEST(Merge, NamesAfterDoubleDashAreFiles)
{
    ScratchDir dir;
    const std::string base = base_file();
    write_file(dir / "-base", base);
    write_file(dir / "-ours", base);
    write_file(dir / "-theirs", changed(base, 2, overworld_x_at, le32(5)));
    ProgramRun r = merge({"--", "-base", "-ours", "-theirs"}, dir.path);
    EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
    EXPECT_TRUE(read_file(dir / "-ours") == changed(base, 2, overworld_x_at, le32(5)));
}

}  // namespace
