#include "map_output.hpp"

#include "front_end.hpp"
#include "replace_file.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The map in memory, when it goes to a file.  Its size has no fixed bound
// (the file's name is in it, and a background of up to 8 MiB as base64),
// so it grows as needed: a map is drawn once, and a few MiB at most.
bool gathering = false;
std::vector<char> gathered;

}  // namespace

void gather_output()
{
    gathering = true;
    gathered.clear();
}

void out_format(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    if (!gathering) {
        std::vprintf(format, args);
        va_end(args);
        return;
    }
    std::va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        std::size_t at = gathered.size();
        gathered.resize(at + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(gathered.data() + at, static_cast<std::size_t>(length) + 1, format, again);
        gathered.pop_back();   // vsnprintf's zero byte
    }
    va_end(again);
}

void out_bytes(const char* bytes, std::size_t size)
{
    if (gathering)
        gathered.insert(gathered.end(), bytes, bytes + size);
    else
        std::fwrite(bytes, 1, size, stdout);
}

void out_char(char byte)
{
    if (gathering)
        gathered.push_back(byte);
    else
        std::putc(byte, stdout);
}

int finish_map_output(const char* path)
{
    if (!gathering)
        return finish_output();
    ReplaceResult written = replace_file(path, gathered.data(), gathered.size());
    if (!written.ok()) {
        report("%s: %s", path, written.status.reason());
        return 1;
    }
    // The map is in place; only a crash soon after could undo it.
    if (!written.folder_sync.ok())
        report("warning: cannot sync the folder of %s: %s", path, written.folder_sync.reason());
    return 0;
}
