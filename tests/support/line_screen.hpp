// One row of a terminal screen, for checking what the line editor sends:
// it obeys exactly the bytes the editor may use and fails on any other, so
// that a test sees the row as a person would, and an update that would
// wrap the row or leave a stray byte shows as a failure.  Also the look
// of a line as the editor must show it, written here on its own terms; the
// widths of characters are the editor's (code_point_columns), as a
// terminal is assumed to agree with them.
#pragma once

#include "line_edit.hpp"

#include <cstddef>
#include <string>
#include <vector>

struct LineScreen {
    std::vector<std::string> cells;   // one character each, " " when blank
    std::size_t cursor = 0;
    std::size_t line_ends = 0;        // line ends met; a row after one is not kept
    std::string fault;                // empty while every byte was one it knows
    bool utf8 = true;                 // else each byte 0xA0-0xFF is a character (Latin-1)
    bool high_letters = false;        // not UTF-8: 0x80-0x9F are characters too (code page 437)

    LineScreen(std::size_t columns, bool utf8_screen, const std::string& prompt = {})
        : cells(columns, " "), utf8(utf8_screen)
    {
        for (char c : prompt)
            put(std::string(1, c));
    }

    /// A character `columns` wide at the cursor: a mark of no width joins
    /// the cell before it, a wide one takes a second cell, left empty.
    void put(const std::string& character, int columns = 1)
    {
        if (columns == 0) {
            if (cursor == 0)
                fail("a combining mark at the row's start");
            else
                cells[cursor - 1] += character;
            return;
        }
        if (cursor + static_cast<std::size_t>(columns) >= cells.size()) {
            fail("a character in the row's last column, which wraps the cursor");
            return;
        }
        cells[cursor++] = character;
        if (columns == 2)
            cells[cursor++] = "";
    }

    void fail(const std::string& what)
    {
        if (fault.empty())
            fault = what;
    }

    /// Obeys `bytes`; "\n" and "\r\n" end the row (the rest is not kept).
    void play(const std::string& bytes)
    {
        for (std::size_t i = 0; i < bytes.size() && fault.empty();) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == '\n') {
                ++line_ends;
                ++i;
            } else if (c == '\r') {
                cursor = 0;
                ++i;
            } else if (c == '\b') {
                if (cursor == 0)
                    fail("\\b at the row's start");
                else
                    --cursor;
                ++i;
            } else if (c == 0x1b) {
                i = play_sequence(bytes, i);
            } else if (c >= 0x20 && c < 0x7f) {
                put(std::string(1, static_cast<char>(c)));
                ++i;
            } else if (utf8 && c >= 0xc2 && c <= 0xf4) {
                std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
                if (i + length > bytes.size()) {
                    fail("a UTF-8 character cut off");
                    return;
                }
                char32_t c = static_cast<unsigned char>(bytes[i]) & (0x7f >> length);
                for (std::size_t k = 1; k < length; ++k)
                    c = c << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3f);
                put(bytes.substr(i, length), code_point_columns(c));
                i += length;
            } else if (!utf8 && (c >= 0xa0 || (high_letters && c >= 0x80))) {
                put(std::string(1, static_cast<char>(c)));   // a Latin-1 or DOS screen
                ++i;
            } else {
                fail("a control byte the editor must not send: " + std::to_string(c));
            }
        }
    }

    std::size_t play_sequence(const std::string& bytes, std::size_t i)
    {
        std::size_t j = i + 1;
        if (j >= bytes.size() || bytes[j] != '[') {
            fail("an ESC that starts no CSI sequence");
            return bytes.size();
        }
        ++j;
        std::size_t n = 0;
        bool digits = false;
        while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') {
            n = n * 10 + static_cast<std::size_t>(bytes[j] - '0');
            digits = true;
            ++j;
        }
        if (j >= bytes.size()) {
            fail("a CSI sequence cut off");
            return j;
        }
        char final = bytes[j];
        if (final == 'K' && !digits) {
            for (std::size_t k = cursor; k < cells.size(); ++k)
                cells[k] = " ";
        } else if ((final == 'C' || final == 'D') && digits && n > 0) {
            if (final == 'C' && cursor + n >= cells.size())
                fail("ESC [ n C into the row's last column");
            else if (final == 'D' && n > cursor)
                fail("ESC [ n D past the row's start");
            else
                cursor = final == 'C' ? cursor + n : cursor - n;
        } else {
            fail("a CSI sequence the editor must not send");
        }
        return j + 1;
    }

    /// The row from `column` on, its blanks at the end dropped.
    std::string row_from(std::size_t column) const
    {
        std::string row;
        std::size_t end = cells.size();
        while (end > column && cells[end - 1] == " ")
            --end;
        for (std::size_t k = column; k < end; ++k)
            row += cells[k];
        return row;
    }
};

