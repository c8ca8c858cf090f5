// The console's terminal on POSIX systems (terminal.hpp): termios for the
// modes, signal handlers, poll for the waits, the ioctl for the window's
// size and the locale's codeset.  The only part that a signal handler runs
// in, and so the owner of everything a handler reads: every volatile
// sig_atomic_t of the console, the saved termios and what the screen shows
// at its end live here; the input and output parts reach them only through
// terminal.hpp.
#include "terminal.hpp"

#include "ascii.hpp"
#include "console_output.hpp"
#include "decimal.hpp"
#include "screen_tail.hpp"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// ------------------------------------------------------------------- state

// Read by the signal handlers; written only while no handler is installed
// or before the mode they describe is entered.
volatile sig_atomic_t input_fd = 0;         // the keyboard
volatile sig_atomic_t terminal_owned = 0;   // we changed the terminal's settings
volatile sig_atomic_t in_our_mode = 0;      // and they are ours now, not given back
volatile sig_atomic_t line_mode = 0;        // 1 while a typed answer is awaited
volatile sig_atomic_t waiting = 0;          // 1 while blocked on the keyboard, all output out
volatile sig_atomic_t stop_asked = 0;       // Ctrl-Z came between two waits
volatile sig_atomic_t continue_caught = 0;  // our handler takes SIGCONT
volatile sig_atomic_t continued = 0;        // SIGCONT came since a stop began
volatile sig_atomic_t continued_unshown = 0;  // continued after the screen's last text, not waiting
struct termios user_settings;               // as found at start
struct termios key_settings;
struct termios answer_settings;
volatile sig_atomic_t resized = 0;          // the window's size changed at a typed answer

volatile sig_atomic_t output_fd = 1;        // the screen

// SIGPIPE was at its default (or our handler) and unblocked at the start:
// a reader that leaves our output must not end the program, so the
// console's writes take the kernel's SIGPIPE themselves.  Read by the main
// line only.
bool sigpipe_taken_by_writes = false;

// What the two ends are, as found by terminal_open().
bool keyboard_terminal = false;
bool screen_terminal = false;
Charset found_charset = Charset::utf8;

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
    char line_end[3] = {'\n', 0, 0};
    std::size_t line_end_length = 1;
    // While a typed answer's line is edited: its prompt, as the tail showed
    // it when the line began, and what shows the line behind that prompt
    // (the tail holds the edits' own bytes, which only make sense once).
    bool editing = false;
    char prompt[512];
    std::size_t prompt_length = 0;
    char picture[line_update_room];
    std::size_t picture_length = 0;
    int columns_to_end = 0;   // from the cursor to the end of the line's shown part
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
// as a failed write (see terminal_open()).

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

// A signal that comes while TCSADRAIN waits for the output to drain
// interrupts it before the settings are made: they are made again.
void set_terminal(int when, const struct termios& settings)
{
    while (tcsetattr(input_fd, when, &settings) != 0 && errno == EINTR) {
    }
}

// Puts the terminal into the mode the program is in now.  TCSADRAIN lets
// pending output finish and, unlike TCSAFLUSH, keeps typed-ahead keys.
void apply_mode(int when)
{
    if (!terminal_owned)
        return;
    int saved_errno = errno;
    set_terminal(when, line_mode ? answer_settings : key_settings);
    in_our_mode = 1;
    errno = saved_errno;
}

