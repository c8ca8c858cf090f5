// Signals on a terminal: the editor ends by the signal's default action, or
// stops and goes on, and the terminal's settings afterwards are those it
// found at start.  A save is never cut short by a signal from outside, and a
// signal the editor was started with ignored stays ignored.  And how the
// screen is left: the shell's prompt on a line of its own whichever way the
// editor ends, and the editor's prompt shown again when it goes on after a
// stop; through pipes, not a byte more.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"
#include "gate_pipes.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Waits, with a deadline, until the terminal is in key mode (ICANON and
// ECHO off, IEXTEN as found) or in answer mode (IEXTEN off too).
bool wait_for_mode(const ChildProcess& editor, bool key_mode)
{
    return settings_become(editor, [key_mode](const struct termios& t) {
        return key_mode ? in_key_mode(t) && (t.c_lflag & IEXTEN) : in_answer_mode(t);
    });
}

// SIGQUIT's default action would dump core.
void no_core()
{
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// A signal's short name for test names and messages: "INT", "RTMIN+1".
std::string signal_name(int sig)
{
    if (sig == SIGRTMIN)
        return "RTMIN";
    if (sig == SIGRTMAX)
        return "RTMAX";
    if (sig > SIGRTMIN && sig < SIGRTMAX)
        return "RTMIN+" + std::to_string(sig - SIGRTMIN);
    const char* name = sigabbrev_np(sig);
    return name ? name : std::to_string(sig);
}

// As a test name: letters, digits and underscores only.
std::string test_name(int sig)
{
    std::string name = signal_name(sig);
    for (char& c : name)
        if (c == '+')
            c = '_';
    return name;
}

// As a shell starts the editor, with SIGPIPE's default action (which the
// harness gives every child) and, in a test, without a core file.
void as_from_a_shell()
{
    no_core();
}

// Whether `sig` is among the signals pending for process `pid`, as
// /proc/PID/status shows them (ShdPnd: sent to the process as a whole).
bool signal_pending(pid_t pid, int sig)
{
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    std::size_t at = status.find("ShdPnd:");
    if (at == std::string::npos)
        return false;
    unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (sig - 1)) & 1;
}

// ------------------------------------------------------ ending signals

enum class Waiting { key, answer };

struct EndingCase {
    int signal;
    Waiting waiting;
};

std::string case_name(const EndingCase& c)
{
    return test_name(c.signal) + (c.waiting == Waiting::key ? "AtTheMenu" : "AtAnAnswer");
}

void PrintTo(const EndingCase& c, std::ostream* out)
{
    *out << case_name(c);
}

// Every signal whose default action ends the program, from outside and the
// faults alike, at the menu; a few at a typed answer, where the terminal is
// in the user's own mode.
std::vector<EndingCase> ending_cases()
{
    std::vector<EndingCase> cases;
    for (int sig : {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,   SIGUSR1, SIGUSR2, SIGALRM,
                    SIGVTALRM, SIGPROF, SIGABRT, SIGXCPU, SIGTRAP, SIGSYS,  SIGPWR,  SIGSTKFLT,
                    SIGIO,   SIGSEGV, SIGBUS, SIGFPE,  SIGILL})
        cases.push_back({sig, Waiting::key});
    for (int sig : {SIGRTMIN, SIGRTMIN + 1, SIGRTMAX - 1, SIGRTMAX})
        cases.push_back({sig, Waiting::key});
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGSEGV, SIGRTMIN})
        cases.push_back({sig, Waiting::answer});
    return cases;
}

class EndingSignal : public testing::TestWithParam<EndingCase> {};

TEST_P(EndingSignal, EndsTheEditorByItsDefaultActionWithTheTerminalAsFound)
{
    const EndingCase& c = GetParam();
    Workspace ws;
    ChildProcess editor = start_on_pty(ws.path, as_from_a_shell);
    ASSERT_TRUE(editor.wait_for(on_terminal(banner + menu)));
    if (c.waiting == Waiting::answer) {
        editor.type("3");
        ASSERT_TRUE(editor.wait_for("Record Number: "));
        ASSERT_TRUE(wait_for_mode(editor, false)) << "an answer is read in answer mode";
    } else {
        ASSERT_TRUE(wait_for_mode(editor, true)) << "a key is read in key mode";
    }
    editor.send(c.signal);
    Ending end = editor.wait_end();
    EXPECT_EQ(end.signal, c.signal) << describe(end);
    EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
    EXPECT_EQ(editor.output.substr(editor.seen), on_terminal(line_end_at_exit))
        << "the shell's prompt would stand behind the editor's";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::ValuesIn(ending_cases()),
                         [](const testing::TestParamInfo<EndingCase>& info) {
                             return case_name(info.param);
                         });

// -------------------------------------------------- a signal during a save

// The editor on a terminal with its first fsync of a file held at a gate
// (fsync_gate.cpp): a save stops there, its new file written and not yet
// renamed into place, until the test lets it go on.
struct GatedEditor {
    ChildProcess terminal;
    GatePipes gate;
};

void start_gated(GatedEditor& editor, const std::string& dir)
{
    ASSERT_TRUE(open_gate_pipes(editor.gate));
    std::string gate = gate_variable_value(editor.gate);
    editor.terminal = start_on_pty(dir, [&] {
        as_from_a_shell();
        setenv("LD_PRELOAD", FSYNC_GATE_LIBRARY, 1);
        setenv("CITYLOC_TEST_FSYNC_GATE", gate.c_str(), 1);
    });
    program_started(editor.gate);
}

