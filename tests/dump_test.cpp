// cityloc-dump, the real binary on real files, and git's diff driver on it.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"
#include "git_repository.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// ------------------------------------------------------------ running it

// cityloc-dump with `args`, both output streams captured; `launch` may
// give its directory or send its output to a file.
ProgramRun dump(const std::vector<std::string>& args, Launch launch = {})
{
    // Program, arguments and error capture are set here whatever the caller put in them; the rest
    // of `launch`, such as `dir` and `output_file`, reaches the run as given.
    launch.program = CITYLOC_DUMP_BINARY;
    launch.args = args;
    launch.capture_errors = true;
    return run_program(launch);
}

// ------------------------------------------------------------- the files

const FileRecord brindlemere{.name = "Brindlemere", .overworld_x = 87, .overworld_y = 23,
                             .exit_x = 14, .exit_y = 31, .start_x = 14, .start_y = 30,
                             .datfile = "BRINDLE.DAT"};
// Not in fixture(): the tests that need it write it, or a renamed copy of it, over record 3, which
// the fixture leaves empty.
const FileRecord duskvale{.name = "Duskvale", .overworld_x = 33, .overworld_y = 118, .exit_x = 20,
                          .exit_y = 0, .start_x = 20, .start_y = 18, .datfile = "DUSKVALE.DAT"};

// Four records of 60 bytes each (16 for the name, six numbers of 4, 20 for the data file name) in
// a table of 100, so 6,000 bytes. Record 0 and 1 are ordinary, 2 has negative and very wide
// numbers, and 99 is the table's last, with a name of 15 letters and a data file name of 19, which
// leave room for just the zero byte. Records 3 to 98 stay empty. Many expected lines depend on
// these values.
std::string fixture()
{
    return table_image({
        {0, record_bytes({.name = "Ashford", .overworld_x = 12, .overworld_y = 40, .exit_x = 5,
                          .exit_y = 0, .start_x = 5, .start_y = 9, .datfile = "ASHFORD.DAT"})},
        {1, record_bytes(brindlemere)},
        {2, record_bytes({.name = "Coldharbor", .overworld_x = -5, .overworld_y = 1000, .exit_x = -1,
                          .exit_y = 300, .start_x = INT_MIN, .start_y = INT_MAX,
                          .datfile = "COLDHARB.DAT"})},
        {99, record_bytes({.name = "Fifteen_Letters", .overworld_x = 1, .overworld_y = 2, .exit_x = 5,
                           .exit_y = 6, .start_x = 3, .start_y = 4, .datfile = "NINETEEN_CHARS.DAT1"})},
    });
}

// PLX and PLY are start_x and start_y, EX and EY the exit. A name is padded to 15 columns and a
// number to 3, with one blank after each: "X:12" is followed by two blanks.
const std::string fixture_line_0 =
    "#0 Ashford         X:12  Y:40  PLX:5   PLY:9   EX:5   EY:0   ASHFORD.DAT\n";
const std::string fixture_line_1 =
    "#1 Brindlemere     X:87  Y:23  PLX:14  PLY:30  EX:14  EY:31  BRINDLE.DAT\n";
// Padding never cuts: 1000 and the two int limits take the width they need and push the rest of
// the line to the right, with one blank still between the fields.
const std::string fixture_line_2 =
    "#2 Coldharbor      X:-5  Y:1000 PLX:-2147483648 PLY:2147483647 EX:-1  EY:300 COLDHARB.DAT\n";
const std::string fixture_line_99 =
    "#99 Fifteen_Letters X:1   Y:2   PLX:3   PLY:4   EX:5   EY:6   NINETEEN_CHARS.DAT1\n";

// Gives every line its "\n" back, so no element is ever empty and callers may look at line[0]. A
// last line without a newline gets one too, so a test that cares about the final newline must
// compare the whole text, as the first test does. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    return lines;
}

// The lines a diff takes away or adds, without its two file name lines.
std::vector<std::string> changed_lines(const std::string& diff)
{
    std::vector<std::string> changed;
    // The "---" and "+++" tests drop git's file headers. They cannot hide a change expected here,
    // because the dump's own lines begin with "#", "size" or "tail", so the character after the
    // sign is never another sign.
    for (const std::string& line : lines_of(diff))
        if ((line[0] == '-' || line[0] == '+') && line.compare(0, 3, "---") != 0 &&
            line.compare(0, 3, "+++") != 0)
            changed.push_back(line);
    return changed;
}

