// The harness's own promises, which every other test leans on: it never
// signals a pid that names more than one process, a fork that fails is an
// error rather than a child of pid -1, and a child it started is ended,
// reaped and its descriptors closed however the test leaves.
#include "editor_process.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Signal 0 only asks whether the process exists, so that these tests could
// not harm anything even if the guard were gone.
TEST(Harness, RefusesToSignalAPidThatIsNoSingleProcess)
{
    for (pid_t pid : {0, -1, -2}) {
        SCOPED_TRACE(pid);
        EXPECT_THROW(signal_process(pid, 0), std::invalid_argument);
    }
    ChildProcess none;
    EXPECT_EQ(none.pid(), -1);
    EXPECT_THROW(none.send(0), std::invalid_argument);
    EXPECT_FALSE(exited_with(none.wait_end(0), 0)) << "there is nothing to wait for";
}

// A child that would outlive the test unless the harness ends it.
Launch sleeper(Wiring wiring)
{
    return {.program = "sleep", .args = {"600"}, .wiring = wiring};
}

// True once `pid` is no child of ours any more: it was reaped.
bool reaped(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

std::size_t open_descriptors()
{
    return names_in("/proc/self/fd").size();
}

TEST(Harness, GoingOutOfScopeEndsAndReapsTheChildAndClosesItsDescriptors)
{
    for (Wiring wiring : {Wiring::pipes, Wiring::pty}) {
        SCOPED_TRACE(wiring == Wiring::pty ? "on a pseudo-terminal" : "through pipes");
        std::size_t before = open_descriptors();
        pid_t pid = -1;
        {
            ChildProcess child(sleeper(wiring));
            pid = child.pid();
            ASSERT_GT(pid, 0);
            EXPECT_FALSE(reaped(pid));
            EXPECT_GT(open_descriptors(), before);
        }
        EXPECT_TRUE(reaped(pid));
        EXPECT_EQ(open_descriptors(), before);
    }
}

TEST(Harness, AMovedChildIsEndedOnceByItsLastOwner)
{
    std::size_t before = open_descriptors();
    ChildProcess first(sleeper(Wiring::pipes));
    const pid_t pid = first.pid();
    ChildProcess owner = std::move(first);
    EXPECT_EQ(first.pid(), -1);
    EXPECT_EQ(owner.pid(), pid);
    EXPECT_THROW(first.send(0), std::invalid_argument) << "the moved-from one holds no child";

    owner = ChildProcess(sleeper(Wiring::pty));
    EXPECT_TRUE(reaped(pid)) << "the child it held before is ended when it takes another";
    const pid_t second = owner.pid();
    owner = ChildProcess();
    EXPECT_TRUE(reaped(second));
    EXPECT_EQ(open_descriptors(), before);
}

TEST(Harness, AChildPastItsDeadlineIsKilledAndFailsTheTest)
{
    ChildProcess child(sleeper(Wiring::pipes));
    const pid_t pid = child.pid();
    Ending end;
    EXPECT_NONFATAL_FAILURE(end = child.wait_end(0), "sleep did not end in time and was killed");
    EXPECT_TRUE(end.killed_at_deadline);
    EXPECT_EQ(end.signal, SIGKILL) << describe(end);
    EXPECT_TRUE(reaped(pid));
}

// A program that ends by itself is seen to end, on pipes and on a pty
// alike, although the harness keeps the pty's other side open.
TEST(Harness, RunProgramReturnsWhenTheProgramEnds)
{
    for (Wiring wiring : {Wiring::pipes, Wiring::pty}) {
        SCOPED_TRACE(wiring == Wiring::pty ? "pty" : "pipes");
        ProgramRun run = run_program(
            {.program = "sh", .args = {"-c", "printf ended"}, .wiring = wiring}, {}, 10000);
        EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
        EXPECT_FALSE(run.ending.killed_at_deadline);
        EXPECT_NE(run.output.find("ended"), std::string::npos) << run.output;
    }
}

// The harness ignores SIGPIPE for itself, and an ignored signal would pass
// to the child through exec and stay ignored there: a program would then
// run as no shell starts it.  The child gets SIGPIPE's default action.
TEST(Harness, AChildStartsWithSigpipeAsFromAShell)
{
    ProgramRun run = run_program({.program = "grep", .args = {"^SigIgn:", "/proc/self/status"}});
    ASSERT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
    std::size_t colon = run.output.find(':');
    ASSERT_NE(colon, std::string::npos) << run.output;
    unsigned long long ignored = std::strtoull(run.output.c_str() + colon + 1, nullptr, 16);
    EXPECT_EQ((ignored >> (SIGPIPE - 1)) & 1, 0u) << run.output;
}

// ------------------------------------------------------------ failed fork

// What the helper below found, as its exit status.
const char* const findings[] = {
    "the launch threw for the failed fork",
    "could not become the user",
    "could not start the witness",
    "could not limit the processes",
    "the launch started a child",
    "the launch threw something else",
    "the failed launch left descriptors open",
    "the witness was killed",
};

// With no room for another process: the launch must throw for its fork,
// close what it opened, and leave the witness alone.
int launch_where_fork_fails(pid_t witness)
{
    struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0)
        return 3;
    std::size_t before = open_descriptors();
    try {
        ChildProcess child(sleeper(Wiring::pipes));
        return 4;
    } catch (const std::system_error& e) {
        if (e.code() != std::errc::resource_unavailable_try_again)
            return 5;
    }
    if (open_descriptors() != before)
        return 6;
    // A signal takes effect when its target next runs: give a killed
    // witness time to die.
    int status = 0;
    if (wait_until([&] { return waitpid(witness, &status, WNOHANG) != 0; }, 300))
        return 7;
    return 0;
}

