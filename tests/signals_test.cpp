// Signals on a terminal: the editor ends by the signal's default action, or
// stops and goes on, and the terminal's settings afterwards are those it
// found at start.
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits, with a deadline, until the terminal is in key mode (ICANON and
// ECHO off) or in the user's line mode (both on).
bool wait_for_mode(const PtyEditor& editor, bool key_mode, int timeout_ms = 5000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        tcflag_t flags = settings(editor).c_lflag & (ICANON | ECHO);
        if (flags == (key_mode ? 0u : tcflag_t(ICANON | ECHO)))
            return true;
        if (Clock::now() >= deadline)
            return false;
        usleep(2000);
    }
}

// SIGQUIT's default action would dump core.
void no_core()
{
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// ------------------------------------------------------ ending signals

enum class Waiting { key, answer };

struct EndingCase {
    int signal;
    Waiting waiting;
};

void PrintTo(const EndingCase& c, std::ostream* out)
{
    *out << sigabbrev_np(c.signal) << (c.waiting == Waiting::key ? " at the menu" : " at an answer");
}

class EndingSignal : public testing::TestWithParam<EndingCase> {};

TEST_P(EndingSignal, EndsTheEditorByItsDefaultActionWithTheTerminalAsFound)
{
    const EndingCase& c = GetParam();
    Workspace ws;
    PtyEditor editor = start_on_pty(ws.path, no_core);
    ASSERT_TRUE(wait_for(editor, on_terminal(banner + menu)));
    if (c.waiting == Waiting::answer) {
        type(editor, "3");
        ASSERT_TRUE(wait_for(editor, "Record Number: "));
        ASSERT_TRUE(wait_for_mode(editor, false)) << "an answer is read in line mode";
    } else {
        ASSERT_TRUE(wait_for_mode(editor, true)) << "a key is read in key mode";
    }
    kill(editor.pid, c.signal);
    Ending end = wait_end(editor);
    EXPECT_EQ(end.signal, c.signal) << describe(end);
    EXPECT_TRUE(same_settings(settings(editor), editor.initial));
    close_pty(editor);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignal,
    testing::Values(EndingCase{SIGINT, Waiting::key}, EndingCase{SIGTERM, Waiting::key},
                    EndingCase{SIGHUP, Waiting::key}, EndingCase{SIGQUIT, Waiting::key},
                    EndingCase{SIGINT, Waiting::answer}, EndingCase{SIGTERM, Waiting::answer},
                    EndingCase{SIGHUP, Waiting::answer}, EndingCase{SIGQUIT, Waiting::answer}),
    [](const testing::TestParamInfo<EndingCase>& info) {
        return std::string(sigabbrev_np(info.param.signal)) +
               (info.param.waiting == Waiting::key ? "AtTheMenu" : "AtAnAnswer");
    });

// --------------------------------------------------------- stop and go on

// The editor as a shell runs it: in a process group of its own, in the
// foreground of its terminal, below a session leader that waits for it.
// (A stop signal is discarded for a process group with no parent in its
// session, which is what the editor would be as the session leader itself.)
// The leader reports every change of the editor's state down a pipe.
struct Job {
    PtyEditor terminal;   // its pid stays -1: the editor is no child of ours
    pid_t leader = -1;
    pid_t editor = -1;
    int reports = -1;
    bool ended = false;   // the leader has reported the editor's end

    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job();
};

[[noreturn]] void lead_session(const std::string& dir, int slave, int report)
{
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    pid_t editor = fork();
    if (editor == 0) {
        close(report);
        setpgid(0, 0);
        // Into the foreground before the editor touches the terminal.
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(slave, getpid());
        signal(SIGTTOU, SIG_DFL);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2)
            close(slave);
        no_core();
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execl(CITYLOC_BINARY, "cityloc", static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(editor, editor);
    if (write(report, &editor, sizeof editor) != sizeof editor)
        _exit(1);
    for (;;) {
        int status = 0;
        if (waitpid(editor, &status, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR)
                continue;
            _exit(1);
        }
        if (write(report, &status, sizeof status) != sizeof status)
            _exit(1);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            _exit(0);
    }
}

void start_job(Job& job, const std::string& dir)
{
    PtyEditor& t = job.terminal;
    struct winsize size {};
    size.ws_row = 40;
    size.ws_col = 100;
    ASSERT_EQ(openpty(&t.master, &t.slave, nullptr, nullptr, &size), 0);
    tcgetattr(t.slave, &t.initial);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    job.leader = fork();
    ASSERT_GE(job.leader, 0);
    if (job.leader == 0) {
        close(report[0]);
        close(t.master);
        lead_session(dir, t.slave, report[1]);
    }
    close(report[1]);
    job.reports = report[0];
    pid_t editor = -1;
    ASSERT_EQ(read(job.reports, &editor, sizeof editor), static_cast<ssize_t>(sizeof editor));
    job.editor = editor;
}

// The next change of state of the editor, as waitpid describes it; -1
// when none comes in time.
int next_state(Job& job, int timeout_ms = 5000)
{
    struct pollfd fd = {job.reports, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0)
        return -1;
    int status = -1;
    if (read(job.reports, &status, sizeof status) != sizeof status)
        return -1;
    if (WIFEXITED(status) || WIFSIGNALED(status))
        job.ended = true;
    return status;
}

Job::~Job()
{
    if (editor > 0 && !ended) {
        kill(editor, SIGKILL);
        kill(editor, SIGCONT);
    }
    if (leader > 0) {
        int status = 0;
        waitpid(leader, &status, 0);
    }
    if (reports >= 0)
        close(reports);
    close_pty(terminal);
}

struct StopCase {
    const char* name;
    bool typed;   // Ctrl-Z typed on the terminal, or SIGTSTP sent by kill
    Waiting waiting;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class StopSignal : public testing::TestWithParam<StopCase> {};

TEST_P(StopSignal, StopsWithTheTerminalAsFoundAndGoesOnInTheModeItWasIn)
{
    const StopCase& c = GetParam();
    const bool key_mode = c.waiting == Waiting::key;
    Workspace ws;
    Job job;
    start_job(job, ws.path);
    ASSERT_FALSE(HasFatalFailure());
    PtyEditor& terminal = job.terminal;
    ASSERT_TRUE(wait_for(terminal, on_terminal(banner + menu)));
    if (!key_mode) {
        type(terminal, "3");
        ASSERT_TRUE(wait_for(terminal, "Record Number: "));
    }
    ASSERT_TRUE(wait_for_mode(terminal, key_mode));

    if (c.typed)
        type(terminal, "\x1a");
    else
        kill(job.editor, SIGTSTP);
    int state = next_state(job);
    ASSERT_TRUE(state != -1 && WIFSTOPPED(state)) << "the editor did not stop";
    EXPECT_EQ(WSTOPSIG(state), SIGTSTP);
    EXPECT_TRUE(same_settings(settings(terminal), terminal.initial))
        << "the terminal is not given back while the editor is stopped";

    kill(job.editor, SIGCONT);
    state = next_state(job);
    ASSERT_TRUE(state != -1 && WIFCONTINUED(state)) << "the editor did not go on";
    ASSERT_TRUE(wait_for_mode(terminal, key_mode)) << "the mode is not back after SIGCONT";

    // At the menu a key that selects nothing, at the answer one that names
    // no record: both bring the menu back.
    type(terminal, key_mode ? "x" : "x\n");
    EXPECT_TRUE(wait_for(terminal, on_terminal(menu))) << "the editor does not go on";
    type(terminal, "0");
    state = next_state(job);
    ASSERT_TRUE(state != -1 && WIFEXITED(state)) << "the editor did not end on 0";
    EXPECT_EQ(WEXITSTATUS(state), 0);
    EXPECT_TRUE(same_settings(settings(terminal), terminal.initial));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         testing::Values(StopCase{"CtrlZTypedAtTheMenu", true, Waiting::key},
                                         StopCase{"SigtstpSentAtTheMenu", false, Waiting::key},
                                         StopCase{"CtrlZTypedAtAnAnswer", true, Waiting::answer}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