// ----------------------------------------------------------------- tests

TEST(Dump, PrintsEveryRecordAsTheListingLine)
{
    ScratchDir dir;
    write_file(dir / "CITIES.DAT", fixture());
    ProgramRun r = dump({dir / "CITIES.DAT"});
    std::string expected = fixture_line_0 + fixture_line_1 + fixture_line_2;
    // 96 empty records, 3 to 98, lie between the fixture's third record and its last; each still
    // gets a line with its number.
    for (int n = 3; n < 99; ++n)
        expected += empty_dump_line(n);
    expected += fixture_line_99;
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending);
}

// The dump's lines are the editor's own without their trailing blanks: the
// listing of the same file gives the same bytes, odd fields included, but
// for a text that must be escaped.  Also reads DAT/CITYLOC.DAT when no file
// is named.
TEST(Dump, MatchesTheEditorsListingOfTheSameFile)
{
    std::string image = fixture();
    image = with_record(image, 5, record_bytes({.name = "ABCDEFGHIJKLMNOP", .overworld_x = 7,
                                                .overworld_y = -7, .exit_x = 700, .exit_y = -700,
                                                .start_x = 70, .start_y = -70,
                                                .datfile = "ABCDEFGHIJKLMNOPQRST"}));
    image = with_record(image, 6, record_bytes({.name = "Next"}));
    // The s suffix keeps what follows the zero byte; a plain literal would end at "Dun". The byte
    // 0xe9 lies behind the terminator, where neither program shows it, so this record needs no
    // escaping and can be compared as it is.
    image = with_record(image, 7, record_bytes({.name = "Dun\0kvale"s, .overworld_x = 1, .overworld_y = 1,
                                                .exit_x = 1, .exit_y = 1, .start_x = 1, .start_y = 1,
                                                .datfile = "A\0B\xe9\x7f"s}));
    // Here the high bytes are in the visible part of both texts, which makes this the one record
    // whose line differs between the two programs.
    image = with_record(image, 8, record_bytes({.name = "\xc3\xa9tang", .overworld_x = 0x7fffffff,
                                                .overworld_y = 99999, .datfile = "\x80\xff"}));
    Workspace dir;
    write_file(dir.data_file(), image);

    // Key 1 loads the file and 0 exits; the listing is printed between them, mixed with menus and
    // messages in the same output.
    ProgramRun editor = run_piped(dir.path, "12" + std::string(10, ' ') + "0");
    ASSERT_TRUE(editor.ending.exited && editor.ending.status == 0) << describe(editor.ending);
    std::string listed;
    for (const std::string& line : lines_of(editor.output)) {
        // Keeps the record lines and drops the menus and messages around them.
        if (line[0] != '#')
            continue;
        // The blank after the 8 is part of the comparison, so records 80 to 89 do not match. In
        // the expected line the padding counts the escaped text: "\xc3\xa9tang" takes 12 columns
        // and gets 3 blanks to reach 15, then the separating one.
        if (line.compare(0, 3, "#8 ") == 0)   // bytes 0x80 to 0xff are escaped
            listed += "#8 \\xc3\\xa9tang    X:2147483647 Y:99999 PLX:0   PLY:0   EX:0   EY:0   "
                      "\\x80\\xff\n";
        else
            listed += dump_line(line);
    }

    ProgramRun r = dump({}, {.dir = dir.path});
    EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
    // Without this count, two empty outputs would compare equal below.
    EXPECT_EQ(lines_of(r.output).size(), 100u);
    EXPECT_EQ(r.output, listed);
}

