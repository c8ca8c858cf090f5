/*
 * Launches the editor binary through pipes or on a pseudo-terminal and checks what its terminal
 * shows. Screen checks share the position editor.seen: each one starts where the last match ended,
 * so they must follow the order of the editor's output. Dialogue steps type a key only after the
 * text before it has matched, and return the first failure unchanged. Terminal modes are polled
 * separately, because text on the screen does not prove that the settings have switched.
 */
#include "editor_process.hpp"

#include "dialogue.hpp"

namespace {

void fail_test(const std::string& what)
{
    ADD_FAILURE() << what;
}

// The lambda runs for its side effect, when this constant is initialised; the value true carries
// no information.
const bool faults_fail_the_test = [] {
    set_fault_reporter(fail_test);
    return true;
}();

// On a terminal the editor shows texts for the character set of the user's
// locale; the tests' terminal is read as UTF-8, whatever locale runs them.
// A set-up may choose another.
Launch editor_in(const std::string& dir, Wiring wiring, const ChildSetup& setup)
{
    (void)faults_fail_the_test;
    std::vector<std::string> env;
    if (wiring == Wiring::pty)
        env.push_back("LC_ALL=C.UTF-8");
    return {.program = CITYLOC_BINARY, .dir = dir, .wiring = wiring, .env = env, .setup = setup};
}

}  // namespace

ProgramRun run_piped(const std::string& dir, const std::string& input, const ChildSetup& setup,
                     int timeout_ms)
{
    return run_program(editor_in(dir, Wiring::pipes, setup), input, timeout_ms);
}

ChildProcess start_on_pty(const std::string& dir, const ChildSetup& setup)
{
    return ChildProcess(editor_in(dir, Wiring::pty, setup));
}

::testing::AssertionResult next_on_screen(ChildProcess& editor, const std::string& text,
                                          int timeout_ms)
{
    std::string shown = on_terminal(text);
    // Taken before wait_for moves seen, since both failure messages quote the output from this
    // position.
    std::size_t from = editor.seen;
    if (!editor.wait_for(shown, timeout_ms))
        return ::testing::AssertionFailure()
               << "expected next:\n" << ::testing::PrintToString(shown)
               << "\nbut the terminal showed:\n" << ::testing::PrintToString(editor.output.substr(from));
    // A match may come after stray output. With from at 100, a 20-byte text and seen now 130, at
    // is 110, so the 10 bytes from 100 are reported as unexpected.
    std::size_t at = editor.seen - shown.size();
    if (at != from)
        return ::testing::AssertionFailure()
               << "before the expected text the terminal showed "
               << ::testing::PrintToString(editor.output.substr(from, at - from));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult loads_on_screen(ChildProcess& editor)
{
    ::testing::AssertionResult started = next_on_screen(editor, banner + menu);
    if (!started)
        return started;
    editor.type("1");
    return next_on_screen(editor, load_confirmation + menu);
}

::testing::AssertionResult asks_for_a_record(ChildProcess& editor, const std::string& key,
                                             const std::string& heading)
{
    editor.type(key);
    ::testing::AssertionResult asked = next_on_screen(editor, heading + record_prompt);
    if (!asked)
        return asked;
    if (!awaits_answer(editor))
        return ::testing::AssertionFailure() << "the terminal is not in answer mode for the answer";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult nothing_more(ChildProcess& editor, int quiet_ms)
{
    std::string more = editor.read_for(quiet_ms);
    // A single byte fails the check, but output later than quiet_ms goes unnoticed.
    if (more.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the terminal showed more: " << ::testing::PrintToString(more);
}

bool settings_become(const ChildProcess& editor,
                     const std::function<bool(const struct termios&)>& wanted, int timeout_ms)
{
    return wait_until([&] { return wanted(editor.settings()); }, timeout_ms);
}

bool awaits_answer(const ChildProcess& editor)
{
    return settings_become(editor, [&](const struct termios& t) {
        // Built from the initial settings, so a change to another compared setting also prevents a
        // match. VMIN 1 with VTIME 0 makes a read wait for one byte, without a timer.
        struct termios answer = editor.initial;
        answer.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
        answer.c_cc[VMIN] = 1;
        answer.c_cc[VTIME] = 0;
        return same_settings(t, answer);
    });
}

bool in_key_mode(const struct termios& t)
{
    // Tests just these four flags, so it is looser than awaits_answer.
    return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && (t.c_lflag & ISIG) &&
           (t.c_oflag & OPOST);
}

bool in_answer_mode(const struct termios& t)
{
    return in_key_mode(t) && !(t.c_lflag & IEXTEN);
}
