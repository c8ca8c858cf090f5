// Waiting for a key costs nothing: the editor sleeps in a blocking read,
// it does not poll.
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// What the kernel has counted for a process so far.
struct Usage {
    long cpu_ms = -1;         // user and system time
    long wakeups = -1;        // voluntary context switches: each sleep is one
};

Usage usage_of(pid_t pid)
{
    Usage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t after_name = text.rfind(')');
    if (after_name == std::string::npos)
        return u;
    // Fields from the third on: state, ppid, ... utime is the 14th field.
    std::istringstream fields(text.substr(after_name + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14)
            utime = std::stol(field);
        if (number == 15)
            stime = std::stol(field);
    }
    u.cpu_ms = (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);

    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            u.wakeups = std::stol(line.substr(line.find(':') + 1));
    return u;
}

// The editor left alone for two seconds: how much it did meanwhile.
Usage idle_for_two_seconds(pid_t pid)
{
    Usage before = usage_of(pid);
    // The length of the quiet time is the measurement itself, not a wait
    // for output.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Usage after = usage_of(pid);
    return {after.cpu_ms - before.cpu_ms, after.wakeups - before.wakeups};
}

TEST(Idle, WaitingAtTheMenuAndAtAPageUsesNoCpu)
{
    Workspace ws;
    ChildProcess editor = start_on_pty(ws.path);
    ASSERT_TRUE(editor.wait_for(on_terminal(banner + menu)));
    ASSERT_GE(usage_of(editor.pid()).wakeups, 0) << "no /proc to read the editor's usage from";
    Usage at_menu = idle_for_two_seconds(editor.pid());

    editor.type("2");
    ASSERT_TRUE(editor.wait_for(on_terminal(page_wait)));
    Usage at_page = idle_for_two_seconds(editor.pid());

    // A blocked read wakes only for input.  Each window may still see the
    // editor finish what it did after its last output and go to sleep.
    EXPECT_LE(at_menu.wakeups, 3) << "the editor woke up while waiting for a key at the menu";
    EXPECT_LE(at_page.wakeups, 3) << "the editor woke up while waiting for a key at a page";
    EXPECT_LT(at_menu.cpu_ms + at_page.cpu_ms, 100);

    editor.send(SIGTERM);
    Ending end = editor.wait_end();
    EXPECT_EQ(end.signal, SIGTERM) << describe(end);
}

// How many write calls a process has made so far, as /proc/PID/io counts them.
long writes_of(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string line;
    while (std::getline(io, line))
        if (line.rfind("syscw:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// At a typed answer the line editor waits as getch does, and each key it
// is given costs at most one write: the echo, or the line drawn again.
TEST(Idle, AtATypedAnswerWaitingUsesNoCpuAndAKeyOneWrite)
{
    Workspace ws;
    ChildProcess editor = start_on_pty(ws.path);
    ASSERT_TRUE(editor.wait_for(on_terminal(banner + menu)));
    editor.type("3");
    ASSERT_TRUE(editor.wait_for(on_terminal(change_heading + record_prompt)));
    ASSERT_TRUE(awaits_answer(editor));
    ASSERT_GE(writes_of(editor.pid()), 0) << "no /proc to read the editor's writes from";
    struct Key {
        const char* label;
        std::string bytes;
        std::string shown;   // what it brings to the screen
    } keys[] = {
        {"a digit", "1", "1"},
        {"another", "2", "2"},
        {"Left", "\x1b[D", "\b"},
        {"a digit in mid-line", "3", "\r\x1b[15C132\x1b[K\b"},
        {"Backspace", "\x7f", "\r\x1b[15C12\x1b[K\b"},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.label);
        long before = writes_of(editor.pid());
        editor.type(key.bytes);
        ASSERT_TRUE(editor.wait_for(key.shown));
        EXPECT_TRUE(editor.read_for(150).empty());
        EXPECT_LE(writes_of(editor.pid()) - before, 1);
    }
    Usage at_answer = idle_for_two_seconds(editor.pid());
    EXPECT_LE(at_answer.wakeups, 3) << "the editor woke up while waiting at a typed answer";
    EXPECT_LT(at_answer.cpu_ms, 50);

    editor.send(SIGTERM);
    Ending end = editor.wait_end();
    EXPECT_EQ(end.signal, SIGTERM) << describe(end);
}

}  // namespace