// Any length is read as Load reads it, over zeros, at most 6,000 bytes,
// after a line that says the length of a file that is not 6,000 bytes.
TEST(Dump, ReadsFilesOfAnyLength)
{
    std::string whole = fixture();
    // With an empty data file name the line ends right after the last number, without the blanks
    // that would otherwise lead to the name.
    const std::string record_1_cut =
        "#1 Brindlemere     X:87  Y:23  PLX:14  PLY:30  EX:14  EY:31\n";
    // The cuts follow the record layout. Record 1 starts at byte 60 and its data file name at 60 +
    // 16 + 24 = 100, so 100 bytes hold its name and all six numbers. Record 99's data file name
    // takes bytes 5980 to 5999; at 5,998 bytes the final "1" and the zero byte are gone, and the
    // zeros underneath end the text at "NINETEEN_CHARS.DAT".
    struct Case {
        const char* what;
        std::string bytes;
        std::string line_0, line_1, line_99;
    } cases[] = {
        {"empty", "", empty_dump_line(0), empty_dump_line(1), empty_dump_line(99)},
        {"one byte", "Z", "#0 Z" + std::string(14, ' ') + " X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0\n",
         empty_dump_line(1), empty_dump_line(99)},
        {"100 bytes: record 1 without its data file name", whole.substr(0, 100), fixture_line_0,
         record_1_cut, empty_dump_line(99)},
        {"5,998 bytes: the last data file name cut", whole.substr(0, 5998), fixture_line_0, fixture_line_1,
         "#99 Fifteen_Letters X:1   Y:2   PLX:3   PLY:4   EX:5   EY:6   NINETEEN_CHARS.DAT\n"},
        {"6,000 bytes", whole, fixture_line_0, fixture_line_1, fixture_line_99},
        {"6,000 bytes and a record more", whole + std::string(60, 'x'), fixture_line_0,
         fixture_line_1, fixture_line_99},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "F.DAT", c.bytes);
        ProgramRun r = dump({dir / "F.DAT"});
        EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
        std::vector<std::string> lines = lines_of(r.output);
        // The size line comes before record 0. Once checked it is removed, so that lines[n] is
        // record n in every case and the count of 100 holds for all lengths.
        if (c.bytes.size() != 6000) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], "size " + std::to_string(c.bytes.size()) + "\n");
            lines.erase(lines.begin());
        }
        ASSERT_EQ(lines.size(), 100u);
        EXPECT_EQ(lines[0], c.line_0);
        EXPECT_EQ(lines[1], c.line_1);
        EXPECT_EQ(lines[99], c.line_99);
        EXPECT_EQ(read_file(dir / "F.DAT"), c.bytes) << "the file is only read";
    }
}

// A text field without a zero byte shows all its bytes and nothing of the
// field after it.
TEST(Dump, UnterminatedTextFieldsShowWholeAndNoFurther)
{
    ScratchDir dir;
    write_file(dir / "F.DAT",
               table_image({{5, record_bytes({.name = "ABCDEFGHIJKLMNOP", .overworld_x = 7,
                                              .datfile = "ABCDEFGHIJKLMNOPQRST"})},
                            {6, record_bytes({.name = "Next"})}}));
    const std::string line_5 =
        "#5 ABCDEFGHIJKLMNOP X:7   Y:0   PLX:0   PLY:0   EX:0   EY:0   ABCDEFGHIJKLMNOPQRST\n";
    // The expected line is the same in both modes: a field without a zero byte has nothing behind
    // a terminator for --all-bytes to add.
    for (bool all_bytes : {false, true}) {
        SCOPED_TRACE(all_bytes ? "--all-bytes" : "plain");
        std::vector<std::string> args{dir / "F.DAT"};
        if (all_bytes)
            args.insert(args.begin(), "--all-bytes");
        std::vector<std::string> lines = lines_of(dump(args).output);
        ASSERT_EQ(lines.size(), 100u);
        EXPECT_EQ(lines[5], line_5);
        // The blank after "Next" shows that record 6's name begins and ends where it should,
        // untouched by the full fields before it.
        EXPECT_EQ(lines[6].substr(0, 8), "#6 Next ");
    }
}

