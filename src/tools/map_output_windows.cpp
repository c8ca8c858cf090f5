// The system's part of map_output.hpp on Windows: only a console shows
// text; NUL, which the C library's _isatty() takes for a terminal, is not
// one.
#include "map_output.hpp"

#include <windows.h>

bool standard_output_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
