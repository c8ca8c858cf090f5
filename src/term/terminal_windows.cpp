// The console's terminal on Windows (terminal.hpp): the console's input and
// output modes and code pages, its control handler for Ctrl-C and the
// close button, its key events turned into the bytes a terminal sends, and
// pipes and files read and written as bytes.
//
// Windows has no signals from outside but the console's control events,
// which come in a thread of their own: everything that thread reads is a
// volatile LONG or is written before the handler is installed.
#include "terminal.hpp"

#include "console_output.hpp"
#include "errno_windows.hpp"
#include "key_event.hpp"
#include "screen_tail.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// ------------------------------------------------------------------- state

HANDLE keyboard_handle = INVALID_HANDLE_VALUE;
HANDLE screen_handle = INVALID_HANDLE_VALUE;
bool keyboard_console = false;   // the keyboard is a console's input
bool screen_console = false;     // the screen is a console's output

// The console as found at start, given back at the end.
DWORD user_input_mode = 0;
DWORD user_output_mode = 0;
UINT user_input_code_page = 0;
UINT user_output_code_page = 0;
volatile LONG console_owned = 0;

volatile LONG line_mode = 0;      // a typed answer is awaited
volatile LONG resized = 0;        // the window's size changed at a typed answer
volatile LONG holding = 0;        // a save holds the control events off
volatile LONG held_event = -1;    // the control event that came meanwhile

// The rest of a key event that did not fit the reader's room, and the
// repeats of a held key still to be given.
unsigned char pending[key_sequence_size];
std::size_t pending_length = 0;
std::size_t pending_taken = 0;
int repeated_code = no_key;
unsigned repeats_left = 0;

// What the screen shows at its end: the line the cursor is on, for the
// prompt's width at a typed answer and for a line end as the program ends.
struct Screen {
    char tail[512];
    std::size_t tail_length = 0;
    std::size_t prompt_columns = 0;
};
Screen screen;
volatile LONG at_line_start = 1;

// The modes the program runs the console in.  Ctrl-C stays the console's
// (ENABLE_PROCESSED_INPUT), as ISIG keeps it a signal at a terminal; the
// window's size changes come as events; Quick Edit stays as the user had it.
constexpr DWORD key_input_mode = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
// The line editor moves the cursor with ESC [ n C and D and clears with
// ESC [ K; "\n" starts a new line at its start.
constexpr DWORD program_output_mode =
    ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
// The game's bytes show as DOS showed them.
constexpr UINT dos_code_page = 437;

// Ended by the console's control event, as Windows' own default handler
// ends a program: STATUS_CONTROL_C_EXIT.
constexpr UINT control_exit_status = 0xC000013A;

// --------------------------------------------------------------- the console

DWORD user_quick_edit()
{
    return user_input_mode & (ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS);
}

void give_console_back()
{
    if (InterlockedExchange(&console_owned, 0) == 0)
        return;
    SetConsoleMode(keyboard_handle, user_input_mode);
    if (screen_console)
        SetConsoleMode(screen_handle, user_output_mode);
    SetConsoleCP(user_input_code_page);
    SetConsoleOutputCP(user_output_code_page);
}

// The shell's prompt comes on a line of its own.
void end_line_on_screen()
{
    if (!screen_console || at_line_start)
        return;
    DWORD written = 0;
    if (WriteFile(screen_handle, "\n", 1, &written, nullptr) && written == 1)
        at_line_start = 1;
}

void end_by_event()
{
    end_line_on_screen();
    give_console_back();
    ExitProcess(control_exit_status);
}

// Ctrl-C, Ctrl-Break, the close button, a logoff or shutdown.  While a save
// holds them off the event waits for it: Ctrl-C returns at once and is
// acted on when the save is done; the close button's event may not return
// before the program ends (Windows ends it when the handler returns, or
// after about 5 seconds), so it waits for the save, which then ends the
// program.
BOOL WINAPI on_control_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    if (holding) {
        InterlockedExchange(&held_event, static_cast<LONG>(event));
        if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
            return TRUE;
        while (holding)
            Sleep(10);
    }
    end_by_event();
    return TRUE;
}