// Bytes behind a terminator, which the listing hides, are what --all-bytes
// adds: each field's bytes from after its first zero byte to its end.
TEST(Dump, AllBytesShowsWhatTheListingHides)
{
    // A field's group appears only when some hidden byte is not zero, and then shows them all,
    // zeros included. "Dun" and its terminator use 4 of the name's 16 bytes, so 12 follow: 6b 76
    // 61 6c 65 for "kvale" and seven zeros. A deleted record has its zero in the first byte, which
    // leaves 15 for the name and 19 for the data file name. The explicit lengths keep the bytes
    // after the embedded zeros.
    struct Case {
        const char* what;
        std::string name;
        std::string datfile;
        std::string added;   // to the end of record 3's line, before "\n"
    } cases[] = {
        {"a name shortened from Duskvale", std::string("Dun\0kvale", 9), "DUN.DAT",
         " name+[6b 76 61 6c 65 00 00 00 00 00 00 00]"},
        {"both fields", std::string("Dun\0kvale", 9), std::string("DUN.DAT\0LE.DAT", 14),
         " name+[6b 76 61 6c 65 00 00 00 00 00 00 00]"
         " datfile+[4c 45 2e 44 41 54 00 00 00 00 00 00]"},
        {"a deleted record", std::string("\0uskvale", 8), std::string("\0USKVALE.DAT", 12),
         " name+[75 73 6b 76 61 6c 65 00 00 00 00 00 00 00 00]"
         " datfile+[55 53 4b 56 41 4c 45 2e 44 41 54 00 00 00 00 00 00 00 00]"},
        {"only the last byte", std::string("Dun") + std::string(12, '\0') + "\xff", "DUN.DAT",
         " name+[00 00 00 00 00 00 00 00 00 00 00 ff]"},
        {"nothing hidden", "Dun", "DUN.DAT", ""},
        {"terminator in the last byte", "Fifteen_Letters", "NINETEEN_CHARS.DAT1", ""},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileRecord renamed = duskvale;
        renamed.name = c.name;
        renamed.datfile = c.datfile;
        write_file(dir / "F.DAT", with_record(fixture(), 3, record_bytes(renamed)));

        ProgramRun plain = dump({dir / "F.DAT"});
        ProgramRun all = dump({"--all-bytes", dir / "F.DAT"});
        EXPECT_TRUE(exited_with(all.ending, 0)) << describe(all.ending) << all.errors;
        std::vector<std::string> plain_lines = lines_of(plain.output);
        std::vector<std::string> all_lines = lines_of(all.output);
        ASSERT_EQ(plain_lines.size(), 100u);
        ASSERT_EQ(all_lines.size(), 100u);
        // The additions go before the newline, so it is taken off the plain line and put back
        // after them.
        std::string line_3 = plain_lines[3];
        line_3.pop_back();
        EXPECT_EQ(all_lines[3], line_3 + c.added + "\n");
        // Record 3 has just been checked; with its line made equal, one comparison covers the
        // other 99.
        all_lines[3] = plain_lines[3];
        EXPECT_EQ(all_lines, plain_lines) << "other lines are as without --all-bytes";
    }
}

TEST(Dump, FileThatCannotBeReadIsNamedWithTheReason)
{
    Workspace dir;
    mkdir((dir / "ADIR").c_str(), 0755);
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a dump that
    // opened it in the ordinary way would hang instead of giving its message.
    ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0644), 0);
    write_file(dir / "LOCKED.DAT", fixture());
    // The permissions go after the contents are written, since mode 0 would also keep an ordinary
    // user from writing them.
    chmod((dir / "LOCKED.DAT").c_str(), 0);
    write_file(dir / "PLAIN.DAT", fixture());
    // The names are relative to the scratch directory, and each message repeats the name just as
    // it was typed, trailing slash included. The case without arguments works because no
    // DAT/CITYLOC.DAT is written here.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"MISSING.DAT"}, "cityloc-dump: MISSING.DAT: No such file or directory\n"},
        {{"--all-bytes", "NODIR/X.DAT"}, "cityloc-dump: NODIR/X.DAT: No such file or directory\n"},
        {{}, "cityloc-dump: DAT/CITYLOC.DAT: No such file or directory\n"},
        {{"ADIR"}, "cityloc-dump: ADIR: Is a directory\n"},
        {{"ADIR/"}, "cityloc-dump: ADIR/: Is a directory\n"},
        {{"PLAIN.DAT/"}, "cityloc-dump: PLAIN.DAT/: Not a directory\n"},
        {{"PLAIN.DAT/X.DAT"}, "cityloc-dump: PLAIN.DAT/X.DAT: Not a directory\n"},
        {{"FIFO"}, "cityloc-dump: FIFO: not a regular file\n"},
        {{"/dev/null"}, "cityloc-dump: /dev/null: not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRun r = dump(c.args, {.dir = dir.path});
        EXPECT_EQ(r.errors, c.message);
        // A failure leaves standard output empty, so a caller never takes part of a dump for a
        // table.
        EXPECT_EQ(r.output, "");
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
    }
    if (geteuid() != 0) {   // root reads it all the same
        ProgramRun r = dump({"LOCKED.DAT"}, {.dir = dir.path});
        EXPECT_EQ(r.errors, "cityloc-dump: LOCKED.DAT: Permission denied\n");
        EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
    }
}

