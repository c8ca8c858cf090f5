// The files seam: what the programs ask of the system's files besides the
// durable replacement (replace_file.hpp).  Each system has its own back end
// (files_posix.cpp, files_windows.cpp); nothing above it includes a system
// header for files.  Only the stream (open_regular_stream())
// takes memory, the C library's; the editor, which
// has none of its own, calls the others only.
#pragma once

#include "status.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>

/// A regular file open for reading: the back end's handle, and the file's
/// length when it was opened.
struct ReadableFile {
    std::intptr_t handle = -1;
    long long length = 0;
};

/// Whether a symbolic link in the last place of a path is followed.
enum class LastLink : unsigned char {
    follow,
    refuse,   // the open fails with ELOOP
};

/// The failure of a file that is there but is not a regular file (a FIFO,
/// a device, a socket): no system call fails for one, so no errno says it.
inline constexpr Status not_a_regular_file = Status::because("not a regular file");

/// Opens the regular file at `path` for reading, safely: what stands there
/// is looked at before it is opened, and opened without waiting, so that a
/// FIFO with no writer never holds the caller and a device or the other end
/// of a FIFO is never woken; a terminal never becomes the controlling one.
/// A file swapped for another between the look and the open is looked at
/// again through the open file.  Fails with EISDIR for a folder (one that
/// may not be read too: no permission could make it a file), with
/// `not_a_regular_file` for anything else that is not a regular file,
/// otherwise with the system's errno.  Close it with close_file().
Status open_regular_file(const char* path, ReadableFile& file, LastLink link = LastLink::follow);

/// Reads up to `size` bytes at `offset` of `file` into `into`, retrying
/// interrupted reads; `got` is less than `size` only at the end of the
/// file.  On failure `got` counts what was read before it.
Status read_file_at(const ReadableFile& file, long long offset, void* into, std::size_t size,
                    std::size_t& got);

/// Lets go of a file open for reading.  Nothing can be lost by closing
/// it, so nothing is reported.
void close_file(ReadableFile& file);

/// Calls `each(name, context)` for every entry of the folder at `path` but
/// "." and "..", in the order the system lists them.  Fails when the folder
/// cannot be opened or read; names given before a failure stand.
Status list_folder(const char* path, void (*each)(const char* name, void* context),
                   void* context);

/// Makes the folder at `path` the working directory.
Status enter_folder(const char* path);

/// Whether the program's standard output is a terminal.
bool standard_output_is_terminal();

/// True when the paths `a` and `b` both lead to one existing file: the same
/// name, a symbolic link or a hard link to it, so that writing `a` would
/// replace `b`.  False when either cannot be found.
bool same_file(const char* a, const char* b);

/// open_regular_file() as a stdio stream for reading, for a reader of
/// lines; `length` is the file's length when it was opened.  Close it with
/// std::fclose().
Status open_regular_stream(const char* path, LastLink link, std::FILE*& stream,
                           long long& length);
