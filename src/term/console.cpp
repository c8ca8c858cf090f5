// The console layer: the only code that knows about terminals, descriptors
// and signals.
//
// Input flows   descriptor -> source buffer -> key decoder (keys) (getch)
//                                          \-> line buffer -> scanner (typed answers)
// The source buffer holds bytes read but not yet taken.  A typed answer takes
// bytes from it only up to the end of a line, so a key pressed after the
// answer's Enter is still there for getch, and what an answer leaves of its
// line stays in the line buffer, out of getch's reach.
#include "console.hpp"

#include "decimal.hpp"
#include "keys.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <time.h>
#include <termios.h>
#include <unistd.h>

namespace {

// ------------------------------------------------------------------- state

// Read by the signal handlers; written only while no handler is installed
// or before the mode they describe is entered.
volatile sig_atomic_t input_fd = 0;         // the keyboard
volatile sig_atomic_t terminal_owned = 0;   // we changed the terminal's settings
volatile sig_atomic_t line_mode = 0;        // 1 while a typed answer is awaited
volatile sig_atomic_t waiting = 0;          // 1 while blocked on the keyboard, all output out
volatile sig_atomic_t stop_asked = 0;       // Ctrl-Z came between two waits
volatile sig_atomic_t continue_caught = 0;  // our handler takes SIGCONT
volatile sig_atomic_t continued = 0;        // SIGCONT came since a stop began
struct termios user_settings;               // as found at start
struct termios key_settings;

volatile sig_atomic_t output_fd = 1;        // the screen
void (*exit_hook)(int) = nullptr;

// What the two ends are, as found by console_open().
bool keyboard_terminal = false;
bool screen_terminal = false;

// What the console holds of its input, started afresh by console_open().
struct Input {
    // The source buffer: bytes read from the keyboard,
    // source[source_pos..source_len) not yet taken.  source_ended: end of
    // input (or a read error) has been met; nothing more will come.
    unsigned char source[4096];
    std::size_t source_pos = 0;
    std::size_t source_len = 0;
    bool source_ended = false;

    // The current line of typed input: line[line_pos..line_len) is not yet
    // read.  line_ended says the line's end is in the buffer (its "\n" or
    // the end of input); until then the rest of the line is still to come.
    // A line ends only there, as with stdio: keys typed ahead without
    // Enter, or a line sent early with Ctrl-D, are the start of the answer,
    // not all of it.
    char line[65536];
    std::size_t line_pos = 0;
    std::size_t line_len = 0;
    bool line_ended = true;