// What the data file holds before the save: no byte of it zero.
std::string old_table()
{
    return std::string(6000, '\x5a');
}

// The table in memory when nothing was loaded, which the save writes.
std::string zero_table()
{
    return std::string(6000, '\0');
}

// The editor on a terminal over the old table, with the save that 5 at the
// menu starts held at the gate.  Check HasFatalFailure() after it.
void start_save_at_gate(GatedEditor& editor, const Workspace& ws)
{
    write_file(ws.data_file(), old_table());
    start_gated(editor, ws.path);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(editor.terminal.wait_for(on_terminal(banner + menu)));
    editor.terminal.type("5");
    // Nothing was loaded: the save asks before it replaces the old table.
    ASSERT_TRUE(editor.terminal.wait_for(on_terminal(save_unloaded_question)));
    editor.terminal.type("y");
    ASSERT_TRUE(at_gate(editor.gate)) << "the save did not reach its fsync";
}

struct SaveCase {
    int signal;
    bool typed;   // the terminal's key for it (Ctrl-C, Ctrl-\), or kill
};

std::string case_name(const SaveCase& c)
{
    return test_name(c.signal) + (c.typed ? "Typed" : "Sent");
}

void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << case_name(c);
}

class SignalDuringSave : public testing::TestWithParam<SaveCase> {};

// A signal from outside waits until the save is done: the new file is in
// place, nothing else is in DAT, and then the signal ends the editor.
TEST_P(SignalDuringSave, WaitsUntilTheSaveIsDoneThenEndsTheEditor)
{
    const SaveCase& c = GetParam();
    Workspace ws;
    GatedEditor editor;
    start_save_at_gate(editor, ws);
    ASSERT_FALSE(HasFatalFailure());
    ChildProcess& terminal = editor.terminal;

    if (c.typed)
        terminal.type(c.signal == SIGINT ? "\x03" : "\x1c");
    else
        terminal.send(c.signal);
    EXPECT_TRUE(wait_until([&] { return signal_pending(terminal.pid(), c.signal); }, 5000))
        << "the signal is not held while the save runs";

    open_gate(editor.gate);
    Ending end = terminal.wait_end();
    EXPECT_EQ(end.signal, c.signal) << describe(end);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial));
    EXPECT_TRUE(read_file(ws.data_file()) == zero_table()) << "the save was not completed";
    EXPECT_EQ(names_in(ws / "DAT"), std::vector<std::string>{"CITYLOC.DAT"});
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringSave,
                         testing::Values(SaveCase{SIGINT, true}, SaveCase{SIGQUIT, true},
                                         SaveCase{SIGINT, false}, SaveCase{SIGTERM, false},
                                         SaveCase{SIGHUP, false}, SaveCase{SIGPIPE, false},
                                         SaveCase{SIGUSR1, false},
                                         SaveCase{SIGALRM, false}, SaveCase{SIGABRT, false},
                                         SaveCase{SIGRTMIN, false}, SaveCase{SIGRTMAX, false}),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                             return case_name(info.param);
                         });

// A fault of the program's own is not held: nothing could finish the save
// safely after it.  The terminal is given back and the old file stays.
TEST(SignalDuringSave, AFaultEndsTheEditorAtOnce)
{
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        SCOPED_TRACE(signal_name(sig));
        Workspace ws;
        GatedEditor editor;
        start_save_at_gate(editor, ws);
        ASSERT_FALSE(HasFatalFailure());
        ChildProcess& terminal = editor.terminal;
        terminal.send(sig);
        Ending end = terminal.wait_end();   // the gate stays shut
        EXPECT_EQ(end.signal, sig) << describe(end);
        EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial));
        EXPECT_TRUE(read_file(ws.data_file()) == old_table()) << "the old file was replaced";
    }
}

// ------------------------------------------------ ignored from the start

struct IgnoredCase {
    const char* name;
    int signal;
    const char* typed;   // the key that makes it, or null: sent by kill
};

void PrintTo(const IgnoredCase& c, std::ostream* out)
{
    *out << c.name;
}

class IgnoredAtStart : public testing::TestWithParam<IgnoredCase> {};

// As under nohup or in a shell's background job: a signal the editor was
// started with ignored stays ignored, key or kill, and the editor goes on.
TEST_P(IgnoredAtStart, StaysIgnoredAndTheEditorGoesOn)
{
    const IgnoredCase& c = GetParam();
    Workspace ws;
    ChildProcess editor = start_on_pty(ws.path, [&c] {
        as_from_a_shell();
        signal(c.signal, SIG_IGN);
    });
    ASSERT_TRUE(editor.wait_for(on_terminal(banner + menu)));
    ASSERT_TRUE(wait_for_mode(editor, true));
    if (c.typed)
        editor.type(c.typed);
    else
        editor.send(c.signal);
    // The key after the signal is read and answered: the signal is gone.
    editor.type("x");
    EXPECT_TRUE(editor.wait_for(on_terminal(menu))) << "the editor does not go on";
    editor.type("0");
    Ending end = editor.wait_end();
    EXPECT_TRUE(end.exited && end.status == 0) << describe(end);
    EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStart,
                         testing::Values(IgnoredCase{"CtrlC", SIGINT, "\x03"},
                                         IgnoredCase{"SigintSent", SIGINT, nullptr},
                                         IgnoredCase{"CtrlBackslash", SIGQUIT, "\x1c"},
                                         IgnoredCase{"SighupSent", SIGHUP, nullptr},
                                         IgnoredCase{"SigtermSent", SIGTERM, nullptr},
                                         IgnoredCase{"Sigusr1Sent", SIGUSR1, nullptr}),
                         [](const testing::TestParamInfo<IgnoredCase>& info) {
                             return std::string(info.param.name);
                         });

