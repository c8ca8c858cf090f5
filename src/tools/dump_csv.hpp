// cityloc-dump's CSV: the whole file as rows for a spreadsheet, and back.
// The records' rows are record_csv.hpp's; what this adds is the file's own
// rows, as the text's size and tail lines:
//
//   size,6003,,,,,,,
//   tail,6000,[61 62 63],,,,,,,,
//
// a size row when the file is not 6,000 bytes long, and with all bytes
// its bytes beyond the table in rows of 32, each with the offset in the
// file of its first byte, so that rows sorted in a spreadsheet still give
// the bytes in their order.
#pragma once

#include "city_table.hpp"
#include "file_extent.hpp"
#include "record_text.hpp"

#include <cstddef>
#include <cstdio>

/// Prints the CSV of a file of `length` bytes whose table is `table` and
/// whose bytes beyond the table are the `count` at `beyond` (with
/// LineBytes::all only), its rows holding the records' `bytes`.
void print_csv(std::FILE* out, const CityRecord* table, long long length,
               const unsigned char* beyond, std::size_t count, LineBytes bytes);

/// Reads a whole CSV from `in` (named `name` in a message) into `table`
/// (100 records) and `extent`, and checks that they agree.  Returns 0, or
/// 1 after telling why the CSV is not right or cannot be read.
int read_csv(std::FILE* in, const char* name, CityRecord* table, FileExtent& extent);