    // The second code of an extended key, not yet handed out; -1 if none.
    int pending_scan_code = -1;
    // What the key decoder carries from one key to the next, and when the
    // last wait after an ESC began, from which a late tail is timed.
    KeyState key_state;
    int64_t escape_wait_began_ms = 0;
};
Input input;

// What is printed and not yet written.  It goes out before the program
// waits (for a key, a typed answer, or the rest of a key's sequence), when
// it ends, and when the buffer is full: a whole screen reaches the terminal
// or the pipe at once.  The signal handlers never touch it, so a signal
// that ends the program between two waits drops only text the user has not
// been shown yet.
struct Output {
    char text[65536];
    std::size_t length = 0;
};
Output output;

// What the screen shows at its end, kept when both the keyboard and the
// screen are the terminal (tidy_screen), so that the program can leave the
// cursor at the start of a line when it ends and show its prompt again
// after a stop.  The signal handlers read the tail only while the program
// waits, when nothing writes it; at_line_start is one sig_atomic_t.
struct Screen {
    // The last bytes written: the line the cursor stands on, or the line
    // above when it stands at a line's start, is at their end.
    char tail[512];
    std::size_t tail_length = 0;
    // "\n" where the terminal turns it into CR LF (OPOST, ONLCR), else "\r\n".
    char line_end[2] = {'\n', 0};
    std::size_t line_end_length = 1;
};
Screen screen;
volatile sig_atomic_t tidy_screen = 0;
volatile sig_atomic_t at_line_start = 1;   // the cursor stands at a line's start

// ---------------------------------------------------------------- terminal

// The signals whose default action ends the program.  Each gives the
// terminal back first and then ends the program by that default action, so
// that the shell sees the signal as before.
//
// The ones that come from outside (a key, kill, a timer, a closed pipe)
// are held while a save runs and take effect when it is done.  SIGABRT is
// among them: abort() unblocks it itself.  So are the real-time signals,
// SIGRTMIN to SIGRTMAX, which are numbers known only at run time.
constexpr int outside_signals[] = {
    SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
    SIGPROF, SIGABRT, SIGXCPU,   SIGTRAP, SIGSYS,  SIGPWR,  SIGSTKFLT, SIGIO,
};
// The faults of the program's own instructions.  Holding one would not
// help: the kernel ends a process at once on a fault whose signal is
// blocked, terminal and all.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// SIGXFSZ is not among them: it is ignored, so that a file-size limit shows
// as a failed write (see console_open()).

// What a save holds off: the signals from outside, and Ctrl-Z.  While it
// does, the mask the program had before.
sigset_t held_signals;
sigset_t mask_before_hold;
bool holding = false;

void make_held_signals()
{
    sigemptyset(&held_signals);
    for (int sig : outside_signals)
        sigaddset(&held_signals, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&held_signals, sig);
    sigaddset(&held_signals, SIGTSTP);
}

// Puts the terminal into the mode the program is in now.  TCSADRAIN lets
// pending output finish and, unlike TCSAFLUSH, keeps typed-ahead keys.
void apply_mode(int when)
{
    if (!terminal_owned)
        return;
    tcsetattr(input_fd, when, line_mode ? &user_settings : &key_settings);
}

void flush_output();

// What was printed under one mode is shown under it, as when every print
// went out at once.
void set_line_mode(bool on)
{
    if (line_mode == (on ? 1 : 0))
        return;
    if (terminal_owned)
        flush_output();
    line_mode = on ? 1 : 0;
    apply_mode(TCSADRAIN);
}

void give_terminal_back(int when)
{
    if (terminal_owned)
        tcsetattr(input_fd, when, &user_settings);
}

// SA_RESTART: a read or write that the signal interrupts goes on afterwards.
// While a handler runs, the other signals it shares the mask with wait.
void install_handler(int sig, void (*handler)(int), const sigset_t& mask)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    action.sa_mask = mask;
    sigaction(sig, &action, nullptr);
}

void install_handler(int sig, void (*handler)(int))
{
    sigset_t none;
    sigemptyset(&none);
    install_handler(sig, handler, none);
}