void take_console()
{
    console_owned = 0;
    if (!keyboard_console)
        return;
    user_input_code_page = GetConsoleCP();
    user_output_code_page = GetConsoleOutputCP();
    if (screen_console && !GetConsoleMode(screen_handle, &user_output_mode))
        screen_console = false;
    SetConsoleCtrlHandler(on_control_event, TRUE);
    if (!SetConsoleMode(keyboard_handle, key_input_mode | user_quick_edit()))
        return;
    console_owned = 1;
    SetConsoleCP(dos_code_page);
    SetConsoleOutputCP(dos_code_page);
    // A console without escape sequences (before Windows 10) keeps its mode.
    if (screen_console && !SetConsoleMode(screen_handle, user_output_mode | program_output_mode))
        SetConsoleMode(screen_handle, user_output_mode | ENABLE_PROCESSED_OUTPUT);
}

bool is_console(HANDLE handle, DWORD& mode)
{
    // NUL is a character device that _isatty() takes for a terminal; only a
    // console has a console mode.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

HANDLE handle_of(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// --------------------------------------------------------------- key events

// Gives the pending bytes of the last key, at most `room`.
std::size_t give_pending(unsigned char* into, std::size_t room)
{
    std::size_t n = pending_length - pending_taken;
    if (n > room)
        n = room;
    std::memcpy(into, pending + pending_taken, n);
    pending_taken += n;
    return n;
}

void make_pending(int code)
{
    pending_length = key_sequence(code, pending);
    pending_taken = 0;
}

bool have_pending()
{
    return pending_taken < pending_length || repeats_left > 0;
}

// The next bytes of the key at hand: one key per read, so that the decoder
// never finds the next key's bytes behind this one's.
std::size_t next_pending(unsigned char* into, std::size_t room)
{
    if (pending_taken == pending_length && repeats_left > 0) {
        --repeats_left;
        make_pending(repeated_code);
    }
    return give_pending(into, room);
}

enum class EventRead { key, none, resized, failed };

// Reads one event of the console's input, which must be there.
EventRead read_one_event()
{
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputW(keyboard_handle, &record, 1, &count))
        return EventRead::failed;
    if (count == 0)
        return EventRead::none;
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT && line_mode) {
        resized = 1;
        return EventRead::resized;
    }
    if (record.EventType != KEY_EVENT)
        return EventRead::none;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    ConsoleKeyEvent event{key.bKeyDown != 0, key.wVirtualKeyCode, key.wVirtualScanCode,
                          key.uChar.UnicodeChar, key.dwControlKeyState};
    int code = key_of_event(event);
    if (code == no_key)
        return EventRead::none;
    make_pending(code);
    repeated_code = code;
    repeats_left = key.wRepeatCount > 1 ? key.wRepeatCount - 1u : 0u;
    return EventRead::key;
}

bool event_waiting()
{
    DWORD count = 0;
    return GetNumberOfConsoleInputEvents(keyboard_handle, &count) && count > 0;
}

// A console gives a key's bytes all in one event: a wait for more of a
// key (an ESC's next byte, a sequence's) that finds none at hand is over
// at once, and takes no new key, whose bytes would join the last one's.
// A wait of 0 only looks, and takes a key already typed.
KeyboardRead read_console(unsigned char* into, std::size_t room, int wait_ms, std::size_t& got)
{
    for (;;) {
        if (have_pending()) {
            got = next_pending(into, room);
            return KeyboardRead::bytes;
        }
        if (wait_ms > 0 || (wait_ms == 0 && !event_waiting()))
            return KeyboardRead::timed_out;
        if (wait_ms < 0) {
            begin_wait();
            DWORD woke = WaitForSingleObject(keyboard_handle, INFINITE);
            end_wait();
            if (woke != WAIT_OBJECT_0)
                return KeyboardRead::ended;
        }
        switch (read_one_event()) {
        case EventRead::key: break;
        case EventRead::none: if (wait_ms == 0 && !event_waiting()) return KeyboardRead::timed_out; break;
        case EventRead::resized: return KeyboardRead::interrupted;
        case EventRead::failed: return KeyboardRead::ended;
        }
    }
}

// --------------------------------------------------------- pipes and files

bool read_bytes(unsigned char* into, std::size_t room, std::size_t& got)
{
    DWORD n = 0;
    DWORD want = room > 0x10000 ? 0x10000 : static_cast<DWORD>(room);
    if (!ReadFile(keyboard_handle, into, want, &n, nullptr) || n == 0)
        return false;   // the writer closed the pipe, the file ended, or a read failed
    got = n;
    return true;
}

