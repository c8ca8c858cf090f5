#include "tool_output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

int finish_output(const char* program)
{
    // A write that failed earlier leaves the error flag and its errno;
    // stdio makes no call after it that would change errno.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::fprintf(stderr, "%s: standard output: %s\n", program, std::strerror(errno));
    return 1;
}

bool print_help_or_version(const char* option, const char* program, const char* usage,
                           const char* help)
{
    if (std::strcmp(option, "--help") == 0) {
        std::fputs(usage, stdout);
        std::fputs(help, stdout);
        return true;
    }
    if (std::strcmp(option, "--version") == 0) {
        std::printf("%s %s\n", program, CITYLOC_VERSION);
        return true;
    }
    return false;
}
