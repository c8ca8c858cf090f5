// The console layer: the only code that knows about terminals, descriptors
// and signals.
//
// Input flows   descriptor -> source buffer -> key decoder       (getch)
//                                          \-> line buffer -> scanner (typed answers)
// The source buffer holds bytes read but not yet taken.  A typed answer takes
// bytes from it only up to the end of a line, so a key pressed after the
// answer's Enter is still there for getch, and what an answer leaves of its
// line stays in the line buffer, out of getch's reach.
#include "console.hpp"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------- terminal

int input_fd = 0;
int output_fd = 1;
void (*exit_hook)(int) = nullptr;

// Read by the signal handlers; written only while no handler is installed
// or before the mode they describe is entered.
volatile sig_atomic_t terminal_owned = 0;   // we changed the terminal's settings
volatile sig_atomic_t line_mode = 0;        // 1 while a typed answer is awaited
struct termios user_settings;               // as found at start
struct termios key_settings;

// The signals whose default action ends the program: each gives the
// terminal back first, and a save holds them off until it is done.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Puts the terminal into the mode the program is in now.  TCSADRAIN lets
// pending output finish and, unlike TCSAFLUSH, keeps typed-ahead keys.
void apply_mode(int when)
{
    if (!terminal_owned)
        return;
    tcsetattr(input_fd, when, line_mode ? &user_settings : &key_settings);
}

void set_line_mode(bool on)
{
    if (line_mode == (on ? 1 : 0))
        return;
    line_mode = on ? 1 : 0;
    apply_mode(TCSADRAIN);
}

void give_terminal_back(int when)
{
    if (terminal_owned)
        tcsetattr(input_fd, when, &user_settings);
}

// A signal that ends the program: the terminal goes back to the user's
// settings, then the default action ends the process, so the shell sees the
// signal as before.
void end_by_signal(int sig)
{
    give_terminal_back(TCSANOW);
    signal(sig, SIG_DFL);
    raise(sig);   // delivered as soon as this handler returns
}

// Ctrl-Z: hand the terminal back, stop, and take it again when continued.
void stop_by_signal(int sig)
{
    int saved_errno = errno;
    give_terminal_back(TCSANOW);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);   // the process stops here until SIGCONT
    struct sigaction action {};
    action.sa_handler = stop_by_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    apply_mode(TCSANOW);
    errno = saved_errno;
}

// Continued after a stop we did not see coming (SIGSTOP): take the terminal
// again.  After our own Ctrl-Z this only repeats what stop_by_signal does.
void continue_by_signal(int)
{
    int saved_errno = errno;
    apply_mode(TCSANOW);
    errno = saved_errno;
}