// The signals process `pid` has blocked, as /proc/PID/status shows them.
unsigned long long blocked_signals(pid_t pid)
{
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    std::size_t at = status.find("SigBlk:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 7, nullptr, 16);
}

unsigned long long bit_of(int sig)
{
    return 1ull << (sig - 1);
}

// A signal blocked by whoever started the editor is blocked still after a
// save, which holds signals of its own meanwhile and must let go of its own
// only.  Through a pipe and on a terminal alike.
TEST(BlockedAtStart, StaysBlockedAfterASave)
{
    for (int sig : {SIGUSR1, SIGTERM, SIGINT, SIGRTMIN}) {
        for (Wiring wiring : {Wiring::pipes, Wiring::pty}) {
            SCOPED_TRACE(signal_name(sig) + (wiring == Wiring::pty ? " on a terminal" : " piped"));
            Workspace ws;
            auto block = [sig] {
                as_from_a_shell();
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, sig);
                sigprocmask(SIG_BLOCK, &set, nullptr);
            };
            ChildProcess editor = wiring == Wiring::pty
                                      ? start_on_pty(ws.path, block)
                                      : ChildProcess({.program = CITYLOC_BINARY, .dir = ws.path,
                                                      .setup = block});
            auto shown = [&](const std::string& text) {
                return wiring == Wiring::pty ? on_terminal(text) : text;
            };
            ASSERT_TRUE(editor.wait_for(shown(banner + menu)));
            ASSERT_EQ(blocked_signals(editor.pid()) & bit_of(sig), bit_of(sig));
            editor.type("5");
            ASSERT_TRUE(editor.wait_for(shown(save_confirmation + menu)));
            EXPECT_EQ(blocked_signals(editor.pid()) & bit_of(sig), bit_of(sig))
                << "the save unblocked it";
            editor.type("0");
            EXPECT_TRUE(exited_with(editor.wait_end(), 0));
        }
    }
}

// ------------------------------------------------- how the screen is left

// How many bytes the editor has read so far, as /proc/PID/io counts them.
long bytes_read(pid_t pid)
{
    std::string io = read_file("/proc/" + std::to_string(pid) + "/io");
    std::size_t at = io.find("rchar:");
    return at == std::string::npos ? -1 : std::atol(io.c_str() + at + 6);
}

// The editor is asleep, as /proc/PID/stat shows it: blocked in a wait.
bool asleep(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t after_name = stat.rfind(") ");
    return after_name != std::string::npos && stat.compare(after_name + 2, 1, "S") == 0;
}

// Waits until the editor has read `count` bytes more than `before` and is
// asleep again: it has taken them in and waits for what comes next.
bool read_and_waiting(pid_t pid, long before, std::size_t count)
{
    return wait_until(
        [&] { return bytes_read(pid) >= before + static_cast<long>(count) && asleep(pid); }, 5000);
}