// The settings found at start, wherever the program stands.  In the
// background a change of settings would stop the program by SIGTTOU, and
// an interactive shell that hangs up takes the foreground back before its
// SIGHUP reaches us: SIGTTOU is held, which lets the change through.
// Settings given back already (at a stop) stay as the shell has made them.
void give_terminal_back(int when)
{
    if (!terminal_owned || !in_our_mode)
        return;
    int saved_errno = errno;
    sigset_t terminal_output;
    sigset_t mask_before;
    sigemptyset(&terminal_output);
    sigaddset(&terminal_output, SIGTTOU);
    bool held = sigprocmask(SIG_BLOCK, &terminal_output, &mask_before) == 0;
    set_terminal(when, user_settings);
    in_our_mode = 0;
    if (held)
        sigprocmask(SIG_SETMASK, &mask_before, nullptr);
    errno = saved_errno;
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

// Likewise a signal blocked at the start stays blocked, and what comes of
// it stays pending: whoever blocked it wants it so.
bool blocked_at_start(int sig)
{
    sigset_t mask;
    return sigprocmask(SIG_BLOCK, nullptr, &mask) == 0 && sigismember(&mask, sig) == 1;
}

// A write() that failed with EPIPE has made SIGPIPE pending, which the
// caller holds blocked: it is taken here, unseen.  The kernel sends it as
// from ourselves (SI_USER and our own pid, as kill() would); one sent from
// outside meanwhile (kill, sigqueue) is the one pending instead, the
// kernel's being merged into it, and is raised again, so that it ends the
// program as soon as the mask lets it, as it would have without the write.
void take_pipe_signal(const sigset_t& pipe_signal)
{
    siginfo_t info {};
    const struct timespec now {};
    int taken;
    do
        taken = sigtimedwait(&pipe_signal, &info, &now);
    while (taken < 0 && errno == EINTR);
    if (taken != SIGPIPE)
        return;
    if (info.si_code == SI_USER && info.si_pid == getpid())
        return;
    raise(SIGPIPE);
}


// ------------------------------------------------------------ descriptors

// Waits up to `wait_ms` (negative: for ever) until fd is ready for
// `events` (poll's).  True on a poll error too: the read or write that
// follows reports it.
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

// A reader of a pipe that has gone makes write() fail with EPIPE, and the
// kernel sends SIGPIPE with it, whose default action would end the program
// there and then: the keys that follow, a Save among them, would never
// run.  SIGPIPE is blocked for the write, and the kernel's taken after it;
// the caller sees EPIPE, and the console reports the lost output as the
// program ends.  Two system calls more per write, which only a flush makes.
ssize_t write_keeping_on(int fd, const char* text, std::size_t length)
{
    if (!sigpipe_taken_by_writes)
        return write(fd, text, length);
    sigset_t pipe_signal;
    sigset_t mask_before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    if (sigprocmask(SIG_BLOCK, &pipe_signal, &mask_before) != 0)
        return write(fd, text, length);
    ssize_t written = write(fd, text, length);
    int write_errno = errno;
    if (written < 0 && write_errno == EPIPE)
        take_pipe_signal(pipe_signal);
    // A SIGPIPE from outside that came meanwhile is delivered here.
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);
    errno = write_errno;
    return written;
}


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
// shows its prompt again after a job; at a typed answer, with the line as
// it was typed so far and its cursor where it was.
void show_prompt_again()
{
    if (!tidy_screen)
        return;
    if (screen.editing) {
        if (write(output_fd, screen.line_end, screen.line_end_length) <= 0)
            return;
        at_line_start = screen.prompt_length == 0 ? 1 : 0;
        if (screen.prompt_length > 0 && write(output_fd, screen.prompt, screen.prompt_length) <= 0)
            return;
        if (screen.picture_length > 0 && write(output_fd, screen.picture, screen.picture_length) > 0)
            at_line_start = 0;
        return;
    }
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
    if (!terminal_owned)
        return;
    if (!terminal_is_ours()) {
        in_our_mode = 0;   // the shell has had it since the stop: its settings now
        return;
    }
    apply_mode(TCSANOW);
    if (waiting)
        show_prompt_again();
    else
        continued_unshown = 1;   // begin_wait() shows it
}

// A signal that ends the program: the terminal goes back to the user's
// settings, then the default action ends the process, so the shell sees the
// signal as before.
// True when a SIGCONT has come that our handler has not seen yet.
bool continue_pending()
{
    sigset_t pending;
    return continue_caught && sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// From the background nothing is written: the screen is the shell's.  The
// terminal's settings are put back there too (a shell that hangs up takes
// the foreground back first), unless the program was stopped unawares
// (SIGSTOP) and has just been continued, with its SIGCONT not yet seen:
// the shell has had the terminal since the stop, and its settings with it.
void end_by_signal(int sig)
{
    bool ours = terminal_is_ours();
    if (ours)
        end_line_on_screen(0);
    else if (continue_pending())
        in_our_mode = 0;
    give_terminal_back(TCSANOW);
    signal(sig, SIG_DFL);
    raise(sig);   // delivered as soon as this handler returns
}

// At a typed answer the terminal echoes nothing, so the stop key is shown
// as the terminal's echo showed it, ^Z, behind the line typed so far.
void show_stop_key()
{
    if (!tidy_screen || !screen.editing)
        return;
    unsigned char key = user_settings.c_cc[VSUSP];
    if (key >= 0x20 && key != 0x7f)
        return;
    // ESC [ n C to the line's end, then the key in caret notation.
    char shown[24];
    std::size_t length = 0;
    if (screen.columns_to_end > 0) {
        shown[length++] = '\x1b';
        shown[length++] = '[';
        length += decimal_text(shown + length, screen.columns_to_end);
        shown[length++] = 'C';
    }
    length += caret_form(shown + length, key);
    at_line_start = write(output_fd, shown, length) > 0 ? 0 : at_line_start;
}

// The window's size changed: at a typed answer the line is drawn again in
// the new width, by the main line, which the signal wakes from its read.
void resize_by_signal(int)
{
    resized = 1;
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
    if (terminal_is_ours()) {
        show_stop_key();
        give_terminal_back(TCSANOW);
    }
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
    in_our_mode = 0;
    tidy_screen = 0;
    line_mode = 0;
    if (!keyboard_terminal || tcgetattr(input_fd, &user_settings) != 0)
        return;
    key_settings = user_settings;
    key_settings.c_lflag &= ~(ICANON | ECHO);
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;
    // For a typed answer the program edits the line itself: no character is
    // the terminal's to act on but the signals' (Ctrl-V is literal next to
    // the line editor, and some systems take Ctrl-O and Ctrl-Y for
    // themselves under IEXTEN).
    answer_settings = key_settings;
    answer_settings.c_lflag &= ~tcflag_t(IEXTEN);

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
        in_our_mode = 1;
        tidy_screen = screen_terminal ? 1 : 0;
    }
}
// The character set that setlocale(LC_CTYPE, "") would find, read in a
// locale object of its own: the program's locale stays "C", so that nothing
// else it does (a library's ctype tables, a number's digits) changes with
// the user's environment.
Charset user_charset()
{
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr))
        return Charset::single_byte;   // not installed: setlocale would stay in "C"
    const char* codeset = nl_langinfo_l(CODESET, user);
    bool utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
    freelocale(user);
    return utf8 ? Charset::utf8 : Charset::single_byte;
}

