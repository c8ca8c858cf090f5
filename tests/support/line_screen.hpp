// One row of a terminal screen, for checking what the line editor sends:
// it obeys exactly the bytes the editor may use and fails on any other, so
// that a test sees the row as a person would, and an update that would
// wrap the row or leave a stray byte shows as a failure.  Also the look
// of a line as the editor must show it, written here on its own terms.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct LineScreen {
    std::vector<std::string> cells;   // one character each, " " when blank
    std::size_t cursor = 0;
    std::size_t line_ends = 0;        // line ends met; a row after one is not kept
    std::string fault;                // empty while every byte was one it knows
    bool utf8 = true;                 // else each byte 0xA0-0xFF is a character (Latin-1)

    LineScreen(std::size_t columns, bool utf8_screen, const std::string& prompt = {})
        : cells(columns, " "), utf8(utf8_screen)
    {
        for (char c : prompt)
            put(std::string(1, c));
    }

    void put(const std::string& character)
    {
        if (cursor + 1 >= cells.size()) {
            fail("a character in the row's last column, which wraps the cursor");
            return;
        }
        cells[cursor++] = character;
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
                put(bytes.substr(i, length));
                i += length;
            } else if (!utf8 && c >= 0xa0) {
                put(std::string(1, static_cast<char>(c)));   // a Latin-1 screen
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

/// How each character of a line looks.
inline std::vector<Look> line_looks(const std::string& line, bool utf8)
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
    std::vector<Look> looks;
    for (std::size_t i = 0; i < line.size();) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        std::size_t length = 0;
        if (utf8 && b >= 0xc2 && b <= 0xf4) {
            length = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
            if (i + length > line.size())
                length = 0;
            for (std::size_t k = 1; k < length; ++k)
                if ((static_cast<unsigned char>(line[i + k]) & 0xc0) != 0x80)
                    length = 0;
            if (length > 0) {
                unsigned char second = static_cast<unsigned char>(line[i + 1]);
                if ((b == 0xe0 && second < 0xa0) || (b == 0xed && second > 0x9f) ||
                    (b == 0xf0 && second < 0x90) || (b == 0xf4 && second > 0x8f))
                    length = 0;
            }
        }
        std::size_t bytes = length > 0 ? length : 1;
        std::string shown;
        if (length > 0 && !(b == 0xc2 && static_cast<unsigned char>(line[i + 1]) < 0xa0))
            shown = line.substr(i, length);
        else if (length > 0)
            shown = caret(b) + caret(static_cast<unsigned char>(line[i + 1]));
        else if (b == '\t')
            shown = " ";
        else if ((b >= 0x20 && b < 0x7f) || (b >= 0xa0 && !utf8))
            shown = std::string(1, static_cast<char>(b));
        else
            shown = caret(b);
        bool one_character = length > 1 && shown.size() == length;
        looks.push_back({shown, bytes, one_character ? 1 : shown.size()});
        i += bytes;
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
                          std::size_t& cursor_cells)
{
    std::vector<Look> looks = line_looks(line, utf8);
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
