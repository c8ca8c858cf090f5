// Where the map goes: standard output as it is drawn, or a file named by
// the user, which gets the whole map at once through the same durable
// replacement as every save (replace_file.hpp), so that a map cut short by
// a failure never stands in its place.
#pragma once

#include "files.hpp"   // standard_output_is_terminal(): a map written
                       // there would be a screenful of SVG for nobody;
                       // same_file(): -o must not name the map's own input

#include <cstddef>

/// From now on the map is gathered in memory, for finish_map_output() to
/// put in a file; before it, it goes to standard output.
void gather_output();

/// printf-style output of the map.
void out_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// `size` bytes of the map as they are.
void out_bytes(const char* bytes, std::size_t size);

/// One byte of the map.
void out_char(char byte);

/// Ends the map and returns the status to end with.  To standard output:
/// whether all of it got there (finish_output()).  Gathered: replaces the
/// file at `path` with it, 0, or 1 after one line naming the file and the
/// reason; a file in place whose folder could not be synced afterwards
/// gets a warning and 0.
int finish_map_output(const char* path);