// A pipe that cannot be looked at (PeekNamedPipe is not supported on it:
// wine's pipes from a Unix shell, say) is read by a thread of its own, so
// that a wait for it can still end in time: the wait after a lone ESC
// must not take the next key, however late it comes, into the sequence.
// The thread reads one buffer at a time and waits for it to be taken.
struct PipeReader {
    HANDLE thread = nullptr;
    HANDLE filled = nullptr;   // manual reset: bytes are there, or the end
    HANDLE taken = nullptr;    // auto reset: the buffer may be filled again
    unsigned char buffer[4096];
    DWORD count = 0;
    DWORD position = 0;
    bool ended = false;
};
PipeReader pipe_reader;

DWORD WINAPI read_pipe_ahead(void*)
{
    for (;;) {
        WaitForSingleObject(pipe_reader.taken, INFINITE);
        DWORD n = 0;
        bool read = ReadFile(keyboard_handle, pipe_reader.buffer, sizeof pipe_reader.buffer, &n,
                             nullptr) && n > 0;
        pipe_reader.count = read ? n : 0;
        pipe_reader.position = 0;
        pipe_reader.ended = !read;
        SetEvent(pipe_reader.filled);
        if (!read)
            return 0;
    }
}

bool start_pipe_reader()
{
    pipe_reader.filled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pipe_reader.taken = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    if (pipe_reader.filled && pipe_reader.taken)
        pipe_reader.thread = CreateThread(nullptr, 0, read_pipe_ahead, nullptr, 0, nullptr);
    return pipe_reader.thread != nullptr;
}

KeyboardRead read_from_pipe_reader(unsigned char* into, std::size_t room, int wait_ms,
                                   std::size_t& got)
{
    if (wait_ms < 0)
        begin_wait();
    DWORD woke = WaitForSingleObject(pipe_reader.filled,
                                     wait_ms < 0 ? INFINITE : static_cast<DWORD>(wait_ms));
    if (wait_ms < 0)
        end_wait();
    if (woke == WAIT_TIMEOUT)
        return KeyboardRead::timed_out;
    if (woke != WAIT_OBJECT_0 || pipe_reader.ended)
        return KeyboardRead::ended;
    DWORD left = pipe_reader.count - pipe_reader.position;
    DWORD n = room < left ? static_cast<DWORD>(room) : left;
    std::memcpy(into, pipe_reader.buffer + pipe_reader.position, n);
    pipe_reader.position += n;
    got = n;
    if (pipe_reader.position == pipe_reader.count) {
        ResetEvent(pipe_reader.filled);
        SetEvent(pipe_reader.taken);
    }
    return KeyboardRead::bytes;
}

// A pipe is waited for by looking at it: an anonymous pipe has no waits of
// its own.  A file is always ready.
KeyboardRead read_pipe(unsigned char* into, std::size_t room, int wait_ms, std::size_t& got)
{
    if (pipe_reader.thread)
        return read_from_pipe_reader(into, room, wait_ms, got);
    ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_ms < 0 ? 0 : wait_ms);
    for (;;) {
        DWORD available = 0;
        bool is_pipe = PeekNamedPipe(keyboard_handle, nullptr, 0, nullptr, &available, nullptr);
        if (!is_pipe && wait_ms >= 0 && GetLastError() == ERROR_NOT_SUPPORTED &&
            GetFileType(keyboard_handle) == FILE_TYPE_PIPE && start_pipe_reader())
            return read_from_pipe_reader(into, room, wait_ms, got);
        if (wait_ms < 0 || !is_pipe || available > 0) {
            if (wait_ms < 0)
                begin_wait();
            bool read = read_bytes(into, room, got);
            if (wait_ms < 0)
                end_wait();
            return read ? KeyboardRead::bytes : KeyboardRead::ended;
        }
        if (GetTickCount64() >= deadline)
            return KeyboardRead::timed_out;
        Sleep(1);
    }
}

HANDLE handle_of(Channel channel)
{
    switch (channel) {
    case Channel::screen: return screen_handle;
    case Channel::keyboard: return keyboard_handle;
    case Channel::errors: return GetStdHandle(STD_ERROR_HANDLE);
    }
    return GetStdHandle(STD_ERROR_HANDLE);
}

}  // namespace