// A signal that the program was started with ignored (nohup, a shell's
// background job) stays ignored: whoever started us meant it.
bool ignored_at_start(int sig)
{
    struct sigaction current {};
    return sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

bool descriptor_ready(int fd, short events, int wait_ms);

// The shell's prompt comes on a line of its own.  One write, no retry: it
// may run in a signal handler, which waits at most `wait_ms` (negative: for
// ever) for the terminal to take it.  A terminal whose output is held
// (Ctrl-S) would keep a handler from ever ending the program.
void end_line_on_screen(int wait_ms)
{
    if (!tidy_screen || at_line_start || !descriptor_ready(output_fd, POLLOUT, wait_ms))
        return;
    ssize_t written = write(output_fd, screen.line_end, screen.line_end_length);
    at_line_start = written > 0 ? 1 : 0;
}

// After a stop: the line the program waits at, on a fresh line, as a shell
// shows its prompt again after a job.  What was typed of an answer is the
// terminal's (which drops it at the Ctrl-Z key); it is not shown here.
void show_prompt_again()
{
    if (!tidy_screen)
        return;
    std::size_t end = screen.tail_length;
    std::size_t start = end > 0 && screen.tail[end - 1] == '\n' ? end - 1 : end;
    while (start > 0 && screen.tail[start - 1] != '\n')
        --start;
    if (write(output_fd, screen.line_end, screen.line_end_length) > 0 && end > start)
        at_line_start = write(output_fd, screen.tail + start, end - start) > 0
                            ? screen.tail[end - 1] == '\n'
                            : 0;
}

// In the background (after Ctrl-Z and bg, or while stopped) the terminal
// is the shell's: the program neither writes to it nor sets it, which would
// stop the program (SIGTTOU) instead of ending it.  A terminal that is not
// the controlling one knows no background.
bool terminal_is_ours()
{
    pid_t foreground = tcgetpgrp(input_fd);
    return foreground < 0 || foreground == getpgrp();
}

// Continued after a stop: the terminal back in the program's mode, and the
// prompt shown again.  Continued in the background (bg), the terminal is
// not the program's to set; it takes it when fg continues it once more.
void resume_terminal()
{
    if (!terminal_owned || !terminal_is_ours())
        return;
    apply_mode(TCSANOW);
    if (waiting)
        show_prompt_again();
}

// A signal that ends the program: the terminal goes back to the user's
// settings, then the default action ends the process, so the shell sees the
// signal as before.
void end_by_signal(int sig)
{
    if (terminal_is_ours()) {
        end_line_on_screen(0);
        give_terminal_back(TCSANOW);
    }
    signal(sig, SIG_DFL);
    raise(sig);   // delivered as soon as this handler returns
}

// Ctrl-Z: hand the terminal back, stop, and take it again when continued.
// Between two waits the printed text is not all out yet, and only the main
// line may write it: the stop then waits for the next wait (see
// begin_wait()), which comes as soon as the key at hand has been answered.
void stop_by_signal(int sig)
{
    if (!waiting) {
        stop_asked = 1;
        return;
    }
    int saved_errno = errno;
    if (terminal_is_ours())
        give_terminal_back(TCSANOW);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    continued = 0;
    raise(sig);   // the process stops here until SIGCONT
    install_handler(sig, stop_by_signal);
    if (!continue_caught) {
        resume_terminal();
    } else if (!continued && terminal_is_ours()) {
        // The stop was discarded, as it is for a process group with no
        // parent in its session (a program that a terminal window, tmux or
        // ssh started as the session's first): the program goes on where it
        // was, its prompt still on the screen.
        apply_mode(TCSANOW);
    }
    errno = saved_errno;
}

// Continued after our own Ctrl-Z (before its raise returns), or after a
// stop we did not see coming (SIGSTOP).
void continue_by_signal(int)
{
    int saved_errno = errno;
    continued = 1;
    resume_terminal();
    errno = saved_errno;
}

// One ending handler never interrupts another: the first signal to arrive
// ends the program.
void install_handlers()
{
    sigset_t ending = held_signals;
    sigdelset(&ending, SIGTSTP);
    for (int sig : fault_signals)
        sigaddset(&ending, sig);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&ending, sig) == 1 && !ignored_at_start(sig))
            install_handler(sig, end_by_signal, ending);
    if (!ignored_at_start(SIGTSTP))
        install_handler(SIGTSTP, stop_by_signal);
    continue_caught = ignored_at_start(SIGCONT) ? 0 : 1;
    if (continue_caught)
        install_handler(SIGCONT, continue_by_signal);
}

void take_terminal()
{
    terminal_owned = 0;
    tidy_screen = 0;
    line_mode = 0;
    if (!keyboard_terminal || tcgetattr(input_fd, &user_settings) != 0)
        return;
    key_settings = user_settings;
    key_settings.c_lflag &= ~(ICANON | ECHO);
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;

    bool crlf = (user_settings.c_oflag & OPOST) && (user_settings.c_oflag & ONLCR);
    screen = Screen{};
    if (!crlf) {
        screen.line_end[0] = '\r';
        screen.line_end[1] = '\n';
        screen.line_end_length = 2;
    }
    at_line_start = 1;

    install_handlers();
    if (tcsetattr(input_fd, TCSADRAIN, &key_settings) == 0) {
        terminal_owned = 1;
        tidy_screen = screen_terminal ? 1 : 0;
    }
}

