// cityloc-merge --tool, the real binary run by a real `git mergetool` on a
// conflict a real `git merge` left, with EDITOR set to small scripts that
// play the person: one settles the conflict, one leaves the markers, one
// fails.
#include "data_file.hpp"
#include "editor_process.hpp"
#include "git_repository.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <csignal>
#include <cstring>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileRecord ashford()
{
    return {.name = "Ashford", .overworld_x = 12, .overworld_y = 40, .exit_x = 5, .start_x = 5,
            .start_y = 9, .datfile = "ASHFORD.DAT"};
}

FileRecord fenwick()
{
    return {.name = "Fenwick", .overworld_x = 61, .overworld_y = 12, .exit_x = 3, .start_x = 3,
            .start_y = 4, .datfile = "FENWICK.DAT"};
}

FileRecord with_datfile(FileRecord record, const std::string& datfile)
{
    record.datfile = datfile;
    return record;
}

FileRecord moved(FileRecord record, int32_t x)
{
    record.overworld_x = x;
    return record;
}

FileRecord exit_moved(FileRecord record, int32_t exit_y)
{
    record.exit_y = exit_y;
    return record;
}

const FileRecord brindle_mere = {.name = "Brindle Mere", .overworld_x = 87, .overworld_y = 23,
                                 .datfile = "BRINDLE.DAT"};

// Both moved Fenwick, each elsewhere (#4 X: a conflict); besides, ours
// renamed Ashford's data file and theirs added Brindle Mere and moved
// Fenwick's exit, which merge cleanly.
const std::string base_image = table_image({{0, record_bytes(ashford())}, {4, record_bytes(fenwick())}});
const std::string ours_image = table_image(
    {{0, record_bytes(with_datfile(ashford(), "ASH.DAT"))}, {4, record_bytes(moved(fenwick(), 62))}});
const std::string theirs_image =
    table_image({{0, record_bytes(ashford())},
                 {1, record_bytes(brindle_mere)},
                 {4, record_bytes(exit_moved(moved(fenwick(), 70), 7))}});

// What the driver leaves: the clean changes and our side of the conflict.
const std::string driver_image =
    table_image({{0, record_bytes(with_datfile(ashford(), "ASH.DAT"))},
                 {1, record_bytes(brindle_mere)},
                 {4, record_bytes(exit_moved(moved(fenwick(), 62), 7))}});

// What settling the conflict with their side leaves: the clean changes
// and their X.
const std::string settled_image =
    table_image({{0, record_bytes(with_datfile(ashford(), "ASH.DAT"))},
                 {1, record_bytes(brindle_mere)},
                 {4, record_bytes(exit_moved(moved(fenwick(), 70), 7))}});

// The conflict in the text the person's editor gets: each line with the
// record's clean change (EY:7), differing only in X.
const std::string conflict_block =
    "# conflict in #4: X\n"
    "<<<<<<< ours\n"
    "#4 Fenwick         X:62  Y:12  PLX:3   PLY:4   EX:3   EY:7   FENWICK.DAT\n"
    "||||||| base\n"
    "#4 Fenwick         X:61  Y:12  PLX:3   PLY:4   EX:3   EY:7   FENWICK.DAT\n"
    "=======\n"
    "#4 Fenwick         X:70  Y:12  PLX:3   PLY:4   EX:3   EY:7   FENWICK.DAT\n"
    ">>>>>>> theirs\n";

// The repository stopped by git merge on the conflict, and a folder of
// editor scripts beside it.
struct Conflict {
    GitRepository repo;
    ScratchDir tools{"cityloc-editor"};

    Conflict()
    {
        ProgramRun merge = repo.merge_branches(base_image, ours_image, theirs_image);
        EXPECT_TRUE(exited_with(merge.ending, 1)) << describe(merge.ending) << merge.errors;
        EXPECT_NE(merge.errors.find(
                      "cityloc-merge: 1 conflict; our side is kept for now; resolve it with: "
                      "git mergetool --tool=cityloc DAT/CITYLOC.DAT\n"),
                  std::string::npos)
            << merge.errors;
    }

