// The programs' entry on Windows.  Windows hands a program its command line
// as UTF-16; the ANSI form that main() would get has lost every character
// its code page lacks ("Ä" arrives as 0xC4, a Greek name as "?").  So the
// entry is wmain(), which gives each argument to the program's own main,
// built under the name utf8_main, as UTF-8, the encoding every path and
// name of the programs is in.  It also puts the standard streams into
// binary mode, so that every byte goes through as on Linux: in text mode
// the C library writes CR LF for LF and ends a read at the byte 0x1A.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

int utf8_main(int argc, char** argv);

namespace {

// A command line holds at most 32767 UTF-16 units, and each becomes at
// most three bytes of UTF-8 (a surrogate pair, two units, four).
constexpr int longest_command_line = 32767;
char argument_bytes[longest_command_line * 3 + longest_command_line];
char* arguments[longest_command_line / 2 + 2];

}  // namespace

int wmain(int argc, wchar_t** wargv)
{
    for (int fd = 0; fd <= 2; ++fd)
        _setmode(fd, _O_BINARY);
    int count = argc < longest_command_line / 2 ? argc : longest_command_line / 2;
    char* next = argument_bytes;
    char* end = argument_bytes + sizeof argument_bytes;
    for (int i = 0; i < count; ++i) {
        int room = static_cast<int>(end - next);
        int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, next, room, nullptr, nullptr);
        if (n <= 0) {
            next[0] = '\0';
            n = 1;
        }
        arguments[i] = next;
        next += n;
    }
    arguments[count] = nullptr;
    return utf8_main(count, arguments);
}