// Waits up to `wait_ms` (negative: for ever) until fd is ready for
// `events`.
bool descriptor_ready(int fd, short events, int wait_ms)
{
    struct pollfd pfd {};
    pfd.fd = fd;
    pfd.events = events;
    for (;;) {
        int ready = poll(&pfd, 1, wait_ms);
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            return true;   // let read() or write() report the problem
    }
}

// A descriptor that the user's shell left non-blocking answers EAGAIN
// instead of waiting.
bool must_wait(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK;
}

// ------------------------------------------------------------------ output

void write_all(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (must_wait(errno)) {
                descriptor_ready(fd, POLLOUT, -1);
                continue;
            }
            return;   // the screen is gone; nothing to tell it
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Keeps what the screen shows at its end up to date.
void note_shown(const char* text, std::size_t length)
{
    if (!tidy_screen || length == 0)
        return;
    at_line_start = text[length - 1] == '\n' ? 1 : 0;
    constexpr std::size_t room = sizeof screen.tail;
    if (length >= room) {
        std::memcpy(screen.tail, text + length - room, room);
        screen.tail_length = room;
        return;
    }
    if (screen.tail_length + length > room) {
        std::size_t drop = screen.tail_length + length - room;
        std::memmove(screen.tail, screen.tail + drop, screen.tail_length - drop);
        screen.tail_length -= drop;
    }
    std::memcpy(screen.tail + screen.tail_length, text, length);
    screen.tail_length += length;
}

// Noted before it is written: once the text can be on the screen, a signal
// handler must find the cursor where the text leaves it.
void write_to_screen(const char* text, std::size_t length)
{
    note_shown(text, length);
    write_all(output_fd, text, length);
}

void flush_output()
{
    write_to_screen(output.text, output.length);
    output.length = 0;
}

void add_output(const char* text, std::size_t length)
{
    if (length > sizeof output.text - output.length)
        flush_output();
    if (length > sizeof output.text) {
        write_to_screen(text, length);
        return;
    }
    std::memcpy(output.text + output.length, text, length);
    output.length += length;
}

// ------------------------------------------------------------------- waits

// Before the program may block on the keyboard: everything printed goes
// out, so that the prompt is on the screen, and a stop that Ctrl-Z asked
// for meanwhile happens now.
void begin_wait()
{
    flush_output();
    waiting = 1;
    if (stop_asked) {
        stop_asked = 0;
        raise(SIGTSTP);   // the handler stops the program, now that it may
    }
}

void end_wait()
{
    waiting = 0;
}

// A stop asked for while input was at hand, without a wait, happens before
// the next key or answer is taken.
void honour_stop()
{
    if (stop_asked) {
        begin_wait();
        end_wait();
    }
}

// One line on standard error: `lead`, the text and a line end, in one
// write, cut to the buffer where it is longer.
void print_line_for_people(const char* lead, const char* format, va_list args)
{
    char line[1024];
    int lead_written = std::snprintf(line, sizeof line, "%s", lead);
    if (lead_written < 0)
        return;
    std::size_t lead_length = static_cast<std::size_t>(lead_written);
    int length = std::vsnprintf(line + lead_length, sizeof line - lead_length - 1, format, args);
    if (length < 0)
        return;
    std::size_t end = std::min(lead_length + static_cast<std::size_t>(length), sizeof line - 2);
    line[end] = '\n';
    // After what was printed before it, as on a terminal that shows both.
    flush_output();
    write_all(STDERR_FILENO, line, end + 1);
}

// ------------------------------------------------------------ source bytes

// Makes `count` unread bytes available in the source buffer, reading more
// as needed.  Each read waits at most `wait_ms` (negative: for ever).
// Returns false when they cannot be had in time or the input has ended.
bool source_has(std::size_t count, int wait_ms)
{
    while (input.source_len - input.source_pos < count) {
        if (input.source_ended)
            return false;
        if (input.source_pos > 0) {
            std::memmove(input.source, input.source + input.source_pos,
                         input.source_len - input.source_pos);
            input.source_len -= input.source_pos;
            input.source_pos = 0;
        }
        // A wait of 0 only looks at what is there: it never blocks.
        if (wait_ms != 0)
            begin_wait();
        bool ready = wait_ms < 0 || descriptor_ready(input_fd, POLLIN, wait_ms);
        ssize_t got = ready ? read(input_fd, input.source + input.source_len,
                                   sizeof input.source - input.source_len)
                            : 0;
        int read_errno = errno;
        end_wait();
        if (!ready)
            return false;
        if (got < 0 && read_errno == EINTR)
            continue;
        if (got < 0 && must_wait(read_errno)) {
            if (wait_ms < 0) {
                begin_wait();
                descriptor_ready(input_fd, POLLIN, -1);
                end_wait();
            }
            continue;
        }
        if (got <= 0) {
            // A read error (a hung-up terminal) ends the input like end of file.
            input.source_ended = true;
            return false;
        }
        input.source_len += static_cast<std::size_t>(got);
        // A line typed at a typed answer is echoed, and its Enter too.
        if (line_mode && tidy_screen && (user_settings.c_lflag & ECHO))
            at_line_start = input.source[input.source_len - 1] == '\n' ? 1 : 0;
    }
    return true;
}

bool source_drained()
{
    return input.source_pos == input.source_len;
}

// Takes a byte for a typed answer (available: source_has said so).  The
// next key then does not follow the last one directly, so whatever the
// decoder kept of that key no longer holds.
unsigned char take_for_line()
{
    input.key_state = KeyState{};
    return input.source[input.source_pos++];
}

[[noreturn]] void end_of_input()
{
    print("\n");
    console_exit(0);
}

// ------------------------------------------------------------- line buffer

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Moves bytes of the current line from the source into the line buffer.
// Returns false when nothing could be moved.
bool line_take_from_source()
{
    if (input.line_pos > 0) {
        std::memmove(input.line, input.line + input.line_pos, input.line_len - input.line_pos);
        input.line_len -= input.line_pos;
        input.line_pos = 0;
    }
    std::size_t before = input.line_len;
    while (input.line_len < sizeof input.line && !input.line_ended) {
        if (!source_has(1, -1)) {
            input.line_ended = true;   // end of input ends the line
            break;
        }
        char c = static_cast<char>(take_for_line());
        input.line[input.line_len++] = c;
        if (c == '\n')
            input.line_ended = true;
    }
    return input.line_len > before;
}

// How many unread bytes of the current line are at hand, reading on in the
// line (never past its end) until `want` are or the line ends.
std::size_t line_available(std::size_t want)
{
    while (input.line_len - input.line_pos < want && !input.line_ended)
        if (!line_take_from_source())
            break;
    return input.line_len - input.line_pos;
}

// Skips white space, going on to following lines as needed.  End of input
// ends the program.
void skip_space()
{
    for (;;) {
        while (line_available(1) > 0) {
            if (!is_space(input.line[input.line_pos]))
                return;
            ++input.line_pos;
        }
        if (input.source_ended && source_drained())
            end_of_input();
        input.line_pos = input.line_len = 0;   // the line is used up: start the next one
        input.line_ended = false;
    }
}

// Before a key is read: whatever is left of a line that a typed answer
// began belongs to the line buffer, not to the keys.  Through a pipe the
// rest of the line is read into the buffer first; of a line longer than the
// buffer, the part that does not fit is dropped.  A terminal's line is
// still being typed (after Ctrl-D in mid-line): the keys come first and the
// next answer goes on with the line.
void close_open_line()
{
    if (terminal_owned)
        return;
    line_available(sizeof input.line);
    while (!input.line_ended)
        input.line_ended = !source_has(1, -1) || take_for_line() == '\n';
}

int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

bool scan_number(int32_t& value)
{
    skip_space();
    std::size_t at_hand = line_available(4);   // sign, 0, x, first hex digit
    const char* p = input.line + input.line_pos;
    std::size_t i = 0;
    bool negative = false;
    if (i < at_hand && (p[i] == '+' || p[i] == '-')) {
        negative = p[i] == '-';
        ++i;
    }
    if (i >= at_hand || digit_value(p[i]) > 9)
        return false;
    unsigned base = 10;
    if (p[i] == '0') {
        base = 8;
        if (i + 2 < at_hand && (p[i + 1] == 'x' || p[i + 1] == 'X') && digit_value(p[i + 2]) < 16) {
            base = 16;
            i += 2;
        }
    }
    input.line_pos += i;
    // Unsigned arithmetic wraps, which keeps exactly the low 32 bits of the
    // whole value however many digits it has.
    uint32_t magnitude = 0;
    while (line_available(1) > 0) {
        unsigned digit = static_cast<unsigned>(digit_value(input.line[input.line_pos]));
        if (digit >= base)
            break;
        magnitude = magnitude * base + digit;
        ++input.line_pos;
    }
    value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    return true;
}

std::size_t scan_word(char* buffer, std::size_t size)
{
    skip_space();
    std::size_t length = 0;
    while (line_available(1) > 0 && !is_space(input.line[input.line_pos])) {
        if (length + 1 < size)
            buffer[length] = input.line[input.line_pos];
        ++length;
        ++input.line_pos;
    }
    if (size > 0)
        buffer[length < size ? length : size - 1] = '\0';
    return length;
}

// ---------------------------------------------------------------- keys

int64_t now_ms()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How long a wait the decoder asks for lasts, in milliseconds; -1: for ever.
int wait_length_ms(Wait wait)
{
    switch (wait) {
    case Wait::forever:
        return -1;
    case Wait::escape:
        // The ESC is here by now: a late tail is timed from this moment.
        input.escape_wait_began_ms = now_ms();
        return short_wait_ms;
    case Wait::continuation:
        return short_wait_ms;
    case Wait::sequence:
        return sequence_wait_ms;
    case Wait::late_tail: {
        int64_t left = input.escape_wait_began_ms + late_tail_ms - now_ms();
        return left > 0 ? static_cast<int>(left) : 0;   // 0: only what is already there
    }
    }
    return short_wait_ms;
}

// The decoder's byte source: the source buffer, and the descriptor behind
// it with the waits the decoder asks for.
int peek_key_byte(void*, std::size_t ahead, Wait wait)
{
    if (!source_has(ahead + 1, wait_length_ms(wait)))
        return input.source_ended ? input_end : no_byte;
    return input.source[input.source_pos + ahead];
}

void take_key_bytes(void*, std::size_t count)
{
    input.source_pos += count;
}

constexpr ByteSource key_source{peek_key_byte, take_key_bytes, nullptr};

}  // namespace