/// How one character of a line looks, and how many bytes of the line it is.
struct Look {
    std::string shown;
    std::size_t bytes;
    std::size_t cells;   // a UTF-8 character takes one, any other shown byte one each
};

/// The well-formed UTF-8 character at `at`: its length and code point, or 0.
inline std::size_t utf8_at(const std::string& line, std::size_t at, char32_t& c)
{
    unsigned char b = static_cast<unsigned char>(line[at]);
    if (b < 0xc2 || b > 0xf4)
        return 0;
    std::size_t length = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
    if (at + length > line.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(line[at + k]) & 0xc0) != 0x80)
            return 0;
    unsigned char second = static_cast<unsigned char>(line[at + 1]);
    if ((b == 0xe0 && second < 0xa0) || (b == 0xed && second > 0x9f) ||
        (b == 0xf0 && second < 0x90) || (b == 0xf4 && second > 0x8f))
        return 0;
    c = b & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k)
        c = c << 6 | (static_cast<unsigned char>(line[at + k]) & 0x3f);
    return length;
}

/// How each character of a line looks: in a UTF-8 locale a character with
/// the marks after it, of at most 16 bytes, is one.  `high_letters`: not
/// UTF-8, and the bytes 0x80 to 0x9F are characters (code page 437).
inline std::vector<Look> line_looks(const std::string& line, bool utf8, bool high_letters = false)
{
    auto caret = [](unsigned char b) {
        std::string shown;
        if (b >= 0x80) {
            shown = "M-";
            b = static_cast<unsigned char>(b - 0x80);
        }
        if (b < 0x20 || b == 0x7f)
            shown += std::string("^") + (b == 0x7f ? '?' : static_cast<char>(b + 0x40));
        else
            shown += static_cast<char>(b);
        return shown;
    };
    auto carets = [&](const std::string& bytes) {
        std::string shown;
        for (char b : bytes)
            shown += caret(static_cast<unsigned char>(b));
        return shown;
    };
    std::vector<Look> looks;
    for (std::size_t i = 0; i < line.size();) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        char32_t c = b;
        std::size_t length = utf8 ? utf8_at(line, i, c) : 0;
        bool printable = b >= 0x20 && b < 0x7f;
        if (length == 0 && printable)
            length = 1;
        if (length > 0 && !(b == 0xc2 && c < 0xa0) && code_point_columns(c) > 0) {
            int columns = code_point_columns(c);
            char32_t mark = 0;
            for (std::size_t more; utf8 && i + length < line.size() &&
                                   (more = utf8_at(line, i + length, mark)) > 0 &&
                                   code_point_columns(mark) == 0 && length + more <= 16;)
                length += more;
            looks.push_back({line.substr(i, length), length, static_cast<std::size_t>(columns)});
            i += length;
            continue;
        }
        if (length > 1) {   // a C1 control, or a mark with nothing to combine with
            std::string shown = carets(line.substr(i, length));
            looks.push_back({shown, length, shown.size()});
            i += length;
            continue;
        }
        bool letter = !utf8 && (b >= 0xa0 || (high_letters && b >= 0x80));
        std::string shown = b == '\t' ? " " : letter ? std::string(1, static_cast<char>(b)) : caret(b);
        looks.push_back({shown, 1, shown.size()});
        ++i;
    }
    return looks;
}

/// What the row beside the prompt must show of `line` from its byte
/// `scroll` on, as many whole characters as `room` cells hold, its blanks
/// at the end dropped; and how many cells from the row's start of that
/// the cursor at byte `cursor` stands.  False when `scroll` or `cursor` is
/// not at a character's start, or the cursor is outside the room.
inline bool expected_view(const std::string& line, bool utf8, std::size_t scroll,
                          std::size_t cursor, std::size_t room, std::string& row,
                          std::size_t& cursor_cells, bool high_letters = false)
{
    std::vector<Look> looks = line_looks(line, utf8, high_letters);
    std::size_t at = 0;
    std::size_t k = 0;
    while (k < looks.size() && at < scroll)
        at += looks[k++].bytes;
    if (at != scroll)
        return false;
    row.clear();
    cursor_cells = 0;
    bool cursor_found = cursor == at;
    std::size_t cells = 0;
    bool full = false;
    for (; k < looks.size(); ++k) {
        if (!full && cells + looks[k].cells <= room) {
            row += looks[k].shown;
            cells += looks[k].cells;
        } else {
            full = true;
        }
        at += looks[k].bytes;
        if (!cursor_found) {
            cursor_cells += looks[k].cells;
            cursor_found = at == cursor;
        }
    }
    while (!row.empty() && row.back() == ' ')
        row.pop_back();
    return cursor_found && cursor_cells <= room;
}
