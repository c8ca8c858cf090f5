// Between the POSIX back ends of the replace room: the files seam's calls
// on descriptors, for the replacement's own steps.
#pragma once

#include "files.hpp"

/// open_regular_file() for `name` in the folder open as `dir_fd`
/// (AT_FDCWD: the working directory).
Status open_regular_at(int dir_fd, const char* name, LastLink link, ReadableFile& file);

/// list_folder() on the folder open for reading as `dir_fd`, read from
/// where its descriptor stands.
Status each_entry(int dir_fd, void (*each)(const char* name, void* context), void* context);