// ------------------------------------------------------------------ public

void console_open(int in_fd, int out_fd)
{
    input_fd = in_fd;
    output_fd = out_fd;
    keyboard_terminal = isatty(in_fd) == 1;
    screen_terminal = isatty(out_fd) == 1;
    input = Input{};
    output.length = 0;
    waiting = 0;
    stop_asked = 0;
    // A file-size limit must show as a failed write, not kill the program
    // half way through a save.
    signal(SIGXFSZ, SIG_IGN);
    make_held_signals();
    take_terminal();
}

void console_set_exit_hook(void (*hook)(int status))
{
    exit_hook = hook;
}

void console_exit(int status)
{
    flush_output();
    end_line_on_screen(-1);
    give_terminal_back(TCSADRAIN);
    terminal_owned = 0;
    if (exit_hook)
        exit_hook(status);
    std::exit(status);
}

void console_hold_signals(bool hold)
{
    // A save waits on the disk, which can take long: the screen is whole
    // meanwhile, and a reader of a pipe sees each save's confirmation
    // before the next save begins.
    if (hold)
        flush_output();
    // On release the mask is again as it was: what our caller had blocked
    // stays blocked.
    if (hold && !holding) {
        holding = sigprocmask(SIG_BLOCK, &held_signals, &mask_before_hold) == 0;
    } else if (!hold && holding) {
        sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
        holding = false;
    }
}

