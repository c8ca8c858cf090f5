// The editor whose standard output cannot take what it prints: a full disk,
// a reader that has gone.  The keys still run and a save in them still
// saves; at the end one line on standard error says that the output was
// lost, and the status is 1.  A reader that leaves a pipe, and a terminal
// that is gone, end the editor as they always have.
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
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

// A standard output whose reader has gone, with SIGPIPE ignored as a
// program may have started us: each write fails with EPIPE.
void reader_gone_and_sigpipe_ignored()
{
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0)
        _exit(126);
    close(ends[0]);
    close(ends[1]);
    signal(SIGPIPE, SIG_IGN);
}

struct LostOutputCase {
    const char* name;
    const char* output_file;   // "" for the reader that has gone
    bool data_file;            // DAT/CITYLOC.DAT exists at the start
    std::string input;
    bool saves;                // the keys save the table
    const char* reason;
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
     "Broken pipe"},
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
                                      .setup = closed_pipe ? ChildSetup(reader_gone_and_sigpipe_ignored)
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

// The shell's usual pipe: when the reader leaves, the next write ends the
// editor by SIGPIPE, before any further key, as with any program in a
// pipeline, and the data file is as it was.
TEST(LostOutput, AReaderThatHasGoneEndsTheEditorBySigpipeAsAlways)
{
    Workspace ws;
    const std::string start = pattern_table();
    write_file(ws.data_file(), start);
    ProgramRun run = run_program({.program = CITYLOC_BINARY,
                                  .dir = ws.path,
                                  .capture_errors = true,
                                  .setup = [] {
                                      int ends[2];
                                      if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0)
                                          _exit(126);
                                      close(ends[0]);
                                      close(ends[1]);
                                  }},
                                 change_and_save + "0");
    EXPECT_EQ(run.ending.signal, SIGPIPE) << describe(run.ending);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(read_file(ws.data_file()) == start);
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