TEST(Dump, BadUsageGivesTheUsageLineAndStatus2)
{
    // None of the named files exists, so status 2 instead of 1 also shows that the arguments are
    // judged before a file is opened. Of two options that exclude each other, the later one is
    // named. Repeating --all-bytes is allowed, while a second -r is not, even when joined as -rr.
    const struct {
        std::vector<std::string> args;
        std::string wrong;   // the line before the usage line
    } cases[] = {
        {{"--bogus"}, "cityloc-dump: --bogus: unknown option\n"},
        {{"-a"}, "cityloc-dump: -a: unknown option\n"},
        {{"A.DAT", "B.DAT"}, "cityloc-dump: B.DAT: too many arguments\n"},
        {{"--all-bytes", "A.DAT", "--all-bytes", "B.DAT"}, "cityloc-dump: B.DAT: too many arguments\n"},
        {{"A.DAT", "--all"}, "cityloc-dump: --all: unknown option\n"},
        {{"-r", "--all-bytes"}, "cityloc-dump: --all-bytes: cannot be used with -r\n"},
        {{"--all-bytes", "-r"}, "cityloc-dump: -r: cannot be used with --all-bytes\n"},
        {{"-r", "A.TXT", "B.TXT"}, "cityloc-dump: B.TXT: too many arguments\n"},
        {{"-rr"}, "cityloc-dump: -r: given twice\n"},
        {{"--versio"}, "cityloc-dump: --versio: unknown option\n"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const std::vector<std::string>& args = c.args;
        // args[0] needs every case to have at least one argument.
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        ProgramRun r = dump(args, {.dir = dir.path});
        EXPECT_EQ(r.errors, c.wrong + dump_usage);
        EXPECT_EQ(r.output, "");
        EXPECT_TRUE(exited_with(r.ending, 2)) << describe(r.ending);
    }
    ProgramRun help = dump({"--help"});
    EXPECT_EQ(help.output.substr(0, dump_usage.size()), dump_usage);
    EXPECT_NE(help.output.find("  -r  "), std::string::npos) << help.output;
    EXPECT_EQ(help.errors, "");
    EXPECT_TRUE(exited_with(help.ending, 0)) << describe(help.ending);

    ProgramRun version = dump({"--version"});
    EXPECT_EQ(version.output, "cityloc-dump " CITYLOC_VERSION "\n");
    EXPECT_EQ(version.errors, "");
    EXPECT_TRUE(exited_with(version.ending, 0)) << describe(version.ending);
}

TEST(Dump, NamesAfterDoubleDashAreFiles)
{
    ScratchDir dir;
    write_file(dir / "-odd.DAT", fixture());
    // The name must be relative: a full path would begin with a slash and could not be mistaken
    // for an option.
    ProgramRun r = dump({"--all-bytes", "--", "-odd.DAT"}, {.dir = dir.path});
    EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << r.errors;
    // at(0) throws when there is no output, which fails the test, where [0] would be undefined.
    EXPECT_EQ(lines_of(r.output).at(0), fixture_line_0);
}

TEST(Dump, FailedOutputIsReported)
{
    ScratchDir dir;
    write_file(dir / "F.DAT", fixture());
    // /dev/full opens normally and refuses every write with ENOSPC, so the failure comes while
    // writing, possibly as late as the last flush.
    ProgramRun r = dump({dir / "F.DAT"}, {.output_file = "/dev/full"});
    EXPECT_EQ(r.errors, "cityloc-dump: standard output: No space left on device\n");
    EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
}

// Help and the version are answers too: a full disk must not pass for
// having shown them, in any of the companion programs.
TEST(CompanionPrograms, HelpAndVersionToAFullDiskAreErrors)
{
    // The path to run and the name the program gives itself in messages.
    const char* const programs[][2] = {{CITYLOC_DUMP_BINARY, "cityloc-dump"},
                                       {CITYLOC_MERGE_BINARY, "cityloc-merge"}};
    for (const auto& program : programs) {
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(program[1]) + " " + option);
            // Goes to run_program directly, since dump() would put its own binary in place of
            // program[0].
            ProgramRun r = run_program(Launch{.program = program[0], .args = {option},
                                              .capture_errors = true, .output_file = "/dev/full"});
            EXPECT_EQ(r.errors, std::string(program[1]) + ": standard output: No space left on device\n");
            EXPECT_TRUE(exited_with(r.ending, 1)) << describe(r.ending);
        }
    }
}