// A print is cut at this many bytes, as its formatting buffer holds.
constexpr std::size_t longest_print = 1023;

namespace {

// True when `format` has no conversion but %s, %i, %d and %%, as nearly
// every print has: print_simply() can write it.
bool is_simple_format(const char* format)
{
    for (const char* percent = std::strchr(format, '%'); percent;
         percent = std::strchr(percent + 2, '%')) {
        char conversion = percent[1];
        if (conversion != 's' && conversion != 'i' && conversion != 'd' && conversion != '%')
            return false;
    }
    return true;
}

// A simple format, written piece by piece straight into the output, cut at
// longest_print as vsnprintf's buffer would cut it.  Hand-written because
// the menu and the record dialogues print thousands of times a session,
// and vsnprintf's reading of the format was a large part of their cost.
void print_simply(const char* format, va_list args)
{
    std::size_t left = longest_print;
    auto put = [&left](const char* text, std::size_t length) {
        length = std::min(length, left);
        if (length > 0)
            add_output(text, length);
        left -= length;
    };
    for (;;) {
        const char* percent = strchrnul(format, '%');
        put(format, static_cast<std::size_t>(percent - format));
        if (*percent == '\0')
            return;
        char conversion = percent[1];
        if (conversion == 's') {
            const char* text = va_arg(args, const char*);
            put(text, strnlen(text, left));
        } else if (conversion == '%') {
            put("%", 1);
        } else {
            char digits[decimal_text_size];
            put(digits, decimal_text(digits, va_arg(args, int)));
        }
        format = percent + 2;
    }
}

}  // namespace

