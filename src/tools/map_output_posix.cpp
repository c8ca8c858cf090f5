// The system's part of map_output.hpp on POSIX systems.
#include "map_output.hpp"

#include <unistd.h>

bool standard_output_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}
