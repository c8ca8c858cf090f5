// Text as the map shows it: the bytes of a record's field or of a path made
// printable as cityloc-dump shows them, and written into the SVG as XML.
//
// A text with a control byte or a byte from 0x80 on is shown escaped to
// printable ASCII, which keeps the picture readable and the XML valid
// whatever the bytes are; every character shown is then one column of the
// map's monospace font, so a text's length is its width.
#pragma once

#include "record_text.hpp"

#include <cstddef>

/// Room for a text field as shown: every byte of the longest as \xhh.
constexpr std::size_t shown_size = escaped_text_size;

/// The `size` bytes of `text` (or fewer, up to a zero byte) as the map
/// shows them, into `out` (shown_size bytes), with a zero byte.  Returns
/// the length shown.
std::size_t shown_text(char* out, const char* text, std::size_t size);

/// Writes the `length` bytes of `text` on the map's output as XML text or
/// an attribute's value: &, <, > and " as entities, every other byte as it
/// is.
void print_xml(const char* text, std::size_t length);

/// Writes the text field of `size` bytes at `text` as shown, as XML.
void print_field(const char* text, std::size_t size);

/// Writes a path of any length as shown, as XML, from its byte `from` on:
/// escaped or not as the whole path is.
void print_path(const char* path, std::size_t from = 0);

/// The length of the path as shown from its byte `from` on.
std::size_t path_width(const char* path, std::size_t from = 0);

/// What stands before a path cut short at its start.
constexpr char title_cut[] = "...";

/// The byte of `path` that a title at most `most` characters wide starts
/// at, with title_cut before it: 0 when the whole path fits.  The path's
/// end is kept, which names the file.
std::size_t title_start(const char* path, std::size_t most);
