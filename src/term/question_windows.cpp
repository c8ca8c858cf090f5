// A yes/no question's answer on Windows: standard input where it is a
// console, else the console itself (CONIN$), a key read by
// ReadConsoleInputW; from anything else, a line.
#include "child_windows.hpp"
#include "foreground_child.hpp"
#include "question.hpp"

namespace {

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// git mergetool hands its tool the standard input it was given: a console
// when a person runs it, but a script may pipe it something else, and then
// the person is at the console, CONIN$.  Closed by the caller where it is
// not standard input.
HANDLE open_answer_source()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (is_console(input))
        return input;
    HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    return console != INVALID_HANDLE_VALUE ? console : input;
}

void close_answer_source(HANDLE source)
{
    if (source != GetStdHandle(STD_INPUT_HANDLE))
        CloseHandle(source);   // only read
}

bool says_yes(wchar_t c)
{
    return c == L'y' || c == L'Y';
}

// The character of the next key pressed, 0 at a failure or a caught event.
// Keys that type nothing (Shift, the arrows) are not an answer yet.
wchar_t next_key(HANDLE console)
{
    while (wait_for_input_unless_caught(console)) {
        INPUT_RECORD event{};
        DWORD read = 0;
        if (!ReadConsoleInputW(console, &event, 1, &read))
            return 0;
        if (read == 1 && event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
            event.Event.KeyEvent.uChar.UnicodeChar != 0)
            return event.Event.KeyEvent.uChar.UnicodeChar;
    }
    return 0;
}

// At a console the answer is one key, as the editor's questions are: no
// Enter, not shown.  ReadConsoleInputW takes keys whatever the console's
// line mode is, so the mode stays as it is.
YesNo key_answer(HANDLE console)
{
    return YesNo{.yes = says_yes(next_key(console)), .line_ends = 1};
}

// Otherwise a line, whose first character answers.
YesNo line_answer(HANDLE input)
{
    YesNo answer;
    bool first = true;
    for (;;) {
        char c = 0;
        DWORD n = 0;
        if (!wait_for_input_unless_caught(input) || !ReadFile(input, &c, 1, &n, nullptr) ||
            n == 0) {   // the end, a failure, or Ctrl-C: no
            ++answer.line_ends;   // the question's line ends here
            break;
        }
        if (c == '\n')
            break;
        if (first)
            answer.yes = says_yes(static_cast<wchar_t>(c));
        first = false;
    }
    // An answer that was not typed at a console was not echoed either.
    if (!first)
        ++answer.line_ends;
    return answer;
}

}  // namespace

bool asked_at_terminal()
{
    if (!is_console(GetStdHandle(STD_ERROR_HANDLE)))
        return false;
    HANDLE source = open_answer_source();
    const bool console = is_console(source);
    close_answer_source(source);
    return console;
}

YesNo read_yes_no()
{
    HANDLE source = open_answer_source();
    YesNo answer = is_console(source) ? key_answer(source) : line_answer(source);
    close_answer_source(source);
    answer.yes = answer.yes && caught_signal() == Caught::nothing;
    return answer;
}
