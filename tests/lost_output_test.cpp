// The editor whose standard output cannot take what it prints: a full disk,
// a reader that has gone.  The keys still run and a save in them still
// saves; at the end one line on standard error says that the output was
// lost, and the status is 1.  A reader that leaves a pipe no longer ends
// the editor by SIGPIPE, as it would a program without side effects: the
// keys after it (a Save) would be lost unseen.  A SIGPIPE sent with kill
// still ends it, and a terminal that is gone ends it as it always has.
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const std::string lost_line_prefix = "cityloc: cannot write standard output: ";

// Change record 0, then Save.
const std::string change_and_save = "3" "0 Alpha 9 9 9 9 9 9 A.DAT\n" "5";

// A table of every byte value, so that a save of anything else shows.
std::string pattern_table()
{
    std::string bytes(6000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return bytes;
}

// A standard output whose reader has gone before the first write: each
// write fails with EPIPE.
void reader_gone()
{
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0)
        _exit(126);
    close(ends[0]);
    close(ends[1]);
}

// As a program may have started us: SIGPIPE ignored, or blocked.
void reader_gone_and_sigpipe_ignored()
{
    reader_gone();
    signal(SIGPIPE, SIG_IGN);
}

void reader_gone_and_sigpipe_blocked()
{
    reader_gone();
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

struct LostOutputCase {
    const char* name;
    const char* output_file;   // "" for the reader that has gone
    bool data_file;            // DAT/CITYLOC.DAT exists at the start
    std::string input;
    bool saves;                // the keys save the table
    const char* reason;
    void (*reader_gone_setup)() = nullptr;
};

const LostOutputCase lost_output_cases[] = {
    {"ChangeSaveAndExitToAFullDisk", "/dev/full", true, change_and_save + "0", true,
     "No space left on device"},
    {"ChangeAndSaveToAFullDiskThenEndOfInput", "/dev/full", true, change_and_save, true,
     "No space left on device"},
    {"ASaveCreatesTheFileWhileTheOutputIsLost", "/dev/full", false, "50", true,
     "No space left on device"},
    {"AFailedLoadEndsWith1AsBefore", "/dev/full", false, "1", false, "No space left on device"},
    {"AReaderThatHasGoneWithSigpipeIgnored", "", true, change_and_save + "0", true,
     "Broken pipe", reader_gone_and_sigpipe_ignored},
    {"AReaderThatHasGoneWithSigpipeAtItsDefault", "", true, change_and_save + "0", true,
     "Broken pipe", reader_gone},
    {"AReaderThatHasGoneWithSigpipeAtItsDefaultThenEndOfInput", "", true, change_and_save,
     true, "Broken pipe", reader_gone},
    {"AReaderThatHasGoneAndNoDataFile", "", false, "50", true, "Broken pipe", reader_gone},
    {"AReaderThatHasGoneWithSigpipeBlocked", "", true, change_and_save + "0", true,
     "Broken pipe", reader_gone_and_sigpipe_blocked},
};

// Each case beside the same keys through an ordinary pipe: the data file
// ends the same, standard error is the same with the one line added, and
// a status of 0 becomes 1.
TEST(LostOutput, TheKeysStillRunAndTheEndSaysTheOutputWasLost)
{
    for (const LostOutputCase& c : lost_output_cases) {
        SCOPED_TRACE(c.name);
        Workspace seen, lost;
        const std::string start = pattern_table();
        if (c.data_file) {
            write_file(seen.data_file(), start);
            write_file(lost.data_file(), start);
        }
        ProgramRun baseline = run_program(
            {.program = CITYLOC_BINARY, .dir = seen.path, .capture_errors = true}, c.input);
        ASSERT_TRUE(baseline.ending.exited) << describe(baseline.ending);
        if (c.saves) {
            ASSERT_EQ(read_file(seen.data_file()).size(), 6000u);
            ASSERT_FALSE(read_file(seen.data_file()) == start) << "the keys saved nothing";
        }

        bool closed_pipe = c.output_file[0] == '\0';
        ProgramRun run = run_program({.program = CITYLOC_BINARY,
                                      .dir = lost.path,
                                      .capture_errors = true,
                                      .output_file = c.output_file,
                                      .setup = closed_pipe ? ChildSetup(c.reader_gone_setup)
                                                           : ChildSetup()},
                                     c.input);
        int status = baseline.ending.status == 0 ? 1 : baseline.ending.status;
        EXPECT_TRUE(exited_with(run.ending, status)) << describe(run.ending);
        EXPECT_EQ(run.errors, baseline.errors + lost_line_prefix + c.reason + "\n");
        EXPECT_TRUE(read_file(lost.data_file()) == read_file(seen.data_file()))
            << "the data file differs from the one the same keys saved through a pipe";
        EXPECT_EQ(names_in(lost / "DAT"), names_in(seen / "DAT"));
    }
}

// The shell's usual pipe, its reader gone before the editor's first
// write: the editor no longer ends by SIGPIPE (it did, the Save in the keys
// never running and the edit lost unseen), but goes on, saves, and says at
// the end that its output was lost.
TEST(LostOutput, AReaderThatHasGoneNoLongerEndsTheEditorBySigpipe)
{
    Workspace ws;
    const std::string start = pattern_table();
    write_file(ws.data_file(), start);
    ProgramRun run = run_program(
        {.program = CITYLOC_BINARY, .dir = ws.path, .capture_errors = true, .setup = reader_gone},
        change_and_save + "0");
    EXPECT_TRUE(exited_with(run.ending, 1)) << describe(run.ending);
    EXPECT_EQ(run.errors, lost_line_prefix + "Broken pipe\n");
    Workspace seen;
    write_file(seen.data_file(), start);
    run_program({.program = CITYLOC_BINARY, .dir = seen.path}, change_and_save + "0");
    std::string saved = read_file(ws.data_file());
    EXPECT_EQ(saved.substr(0, 6), std::string("Alpha\0", 6)) << "the change was not saved";
    EXPECT_TRUE(saved == read_file(seen.data_file()))
        << "the data file differs from the one the same keys saved through a pipe";
}

// As a user types it: the reader (true, head -c 1) leaves before the keys
// come, which change record 0 and save.  The editor's status is 1 (bash's
// PIPESTATUS: 141 would be SIGPIPE), its standard error the one line, and
// the data file holds the saved record.  With standard error in the same
// pipe (2>&1) the line has no one to go to either, and is lost quietly.
TEST(LostOutput, AReaderThatLeavesBeforeTheKeysComeLosesNoSave)
{
    struct Case {
        const char* reader;
        const char* errors_redirect;
        bool errors_shown;
    };
    for (const Case& c : {Case{"true", "", true}, Case{"head -c 1 >/dev/null", "", true},
                          Case{"true", " 2>&1", false}}) {
        SCOPED_TRACE(std::string(c.reader) + c.errors_redirect);
        Workspace ws;
        const std::string start = pattern_table();
        write_file(ws.data_file(), start);
        std::string script = "{ sleep .5; printf '3\\n0 Alpha 9 9 9 9 9 9 A.DAT\\n50'; } | "
                             "\"$CITYLOC\"" + std::string(c.errors_redirect) + " | " + c.reader +
                             "; exit ${PIPESTATUS[1]}";
        ProgramRun run = run_program({.program = "bash",
                                      .args = {"-c", script},
                                      .dir = ws.path,
                                      .env = {std::string("CITYLOC=") + CITYLOC_BINARY},
                                      .capture_errors = true});
        EXPECT_TRUE(exited_with(run.ending, 1)) << describe(run.ending);
        EXPECT_EQ(run.errors, c.errors_shown ? lost_line_prefix + "Broken pipe\n" : "");
        std::string saved = read_file(ws.data_file());
        ASSERT_EQ(saved.size(), 6000u);
        EXPECT_EQ(saved.substr(0, 6), std::string("Alpha\0", 6)) << "the change was not saved";
        EXPECT_EQ(names_in(ws / "DAT"), std::vector<std::string>{"CITYLOC.DAT"});
    }
}

// Whether the editor `pid` is asleep (at the menu, waiting for a key).
bool asleep(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() &&
           stat[close_paren + 2] == 'S';
}

// Reads `fd` until `text` has come (or 5 s passed); false when it did not.
bool read_until(int fd, std::string& shown, const std::string& text)
{
    char buffer[4096];
    struct pollfd ready = {fd, POLLIN, 0};
    while (shown.find(text) == std::string::npos && poll(&ready, 1, 5000) == 1) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    return shown.find(text) != std::string::npos;
}

// A SIGPIPE sent with kill at the menu still ends the editor by its default
// action, the terminal given back as found, the lost output unreported:
// with the keyboard a terminal and the screen a pipe, and through pipes;
// with the screen's reader there, and gone after the menu (the editor has
// then taken the kernel's SIGPIPE of a failed write and saved since).
TEST(LostOutput, ASigpipeFromKillStillEndsTheEditor)
{
    for (Wiring keyboard : {Wiring::pty, Wiring::pipes}) {
        for (bool reader_leaves : {false, true}) {
            SCOPED_TRACE(std::string(keyboard == Wiring::pty ? "keys from a terminal"
                                                             : "keys through a pipe") +
                         (reader_leaves ? ", the screen's reader gone" : ", the screen a pipe"));
            Workspace ws;
            const std::string start = pattern_table();
            write_file(ws.data_file(), start);
            int screen[2];
            ASSERT_EQ(pipe(screen), 0);
            auto onto_screen_pipe = [&] {
                if (dup2(screen[1], STDOUT_FILENO) < 0)
                    _exit(125);
                close(screen[0]);
                close(screen[1]);
            };
            ChildProcess editor =
                keyboard == Wiring::pty
                    ? start_on_pty(ws.path, onto_screen_pipe)
                    : ChildProcess({.program = CITYLOC_BINARY, .dir = ws.path,
                                    .capture_errors = true, .setup = onto_screen_pipe});
            close(screen[1]);
            std::string shown;
            ASSERT_TRUE(read_until(screen[0], shown, banner + menu)) << shown;
            if (reader_leaves) {
                close(screen[0]);
                screen[0] = -1;
                editor.type("5");
                ASSERT_TRUE(wait_until([&] { return read_file(ws.data_file()) != start; }, 5000))
                    << "the Save after the reader left did not save";
                usleep(200000);   // its confirmation fails to go out, and it waits again
            }
            ASSERT_TRUE(wait_until([&] { return asleep(editor.pid()); }, 5000));
            ASSERT_TRUE(editor.send(SIGPIPE));
            Ending end = editor.wait_end();
            EXPECT_EQ(end.signal, SIGPIPE) << describe(end);
            if (keyboard == Wiring::pty)
                EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
            else
                EXPECT_EQ(editor.errors, "");
            if (screen[0] >= 0)
                close(screen[0]);
        }
    }
}

// SIGPIPE blocked by whoever started the editor is theirs: the editor
// leaves the kernel's SIGPIPE of a failed write pending, as it always has,
// and it stays blocked (the save's own hold lets go of its own only).
TEST(LostOutput, ASigpipeBlockedAtStartIsLeftPending)
{
    Workspace ws;
    write_file(ws.data_file(), pattern_table());
    ChildProcess editor({.program = CITYLOC_BINARY,
                         .dir = ws.path,
                         .capture_errors = true,
                         .setup = reader_gone_and_sigpipe_blocked});
    editor.type("5");
    ASSERT_TRUE(wait_until([&] { return read_file(ws.data_file()) != pattern_table(); }, 5000))
        << "the Save did not save";
    std::string status_path = "/proc/" + std::to_string(editor.pid()) + "/status";
    auto mask_has_sigpipe = [&](const char* field) {
        std::string status = read_file(status_path);
        std::size_t at = status.find(field);
        return at != std::string::npos &&
               ((std::strtoull(status.c_str() + at + std::strlen(field), nullptr, 16) >>
                 (SIGPIPE - 1)) & 1) == 1;
    };
    // The kernel sends it to the writing thread (SigPnd), kill to the
    // process (ShdPnd).
    EXPECT_TRUE(wait_until([&] { return mask_has_sigpipe("SigPnd:"); }, 5000))
        << "the failed write's SIGPIPE was taken";
    EXPECT_TRUE(mask_has_sigpipe("SigBlk:"));
    editor.type("0");
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 1)) << describe(end);
    EXPECT_EQ(editor.errors, lost_line_prefix + "Broken pipe\n");
}