    /// An editor script of `body`, run as `sh` runs a script.
    std::string editor(const std::string& name, const std::string& body) const
    {
        const std::string path = tools / name;
        write_file(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }

    /// The environment of git mergetool with `editor` as EDITOR; an empty
    /// VISUAL is none, whatever the tester's own is.
    std::vector<std::string> env_with(const std::string& editor) const
    {
        std::vector<std::string> env = repo.env;
        env.push_back("EDITOR=" + editor);
        env.push_back("VISUAL=");
        env.push_back("TMPDIR=" + tools.path);
        return env;
    }

    /// git mergetool as the README runs it, on a pseudo-terminal.
    ChildProcess mergetool(const std::string& editor) const
    {
        return ChildProcess(Launch{.program = "git",
                                   .args = {"mergetool", "--tool=cityloc", "DAT/CITYLOC.DAT"},
                                   .dir = repo.dir.path,
                                   .wiring = Wiring::pty,
                                   .env = env_with(editor)});
    }

    std::string status() const { return repo.git({"status", "--porcelain", "DAT"}).output; }

    /// git mergetool with no terminal at all, in a session of its own:
    /// `input` is its standard input, its errors are kept apart.
    ProgramRun mergetool_without_terminal(const std::string& editor,
                                          const std::string& input) const
    {
        return run_program(Launch{.program = "git",
                                  .args = {"mergetool", "--tool=cityloc", "DAT/CITYLOC.DAT"},
                                  .dir = repo.dir.path,
                                  .env = env_with(editor),
                                  .capture_errors = true,
                                  .setup = [] { setsid(); }},
                           input);
    }

    /// The texts the tool left in TMPDIR: none once it ends.
    std::vector<std::string> texts_left() const
    {
        std::vector<std::string> left;
        for (const std::string& name : names_in(tools.path))
            if (name.rfind("cityloc-merge-", 0) == 0)
                left.push_back(name);
        return left;
    }
};

// Deletes our line, the base's and the markers: theirs for X.
const std::string take_theirs =
    "sed -i -e '/^<<<<<<< /,/^=======$/d' -e '/^>>>>>>> /d' \"$1\"\n";

// An editor that leaves the text as it is the first time, so that the tool
// asks, and takes theirs the next.
std::string leaves_once_then_takes_theirs(const Conflict& c)
{
    return c.editor("leave", "cd '" + c.tools.path + "'\n" +
                                 "if [ -e once ]; then " + take_theirs + "else touch once; fi\n");
}

TEST(GitMergetool, SettledTextIsSavedAndCommitted)
{
    Conflict c;
    const std::string seen = c.tools / "seen.txt";
    ChildProcess git = c.mergetool(c.editor("settle", "cp \"$1\" '" + seen + "'\n" + take_theirs));
    Ending end = git.wait_end(20000);
    EXPECT_TRUE(exited_with(end, 0)) << describe(end) << "\n" << git.output;

    const std::string text = read_file(seen);
    EXPECT_EQ(text.rfind("# cityloc-merge: DAT/CITYLOC.DAT has 1 conflict, between the markers below.\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("#3                 X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0\n" + conflict_block +
                        "#5                 X:0   Y:0   PLX:0   PLY:0   EX:0   EY:0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n#1 Brindle\\x20Mere X:87  Y:23  PLX:0   PLY:0   EX:0   EY:0   BRINDLE.DAT\n"),
              std::string::npos)
        << text;

    EXPECT_TRUE(c.repo.data_file() == settled_image) << "not the settled bytes";
    EXPECT_EQ(c.status(), "M  DAT/CITYLOC.DAT\n?? DAT/CITYLOC.DAT.orig\n");
    EXPECT_EQ(c.texts_left(), std::vector<std::string>{});

    c.repo.must({"commit", "-q", "--no-edit"});
    EXPECT_EQ(c.repo.git({"show", "-s", "--format=%P", "HEAD"}).output.find(' ') != std::string::npos, true)
        << "not a merge commit";
    EXPECT_TRUE(c.repo.git({"show", "HEAD:DAT/CITYLOC.DAT"}).output == settled_image)
        << "the commit does not hold the settled bytes";
}

// A text that does not read back is refused with the line and the reason,
// and the person is asked; "y" opens the editor again, anything else gives
// up and leaves the file as the driver left it, still unmerged.
TEST(GitMergetool, RefusedTextAsksToEditAgain)
{
    struct Case {
        std::string what;
        std::string editor;     // its body
        std::string answers;    // one key per question: no Enter at a terminal
        std::string reason;
        bool settled;
    } cases[] = {
        {"markers left, then given up", "exit 0\n", "n",
         "cityloc-merge: line 15: a conflict marker is still here; keep one line of the conflict "
         "and delete the other lines and the markers\r\n",
         false},
        {"markers left, then settled", "if [ -e once ]; then " + take_theirs + "else touch once; fi\n",
         "y", "cityloc-merge: line 15: a conflict marker is still here", true},
        {"a record's lines all deleted", "sed -i -e '/^<<<<<<< /,/^>>>>>>> /d' \"$1\"\n", "\n",
         "cityloc-merge: record #4 has no line; every record keeps one, an empty one too\r\n",
         false},
        {"a blank typed inside a name", "sed -i -e 's/^#0 Ashford /#0 Ash ford /' \"$1\"\n", "n",
         "cityloc-merge: line 10: the name has a blank in it: write each blank in a name as "
         "\\x20, as in Ash\\x20ford\r\n",
         false},
        {"a number that is not one", "sed -i -e 's/X:12 /X:1a2 /' \"$1\"\n", "o",
         "cityloc-merge: line 10: X: '1a2' is not a number\r\n", false},
        {"Y is yes as y is", "if [ -e once ]; then " + take_theirs + "else touch once; fi\n", "Y",
         "cityloc-merge: line 15: a conflict marker is still here", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Conflict c;
        ChildProcess git = c.mergetool(c.editor("editor", "cd '" + c.tools.path + "'\n" + k.editor));
        EXPECT_TRUE(git.wait_for(k.reason, 20000)) << git.output;
        EXPECT_TRUE(git.wait_for("cityloc-merge: edit the text again (y), or give up and leave "
                                 "DAT/CITYLOC.DAT as it is (anything else)? ",
                                 20000))
            << git.output;
        git.type(k.answers);
        Ending end = git.wait_end(20000);
        EXPECT_TRUE(exited_with(end, k.settled ? 0 : 1)) << describe(end) << "\n" << git.output;
        if (k.settled) {
            EXPECT_EQ(c.status(), "M  DAT/CITYLOC.DAT\n?? DAT/CITYLOC.DAT.orig\n");
        } else {
            EXPECT_NE(git.output.find("cityloc-merge: gave up; DAT/CITYLOC.DAT is left as it was\r\n"),
                      std::string::npos)
                << git.output;
            EXPECT_TRUE(c.repo.data_file() == driver_image) << "the file was touched";
            EXPECT_EQ(c.status(), "UU DAT/CITYLOC.DAT\n");
        }
        EXPECT_EQ(c.texts_left(), std::vector<std::string>{});
    }
}

// An editor may save by writing a new file and renaming it over the text,
// with a backup of the old one beside it, as emacs and gedit do (and vim
// with backupcopy=no): in the tool's own folder that new file is the
// person's text, and the backup goes with the folder.
TEST(GitMergetool, AnEditorThatSavesByRenamingGivesTheText)
{
    Conflict c;
    ChildProcess git = c.mergetool(c.editor(
        "rename", "cp \"$1\" \"$1~\"\n"
                  "sed -e '/^<<<<<<< /,/^=======$/d' -e '/^>>>>>>> /d' \"$1\" > \"$1.new\"\n"
                  "mv \"$1.new\" \"$1\"\n"));
    Ending end = git.wait_end(20000);
    EXPECT_TRUE(exited_with(end, 0)) << describe(end) << "\n" << git.output;
    EXPECT_TRUE(c.repo.data_file() == settled_image) << "not the settled bytes";
    EXPECT_EQ(c.status(), "M  DAT/CITYLOC.DAT\n?? DAT/CITYLOC.DAT.orig\n");
    EXPECT_EQ(c.texts_left(), std::vector<std::string>{});
}

// An editor may keep its backups or swap files in a folder of its own
// beside the text, and folders in that: they hold the merge too, and go
// with the tool's folder.
TEST(GitMergetool, AnEditorsFoldersBesideTheTextGoWithIt)
{
    Conflict c;
    ChildProcess git = c.mergetool(c.editor(
        "folders", "d=$(dirname \"$1\")\n"
                   "mkdir -p \"$d/.backup/older/oldest\"\n"
                   "cp \"$1\" \"$d/.backup/merge.txt~\"\n"
                   "cp \"$1\" \"$d/.backup/older/oldest/.merge.txt.swp\"\n" +
                       take_theirs));
    Ending end = git.wait_end(20000);
    EXPECT_TRUE(exited_with(end, 0)) << describe(end) << "\n" << git.output;
    EXPECT_EQ(git.output.find("cannot remove"), std::string::npos) << git.output;
    EXPECT_TRUE(c.repo.data_file() == settled_image) << "not the settled bytes";
    EXPECT_EQ(c.texts_left(), std::vector<std::string>{});
}

// An editor that fails, or cannot be started, gives up at once.
TEST(GitMergetool, FailingEditorLeavesTheFile)
{
    Conflict c;
    for (const std::string& editor : {c.editor("fails", take_theirs + "exit 3\n"),
                                      c.tools / "no-such-editor"}) {
        SCOPED_TRACE(editor);
        ChildProcess git = c.mergetool(editor);
        Ending end = git.wait_end(20000);
        EXPECT_TRUE(exited_with(end, 1)) << describe(end) << "\n" << git.output;
        const std::string status = editor.ends_with("fails") ? "exit status 3" : "exit status 127";
        EXPECT_NE(git.output.find("cityloc-merge: the editor (" + editor + ") failed: " + status +
                                  "; DAT/CITYLOC.DAT is left as it was\r\n"),
                  std::string::npos)
            << git.output;
        EXPECT_EQ(git.output.find("edit the text again"), std::string::npos) << git.output;
        EXPECT_TRUE(c.repo.data_file() == driver_image) << "the file was touched";
        EXPECT_EQ(c.status(), "UU DAT/CITYLOC.DAT\n");
        EXPECT_EQ(c.texts_left(), std::vector<std::string>{});
    }
}

// The editor's variable is shell words, as git takes it, and the text's
// name, however odd the folder, reaches the editor as one argument and is
// never run.  $VISUAL comes before $EDITOR.
TEST(GitMergetool, EditorWithArgumentsGetsTheNameAsOneArgument)
{
    Conflict c;
    const std::string odd = c.tools / "a b;touch INJECTED;$(touch INJECTED2)'x";
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    const std::string args = c.tools / "args";
    const std::string editor =
        c.editor("editor", "printf '[%s]' \"$@\" > '" + args + "'\nshift\n" + take_theirs);
    std::vector<std::string> env = c.env_with("false");
    env.push_back("VISUAL='" + editor + "' --wait");
    env.push_back("TMPDIR=" + odd);
    ChildProcess git(Launch{.program = "git",
                            .args = {"mergetool", "--tool=cityloc", "DAT/CITYLOC.DAT"},
                            .dir = c.repo.dir.path,
                            .wiring = Wiring::pty,
                            .env = env});
    Ending end = git.wait_end(20000);
    EXPECT_TRUE(exited_with(end, 0)) << describe(end) << "\n" << git.output;
    const std::string given = read_file(args);
    EXPECT_EQ(given.rfind("[--wait][" + odd + "/cityloc-merge-", 0), 0u) << given;
    EXPECT_TRUE(given.ends_with(".txt]")) << given;
    for (const std::string& dir : {c.tools.path, odd, c.repo.dir.path})
        for (const char* name : {"INJECTED", "INJECTED2"})
            EXPECT_NE(access((dir + "/" + name).c_str(), F_OK), 0) << dir << "/" << name;
    EXPECT_EQ(c.status(), "M  DAT/CITYLOC.DAT\n?? DAT/CITYLOC.DAT.orig\n");
}

// Where git mergetool's standard input is not a terminal, the question is
// read from the terminal itself; with no terminal at all, from standard
// input.
TEST(GitMergetool, AnswerComesFromTheTerminalWhenInputIsNot)
{
    {
        SCOPED_TRACE("input from /dev/null, a terminal beside");
        Conflict c;
        std::vector<std::string> env = c.env_with(c.editor("leave", "exit 0\n"));
        ChildProcess git(Launch{
            .program = "sh",
            .args = {"-c", "git mergetool --tool=cityloc DAT/CITYLOC.DAT </dev/null"},
            .dir = c.repo.dir.path,
            .wiring = Wiring::pty,
            .env = env});
        EXPECT_TRUE(git.wait_for("(anything else)? ", 20000)) << git.output;
        git.type("y");
        EXPECT_TRUE(git.wait_for("(anything else)? ", 20000)) << git.output;
        git.type("n");
        Ending end = git.wait_end(20000);
        EXPECT_TRUE(exited_with(end, 1)) << describe(end) << "\n" << git.output;
        EXPECT_EQ(c.status(), "UU DAT/CITYLOC.DAT\n");
    }
    {
        SCOPED_TRACE("no terminal: input from a pipe");
        Conflict c;
        ProgramRun r = c.mergetool_without_terminal(leaves_once_then_takes_theirs(c), "y\n");
        EXPECT_TRUE(exited_with(r.ending, 0)) << describe(r.ending) << "\n" << r.errors;
        EXPECT_NE(r.errors.find("(anything else)? "), std::string::npos) << r.errors;
        // The answer was not echoed: the question's line is ended for it.
        EXPECT_NE(r.errors.find("(anything else)? \n"), std::string::npos) << r.errors;
        EXPECT_EQ(c.status(), "M  DAT/CITYLOC.DAT\n?? DAT/CITYLOC.DAT.orig\n");
    }
}

// At a terminal the question takes one key, shows none, and gives the
// terminal its modes back: the shell that ran git mergetool finds its
// line mode and echo as they were.
TEST(GitMergetool, AnswerAtATerminalIsOneKey)
{
    Conflict c;
    const std::string modes = c.tools / "modes";
    ChildProcess git(Launch{
        .program = "sh",
        .args = {"-c", "stty -g > '" + modes + ".before'; git mergetool --tool=cityloc "
                       "DAT/CITYLOC.DAT; status=$?; stty -g > '" + modes + ".after'; exit $status"},
        .dir = c.repo.dir.path,
        .wiring = Wiring::pty,
        .env = c.env_with(c.editor("leave", "exit 0\n"))});
    EXPECT_TRUE(git.wait_for("(anything else)? ", 20000)) << git.output;
    // A key typed before the tool takes it one at a time would be echoed
    // by the terminal's line mode.
    EXPECT_TRUE(settings_become(git, [](const struct termios& t) { return !(t.c_lflag & ICANON); }));
    git.type("n");   // no Enter: the tool must go on without one
    EXPECT_TRUE(git.wait_for("cityloc-merge: gave up; DAT/CITYLOC.DAT is left as it was\r\n", 20000))
        << git.output;
    Ending end = git.wait_end(20000);
    EXPECT_TRUE(exited_with(end, 1)) << describe(end) << "\n" << git.output;
    EXPECT_NE(git.output.find("(anything else)? \r\ncityloc-merge: gave up"), std::string::npos)
        << "the key was shown, or the line not ended: " << git.output;
    EXPECT_EQ(read_file(modes + ".after"), read_file(modes + ".before"));
    EXPECT_EQ(c.status(), "UU DAT/CITYLOC.DAT\n");
}

// Only an answer that begins with y or Y edits again; the end of the input
// is no, as is an answer that has a y later.
TEST(GitMergetool, OnlyYesEditsAgain)
{
    struct Case {
        std::string answers;
        bool again;
    } cases[] = {{"Y\n", true}, {"yes\n", true}, {"", false}, {"ny\n", false}, {" y\n", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE("answers \"" + k.answers + "\"");
        Conflict c;
        ProgramRun r = c.mergetool_without_terminal(leaves_once_then_takes_theirs(c), k.answers);
        EXPECT_TRUE(exited_with(r.ending, k.again ? 0 : 1)) << describe(r.ending) << "\n" << r.errors;
        EXPECT_EQ(c.status(), k.again ? "M  DAT/CITYLOC.DAT\n?? DAT/CITYLOC.DAT.orig\n"
                                      : "UU DAT/CITYLOC.DAT\n");
        EXPECT_EQ(c.texts_left(), std::vector<std::string>{});
    }
}

// An editor that leaves no text to edit again (the file deleted or
// emptied, or a link, a FIFO or a directory in its place) is told so, and
// "y" edits a new text of the merge: never a link's target, never a wait
// on a FIFO, never an empty file that would settle nothing.
TEST(GitMergetool, LostTextIsMadeAgain)
{
    struct Case {
        std::string what;
        std::string spoil;    // what the editor does to "$1" the first time
        std::string reason;   // after "cityloc-merge: " and the text's name
    } cases[] = {
        {"deleted", "rm \"$1\"", ": No such file or directory; y edits a new text of the merge"},
        {"emptied", ": > \"$1\"", "the text is empty; y edits a new text of the merge"},
        {"a link to another file", "rm \"$1\"; ln -s \"$PWD/other.txt\" \"$1\"",
         ": the editor left a link in its place; y edits a new text of the merge"},
        {"a FIFO", "rm \"$1\"; mkfifo \"$1\"",
         ": the editor left something other than a plain file in its place; y edits a new "
         "text of the merge"},
        {"a directory", "rm \"$1\"; mkdir \"$1\"",
         ": the editor left something other than a plain file in its place; y edits a new "
         "text of the merge"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Conflict c;
        write_file(c.tools / "other.txt", "#4 Other X:1 Y:1 PLX:1 PLY:1 EX:1 EY:1 O.DAT\n");
        const std::string settle =
            "cd '" + c.tools.path + "'\nif [ -e once ]; then " + take_theirs + "else touch once; " +
            k.spoil + "; fi\n";
        ChildProcess git = c.mergetool(c.editor("editor", settle));
        EXPECT_TRUE(git.wait_for(k.reason, 20000)) << git.output;
        EXPECT_TRUE(git.wait_for("(anything else)? ", 20000)) << git.output;
        git.type("y");
        Ending end = git.wait_end(20000);
        EXPECT_TRUE(exited_with(end, 0)) << describe(end) << "\n" << git.output;
        EXPECT_TRUE(c.repo.data_file() == settled_image) << "not the settled bytes";
        EXPECT_EQ(c.status(), "M  DAT/CITYLOC.DAT\n?? DAT/CITYLOC.DAT.orig\n");
        EXPECT_EQ(c.texts_left(), std::vector<std::string>{});
        EXPECT_EQ(read_file(c.tools / "other.txt"), "#4 Other X:1 Y:1 PLX:1 PLY:1 EX:1 EY:1 O.DAT\n");
    }
}

// The tool's texts in TMPDIR once every process of the tree has ended.
std::vector<std::string> texts_left_after(const Conflict& c)
{
    std::vector<std::string> left = c.texts_left();
    for (int i = 0; i < 100 && !left.empty(); ++i) {   // the tool may outlive git
        usleep(50000);
        left = c.texts_left();
    }
    return left;
}

// Ctrl-C on the terminal reaches every process in front, git's too.  The
// tool leaves the editor its own Ctrl-C, as git does, and removes its text
// before it ends, whether the Ctrl-C ended the editor or came at the
// question; the file stays as the driver left it.
TEST(GitMergetool, CtrlCLeavesNoTextBehind)
{
    struct Case {
        std::string what;
        std::string editor;
        std::string wait_for;   // before Ctrl-C
    } cases[] = {
        // One process that says it edits once it runs: a shell would take
        // a Ctrl-C between its echo and its sleep as its own, and wait on.
        {"in the editor", "exec perl -e '$| = 1; print \"editing\\n\"; sleep 30'\n", "editing"},
        {"at the question", "exit 0\n", "(anything else)? "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Conflict c;
        ChildProcess git = c.mergetool(c.editor("editor", k.editor));
        EXPECT_TRUE(git.wait_for(k.wait_for, 20000)) << git.output;
        EXPECT_EQ(c.texts_left().size(), 1u);
        // What Ctrl-C makes the terminal do: SIGINT to the group in front,
        // git's own, which the pseudo-terminal's session leader heads.
        ASSERT_EQ(killpg(git.pid(), SIGINT), 0);
        Ending end = git.wait_end(20000);
        EXPECT_FALSE(exited_with(end, 0)) << describe(end) << "\n" << git.output;
        EXPECT_EQ(texts_left_after(c), std::vector<std::string>{});
        EXPECT_TRUE(c.repo.data_file() == driver_image) << "the file was touched";
    }
}

// An editor of one process, as vi is (a shell script would end on a
// Ctrl-C itself once its command ended): it says "editing", waits for the
// file "go" beside it, then takes theirs for X.
std::string perl_editor(const Conflict& c, bool keeps_ctrl_c)
{
    const std::string editor = c.tools / "editor";
    write_file(editor, "#!/usr/bin/perl\n" +
                           std::string(keeps_ctrl_c ? "$SIG{INT} = 'IGNORE';\n" : "") +
                           "$| = 1; print \"editing\\n\";\n"
                           "sleep 1 while ! -e '" + c.tools.path + "/go';\n"
                           "open(my $in, '<', $ARGV[0]) or die; my @lines = <$in>; close $in;\n"
                           "my ($skip, @kept) = (0);\n"
                           "for (@lines) {\n"
                           "    if (/^<<<<<<< /) { $skip = 1; next }\n"
                           "    if (/^=======$/) { $skip = 0; next }\n"
                           "    next if /^>>>>>>> /;\n"
                           "    push @kept, $_ unless $skip;\n"
                           "}\n"
                           "open(my $out, '>', $ARGV[0]) or die; print $out @kept; close $out or die;\n");
    chmod(editor.c_str(), 0755);
    return editor;
}

// The tool's arguments to run it by hand: the three versions git left, as
// files beside the editor scripts, and MERGED, made a copy of the driver's
// result.
std::vector<std::string> tool_args(const Conflict& c, const std::string& merged)
{
    for (const char* stage : {"1", "2", "3"})
        write_file(c.tools / (std::string("stage") + stage),
                   c.repo.git({"show", std::string(":") + stage + ":DAT/CITYLOC.DAT"}).output);
    write_file(merged, driver_image);
    return {"--tool", c.tools / "stage1", c.tools / "stage2", c.tools / "stage3", merged};
}

// The tool run by hand on a pseudo-terminal.
ChildProcess tool_on_versions(const Conflict& c, const std::string& editor,
                              const std::string& merged, const ChildSetup& setup = nullptr)
{
    return ChildProcess(Launch{.program = CITYLOC_MERGE_BINARY,
                               .args = tool_args(c, merged),
                               .dir = c.tools.path,
                               .wiring = Wiring::pty,
                               .env = c.env_with(editor),
                               .setup = setup});
}

// An editor that takes Ctrl-C as its own and goes on, as vi does, is not
// cut short by the tool: its text is read back and saved as ever.
TEST(GitMergetool, CtrlCAnEditorKeepsIsTheEditors)
{
    Conflict c;
    const std::string merged = c.tools / "MERGED";
    ChildProcess tool = tool_on_versions(c, perl_editor(c, true), merged);
    ASSERT_TRUE(tool.wait_for("editing", 20000)) << tool.output;
    ASSERT_EQ(killpg(tool.pid(), SIGINT), 0);
    write_file(c.tools / "go", "");
    Ending end = tool.wait_end(20000);
    EXPECT_TRUE(exited_with(end, 0)) << describe(end) << "\n" << tool.output;
    EXPECT_TRUE(read_file(merged) == settled_image) << "not the settled bytes";
    EXPECT_EQ(c.texts_left(), std::vector<std::string>{});
}

// A hangup (the terminal closed) or a termination while the editor runs
// ends the tool, as that signal ends a program, but only after it removed
// its text; MERGED is left as it was.
TEST(GitMergetool, HangupOrTerminationLeavesNoTextBehind)
{
    for (int signal_number : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal_number));
        Conflict c;
        const std::string merged = c.tools / "MERGED";
        ChildProcess tool = tool_on_versions(c, perl_editor(c, false), merged);
        ASSERT_TRUE(tool.wait_for("editing", 20000)) << tool.output;
        ASSERT_EQ(killpg(tool.pid(), signal_number), 0);
        Ending end = tool.wait_end(20000);
        EXPECT_EQ(end.signal, signal_number) << describe(end) << "\n" << tool.output;
        EXPECT_TRUE(read_file(merged) == driver_image) << "the file was touched";
        EXPECT_EQ(c.texts_left(), std::vector<std::string>{});
    }
}

// Both sides added the file (git's add/add): there is no common version,
// and git hands the driver and the tool an empty BASE.  It is the empty
// table: cities each side added in records the other left empty merge,
// a field both filled in differently is a conflict to settle.
TEST(GitMergetool, FileBothSidesAddedMerges)
{
    GitRepository repo;
    ScratchDir tools{"cityloc-editor"};
    repo.create();
    repo.must({"commit", "-q", "-m", "start"});
    repo.must({"checkout", "-q", "-b", "theirs"});
    repo.commit(table_image({{1, record_bytes(brindle_mere)}, {4, record_bytes(moved(fenwick(), 70))}}),
                "theirs");
    repo.must({"checkout", "-q", "main"});
    mkdir((repo.dir / "DAT").c_str(), 0755);   // gone with theirs' file
    repo.commit(table_image({{0, record_bytes(ashford())}, {4, record_bytes(moved(fenwick(), 62))}}),
                "ours");
    ProgramRun merge = repo.git({"merge", "--no-edit", "theirs"});
    EXPECT_TRUE(exited_with(merge.ending, 1)) << describe(merge.ending) << merge.errors;
    EXPECT_NE(merge.errors.find("cityloc-merge: conflict in #4 X: base=0 ours=62 theirs=70\n"
                                "cityloc-merge: 1 conflict; our side is kept for now; resolve it "
                                "with: git mergetool --tool=cityloc DAT/CITYLOC.DAT\n"),
              std::string::npos)
        << merge.errors << merge.output;
    EXPECT_TRUE(repo.data_file() == table_image({{0, record_bytes(ashford())},
                                                 {1, record_bytes(brindle_mere)},
                                                 {4, record_bytes(moved(fenwick(), 62))}}))
        << "not the driver's merge";

    const std::string editor = tools / "settle";
    write_file(editor, "#!/bin/sh\n" + take_theirs);
    chmod(editor.c_str(), 0755);
    std::vector<std::string> env = repo.env;
    env.push_back("EDITOR=" + editor);
    env.push_back("VISUAL=");
    env.push_back("TMPDIR=" + tools.path);
    ChildProcess git(Launch{.program = "git",
                            .args = {"mergetool", "--tool=cityloc", "DAT/CITYLOC.DAT"},
                            .dir = repo.dir.path,
                            .wiring = Wiring::pty,
                            .env = env});
    Ending end = git.wait_end(20000);
    EXPECT_TRUE(exited_with(end, 0)) << describe(end) << "\n" << git.output;
    EXPECT_TRUE(repo.data_file() == table_image({{0, record_bytes(ashford())},
                                                 {1, record_bytes(brindle_mere)},
                                                 {4, record_bytes(moved(fenwick(), 70))}}))
        << "not the settled bytes";
    EXPECT_EQ(repo.git({"status", "--porcelain", "DAT"}).output,
              "M  DAT/CITYLOC.DAT\n?? DAT/CITYLOC.DAT.orig\n");
}

// ----------------------------------------------------- the tool's own files

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// `script` run by sh as user nobody in `dir`, with `args` as $1 and on.
ProgramRun as_nobody(const std::string& dir, const std::string& script,
                     const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"-c", script, "other-user"};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(Launch{.program = "/bin/sh",
                              .args = all,
                              .dir = dir,
                              .capture_errors = true,
                              .setup = [] {
                                  if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 ||
                                      setuid(nobody) != 0)
                                      _exit(126);
                              }});
}

// What another user who may rename anything in the folder for temporary
// files does to the text the person's editor was given ($1): renames a
// text of their own ($2) over it, or, where that is refused, moves the
// folder that holds it aside and puts one of their own, with their text,
// in its place.
const std::string put_own_text =
    "cp \"$2\" mine.txt || exit 1\n"
    "mv -f mine.txt \"$1\" 2>/dev/null && exit 0\n"
    "folder=${1%/*}\n"
    "mv \"$folder\" \"$folder.moved\" && mkdir \"$folder\" && mv mine.txt \"$1\"\n";

// A folder for temporary files that every user may write, sticky as /tmp
// is, but another user's, who may therefore rename anything in it: that
// user puts a text of their own, one that reads back whole, where the
// person's editor saved the merge.  The tool refuses it and nothing of it
// reaches MERGED; the person's text is removed all the same.
TEST(GitMergetool, ATextAnotherUserPutInItsPlaceIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the other user is nobody, which only root can become";
    Conflict c;
    ScratchDir shared{"cityloc-shared-tmp"};
    ASSERT_EQ(chown(shared.path.c_str(), nobody, nogroup), 0);
    ASSERT_EQ(chmod(shared.path.c_str(), 01777), 0);
    const std::string given = c.tools / "given";
    const std::string settled = c.tools / "settled.txt";
    const std::string go = c.tools / "go";
    const std::string editor =
        c.editor("editor", take_theirs + "cp \"$1\" '" + settled + "'\nprintf '%s' \"$1\" > '" +
                               given + "'\necho edited\nwhile [ ! -e '" + go +
                               "' ]; do sleep 0.05; done\n");
    std::vector<std::string> env = c.env_with(editor);
    env.push_back("TMPDIR=" + shared.path);
    ChildProcess git(Launch{.program = "git",
                            .args = {"mergetool", "--tool=cityloc", "DAT/CITYLOC.DAT"},
                            .dir = c.repo.dir.path,
                            .wiring = Wiring::pty,
                            .env = env});
    ASSERT_TRUE(git.wait_for("edited", 20000)) << git.output;

    // The other user's cities: the person's settled text with Fenwick
    // renamed, as they might guess it.
    std::string own_text = read_file(settled);
    const std::size_t fenwick = own_text.find("#4 Fenwick ");
    ASSERT_NE(fenwick, std::string::npos) << own_text;
    own_text.replace(fenwick, 11, "#4 Mallory ");
    const std::string own = c.tools / "own.txt";
    write_file(own, own_text);
    const std::string text = read_file(given);
    ProgramRun put = as_nobody(shared.path, put_own_text, {text, own});
    ASSERT_TRUE(exited_with(put.ending, 0)) << describe(put.ending) << "\n" << put.errors;
    write_file(go, "");

    Ending end = git.wait_end(20000);
    EXPECT_FALSE(exited_with(end, 0)) << describe(end) << "\n" << git.output;
    EXPECT_NE(git.output.find("cityloc-merge: " + text +
                              ": not the text this tool made: its folder was moved or replaced by "
                              "another program; DAT/CITYLOC.DAT is left as it was\r\n"),
              std::string::npos)
        << git.output;
    EXPECT_EQ(c.repo.data_file().find("Mallory"), std::string::npos) << "the other user's city came in";
    EXPECT_TRUE(c.repo.data_file() == driver_image) << "not the driver's merge";
    EXPECT_EQ(c.status(), "UU DAT/CITYLOC.DAT\n");
    // The person's text went from the folder the other user moved aside.
    const std::string folder = text.substr(0, text.rfind('/'));
    EXPECT_EQ(names_in(folder + ".moved"), std::vector<std::string>{});
    EXPECT_NE(git.output.find("cityloc-merge: warning: cannot remove " + folder +
                              ": its folder was moved by another program, and is left there "
                              "empty\r\n"),
              std::string::npos)
        << git.output;
}

// Standard error a pipe whose reader has gone, as in git mergetool 2>&1 |
// head once head has its lines.
void lose_standard_error()
{
    int gone[2];
    if (pipe(gone) != 0 || close(gone[0]) != 0 || dup2(gone[1], STDERR_FILENO) < 0)
        _exit(126);
    close(gone[1]);
}

// There the tool's first complaint, at a text that still holds the
// markers, raises SIGPIPE.  That ends the tool as it ends any program, and
// at once (no question waits for an answer nobody can see), but only
// after the tool has removed its text; MERGED is left as it was.
TEST(GitMergetool, AGoneReaderOfItsErrorsLeavesNoTextBehind)
{
    {
        SCOPED_TRACE("git mergetool");
        Conflict c;
        const std::string ran = c.tools / "ran";
        ChildProcess git(Launch{.program = "git",
                                .args = {"mergetool", "--tool=cityloc", "DAT/CITYLOC.DAT"},
                                .dir = c.repo.dir.path,
                                .wiring = Wiring::pty,
                                .env = c.env_with(c.editor("leave", "touch '" + ran + "'\n")),
                                .setup = lose_standard_error});
        Ending end = git.wait_end(20000);
        EXPECT_FALSE(exited_with(end, 0)) << describe(end) << "\n" << git.output;
        EXPECT_EQ(access(ran.c_str(), F_OK), 0) << "the editor never ran: " << git.output;
        EXPECT_EQ(texts_left_after(c), std::vector<std::string>{});
        EXPECT_TRUE(c.repo.data_file() == driver_image) << "the file was touched";
    }
    {
        SCOPED_TRACE("the tool by hand");
        Conflict c;
        const std::string merged = c.tools / "MERGED";
        ChildProcess tool =
            tool_on_versions(c, c.editor("leave", "exit 0\n"), merged, lose_standard_error);
        Ending end = tool.wait_end(20000);
        EXPECT_EQ(end.signal, SIGPIPE) << describe(end) << "\n" << tool.output;
        EXPECT_EQ(c.texts_left(), std::vector<std::string>{});
        EXPECT_TRUE(read_file(merged) == driver_image) << "the file was touched";
    }
}

// Any other signal whose default action ends a program, sent to the tool
// alone while the editor runs (a timer's SIGALRM, a SIGUSR1 meant for
// someone else), ends it as that signal ends a program once the editor is
// done, but only after it has removed its text; MERGED is left as it was.
// After a fault's signal the tool cannot go on: its text goes at once,
// and the editor's terminal hangs up as the tool, its session's leader
// here, ends.  A signal ignored from the start (nohup) stays ignored, and
// the merge is saved.
TEST(GitMergetool, EverySignalThatEndsTheToolLeavesNoTextBehind)
{
    struct Case {
        int signal_number;
        bool ignored_at_start;
        bool fault;
    } cases[] = {{SIGUSR1, false, false}, {SIGALRM, false, false},  {SIGUSR2, false, false},
                 {SIGVTALRM, false, false}, {SIGRTMIN, false, false}, {SIGSEGV, false, true},
                 {SIGABRT, false, true},  {SIGUSR1, true, false},   {SIGHUP, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(strsignal(k.signal_number)) +
                     (k.ignored_at_start ? ", ignored from the start" : ""));
        Conflict c;
        const std::string merged = c.tools / "MERGED";
        const std::string finished = c.tools / "finished";
        const std::string editor =
            c.editor("editor", "cd '" + c.tools.path + "'\necho editing\n"
                               "while [ ! -e go ]; do sleep 0.05; done\n" +
                                   take_theirs + "touch finished\n");
        const int signal_number = k.signal_number;
        const bool ignored = k.ignored_at_start;
        ChildProcess tool = tool_on_versions(c, editor, merged, [signal_number, ignored] {
            const struct rlimit no_core {};
            setrlimit(RLIMIT_CORE, &no_core);
            if (ignored)
                signal(signal_number, SIG_IGN);
        });
        ASSERT_TRUE(tool.wait_for("editing", 20000)) << tool.output;
        ASSERT_TRUE(signal_process(tool.pid(), k.signal_number)) << std::strerror(errno);
        write_file(c.tools / "go", "");
        Ending end = tool.wait_end(20000);
        if (!k.fault) {
            EXPECT_TRUE(wait_until([&] { return access(finished.c_str(), F_OK) == 0; }, 20000));
        }
        if (k.ignored_at_start) {
            EXPECT_TRUE(exited_with(end, 0)) << describe(end) << "\n" << tool.output;
            EXPECT_TRUE(read_file(merged) == settled_image) << "not the settled bytes";
        } else {
            EXPECT_EQ(end.signal, k.signal_number) << describe(end) << "\n" << tool.output;
            EXPECT_TRUE(read_file(merged) == driver_image) << "the file was touched";
        }
        EXPECT_EQ(c.texts_left(), std::vector<std::string>{});
    }
}

// What MERGED holds once a cityloc editor renamed record 7 in it.
const std::string renamed_image = with_record(
    driver_image, 7,
    record_bytes({.name = "Renamed", .overworld_x = 1, .overworld_y = 1, .exit_x = 1, .exit_y = 1,
                  .start_x = 1, .start_y = 1, .datfile = "R.DAT"}));

// While the person settles the conflict, a cityloc editor loads MERGED,
// renames record 7 and saves it.  The settled merge is not written over
// that unseen: through pipes the tool fails and says why, at a terminal it
// asks, and only y saves over it.  MERGED is DAT/CITYLOC.DAT beside the
// editor scripts, where the cityloc editor finds it.
TEST(GitMergetool, MergedSavedMeanwhileIsNotOverwrittenUnseen)
{
    const auto renames_then_settles = [](const Conflict& c) {
        mkdir((c.tools / "DAT").c_str(), 0755);
        return c.editor("editor", "cd '" + c.tools.path + "'\n" +
                                      "printf '13\\n7 Renamed 1 1 1 1 1 1 R.DAT\\n50' | '" +
                                      CITYLOC_BINARY + "' > /dev/null || exit 9\n" + take_theirs);
    };
    const std::string question = " has changed on disk since the merge began; save the settled "
                                 "merge over it (y), or leave it as it is (anything else)? ";
    {
        SCOPED_TRACE("through pipes");
        Conflict c;
        const std::string editor = renames_then_settles(c);
        const std::string merged = c.tools / "DAT/CITYLOC.DAT";
        ProgramRun r = run_program(Launch{.program = CITYLOC_MERGE_BINARY,
                                          .args = tool_args(c, merged),
                                          .dir = c.tools.path,
                                          .env = c.env_with(editor),
                                          .capture_errors = true,
                                          .setup = [] { setsid(); }});
        EXPECT_TRUE(exited_with(r.ending, 2)) << describe(r.ending) << "\n" << r.errors;
        EXPECT_EQ(r.errors, "cityloc-merge: " + merged +
                                " has changed on disk since the merge began; the settled merge is "
                                "not saved over it\n");
        EXPECT_TRUE(read_file(merged) == renamed_image) << "the other save is lost";
        EXPECT_EQ(c.texts_left(), std::vector<std::string>{});
    }
    struct Case {
        std::string answer;
        int status;
        const std::string& image;
    } cases[] = {{"n", 1, renamed_image}, {"y", 0, settled_image}, {"Y", 0, settled_image}};
    for (const Case& k : cases) {
        SCOPED_TRACE("at a terminal, answered " + k.answer);
        Conflict c;
        const std::string merged = c.tools / "DAT/CITYLOC.DAT";
        ChildProcess tool = tool_on_versions(c, renames_then_settles(c), merged);
        EXPECT_TRUE(tool.wait_for("cityloc-merge: " + merged + question, 20000)) << tool.output;
        EXPECT_TRUE(settings_become(tool, [](const struct termios& t) { return !(t.c_lflag & ICANON); }));
        tool.type(k.answer);
        Ending end = tool.wait_end(20000);
        EXPECT_TRUE(exited_with(end, k.status)) << describe(end) << "\n" << tool.output;
        if (k.status == 1) {
            EXPECT_NE(tool.output.find("cityloc-merge: not saved; " + merged + " is left as it is\r\n"),
                      std::string::npos)
                << tool.output;
        }
        EXPECT_TRUE(read_file(merged) == k.image) << "not the bytes the answer chose";
        EXPECT_EQ(c.texts_left(), std::vector<std::string>{});
    }
}

}  // namespace