// A resize that comes after the caller last looked and before the wait
// blocks would otherwise be seen only at the next key: SIGWINCH is held up
// to the wait, and ppoll lets it through only inside it.
bool wait_for_keyboard(int fd)
{
    struct pollfd pfd {};
    pfd.fd = fd;
    pfd.events = POLLIN;
    if (!line_mode || !terminal_owned)
        return poll(&pfd, 1, -1) >= 0 || errno != EINTR;
    sigset_t resize_signal;
    sigset_t mask_before;
    sigemptyset(&resize_signal);
    sigaddset(&resize_signal, SIGWINCH);
    if (sigprocmask(SIG_BLOCK, &resize_signal, &mask_before) != 0)
        return poll(&pfd, 1, -1) >= 0 || errno != EINTR;
    bool readable = !resized && (ppoll(&pfd, 1, nullptr, &mask_before) >= 0 || errno != EINTR);
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);
    return readable;
}

int descriptor_of(Channel channel)
{
    switch (channel) {
    case Channel::screen:
        return output_fd;
    case Channel::keyboard:
        return input_fd;
    case Channel::errors:
        return STDERR_FILENO;
    }
    return STDERR_FILENO;
}

}  // namespace

bool console_owns_terminal()
{
    return terminal_owned != 0;
}

// What was printed under one mode is shown under it, as when every print
// went out at once.  While a typed answer is awaited a resize wakes the
// read (no SA_RESTART), so that the line is drawn again at once; at other
// times the window's size does not matter, and SIGWINCH keeps its default.
void set_input_mode(InputMode mode)
{
    bool on = mode == InputMode::answer;
    if (line_mode == (on ? 1 : 0))
        return;
    if (terminal_owned)
        flush_output();
    if (!on && terminal_owned)
        signal(SIGWINCH, SIG_DFL);
    line_mode = on ? 1 : 0;
    apply_mode(TCSADRAIN);
    if (on && terminal_owned) {
        resized = 0;
        struct sigaction action {};
        action.sa_handler = resize_by_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGWINCH, &action, nullptr);
    }
}

bool window_resized()
{
    if (!resized)
        return false;
    resized = 0;
    return true;
}

void typed_line_settings(LineSettings& settings)
{
    struct winsize size {};
    int fd = screen_terminal ? output_fd : input_fd;
    settings.columns = ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    settings.prompt_column = 0;
    if (tidy_screen)
        for (std::size_t i = 0; i < screen.prompt_length; ++i)
            if ((static_cast<unsigned char>(screen.prompt[i]) & 0xc0) != 0x80)
                ++settings.prompt_column;
    settings.utf8 = found_charset == Charset::utf8;
    auto character = [](cc_t c) { return c == _POSIX_VDISABLE ? no_character : static_cast<int>(c); };
    settings.erase = character(user_settings.c_cc[VERASE]);
    settings.kill = character(user_settings.c_cc[VKILL]);
    settings.word_erase = character(user_settings.c_cc[VWERASE]);
    settings.literal_next = character(user_settings.c_cc[VLNEXT]);
    settings.line_end = screen.line_end;
}

