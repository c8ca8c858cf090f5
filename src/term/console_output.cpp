// The console's output: the gathering buffer, print() and the lines for
// people on standard error.  The signal handlers never touch what is here.
#include "console.hpp"
#include "console_output.hpp"
#include "terminal.hpp"

#include "decimal.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// What is printed and not yet written.  It goes out before the program
// waits (for a key, a typed answer, or the rest of a key's sequence), when
// it ends, and when the buffer is full: a whole screen reaches the terminal
// or the pipe at once.  The signal handlers never touch it, so a signal
// that ends the program between two waits drops only text the user has not
// been shown yet.
struct Output {
    std::size_t length = 0;
    // Why the first write to the screen that failed did, 0 while none has.
    // The program goes on (the keys still run, a save still saves) and
    // says so as it ends.
    int lost_errno = 0;
    // Last, so that the counts share a page with the text's start, which
    // every print writes, and not with its end, which few reach.
    char text[65536];
};
Output output;

// Noted before it is written: once the text can be on the screen, a signal
// handler must find the cursor where the text leaves it.
void write_to_screen(const char* text, std::size_t length)
{
    note_shown(text, length);
    Status written = write_out(Channel::screen, text, length);
    if (!written.ok() && output.lost_errno == 0)
        output.lost_errno = written.error();
}

}  // namespace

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

void write_to_keyboard(const char* text, std::size_t length)
{
    // No one to tell when the terminal cannot take its echo.
    (void)write_out(Channel::keyboard, text, length);
}

namespace {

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
    // A line for people that cannot be written has no one left to tell.
    (void)write_out(Channel::errors, line, end + 1);
}

// A print is cut at this many bytes, as its formatting buffer holds.
constexpr std::size_t longest_print = 1023;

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
        const char* percent = std::strchr(format, '%');
        if (!percent)
            percent = format + std::strlen(format);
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

void flush_output()
{
    write_to_screen(output.text, output.length);
    output.length = 0;
}

void reset_output()
{
    output.length = 0;
    output.lost_errno = 0;
}

int report_lost_output(int status)
{
    // A terminal that fails a write is gone (hung up), and with it whoever
    // could read the line; the program ends as it always has then.
    if (output.lost_errno == 0 || screen_is_terminal())
        return status;
    print_error("cannot write standard output: %s", std::strerror(output.lost_errno));
    return status == 0 ? 1 : status;
}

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