// ---------------------------------------------------------------- the ends

void terminal_open(int keyboard, int screen_out)
{
    // Every byte as it is: no CR LF for LF, no end at 0x1A.
    _setmode(keyboard, _O_BINARY);
    _setmode(screen_out, _O_BINARY);
    _setmode(2, _O_BINARY);
    keyboard_handle = handle_of(keyboard);
    screen_handle = handle_of(screen_out);
    keyboard_console = is_console(keyboard_handle, user_input_mode);
    screen_console = is_console(screen_handle, user_output_mode);
    line_mode = 0;
    resized = 0;
    held_event = -1;
    pending_length = pending_taken = 0;
    repeats_left = 0;
    screen = Screen{};
    at_line_start = 1;
    take_console();
}

void terminal_close()
{
    end_line_on_screen();
    give_console_back();
}

bool keyboard_is_terminal()
{
    return keyboard_console;
}

bool screen_is_terminal()
{
    return screen_console;
}

// The console shows code page 437, a byte a character; between pipes every
// byte goes as stored.
Charset terminal_charset()
{
    return keyboard_console || screen_console ? Charset::code_page_437 : Charset::utf8;
}

bool console_owns_terminal()
{
    return console_owned != 0;
}

// ---------------------------------------------------------------- the modes

void set_input_mode(InputMode mode)
{
    LONG on = mode == InputMode::answer ? 1 : 0;
    if (line_mode == on)
        return;
    if (console_owned)
        flush_output();
    line_mode = on;
    if (on)
        resized = 0;
}

void typed_line_settings(LineSettings& settings)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    settings.columns = 80;
    if (GetConsoleScreenBufferInfo(screen_console ? screen_handle : keyboard_handle, &info)) {
        int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0)
            settings.columns = width;
    }
    settings.prompt_column = static_cast<int>(screen.prompt_columns);
    settings.utf8 = false;
    settings.c1_controls = false;
    // Windows' console knows no erase or kill characters of its own: the
    // line editor's keys are its defaults.
    settings.line_end = "\n";
}

// -------------------------------------------------------------- the signals

void hold_signals()
{
    InterlockedExchange(&holding, 1);
}

void release_signals()
{
    InterlockedExchange(&holding, 0);
    if (held_event >= 0)
        end_by_event();
}

// ---------------------------------------------------------------- the waits

void begin_wait()
{
    flush_output();
}

void end_wait()
{
}

// Windows' console has no stop key.
void honour_stop()
{
}

KeyboardRead read_keyboard(unsigned char* into, std::size_t room, int wait_ms, std::size_t& got)
{
    got = 0;
    if (room == 0)
        return KeyboardRead::timed_out;
    return keyboard_console ? read_console(into, room, wait_ms, got)
                            : read_pipe(into, room, wait_ms, got);
}

bool window_resized()
{
    return InterlockedExchange(&resized, 0) != 0;
}

int64_t monotonic_ms()
{
    return static_cast<int64_t>(GetTickCount64());
}

// ---------------------------------------------------- what the screen shows

void begin_typed_line()
{
    std::size_t end = screen.tail_length;
    std::size_t start = tail_line_start(screen.tail, end);
    screen.prompt_columns = screen_console ? end - start : 0;
}

// Without a stop key nothing shows the line again: only its prompt's width
// is needed.
void set_typed_line_picture(const char*, std::size_t, int)
{
}

void end_typed_line()
{
}

void note_shown(const char* text, std::size_t length)
{
    if (!screen_console || length == 0)
        return;
    at_line_start = text[length - 1] == '\n' ? 1 : 0;
    keep_tail(screen.tail, sizeof screen.tail, screen.tail_length, text, length);
}

// ------------------------------------------------------------------ writing

Status write_out(Channel channel, const char* text, std::size_t length)
{
    HANDLE handle = handle_of(channel);
    while (length > 0) {
        DWORD want = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(handle, text, want, &written, nullptr))
            return Status::from_errno(errno_of_windows(GetLastError()));
        if (written == 0)
            return Status::from_errno(EIO);
        text += written;
        length -= written;
    }
    return Status();
}