void begin_typed_line()
{
    std::size_t end = screen.tail_length;
    std::size_t start = tail_line_start(screen.tail, end);
    screen.prompt_length = tidy_screen ? end - start : 0;
    std::memcpy(screen.prompt, screen.tail + start, screen.prompt_length);
    screen.picture_length = 0;
    screen.editing = true;
}

void set_typed_line_picture(const char* bytes, std::size_t length, int columns_to_end)
{
    screen.columns_to_end = columns_to_end;
    screen.picture_length = length < sizeof screen.picture ? length : sizeof screen.picture;
    std::memcpy(screen.picture, bytes, screen.picture_length);
}

void end_typed_line()
{
    screen.editing = false;
}

// Keeps what the screen shows at its end up to date.
void note_shown(const char* text, std::size_t length)
{
    if (!tidy_screen || length == 0)
        return;
    // What comes now stands below whatever a stop left on the screen.
    continued_unshown = 0;
    at_line_start = text[length - 1] == '\n' ? 1 : 0;
    keep_tail(screen.tail, sizeof screen.tail, screen.tail_length, text, length);
}

// ------------------------------------------------------------------- waits

// Before the program may block on the keyboard: everything printed goes
// out, so that the prompt is on the screen, and a stop that Ctrl-Z asked
// for meanwhile happens now.
void begin_wait()
{
    flush_output();
    waiting = 1;
    // A SIGSTOP, which no handler sees coming, may have stopped the program
    // after the prompt went out and before this wait began: continued then,
    // the handler left the prompt to be shown here.  A handler that comes
    // while this one shows it leaves it again.
    while (continued_unshown) {
        waiting = 0;
        continued_unshown = 0;
        show_prompt_again();
        waiting = 1;
    }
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

// ------------------------------------------------------------------ reads

KeyboardRead read_keyboard(unsigned char* into, std::size_t room, int wait_ms, std::size_t& got)
{
    got = 0;
    for (;;) {
        // A wait of 0 only looks at what is there: it never blocks.
        if (wait_ms != 0)
            begin_wait();
        if (wait_ms < 0 && !wait_for_keyboard(input_fd)) {
            end_wait();
            return KeyboardRead::interrupted;
        }
        bool ready = wait_ms < 0 || descriptor_ready(input_fd, POLLIN, wait_ms);
        ssize_t n = ready ? read(input_fd, into, room) : 0;
        int read_errno = errno;
        end_wait();
        if (!ready)
            return KeyboardRead::timed_out;
        if (n < 0 && read_errno == EINTR)
            return KeyboardRead::interrupted;
        if (n < 0 && must_wait(read_errno)) {
            if (wait_ms < 0) {
                begin_wait();
                descriptor_ready(input_fd, POLLIN, -1);
                end_wait();
            }
            continue;
        }
        if (n <= 0)
            return KeyboardRead::ended;
        got = static_cast<std::size_t>(n);
        return KeyboardRead::bytes;
    }
}

int64_t monotonic_ms()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// ------------------------------------------------------------------ writes

Status write_out(Channel channel, const char* text, std::size_t length)
{
    int fd = descriptor_of(channel);
    while (length > 0) {
        ssize_t written = write_keeping_on(fd, text, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (must_wait(errno)) {
                descriptor_ready(fd, POLLOUT, -1);
                continue;
            }
            return Status::last_error();
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
    return Status();
}

// ---------------------------------------------------------------- the ends

void terminal_open(int keyboard, int screen_out)
{
    input_fd = keyboard;
    output_fd = screen_out;
    keyboard_terminal = isatty(keyboard) == 1;
    screen_terminal = isatty(screen_out) == 1;
    // Only a terminal shows text; between pipes every byte goes as stored.
    found_charset = keyboard_terminal || screen_terminal ? user_charset() : Charset::utf8;
    waiting = 0;
    stop_asked = 0;
    // A file-size limit must show as a failed write, not kill the program
    // half way through a save.
    signal(SIGXFSZ, SIG_IGN);
    sigpipe_taken_by_writes = !ignored_at_start(SIGPIPE) && !blocked_at_start(SIGPIPE);
    make_held_signals();
    take_terminal();
}

void terminal_close()
{
    end_line_on_screen(-1);
    give_terminal_back(TCSADRAIN);
    terminal_owned = 0;
}

void hold_signals()
{
    if (!holding)
        holding = sigprocmask(SIG_BLOCK, &held_signals, &mask_before_hold) == 0;
}

void release_signals()
{
    // The mask is again as it was: what our caller had blocked stays blocked.
    if (holding) {
        sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
        holding = false;
    }
}

bool keyboard_is_terminal()
{
    return keyboard_terminal;
}

bool screen_is_terminal()
{
    return screen_terminal;
}

Charset terminal_charset()
{
    return found_charset;
}
