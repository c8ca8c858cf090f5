// The files seam's streams on POSIX systems, in a file of their own so that
// a program that takes none (the editor) links none of their C library.
#include "files.hpp"
#include "files_posix.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

Status open_regular_stream(const char* path, LastLink link, std::FILE*& stream, long long& length)
{
    stream = nullptr;
    ReadableFile file;
    if (Status opened = open_regular_at(AT_FDCWD, path, link, file); !opened.ok())
        return opened;
    length = file.length;
    stream = fdopen(static_cast<int>(file.handle), "r");
    if (stream)
        return {};
    Status failure = Status::last_error();
    close_file(file);
    return failure;
}