void install_handler(int sig, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void take_terminal()
{
    terminal_owned = 0;
    line_mode = 0;
    if (!isatty(input_fd) || tcgetattr(input_fd, &user_settings) != 0)
        return;
    key_settings = user_settings;
    key_settings.c_lflag &= ~(ICANON | ECHO);
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;

    for (int sig : ending_signals)
        install_handler(sig, end_by_signal);
    install_handler(SIGPIPE, end_by_signal);
    install_handler(SIGTSTP, stop_by_signal);
    install_handler(SIGCONT, continue_by_signal);
    if (tcsetattr(input_fd, TCSADRAIN, &key_settings) == 0)
        terminal_owned = 1;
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

void write_all(const char* text, std::size_t length)
{
    while (length > 0) {
        ssize_t written = write(output_fd, text, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (must_wait(errno)) {
                descriptor_ready(output_fd, POLLOUT, -1);
                continue;
            }
            return;   // the screen is gone; nothing to tell it
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// ------------------------------------------------------------ source bytes

unsigned char source[4096];
std::size_t source_pos = 0;
std::size_t source_len = 0;
bool source_ended = false;

// Makes `count` unread bytes available in the source buffer, reading more
// as needed.  Each read waits at most `wait_ms` (negative: for ever).
// Returns false when they cannot be had in time or the input has ended.
bool source_has(std::size_t count, int wait_ms)
{
    while (source_len - source_pos < count) {
        if (source_ended)
            return false;
        if (source_pos > 0) {
            std::memmove(source, source + source_pos, source_len - source_pos);
            source_len -= source_pos;
            source_pos = 0;
        }
        if (wait_ms >= 0 && !descriptor_ready(input_fd, POLLIN, wait_ms))
            return false;
        ssize_t got = read(input_fd, source + source_len, sizeof source - source_len);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && must_wait(errno)) {
            if (wait_ms < 0)
                descriptor_ready(input_fd, POLLIN, -1);
            continue;
        }
        if (got <= 0) {
            // A read error (a hung-up terminal) ends the input like end of file.
            source_ended = true;
            return false;
        }
        source_len += static_cast<std::size_t>(got);
    }
    return true;
}

bool source_drained()
{
    return source_pos == source_len;
}

[[noreturn]] void end_of_input()
{
    print("\n");
    console_exit(0);
}

// ------------------------------------------------------------- line buffer

// The current line of typed input: bytes line[line_pos..line_len) are not yet
// read.  line_ended says the line's end is in the buffer (its "\n" or the
// end of input); until then the rest of the line is still to come.  A line
// ends only there, as with stdio: keys typed ahead without Enter, or a line
// sent early with Ctrl-D, are the start of the answer, not all of it.
char line[65536];
std::size_t line_pos = 0;
std::size_t line_len = 0;
bool line_ended = true;

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Moves bytes of the current line from the source into the line buffer.
// Returns false when nothing could be moved.
bool line_take_from_source()
{
    if (line_pos > 0) {
        std::memmove(line, line + line_pos, line_len - line_pos);
        line_len -= line_pos;
        line_pos = 0;
    }
    std::size_t before = line_len;
    while (line_len < sizeof line && !line_ended) {
        if (!source_has(1, -1)) {
            line_ended = true;   // end of input ends the line
            break;
        }
        char c = static_cast<char>(source[source_pos++]);
        line[line_len++] = c;
        if (c == '\n')
            line_ended = true;
    }
    return line_len > before;
}

// How many unread bytes of the current line are at hand, reading on in the
// line (never past its end) until `want` are or the line ends.
std::size_t line_available(std::size_t want)
{
    while (line_len - line_pos < want && !line_ended)
        if (!line_take_from_source())
            break;
    return line_len - line_pos;
}

// Skips white space, going on to following lines as needed.  End of input
// ends the program.
void skip_space()
{
    for (;;) {
        while (line_available(1) > 0) {
            if (!is_space(line[line_pos]))
                return;
            ++line_pos;
        }
        if (source_ended && source_drained())
            end_of_input();
        line_pos = line_len = 0;   // the line is used up: start the next one
        line_ended = false;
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
    while (!line_ended) {
        if (line_take_from_source())
            continue;
        while (!line_ended) {
            if (!source_has(1, -1)) {
                line_ended = true;
                break;
            }
            line_ended = source[source_pos++] == '\n';
        }
    }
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
    const char* p = line + line_pos;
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
    line_pos += i;
    // Unsigned arithmetic wraps, which keeps exactly the low 32 bits of the
    // whole value however many digits it has.
    uint32_t magnitude = 0;
    while (line_available(1) > 0) {
        unsigned digit = static_cast<unsigned>(digit_value(line[line_pos]));
        if (digit >= base)
            break;
        magnitude = magnitude * base + digit;
        ++line_pos;
    }
    value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    return true;
}

std::size_t scan_word(char* buffer, std::size_t size)
{
    skip_space();
    std::size_t length = 0;
    while (line_available(1) > 0 && !is_space(line[line_pos])) {
        if (length + 1 < size)
            buffer[length] = line[line_pos];
        ++length;
        ++line_pos;
    }
    if (size > 0)
        buffer[length < size ? length : size - 1] = '\0';
    return length;
}

// ------------------------------------------------------------- key decoder

// Decoded keys: a plain key is its code 0 to 255; an extended key is
// extended(scan code) and reaches the caller as 0 and then the scan code.
constexpr int extended(int scan) { return 0x100 | scan; }
constexpr int unknown_key = extended(0);   // swallowed whole: 0, 0
constexpr unsigned char ESC = 0x1b;
constexpr int key_wait_ms = 50;   // a terminal sends a whole sequence at once

int pending_scan_code = -1;

// The next unread byte after those already looked at, waiting briefly for
// it; -1 if none comes.
int peek_byte(std::size_t offset)
{
    if (!source_has(offset + 1, key_wait_ms))
        return -1;
    return source[source_pos + offset];
}

unsigned char take_byte()
{
    return source[source_pos++];
}

bool is_printable(int c)
{
    return c >= 0x20 && c <= 0x7e;
}

// The codes a key gives alone and with each modifier, as on the PC.
// A zero means the PC has no code for that combination.
struct KeyCodes {
    unsigned char plain, shift, ctrl, alt;
};

constexpr KeyCodes F1{59, 84, 94, 104}, F2{60, 85, 95, 105}, F3{61, 86, 96, 106},
    F4{62, 87, 97, 107}, F5{63, 88, 98, 108}, F6{64, 89, 99, 109}, F7{65, 90, 100, 110},
    F8{66, 91, 101, 111}, F9{67, 92, 102, 112}, F10{68, 93, 103, 113},
    F11{133, 135, 137, 139}, F12{134, 136, 138, 140};
constexpr KeyCodes Up{72, 72, 141, 152}, Down{80, 80, 145, 160}, Left{75, 75, 115, 155},
    Right{77, 77, 116, 157}, Home{71, 71, 119, 151}, End{79, 79, 117, 159},
    PageUp{73, 73, 132, 153}, PageDown{81, 81, 118, 161}, Insert{82, 82, 146, 162},
    Delete{83, 83, 147, 163}, Keypad5{76, 76, 143, 0};
constexpr KeyCodes None{0, 0, 0, 0};

// CSI n ~ (and rxvt's n ^, n $, n @): the key for each number n.
struct NumberedKey {
    int number;
    KeyCodes key;
};
constexpr NumberedKey numbered_keys[] = {
    {1, Home},   {2, Insert}, {3, Delete}, {4, End},  {5, PageUp}, {6, PageDown},
    {7, Home},   {8, End},    {11, F1},    {12, F2},  {13, F3},    {14, F4},
    {15, F5},    {17, F6},    {18, F7},    {19, F8},  {20, F9},    {21, F10},
    {23, F11},   {24, F12},
};

// Shifted function keys that rxvt and the Linux console send as plain
// numbers of their own.  Where two terminals disagree, rxvt's reading is
// kept, as for CSI 23 ~, which stays F11.
constexpr NumberedKey shifted_numbers[] = {
    {25, {86, 86, 86, 86}}, {26, {87, 87, 87, 87}}, {28, {86, 86, 86, 86}},
    {29, {87, 87, 87, 87}}, {31, {90, 90, 90, 90}}, {32, {91, 91, 91, 91}},
    {33, {92, 92, 92, 92}}, {34, {93, 93, 93, 93}},
};

// CSI [1;m] letter, the xterm form; `modifiable` says whether the 1;m form
// exists (F1-F4 come only with it).
struct LetterKey {
    char final;
    KeyCodes key;
    bool plain_form;
    bool modifiable;
};
constexpr LetterKey csi_letters[] = {
    {'A', Up, true, true},      {'B', Down, true, true},   {'C', Right, true, true},
    {'D', Left, true, true},    {'E', Keypad5, true, true}, {'F', End, true, true},
    {'H', Home, true, true},    {'G', Keypad5, true, false}, {'P', F1, false, true},
    {'Q', F2, false, true},     {'R', F3, false, true},    {'S', F4, false, true},
    {'Z', {15, 0, 0, 0}, true, false},
    // rxvt's Shift+arrows
    {'a', Up, true, false},     {'b', Down, true, false},  {'c', Right, true, false},
    {'d', Left, true, false},
};

struct ByteKey {
    char byte;
    int code;
};

// ESC O x
constexpr ByteKey ss3_keys[] = {
    {'P', extended(59)},  {'Q', extended(60)},  {'R', extended(61)},  {'S', extended(62)},
    {'A', extended(72)},  {'B', extended(80)},  {'C', extended(77)},  {'D', extended(75)},
    {'H', extended(71)},  {'F', extended(79)},  {'E', extended(76)},  {'u', extended(76)},
    {'a', extended(141)}, {'b', extended(145)}, {'c', extended(116)}, {'d', extended(115)},
    {'M', 13},   // keypad Enter in application keypad mode
};

// ESC x, Alt and a key: the scan code of the key's position.
constexpr ByteKey alt_keys[] = {
    {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22}, {'i', 23},
    {'o', 24}, {'p', 25}, {'a', 30}, {'s', 31}, {'d', 32}, {'f', 33}, {'g', 34}, {'h', 35},
    {'j', 36}, {'k', 37}, {'l', 38}, {'z', 44}, {'x', 45}, {'c', 46}, {'v', 47}, {'b', 48},
    {'n', 49}, {'m', 50}, {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124},
    {'6', 125}, {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
    {'[', 26}, {']', 27}, {';', 39}, {'\'', 40}, {'`', 41}, {'\\', 43}, {',', 51}, {'.', 52},
    {'/', 53},
};

template <std::size_t N>
int find_byte_key(const ByteKey (&table)[N], int byte)
{
    for (const ByteKey& entry : table)
        if (entry.byte == byte)
            return entry.code;
    return unknown_key;
}

template <std::size_t N>
KeyCodes find_numbered(const NumberedKey (&table)[N], int number)
{
    for (const NumberedKey& entry : table)
        if (entry.number == number)
            return entry.key;
    return None;
}

// The code for `key` with the xterm modifier parameter m (1 + Shift 1 +
// Alt 2 + Ctrl 4).  Alt wins over Ctrl and Ctrl over Shift, as on the PC.
int modified_code(const KeyCodes& key, int m)
{
    int mods = m - 1;
    unsigned char code = key.plain;
    if (mods & 2)
        code = key.alt;
    else if (mods & 4)
        code = key.ctrl;
    else if (mods & 1)
        code = key.shift;
    return code ? extended(code) : unknown_key;
}

// Parameters of a CSI sequence in the forms keys use: "", "n" or "n;m".
struct CsiParameters {
    bool valid;
    int number;     // -1 when absent
    int modifier;   // 1 when absent
};

CsiParameters parse_parameters(const char* text, std::size_t length)
{
    CsiParameters result{true, -1, 1};
    std::size_t i = 0;
    auto read_decimal = [&](int& out) {
        std::size_t start = i;
        int value = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9' && i - start < 4)
            value = value * 10 + (text[i++] - '0');
        out = value;
        return i > start;
    };
    if (length == 0)
        return result;
    if (!read_decimal(result.number))
        return {false, -1, 1};
    if (i < length && text[i] == ';') {
        ++i;
        if (!read_decimal(result.modifier) || result.modifier < 1 || result.modifier > 8)
            return {false, -1, 1};
    }
    if (i != length)
        return {false, -1, 1};
    return result;
}

int csi_letter_key(const CsiParameters& p, char final)
{
    for (const LetterKey& entry : csi_letters) {
        if (entry.final != final)
            continue;
        if (p.number == -1 && entry.plain_form)
            return extended(entry.key.plain);
        if (p.number == 1 && p.modifier != 1 && entry.modifiable)
            return modified_code(entry.key, p.modifier);
        return unknown_key;
    }
    return unknown_key;
}

int csi_numbered_key(const CsiParameters& p, char final)
{
    if (p.number < 0)
        return unknown_key;
    KeyCodes key = find_numbered(numbered_keys, p.number);
    if (key.plain == 0) {
        KeyCodes shifted = find_numbered(shifted_numbers, p.number);
        return final == '~' && p.modifier == 1 && shifted.plain ? extended(shifted.plain)
                                                                : unknown_key;
    }
    switch (final) {
    case '~': return modified_code(key, p.modifier);
    case '$': return p.modifier == 1 ? modified_code(key, 2) : unknown_key;   // rxvt Shift
    case '^':                                                                  // rxvt Ctrl
    case '@': return p.modifier == 1 ? modified_code(key, 5) : unknown_key;   // rxvt Ctrl+Shift
    default: return unknown_key;
    }
}

// CSI code ; modifier u: keys a terminal reports only on request.
int csi_u_key(const CsiParameters& p)
{
    if (p.modifier != 5)
        return unknown_key;
    switch (p.number) {
    case 9: return extended(148);   // Ctrl+Tab
    case 13: return 10;             // Ctrl+Enter is the plain code 10 on the PC
    case 127: return 127;           // and Ctrl+Backspace 127
    default: return unknown_key;
    }
}

int csi_key(const char* parameters, std::size_t length, bool overlong, char final)
{
    CsiParameters p = parse_parameters(parameters, length);
    if (overlong || !p.valid)
        return unknown_key;
    switch (final) {
    case '~': case '$': case '^': case '@': return csi_numbered_key(p, final);
    case 'u': return csi_u_key(p);
    default: return csi_letter_key(p, final);
    }
}

// After ESC [ [: the Linux console's F1-F5.
int decode_linux_function_key()
{
    int c = peek_byte(0);
    if (!is_printable(c))
        return unknown_key;   // c, if any, starts the next key
    take_byte();
    return c >= 'A' && c <= 'E' ? extended(59 + (c - 'A')) : unknown_key;
}

// After ESC [.
int decode_csi()
{
    int c = peek_byte(0);
    if (c < 0)
        return extended(26);   // nothing more: Alt+[
    if (c == '[') {
        take_byte();
        return decode_linux_function_key();
    }
    char parameters[16];
    std::size_t length = 0;
    bool overlong = false;
    for (;;) {
        c = peek_byte(0);
        if (c < 0)
            return unknown_key;   // cut off
        if (c == '$' || (c >= 0x40 && c <= 0x7e)) {
            take_byte();
            return csi_key(parameters, length, overlong, static_cast<char>(c));
        }
        if (c < 0x20 || c > 0x3f)
            return unknown_key;   // cut off; c starts the next key
        take_byte();
        if (length < sizeof parameters)
            parameters[length++] = static_cast<char>(c);
        else
            overlong = true;
    }
}

// After ESC O.
int decode_ss3()
{
    int c = peek_byte(0);
    if (!is_printable(c))
        return extended(24);   // Alt+O; c, if any, starts the next key
    take_byte();
    return find_byte_key(ss3_keys, c);
}

int decode_alt(int c)
{
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    int code = find_byte_key(alt_keys, c);
    return code == unknown_key ? code : extended(code);
}

// After ESC.
int decode_escape()
{
    int c = peek_byte(0);
    if (c < 0x20 || c > 0x7e)
        return ESC;   // Esc alone; a control byte, high byte or ESC starts the next key
    take_byte();
    if (c == '[')
        return decode_csi();
    if (c == 'O')
        return decode_ss3();
    return decode_alt(c);
}

// After a UTF-8 lead byte: its continuation bytes belong to the same key.
int decode_utf8(unsigned char lead)
{
    std::size_t follow = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
    for (std::size_t i = 0; i < follow; ++i) {
        int c = peek_byte(i);
        if (c < 0x80 || c > 0xbf)
            return lead;   // incomplete: the bytes after the lead start new keys
    }
    source_pos += follow;
    return lead;
}

int decode_key()
{
    unsigned char b = take_byte();
    if (b == 0)
        return extended(3);   // NUL is the PC's 0, 3, so that a bare 0 always means "scan code follows"
    if (b == ESC)
        return decode_escape();
    if (b >= 0xc2 && b <= 0xf4)
        return decode_utf8(b);
    return b;
}

}  // namespace

// ------------------------------------------------------------------ public

void console_open(int in_fd, int out_fd)
{
    input_fd = in_fd;
    output_fd = out_fd;
    source_pos = source_len = 0;
    source_ended = false;
    line_pos = line_len = 0;
    line_ended = true;
    pending_scan_code = -1;
    // A file-size limit must show as a failed write, not kill the program
    // half way through a save.
    signal(SIGXFSZ, SIG_IGN);
    take_terminal();
}

void console_set_exit_hook(void (*hook)(int status))
{
    exit_hook = hook;
}

void console_exit(int status)
{
    give_terminal_back(TCSADRAIN);
    terminal_owned = 0;
    if (exit_hook)
        exit_hook(status);
    std::exit(status);
}

void console_hold_signals(bool hold)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_signals)
        sigaddset(&set, sig);
    sigaddset(&set, SIGTSTP);
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void print(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0)
        return;
    write_all(text, static_cast<std::size_t>(length) < sizeof text ? static_cast<std::size_t>(length)
                                                                    : sizeof text - 1);
}

int getch()
{
    if (pending_scan_code >= 0) {
        int code = pending_scan_code;
        pending_scan_code = -1;
        return code;
    }
    close_open_line();
    if (!source_has(1, -1))
        end_of_input();
    int key = decode_key();
    if (key & 0x100) {
        pending_scan_code = key & 0xff;
        return 0;
    }
    return key;
}

bool read_number(int32_t& value)
{
    set_line_mode(true);
    bool found = scan_number(value);
    set_line_mode(false);
    return found;
}

std::size_t read_word(char* buffer, std::size_t size)
{
    set_line_mode(true);
    std::size_t length = scan_word(buffer, size);
    set_line_mode(false);
    return length;
}

void discard_line()
{
    set_line_mode(true);
    while (line_available(1) > 0)
        line_pos = line_len;
    set_line_mode(false);
}