// A terminal that is hung up while the editor waits at the menu: with
// SIGHUP at its default the editor ends by it; with SIGHUP ignored (nohup)
// the next read finds the input ended and the editor ends with status 0.
// Neither is a lost output to report: nobody is left to read it.
TEST(LostOutput, AHungUpTerminalEndsTheEditorAsAlways)
{
    struct HangUpCase {
        const char* name;
        bool ignore_sighup;
    };
    for (const HangUpCase& c : {HangUpCase{"SighupAtItsDefault", false},
                                HangUpCase{"SighupIgnored", true}}) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        write_file(ws.data_file(), pattern_table());
        ChildSetup setup;
        if (c.ignore_sighup)
            setup = [] { signal(SIGHUP, SIG_IGN); };
        ChildProcess editor = start_on_pty(ws.path, setup);
        ASSERT_TRUE(loads_on_screen(editor));
        ASSERT_TRUE(nothing_more(editor));
        std::string terminal = "/proc/" + std::to_string(editor.pid()) + "/fd/0";
        int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0) << terminal << ": " << std::strerror(errno);
        int hung_up = ioctl(fd, TIOCVHANGUP);
        int hang_up_errno = errno;
        close(fd);
        if (hung_up != 0 && hang_up_errno == EPERM)
            GTEST_SKIP() << "hanging up a terminal (TIOCVHANGUP) needs CAP_SYS_ADMIN";
        ASSERT_EQ(hung_up, 0) << std::strerror(hang_up_errno);
        Ending end = editor.wait_end();
        if (c.ignore_sighup)
            EXPECT_TRUE(exited_with(end, 0)) << describe(end);
        else
            EXPECT_EQ(end.signal, SIGHUP) << describe(end);
    }
}

}  // namespace
