// Temporary names: random letters from getrandom(), or from the clock and
// the process where the kernel has no randomness to give yet.
#include "replace_posix.hpp"

#include <cstring>
#include <ctime>

#include <sys/random.h>
#include <unistd.h>

namespace {

constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_letter_or_digit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

void make_temporary_name(TemporaryName& name)
{
    unsigned char noise[temporary_random];
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
        // Only uniqueness matters here, and O_EXCL or linkat still guard it.
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                            (static_cast<unsigned long>(getpid()) << 16);
        for (unsigned char& byte : noise) {
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
            byte = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::memcpy(name, temporary_prefix, sizeof temporary_prefix - 1);
    for (std::size_t i = 0; i < temporary_random; ++i)
        name[sizeof temporary_prefix - 1 + i] = letters[noise[i] % (sizeof letters - 1)];
    name[sizeof name - 1] = '\0';
}

bool is_temporary_name(const char* name)
{
    constexpr std::size_t prefix = sizeof temporary_prefix - 1;
    if (std::strncmp(name, temporary_prefix, prefix) != 0 ||
        std::strlen(name) != prefix + temporary_random)
        return false;
    for (std::size_t i = prefix; i < prefix + temporary_random; ++i)
        if (!is_letter_or_digit(name[i]))
            return false;
    return true;
}