struct EndCase {
    const char* name;
    std::string keys;    // typed first
    std::string shown;   // what they bring, waited for
    std::string typed;   // typed then
    enum { ends_it, signal_once_echoed, signal_once_read } then;
                         // `typed` ends the editor, or SIGTERM comes once the
                         // terminal has echoed it (the editor has not read
                         // it: no Enter), or once the editor has read it
    std::string rest;    // the terminal's bytes after `shown`, to the end
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

// The cursor is behind a prompt, or behind what the user typed, and the
// editor ends: a line end comes first.  At the start of a line it does not.
const EndCase end_cases[] = {
    {"ExitAtTheMenu", "", "", "0", EndCase::ends_it, on_terminal(line_end_at_exit)},
    {"AltB", "", "", "\x1b" "b", EndCase::ends_it, on_terminal(menu + line_end_at_exit)},
    {"SignalAtTheMenu", "", "", "", EndCase::signal_once_read, on_terminal(line_end_at_exit)},
    {"SignalBehindTypedDigits", "3", change_heading + record_prompt, "12",
     EndCase::signal_once_echoed, "12" + on_terminal(line_end_at_exit)},
    // An empty line names no record: the menu comes again, its prompt
    // waiting at the cursor.
    {"SignalAfterAnEmptyAnswerLine", "3", change_heading + record_prompt, "\r",
     EndCase::signal_once_read, "\r\n" + on_terminal(not_a_record_number + menu + line_end_at_exit)},
    // Ctrl-D on the empty line takes the Change back: the menu again.
    {"CtrlDAtAnAnswer", "3", change_heading + record_prompt, "\x04", EndCase::signal_once_read,
     on_terminal(menu + line_end_at_exit)},
    {"SignalAtAListingPage", "2", listing({}, 1), "", EndCase::signal_once_read, ""},
};

class Ending : public testing::TestWithParam<EndCase> {};

TEST_P(Ending, LeavesTheShellALineOfItsOwn)
{
    const EndCase& c = GetParam();
    Workspace ws;
    ChildProcess editor = start_on_pty(ws.path, as_from_a_shell);
    ASSERT_TRUE(next_on_screen(editor, banner + menu));
    editor.type(c.keys);
    ASSERT_TRUE(next_on_screen(editor, c.shown));
    ASSERT_TRUE(c.keys == "3" ? awaits_answer(editor) : settings_become(editor, in_key_mode));
    const std::size_t from = editor.seen;
    const long read_before = bytes_read(editor.pid());
    editor.type(c.typed);
    if (c.then == EndCase::signal_once_echoed) {
        ASSERT_TRUE(editor.wait_for(c.typed)) << "the terminal's echo";
    }
    if (c.then == EndCase::signal_once_read) {
        ASSERT_TRUE(read_and_waiting(editor.pid(), read_before, c.typed.size()));
    }
    if (c.then != EndCase::ends_it)
        editor.send(SIGTERM);
    ::Ending end = editor.wait_end();
    EXPECT_TRUE(c.then == EndCase::ends_it ? exited_with(end, 0) : end.signal == SIGTERM)
        << describe(end);
    EXPECT_EQ(editor.output.substr(from), c.rest);
    EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
}

INSTANTIATE_TEST_SUITE_P(Screen, Ending, testing::ValuesIn(end_cases),
                         [](const testing::TestParamInfo<EndCase>& info) {
                             return std::string(info.param.name);
                         });

// Ctrl-S holds the terminal's output: a write to it waits until Ctrl-Q.  A
// signal still ends the editor at once, whether it waits for a key with
// its prompt out or is held in the middle of writing a listing page; the
// line end it cannot write then is left out.
TEST(Screen, ASignalEndsTheEditorWhileTheTerminalHoldsItsOutput)
{
    for (const char* keys : {"", "2"}) {
        SCOPED_TRACE(*keys ? "in the middle of a page" : "at the menu");
        Workspace ws;
        ChildProcess editor = start_on_pty(ws.path, as_from_a_shell);
        ASSERT_TRUE(next_on_screen(editor, banner + menu));
        ASSERT_TRUE(settings_become(editor, in_key_mode));
        ASSERT_TRUE(editor.initial.c_iflag & IXON) << "Ctrl-S would not stop the output";
        editor.type("\x13");
        const long read_before = bytes_read(editor.pid());
        editor.type(keys);
        ASSERT_TRUE(read_and_waiting(editor.pid(), read_before, std::strlen(keys)));
        editor.send(SIGTERM);
        ::Ending end = editor.wait_end();
        EXPECT_EQ(end.signal, SIGTERM) << describe(end);
        EXPECT_TRUE(same_settings(editor.settings(), editor.initial));
    }
}

// Through pipes the same endings add nothing, and the statuses are the
// same; so with the keyboard a terminal and the screen a pipe, as in
// cityloc | tee: the line end is for a screen that is a terminal.
TEST(Screen, ThroughAPipeTheEndingsAddNothing)
{
    struct Case {
        const char* label;
        std::string input;
        std::string output;
        int status;
    } cases[] = {
        {"Exit at the menu", "0", banner + menu, 0},
        {"Alt+B", "\x1b" "b", banner + menu + menu, 0},
        {"end of input at the menu", "", banner + menu + "\n", 0},
        {"end of input at an answer", "3", banner + menu + change_heading + record_prompt + "\n", 0},
        {"end of input at the name", "312",
         banner + menu + change_heading + record_prompt + current_name("") + name_prompt + "\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace ws;
        ProgramRun run = run_piped(ws.path, c.input);
        EXPECT_EQ(run.output, c.output);
        EXPECT_TRUE(exited_with(run.ending, c.status)) << describe(run.ending);
    }
    {
        SCOPED_TRACE("SIGTERM at the menu");
        Workspace ws;
        ChildProcess editor({.program = CITYLOC_BINARY, .dir = ws.path, .setup = as_from_a_shell});
        ASSERT_TRUE(editor.wait_for(banner + menu));
        editor.send(SIGTERM);
        ::Ending end = editor.wait_end();
        EXPECT_EQ(end.signal, SIGTERM) << describe(end);
        EXPECT_EQ(editor.output, banner + menu);
    }
    for (bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "keys from a terminal, screen a pipe, SIGTERM"
                               : "keys from a terminal, screen a pipe, Exit");
        Workspace ws;
        int screen[2];
        ASSERT_EQ(pipe(screen), 0);
        ChildProcess editor = start_on_pty(ws.path, [&] {
            as_from_a_shell();
            if (dup2(screen[1], 1) < 0)
                _exit(125);
            close(screen[0]);
            close(screen[1]);
        });
        close(screen[1]);
        ASSERT_TRUE(settings_become(editor, in_key_mode));
        // The signal comes once the menu is out, while the editor waits for
        // a key: one that came earlier would rightly drop the text that was
        // not written yet.
        std::string shown;
        char buffer[4096];
        struct pollfd ready = {screen[0], POLLIN, 0};
        while (shown.size() < (banner + menu).size() && poll(&ready, 1, 5000) == 1) {
            ssize_t n = read(screen[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            shown.append(buffer, static_cast<std::size_t>(n));
        }
        if (by_signal)
            editor.send(SIGTERM);
        else
            editor.type("0");
        ::Ending end = editor.wait_end();
        EXPECT_TRUE(by_signal ? end.signal == SIGTERM : exited_with(end, 0)) << describe(end);
        for (ssize_t n; (n = read(screen[0], buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<std::size_t>(n));
        close(screen[0]);
        EXPECT_EQ(shown, banner + menu);
    }
}

// --------------------------------------------------------- stop and go on

// The editor as a shell runs it: in a process group of its own, in the
// foreground of its terminal, below a session leader that waits for it.
// (A stop signal is discarded for a process group with no parent in its
// session, which is what the editor would be as the session leader itself.)
// The leader reports every change of the editor's state down a pipe.
struct Job {
    ChildProcess leader;   // on the terminal; the editor is its child, not ours
    pid_t editor = -1;
    int reports = -1;
    bool ended = false;    // the leader has reported the editor's end

    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job();
};

// The editor, for the leader's SIGHUP handler.
volatile sig_atomic_t led_editor = 0;

// What an interactive bash does on SIGHUP: it takes the terminal's
// foreground back and hangs up its jobs (SIGCONT only to a stopped one).
void hang_up_like_bash(int)
{
    tcsetpgrp(0, getpgrp());
    kill(static_cast<pid_t>(led_editor), SIGHUP);
}

// How the leader treats the terminal, besides starting the editor in the
// foreground.
enum class Leader {
    plain,
    shell_like,   // takes the foreground back when the editor stops
    hangs_up,     // on its own SIGHUP takes the foreground back and hangs up the editor
};

// The leader's part, run as the set-up of a child that is already the
// session leader on the terminal: it forks the editor, which takes the
// foreground in a process group of its own and returns to be started, and
// stays behind to report.  Like a shell, it may take the foreground back
// when the editor stops (Leader::shell_like); then a SIGCONT continues the
// editor in the background, as bg does.
void lead_session(int reports, int report, Leader leader)
{
    bool shell_like = leader == Leader::shell_like;
    close(reports);
    signal(SIGTTOU, SIG_IGN);   // the leader sets the foreground from the background
    pid_t editor = fork();
    if (editor < 0)
        _exit(1);
    if (editor == 0) {
        close(report);
        setpgid(0, 0);
        // Into the foreground before the editor touches the terminal.
        tcsetpgrp(0, getpid());
        signal(SIGTTOU, SIG_DFL);
        no_core();
        return;
    }
    setpgid(editor, editor);
    led_editor = editor;
    if (leader == Leader::hangs_up) {
        struct sigaction action {};
        action.sa_handler = hang_up_like_bash;
        sigemptyset(&action.sa_mask);
        sigaction(SIGHUP, &action, nullptr);
    }
    if (write(report, &editor, sizeof editor) != sizeof editor)
        _exit(1);
    for (;;) {
        int status = 0;
        if (waitpid(editor, &status, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR)
                continue;
            _exit(1);
        }
        if (shell_like && WIFSTOPPED(status))
            tcsetpgrp(0, getpgrp());
        if (write(report, &status, sizeof status) != sizeof status)
            _exit(1);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            _exit(0);
    }
}

void start_job(Job& job, const std::string& dir, Leader leader = Leader::plain,
               const std::function<void()>& environment = {})
{
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    job.reports = report[0];
    job.leader = start_on_pty(dir, [report, leader, environment] {
        if (environment)
            environment();
        lead_session(report[0], report[1], leader);
    });
    close(report[1]);
    pid_t editor = -1;
    ASSERT_EQ(read(job.reports, &editor, sizeof editor), static_cast<ssize_t>(sizeof editor));
    job.editor = editor;
}

// start_job(), then the banner and the menu on the terminal.  Check
// HasFatalFailure() after it.
void start_job_at_menu(Job& job, const std::string& dir, Leader leader = Leader::plain)
{
    start_job(job, dir, leader);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(next_on_screen(job.leader, banner + menu));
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

// The editor first, since the leader's end would not end it; the leader is
// ended and reaped by its own destructor.
Job::~Job()
{
    if (editor > 0 && !ended)
        signal_process(editor, SIGKILL);
    if (reports >= 0)
        close(reports);
}

struct StopCase {
    const char* name;
    std::string keys;      // typed to reach the wait
    std::string shown;     // what they bring
    bool key_mode;         // that wait is for a key (else a typed answer)
    int stop;              // SIGTSTP, or SIGSTOP, which the editor cannot see coming
    bool typed;            // SIGTSTP by Ctrl-Z typed on the terminal, or by kill
    std::string again;     // shown again on continuing, on a fresh line
    std::string go_on;     // typed then, to bring the menu back
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::string choice_prompt = "Your Choice: ";
const std::string page_prompt = "          ---**--- Press any key to continue ---***---\n";
const std::string record_number_prompt = "Record Number: ";

// At the menu a key that selects nothing, at the answer one that names no
// record, at a page the rest of the pages: each brings the menu back.
const StopCase stop_cases[] = {
    {"CtrlZTypedAtTheMenu", "", "", true, SIGTSTP, true, choice_prompt, "x"},
    {"SigtstpSentAtTheMenu", "", "", true, SIGTSTP, false, choice_prompt, "x"},
    {"CtrlZTypedAtAnAnswer", "3", change_heading + record_prompt, false, SIGTSTP, true,
     record_number_prompt, "x\n"},
    {"CtrlZTypedAtAListingPage", "2", listing({}, 1), true, SIGTSTP, true, page_prompt,
     std::string(10, ' ')},
    {"SigstopSentAtTheMenu", "", "", true, SIGSTOP, false, choice_prompt, "x"},
};

class StopSignal : public testing::TestWithParam<StopCase> {};

TEST_P(StopSignal, StopsWithTheTerminalAsFoundAndGoesOnWhereItWas)
{
    const StopCase& c = GetParam();
    Workspace ws;
    Job job;
    start_job_at_menu(job, ws.path);
    ASSERT_FALSE(HasFatalFailure());
    ChildProcess& terminal = job.leader;
    terminal.type(c.keys);
    ASSERT_TRUE(next_on_screen(terminal, c.shown));
    ASSERT_TRUE(wait_for_mode(terminal, c.key_mode));

    if (c.typed)
        terminal.type("\x1a");
    else
        ASSERT_TRUE(signal_process(job.editor, c.stop));
    int state = next_state(job);
    ASSERT_TRUE(state != -1 && WIFSTOPPED(state)) << "the editor did not stop";
    EXPECT_EQ(WSTOPSIG(state), c.stop);
    if (c.stop == SIGTSTP) {
        EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial))
            << "the terminal is not given back while the editor is stopped";
    }
    if (c.typed && !c.key_mode) {
        ASSERT_TRUE(terminal.wait_for("^Z")) << "Ctrl-Z is echoed at a typed answer";
    }

    ASSERT_TRUE(signal_process(job.editor, SIGCONT));
    state = next_state(job);
    ASSERT_TRUE(state != -1 && WIFCONTINUED(state)) << "the editor did not go on";
    ASSERT_TRUE(wait_for_mode(terminal, c.key_mode)) << "the mode is not back after SIGCONT";
    EXPECT_TRUE(next_on_screen(terminal, "\n" + c.again)) << "the prompt is not shown again";

    terminal.type(c.go_on);
    EXPECT_TRUE(terminal.wait_for(on_terminal(menu))) << "the editor does not go on";
    terminal.type("0");
    state = next_state(job);
    ASSERT_TRUE(state != -1 && WIFEXITED(state)) << "the editor did not end on 0";
    EXPECT_EQ(WEXITSTATUS(state), 0);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::ValuesIn(stop_cases),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

// Stopped, with the shell in the foreground again, the editor is ended as
// `kill %1` does it: SIGTERM, then SIGCONT.  It ends by SIGTERM, and the
// terminal, the shell's now, is left as it is: no setting changed, no byte
// written.  (Setting it from the background would stop the editor again.)
TEST(StopSignal, StoppedInTheBackgroundItEndsAndLeavesTheShellsTerminalAlone)
{
    for (int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(signal_name(stop));
        Workspace ws;
        Job job;
        start_job_at_menu(job, ws.path, Leader::shell_like);
        ASSERT_FALSE(HasFatalFailure());
        ChildProcess& terminal = job.leader;
        ASSERT_TRUE(wait_for_mode(terminal, true));
        if (stop == SIGTSTP)
            terminal.type("\x1a");
        else
            ASSERT_TRUE(signal_process(job.editor, SIGSTOP));
        int state = next_state(job);
        ASSERT_TRUE(state != -1 && WIFSTOPPED(state)) << "the editor did not stop";
        ASSERT_TRUE(nothing_more(terminal));
        const struct termios shells = terminal.settings();

        ASSERT_TRUE(signal_process(job.editor, SIGTERM));
        ASSERT_TRUE(signal_process(job.editor, SIGCONT));
        do
            state = next_state(job);
        while (state != -1 && WIFCONTINUED(state));
        ASSERT_TRUE(state != -1) << "the editor did not end";
        EXPECT_TRUE(WIFSIGNALED(state) && WTERMSIG(state) == SIGTERM)
            << (WIFSTOPPED(state) ? "stopped by " + signal_name(WSTOPSIG(state)) : "");
        EXPECT_TRUE(nothing_more(terminal));
        EXPECT_TRUE(same_settings(terminal.settings(), shells));
    }
}

// The hang-up of an interactive shell: it passes SIGHUP on to the editor
// and takes the terminal's foreground back at once, so that the editor's
// handler runs in the background.  It still leaves the terminal as found,
// at the menu and at a typed answer alike, and ends by SIGHUP.  (Where the
// terminal outlives the shell, a window kept open, it would stay raw.)
TEST(EndingSignal, AHangUpPassedOnByTheShellLeavesTheTerminalAsFoundFromTheBackground)
{
    for (Waiting waiting : {Waiting::key, Waiting::answer}) {
        SCOPED_TRACE(waiting == Waiting::key ? "at the menu" : "at a typed answer");
        Workspace ws;
        Job job;
        start_job_at_menu(job, ws.path, Leader::hangs_up);
        ASSERT_FALSE(HasFatalFailure());
        ChildProcess& terminal = job.leader;
        if (waiting == Waiting::answer) {
            terminal.type("3");
            ASSERT_TRUE(next_on_screen(terminal, change_heading + record_prompt));
        }
        ASSERT_TRUE(wait_for_mode(terminal, waiting == Waiting::key));

        ASSERT_TRUE(terminal.send(SIGHUP));
        int state = -1;
        do
            state = next_state(job);
        while (state != -1 && (WIFCONTINUED(state) || WIFSTOPPED(state)));
        ASSERT_TRUE(state != -1) << "the editor did not end";
        EXPECT_TRUE(WIFSIGNALED(state) && WTERMSIG(state) == SIGHUP);
        EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial))
            << "the terminal is left in the editor's mode";
    }
}

// The shell hangs up while a save runs: the hang-up waits for the save,
// which the shell has meanwhile taken the foreground from, and then still
// leaves the terminal as found, the new file in place.
TEST(EndingSignal, AHangUpPassedOnByTheShellDuringASaveLeavesTheTerminalAsFound)
{
    Workspace ws;
    write_file(ws.data_file(), old_table());
    GatePipes gate;
    ASSERT_TRUE(open_gate_pipes(gate));
    const std::string gate_value = gate_variable_value(gate);
    Job job;
    // The leader never execs: it lets go of the test's ends itself, or the
    // gate would never open.
    const int test_ends[] = {gate.release, gate.arrived};
    start_job(job, ws.path, Leader::hangs_up, [gate_value, test_ends] {
        for (int fd : test_ends)
            close(fd);
        setenv("LD_PRELOAD", FSYNC_GATE_LIBRARY, 1);
        setenv("CITYLOC_TEST_FSYNC_GATE", gate_value.c_str(), 1);
    });
    ASSERT_FALSE(HasFatalFailure());
    program_started(gate);
    ChildProcess& terminal = job.leader;
    ASSERT_TRUE(next_on_screen(terminal, banner + menu));
    terminal.type("5");
    ASSERT_TRUE(terminal.wait_for(on_terminal(save_unloaded_question)));
    terminal.type("y");
    ASSERT_TRUE(at_gate(gate)) << "the save did not reach its fsync";

    ASSERT_TRUE(terminal.send(SIGHUP));
    EXPECT_TRUE(wait_until([&] { return signal_pending(job.editor, SIGHUP); }, 5000))
        << "the hang-up is not held while the save runs";
    open_gate(gate);
    int state = -1;
    do
        state = next_state(job);
    while (state != -1 && (WIFCONTINUED(state) || WIFSTOPPED(state)));
    ASSERT_TRUE(state != -1) << "the editor did not end";
    EXPECT_TRUE(WIFSIGNALED(state) && WTERMSIG(state) == SIGHUP)
        << (WIFEXITED(state) ? "exited " + std::to_string(WEXITSTATUS(state)) : "");
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial))
        << "the terminal is left in the editor's mode";
    EXPECT_TRUE(read_file(ws.data_file()) == zero_table()) << "the save was not completed";
    EXPECT_EQ(names_in(ws / "DAT"), std::vector<std::string>{"CITYLOC.DAT"});
}

// The same under a real interactive bash, as a person has it: the editor
// started at its prompt, then the shell hung up (its window closed).
TEST(EndingSignal, AHangUpOfAnInteractiveBashLeavesTheTerminalAsFound)
{
    Workspace ws;
    ChildProcess shell(Launch{.program = "bash",
                              .args = {"--norc", "--noprofile", "-i"},
                              .dir = ws.path,
                              .wiring = Wiring::pty,
                              .env = {"LC_ALL=C.UTF-8", "PS1=$ "}});
    ASSERT_TRUE(shell.wait_for("$ "));
    shell.type(std::string(CITYLOC_BINARY) + "\n");
    ASSERT_TRUE(shell.wait_for(on_terminal(menu)));
    ASSERT_TRUE(wait_for_mode(shell, true));
    ASSERT_TRUE(shell.send(SIGHUP));
    shell.wait_end();
    EXPECT_TRUE(settings_become(shell, [&shell](const struct termios& t) {
        return same_settings(t, shell.initial);
    })) << "the terminal is left in the editor's mode";
}

// Ctrl-Z at a typed answer, half way through an edit: the terminal is as
// found while the editor is stopped, and on going on the prompt comes
// back with the line as typed and the cursor where it was, so that the
// next key is inserted there.
TEST(StopSignal, AtATypedAnswerTheHalfTypedLineComesBackWithItsCursor)
{
    Workspace ws;
    Job job;
    start_job_at_menu(job, ws.path);
    ASSERT_FALSE(HasFatalFailure());
    ChildProcess& terminal = job.leader;
    terminal.type("3");
    ASSERT_TRUE(next_on_screen(terminal, change_heading + record_prompt));
    ASSERT_TRUE(wait_for_mode(terminal, false));
    terminal.type("4\r");
    ASSERT_TRUE(next_on_screen(terminal, "4\n" + current_name("") + name_prompt));
    terminal.type("Fenwck\x1b[D\x1b[D");
    ASSERT_TRUE(next_on_screen(terminal, "Fenwck\b\b"));

    terminal.type("\x1a");
    int state = next_state(job);
    ASSERT_TRUE(state != -1 && WIFSTOPPED(state)) << "the editor did not stop";
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial));
    EXPECT_TRUE(next_on_screen(terminal, "\x1b[2C^Z")) << "^Z behind the line";