void print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (is_simple_format(format)) {
        print_simply(format, args);
        va_end(args);
        return;
    }
    char text[longest_print + 1];
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0)
        return;
    add_output(text, std::min(static_cast<std::size_t>(length), longest_print));
}

void print_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_line_for_people("cityloc: ", format, args);
    va_end(args);
}

void print_warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_line_for_people("cityloc: warning: ", format, args);
    va_end(args);
}

bool console_keyboard_is_terminal()
{
    return keyboard_terminal;
}

bool console_screen_is_terminal()
{
    return screen_terminal;
}

int getch()
{
    if (input.pending_scan_code >= 0) {
        int code = input.pending_scan_code;
        input.pending_scan_code = -1;
        return code;
    }
    honour_stop();
    close_open_line();
    int key = decode_key(key_source, input.key_state);
    if (key == input_end)
        end_of_input();
    if (is_extended(key)) {
        input.pending_scan_code = scan_code(key);
        return 0;
    }
    return key;
}

bool read_number(int32_t& value)
{
    honour_stop();
    set_line_mode(true);
    bool found = scan_number(value);
    set_line_mode(false);
    return found;
}

std::size_t read_word(char* buffer, std::size_t size)
{
    honour_stop();
    set_line_mode(true);
    std::size_t length = scan_word(buffer, size);
    set_line_mode(false);
    return length;
}

void discard_line()
{
    set_line_mode(true);
    while (line_available(1) > 0)
        input.line_pos = input.line_len;
    set_line_mode(false);
}