// The README's two lines make git show a changed table as changed lines of
// text, the bytes behind terminators included; a city's own data file,
// also named *.DAT, stays git's binary file.
TEST(GitDiff, ShowsChangedRecordsAsText)
{
    GitRepository repo;
    repo.create();
    // A city's own data file, of another format: the recipe leaves it to git.
    write_file(repo.dir / "DAT/ASHFORD.DAT", "ASHF\0\1\2\3 map"s);
    // Staged before the commit of the table, so that both files belong to the same commit and the
    // later diff covers both.
    repo.must({"add", "DAT/ASHFORD.DAT"});
    repo.commit(with_record(fixture(), 3, record_bytes(duskvale)), "first");

    FileRecord moved_east = brindlemere;
    moved_east.overworld_x = 88;
    // Renamed as Change stores text: the old names' tails stay behind.
    FileRecord renamed = duskvale;
    // "Dun" and its zero byte overwrite the first 4 bytes of "Duskvale" and leave "vale";
    // "DUN.DAT" and its zero overwrite 8 of "DUSKVALE.DAT" and leave ".DAT". These tails are the
    // 76 61 6c 65 and 2e 44 41 54 expected below.
    renamed.name = "Dun\0vale"s;
    renamed.datfile = "DUN.DAT\0.DAT"s;
    // One byte differs from the first commit, so git has a change to report; the zero byte in the
    // contents is what makes git call the file binary.
    write_file(repo.dir / "DAT/ASHFORD.DAT", "ASHF\0\1\2\4 map"s);
    repo.must({"add", "DAT/ASHFORD.DAT"});
    repo.commit(with_record(with_record(fixture(), 1, record_bytes(moved_east)), 3,
                            record_bytes(renamed)),
                "second");

    ProgramRun diff = repo.must({"diff", "HEAD~1", "HEAD"});
    std::vector<std::string> changed = changed_lines(diff.output);
    std::vector<std::string> expected = {
        "-" + fixture_line_1,
        "+#1 Brindlemere     X:88  Y:23  PLX:14  PLY:30  EX:14  EY:31  BRINDLE.DAT\n",
        "-#3 Duskvale        X:33  Y:118 PLX:20  PLY:18  EX:20  EY:0   DUSKVALE.DAT\n",
        "+#3 Dun             X:33  Y:118 PLX:20  PLY:18  EX:20  EY:0   DUN.DAT"
        " name+[76 61 6c 65 00 00 00 00 00 00 00 00] datfile+[2e 44 41 54 00 00 00 00 00 00 00 00]\n",
    };
    // Compares the complete list in order, so an unchanged record that showed up as changed would
    // fail too.
    EXPECT_EQ(changed, expected) << diff.output;
    EXPECT_NE(diff.output.find("Binary files a/DAT/ASHFORD.DAT and b/DAT/ASHFORD.DAT differ\n"),
              std::string::npos)
        << "a city's own data file went through the dump:\n" << diff.output;
    EXPECT_EQ(diff.output.find("Binary files a/DAT/CITYLOC.DAT"), std::string::npos);
}

// Bytes beyond the table, which the game never reads and the listing
// never shows, still show in git diff: a file that grew, a byte beyond the
// table changed, a file cut short.
TEST(GitDiff, ShowsChangesBeyondTheTable)
{
    GitRepository repo;
    repo.create();
    const std::string table = fixture();
    // Each step is compared with the commit before it, so the order matters. From "abc" to "aXc"
    // the size stays 6003 and only the tail line changes, 62 to 58. The last step loses the tail
    // and two bytes of the table, so record 99 changes as well. A table of exactly 6,000 bytes has
    // neither a size nor a tail line, which is why the first step only adds lines.
    struct Step {
        std::string what;
        std::string bytes;
        std::vector<std::string> changed;   // the diff's - and + lines
    } steps[] = {
        {"three bytes added", table + "abc",
         {"+size 6003\n", "+tail+[61 62 63]\n"}},
        {"one of them changed", table + "aXc",
         {"-tail+[61 62 63]\n", "+tail+[61 58 63]\n"}},
        {"the tail gone and the last record cut", table.substr(0, 5998),
         {"-size 6003\n", "+size 5998\n", "-" + fixture_line_99, "-tail+[61 58 63]\n",
          "+#99 Fifteen_Letters X:1   Y:2   PLX:3   PLY:4   EX:5   EY:6   NINETEEN_CHARS.DAT\n"}},
    };
    // The starting point: without this commit the first step would have no HEAD~1 to be compared
    // with.
    repo.commit(table, "whole");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        repo.commit(step.bytes, step.what);
        ProgramRun diff = repo.must({"diff", "HEAD~1", "HEAD"});
        std::vector<std::string> changed = changed_lines(diff.output);
        EXPECT_EQ(changed, step.changed) << diff.output;
    }
}

}  // namespace