// Runs in a forked helper as a user of its own, beside a witness process
// of the same user: a kill(-1) after the failed fork would take the
// witness with it, and nothing else.
int fork_fails_as_a_loner()
{
    constexpr uid_t loner = 0x7ff0c1a5;   // a user nothing else runs as
    if (setgroups(0, nullptr) != 0 || setgid(loner) != 0 || setuid(loner) != 0)
        return 1;
    pid_t witness = fork();
    if (witness < 0)
        return 2;
    if (witness == 0) {
        pause();
        _exit(0);
    }
    int finding = launch_where_fork_fails(witness);
    signal_process(witness, SIGKILL);
    int status = 0;
    waitpid(witness, &status, 0);
    return finding;
}

TEST(Harness, AFailedForkThrowsAndSignalsNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a user of its own";
    pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0)
        _exit(fork_fails_as_a_loner());
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(WIFEXITED(status)) << describe(Ending{.signal = WTERMSIG(status)});
    ASSERT_LT(WEXITSTATUS(status), int(std::size(findings)));
    EXPECT_STREQ(findings[WEXITSTATUS(status)], findings[0]);
}

// ------------------------------------------- the test's own streams closed

// A test program may be started with standard input, or more, closed (a
// job runner, `<&-`).  The descriptors the harness makes then take those
// numbers, and must still reach the child as its standard streams.
struct ClosedStreams {
    const char* what;
    Wiring wiring;
    std::vector<int> closed;
};

// What the helper below found, as its exit status.
const char* const stream_findings[] = {
    "the child read the line and answered",
    "no answer came from the child",
    "the launch threw",
};

// Runs in a forked helper with `c.closed` shut: a child that reads a line
// and says what it got.
int answer_with_streams_closed(const ClosedStreams& c)
{
    for (int fd : c.closed)
        close(fd);
    try {
        ChildProcess child(Launch{.program = "sh",
                                  .args = {"-c", "read line && echo \"got $line\""},
                                  .wiring = c.wiring});
        child.type("hi\n");
        return child.wait_for("got hi", 10000) ? 0 : 1;
    } catch (...) {
        return 2;
    }
}

TEST(Harness, ReachesTheChildWhenTheTestsOwnStreamsAreClosed)
{
    const ClosedStreams cases[] = {
        {"standard input closed, through pipes", Wiring::pipes, {0}},
        {"standard input and output closed, through pipes", Wiring::pipes, {0, 1}},
        {"standard input and output closed, on a pseudo-terminal", Wiring::pty, {0, 1}},
        {"all three closed, on a pseudo-terminal", Wiring::pty, {0, 1, 2}},
    };
    for (const ClosedStreams& c : cases) {
        SCOPED_TRACE(c.what);
        std::fflush(nullptr);   // nothing buffered is written twice
        pid_t helper = fork();
        ASSERT_GE(helper, 0);
        if (helper == 0)
            _exit(answer_with_streams_closed(c));
        int status = 0;
        ASSERT_EQ(waitpid(helper, &status, 0), helper);
        ASSERT_TRUE(WIFEXITED(status)) << describe(Ending{.signal = WTERMSIG(status)});
        ASSERT_LT(WEXITSTATUS(status), int(std::size(stream_findings)));
        EXPECT_STREQ(stream_findings[WEXITSTATUS(status)], stream_findings[0]);
    }
}

// ------------------------------------------------------ scratch directories

// Removed whole, a directory nobody may enter included, and without
// following a link out of it: what the link names is left as it was.
TEST(Harness, AScratchDirIsRemovedWholeAndNothingOutsideIt)
{
    ScratchDir outside;
    write_file(outside / "kept", "kept");
    ASSERT_EQ(chmod(outside.path.c_str(), 0500), 0);
    std::string inside_path;
    {
        ScratchDir inside;
        inside_path = inside.path;
        ASSERT_EQ(mkdir((inside / "locked").c_str(), 0755), 0);
        write_file(inside / "locked/file", "x");
        ASSERT_EQ(chmod((inside / "locked").c_str(), 0), 0);
        ASSERT_EQ(symlink(outside.path.c_str(), (inside / "link").c_str()), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(inside_path));
    EXPECT_EQ(read_file(outside / "kept"), "kept");
    struct stat st {};
    ASSERT_EQ(stat(outside.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0500u) << "the link's target was not opened up";
}

}  // namespace