    ASSERT_TRUE(signal_process(job.editor, SIGCONT));
    state = next_state(job);
    ASSERT_TRUE(state != -1 && WIFCONTINUED(state)) << "the editor did not go on";
    ASSERT_TRUE(wait_for_mode(terminal, false));
    EXPECT_TRUE(next_on_screen(terminal, "\n" + name_prompt + "Fenwck\b\b"))
        << "the line and its cursor are not shown again";

    terminal.type("i\r" "1\r" "2\r" "3\r" "4\r" "5\r" "6\r" "fen.dat\r");
    EXPECT_TRUE(terminal.wait_for(on_terminal(closing_line(4, "Fenwick") + menu)));
    terminal.type("50");
    state = next_state(job);
    ASSERT_TRUE(state != -1 && WIFEXITED(state)) << "the editor did not end on 0";
    EXPECT_EQ(WEXITSTATUS(state), 0);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial));
    EXPECT_TRUE(read_file(ws.data_file()) ==
                table_image({{4, record_bytes({.name = "Fenwick", .overworld_x = 1, .overworld_y = 2,
                                               .exit_x = 5, .exit_y = 6, .start_x = 3, .start_y = 4,
                                               .datfile = "FEN.DAT"})}}));
}

// How many times process `pid` has gone to sleep so far.
long sleeps(pid_t pid)
{
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    std::size_t at = status.find("voluntary_ctxt_switches:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 24);
}

// This process, and the children it starts meanwhile, on one processor,
// the first it may run on, until the end of the scope.
struct OneProcessor {
    cpu_set_t before;
    bool taken = false;

    OneProcessor()
    {
        if (sched_getaffinity(0, sizeof before, &before) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &one);
                break;
            }
        taken = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;
    ~OneProcessor()
    {
        if (taken)
            sched_setaffinity(0, sizeof before, &before);
    }
};

// A process that stops us with SIGSTOP cannot be seen coming: it may stop
// the editor at any moment, also in the instant after the prompt has gone
// out and before the editor waits at it.  Continued, the prompt comes again
// wherever the stop fell.  The test and the editor share one processor, so
// that the prompt's write hands the processor to the test, which stops the
// editor at once: the instant the round is after.
TEST(StopSignal, ASigstopTheMomentThePromptIsOutShowsItAgainWhenContinued)
{
    OneProcessor pinned;
    ASSERT_TRUE(pinned.taken);
    struct Case {
        const char* label;
        std::string keys;      // typed to reach the wait, each round
        std::string shown;     // what they bring, ending at the prompt
        std::string again;     // shown again on continuing
        std::string go_on;     // typed then, to bring the menu back
    } cases[] = {
        {"the menu", "x", on_terminal(menu), choice_prompt, "x"},
        {"a listing page", "2", on_terminal(listing({}, 1)), page_prompt, std::string(10, ' ')},
        {"a typed answer", "3", on_terminal(change_heading + record_prompt),
         record_number_prompt, "x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace ws;
        Job job;
        start_job_at_menu(job, ws.path);
        ASSERT_FALSE(HasFatalFailure());
        ChildProcess& terminal = job.leader;
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            terminal.type(c.keys);
            ASSERT_TRUE(terminal.wait_for(c.shown));
            ASSERT_TRUE(signal_process(job.editor, SIGSTOP));
            int state = next_state(job);
            ASSERT_TRUE(state != -1 && WIFSTOPPED(state)) << "the editor did not stop";
            ASSERT_TRUE(signal_process(job.editor, SIGCONT));
            state = next_state(job);
            ASSERT_TRUE(state != -1 && WIFCONTINUED(state)) << "the editor did not go on";
            ASSERT_TRUE(next_on_screen(terminal, "\n" + c.again))
                << "the prompt is not shown again";
            terminal.type(c.go_on);
            ASSERT_TRUE(terminal.wait_for(on_terminal(menu)));
        }
        terminal.type("0");
        int state = next_state(job);
        EXPECT_TRUE(state != -1 && WIFEXITED(state) && WEXITSTATUS(state) == 0);
    }
}

// The editor as the first process of its session, as a terminal window,
// tmux or ssh starts a program: its process group has no parent in the
// session, and the system discards a stop signal for it.  Ctrl-Z then
// changes nothing: the key after it is read as a key, without echo, and
// nothing is shown again.
TEST(StopSignal, WhereNoStopCanHappenTheEditorGoesOnAsItWas)
{
    struct Case {
        const char* label;
        std::string keys;    // to reach the wait
        std::string shown;   // what they bring
        bool typed;          // Ctrl-Z typed, or SIGTSTP sent
        std::string next;    // typed after it
        std::string then;    // what it brings
    } cases[] = {
        {"Ctrl-Z at the menu", "", "", true, "2", listing({}, 1)},
        {"SIGTSTP at the menu", "", "", false, "2", listing({}, 1)},
        {"Ctrl-Z at a listing page", "2", listing({}, 1), true, " ", listing({}, 2).substr(listing({}, 1).size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace ws;
        ChildProcess editor = start_on_pty(ws.path, as_from_a_shell);
        ASSERT_TRUE(next_on_screen(editor, banner + menu));
        editor.type(c.keys);
        ASSERT_TRUE(next_on_screen(editor, c.shown));
        ASSERT_TRUE(settings_become(editor, in_key_mode));
        ASSERT_TRUE(wait_until([&] { return asleep(editor.pid()); }, 5000));
        const long before = sleeps(editor.pid());
        if (c.typed)
            editor.type("\x1a");
        else
            ASSERT_TRUE(editor.send(SIGTSTP));
        // It woke to the signal and waits again.
        ASSERT_TRUE(wait_until([&] { return sleeps(editor.pid()) > before && asleep(editor.pid()); },
                               5000));
        EXPECT_TRUE(in_key_mode(editor.settings())) << "the terminal is not in key mode";
        editor.type(c.next);
        EXPECT_TRUE(next_on_screen(editor, c.then));
    }
}

// Through a pipe there is no terminal to give back: a stop and a continue
// add nothing to the output, and the editor goes on.
TEST(StopSignal, ThroughAPipeAStopAddsNothing)
{
    Workspace ws;
    ChildProcess editor({.program = CITYLOC_BINARY, .dir = ws.path});
    ASSERT_TRUE(editor.wait_for(banner + menu));
    ASSERT_TRUE(editor.send(SIGSTOP));
    ASSERT_TRUE(editor.send(SIGCONT));
    editor.type("x0");
    ::Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    EXPECT_EQ(editor.output, banner + menu + menu);
}

}  // namespace
