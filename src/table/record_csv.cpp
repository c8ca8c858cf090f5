// Records as CSV rows and back.  The values are the text form's: its
// labels, its \xhh and \\, its numbers and its messages; what this adds is
// a cell's quoting, the UTF-8 a spreadsheet shows, and the escapes that
// keep a spreadsheet from changing a text.
#include "record_csv.hpp"

#include "ascii.hpp"
#include "escape.hpp"
#include "utf8.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char header_plain[] = "record,name,X,Y,PLX,PLY,EX,EY,datfile\n";
const char header_all_bytes[] = "record,name,X,Y,PLX,PLY,EX,EY,datfile,name bytes,datfile bytes\n";

constexpr int csv_columns_plain = record_field_count + 1;

// The headers' cells, by column.
const char* const column_names[csv_columns_all_bytes] = {
    "record", "name", "X", "Y", "PLX", "PLY", "EX", "EY", "datfile", "name bytes", "datfile bytes",
};

// ------------------------------------------------------------- to CSV

// A first character that a spreadsheet may read as the start of a number
// (a digit, a sign, a decimal point or comma, a blank it trims) or of a
// formula (=, +, - and @, as spreadsheets take them): a text that begins
// with it could come back changed, or run as a formula.  Calc trims a
// no-break space (U+00A0) and a narrow one (U+202F, a French thousands
// separator) before a number too.
bool is_risky_start(const unsigned char* text, std::size_t length)
{
    unsigned char byte = text[0];
    if ((byte >= '0' && byte <= '9') || std::strchr("+-=@.,", byte) || byte == ' ')
        return true;
    return (length >= 2 && std::memcmp(text, "\xc2\xa0", 2) == 0) ||
           (length >= 3 && std::memcmp(text, "\xe2\x80\xaf", 3) == 0);
}

// The length of the character at text[0] that a cell holds as it is, or 0
// for a byte that is written \xhh.
std::size_t cell_character(const unsigned char* text, std::size_t left)
{
    if (text[0] == '\\')
        return 0;
    if (is_printable_ascii(text[0]))
        return 1;
    std::size_t length = utf8_length(text, left);
    if (length == 2 && text[0] == 0xC2 && text[1] <= 0x9F)
        return 0;   // a C1 control
    if (length == 3 && text[0] == 0xEF && text[1] == 0xBF && text[2] >= 0xBE)
        return 0;   // U+FFFE, U+FFFF: no character of XML, so not of an ODS file
    return length;
}

// The text of a text field as a cell's contents, escaped, into `out`
// (4 bytes a byte of the text and a zero byte).  Returns its length.
std::size_t escape_cell_text(char* out, const unsigned char* text, std::size_t length)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < length;) {
        std::size_t character = cell_character(text + i, length - i);
        bool at_an_end = (i == 0 && is_risky_start(text, length)) || (i + 1 == length && text[i] == ' ');
        if (text[i] == '\\') {
            out[n++] = '\\';
            out[n++] = '\\';
            ++i;
        } else if (character == 0 || at_an_end) {
            n += escape_byte(out + n, text[i]);
            ++i;
        } else {
            std::memcpy(out + n, text + i, character);
            n += character;
            i += character;
        }
    }
    out[n] = '\0';
    return n;
}

// `text` as a cell: quoted, its quotes doubled, when it holds a comma or a
// quote.  Returns the length written into `out` (twice the text's and 3).
std::size_t quote_cell(char* out, const char* text)
{
    if (!std::strpbrk(text, ",\"")) {
        std::size_t n = std::strlen(text);
        std::memcpy(out, text, n + 1);
        return n;
    }
    std::size_t n = 0;
    out[n++] = '"';
    for (const char* c = text; *c; ++c) {
        if (*c == '"')
            out[n++] = '"';
        out[n++] = *c;
    }
    out[n++] = '"';
    out[n] = '\0';
    return n;
}

// Room for a text cell: each byte escaped, and quotes.
constexpr std::size_t text_cell_size = 4 * sizeof CityRecord::datfile * 2 + 3;

std::size_t format_text_cell(char (&out)[text_cell_size], const CityRecord& record,
                             const RecordField& field)
{
    const unsigned char* bytes = bytes_of(record, field);
    char escaped[4 * sizeof CityRecord::datfile + 1];
    escape_cell_text(escaped, bytes, stored_length(bytes, field.width));
    return quote_cell(out, escaped);
}

// -------------------------------------------------------------- from CSV

// One cell of a row, once unquoted.
struct Cell {
    const char* text = nullptr;
    std::size_t length = 0;
};

// The cells of a row: the header's columns, and whether a cell beyond
// them holds anything.
struct Row {
    Cell cell[csv_columns_all_bytes];
    int count = 0;
    int beyond = 0;   // the first column beyond them with something in it, or 0
};

__attribute__((format(printf, 3, 4))) Status complain(MessageRoom& room, int line,
                                                     const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    Status said = say_of_line(room, line, format, args);
    va_end(args);
    return said;
}

int quoted(std::size_t length)
{
    return static_cast<int>(length < quoted_length ? length : quoted_length);
}

// A line's bytes: UTF-8 without control characters, where a text's other
// bytes are written \xhh.
Status check_line_bytes(const char* line, std::size_t length, int number,
                        MessageRoom& room)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(line);
    for (std::size_t i = 0; i < length;) {
        unsigned char c = bytes[i];
        if (c < 0x20 || c == 0x7f)
            return complain(room, number, "byte 0x%02x is a control byte (in a text, write \\x%02x)",
                            c, c);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t character = utf8_length(bytes + i, length - i);
        if (character == 0)
            return complain(room, number,
                            "byte 0x%02x is not UTF-8: save the CSV as UTF-8 (in a text, write "
                            "\\x%02x)",
                            c, c);
        i += character;
    }
    return Status();
}

// The column a cell stands in, for a message.
const char* column_name(int column)
{
    return column < csv_columns_all_bytes ? column_names[column] : "a cell";
}

// Splits `line` into cells as RFC 4180 quotes them, unquoting them into
// `store`.
Status split_row(const char* line, std::size_t length, char (&store)[csv_cells_size], Row& row,
                 int number, MessageRoom& room)
{
    std::size_t at = 0;
    std::size_t stored = 0;
    for (int column = 0;; ++column) {
        Cell cell{store + stored, 0};
        bool was_quoted = at < length && line[at] == '"';
        if (was_quoted) {
            for (++at;; ++at) {
                if (at == length)
                    return complain(room, number, "%s: the quoted cell has no closing \"",
                                    column_name(column));
                if (line[at] == '"' && (at + 1 == length || line[at + 1] != '"'))
                    break;
                if (line[at] == '"')
                    ++at;   // a doubled quote is one
                store[stored++] = line[at];
            }
            ++at;
            if (at < length && line[at] != ',')
                return complain(room, number, "%s: '%.*s' after the quoted cell's closing \"",
                                column_name(column), quoted(length - at), line + at);
        } else {
            for (; at < length && line[at] != ','; ++at) {
                if (line[at] == '"')
                    return complain(room, number,
                                    "%s: a \" inside a cell that is not quoted (quote the cell, "
                                    "and write each \" in it as \"\")",
                                    column_name(column));
                store[stored++] = line[at];
            }
        }
        cell.length = static_cast<std::size_t>(store + stored - cell.text);
        if (column < csv_columns_all_bytes)
            row.cell[row.count++] = cell;
        else if (cell.length > 0 && row.beyond == 0)
            row.beyond = column + 1;
        if (at == length)
            return Status();
        ++at;   // the comma
    }
}

bool is_cell(const Cell& cell, const char* text)
{
    return cell.length == std::strlen(text) && std::memcmp(cell.text, text, cell.length) == 0;
}

bool row_is_empty(const Row& row)
{
    for (int i = 0; i < row.count; ++i)
        if (row.cell[i].length > 0)
            return false;
    return row.beyond == 0;
}

// The header: the plain one or the one with all bytes, perhaps with empty
// cells after it.
Status read_header(CsvReader& reader, const Row& row, MessageRoom& room)
{
    int columns = row.count;
    while (columns > 0 && row.cell[columns - 1].length == 0)
        --columns;
    bool matches = row.beyond == 0 && (columns == csv_columns_plain || columns == csv_columns_all_bytes);
    for (int i = 0; matches && i < columns; ++i)
        matches = is_cell(row.cell[i], column_names[i]);
    if (!matches)
        return complain(room, reader.text.line_number,
                        "not the header row of cityloc-dump --csv, %.*s (with --all-bytes, then "
                        "name bytes,datfile bytes)",
                        static_cast<int>(sizeof header_plain - 2), header_plain);
    reader.all_bytes = columns == csv_columns_all_bytes;
    return Status();
}

// Blanks around a number, which a person may type.
Cell trimmed(Cell cell)
{
    while (cell.length > 0 && is_blank(cell.text[0])) {
        ++cell.text;
        --cell.length;
    }
    while (cell.length > 0 && is_blank(cell.text[cell.length - 1]))
        --cell.length;
    return cell;
}

// The record column: a record's number, into `number`.
Status record_number(const Cell& cell, int line, int& number, MessageRoom& room)
{
    Cell digits = trimmed(cell);
    number = 0;
    bool all_digits = digits.length > 0;
    for (std::size_t i = 0; i < digits.length; ++i) {
        char c = digits.text[i];
        all_digits = all_digits && c >= '0' && c <= '9';
        if (all_digits && number < city_count)
            number = number * 10 + (c - '0');
    }
    if (!all_digits)
        return complain(room, line, "'%.*s' is not a record number such as 7", quoted(cell.length),
                        cell.text);
    if (number >= city_count)
        return complain(room, line, "%.*s: no such record (the records are 0 to %i)",
                        quoted(digits.length), digits.text, city_count - 1);
    return Status();
}

// The cells of a size or tail row after those it uses hold nothing.
Status rest_is_empty(const Row& row, int from, int line, const char* kind, const char* what,
                     MessageRoom& room)
{
    for (int i = from; i < row.count; ++i)
        if (row.cell[i].length > 0)
            return complain(room, line, "%s: '%.*s' after %s", kind, quoted(row.cell[i].length),
                            row.cell[i].text, what);
    if (row.beyond != 0)
        return complain(room, line, "%s: something in column %i, after %s", kind, row.beyond,
                        what);
    return Status();
}

Status read_extent_row(const Row& row, int line, CsvExtentRow& extent,
                       MessageRoom& room)
{
    bool size = is_cell(row.cell[0], "size");
    extent.kind = size ? CsvExtentRow::size : CsvExtentRow::tail;
    if (row.count > 1)
        extent.second = row.cell[1].text, extent.second_length = row.cell[1].length;
    if (row.count > 2 && !size)
        extent.third = row.cell[2].text, extent.third_length = row.cell[2].length;
    return size ? rest_is_empty(row, 2, line, "size", "the number of bytes", room)
                : rest_is_empty(row, 3, line, "tail", "the bytes", room);
}

// A record's row.  With all bytes a text's cell is laid over the bytes of
// its field, as the editor's Change lays a new text over an old one: an
// unchanged cell gives the field's bytes back as they were, and an edited
// one keeps the bytes behind its zero byte.
Status read_record_row(CsvReader& reader, const Row& row, MessageRoom& room)
{
    int line = reader.text.line_number;
    int number = 0;
    if (Status read = record_number(row.cell[0], line, number, room); !read.ok())
        return read;
    int columns = reader.all_bytes ? csv_columns_all_bytes : csv_columns_plain;
    if (row.beyond != 0 || (row.count > columns && row.cell[columns].length > 0))
        return complain(room, line, "something in column %i, after the last column, %s",
                        row.beyond != 0 ? row.beyond : columns + 1, column_names[columns - 1]);
    CityRecord record{};
    Cell empty{"", 0};
    auto cell = [&](int column) { return column < row.count ? row.cell[column] : empty; };
    if (reader.all_bytes) {
        for (int which = 0; which < 2; ++which) {
            const RecordField& field = which == 0 ? name_field : datfile_field;
            Cell hex = cell(record_field_count + 1 + which);
            std::size_t count = 0;
            if (Status read = read_csv_bytes(hex.text, hex.length, bytes_of(record, field), field.width,
                                             count, column_names[record_field_count + 1 + which],
                                             line, room);
                !read.ok())
                return read;
        }
    }
    for (int f = 0; f < record_field_count; ++f) {
        const RecordField& field = record_fields[f];
        Cell value = cell(f + 1);
        Status read = field.kind == RecordField::text
                          ? read_text_value(value.text, value.length, field, record, line, room)
                          : read_number_value(trimmed(value).text, trimmed(value).length, field,
                                              record, line, room);
        if (!read.ok())
            return read;
    }
    return take_record(reader.text, number, record, room);
}

}  // namespace

const char* csv_header(LineBytes bytes)
{
    return bytes == LineBytes::all ? header_all_bytes : header_plain;
}

std::size_t format_csv_bytes(char* out, const unsigned char* bytes, std::size_t count)
{
    std::size_t n = 0;
    out[n++] = '[';
    n += format_hex_bytes(out + n, bytes, count);
    out[n++] = ']';
    out[n] = '\0';
    return n;
}

int format_csv_row(char* out, std::size_t size, int number, const CityRecord& record,
                   LineBytes bytes)
{
    char name[text_cell_size];
    char datfile[text_cell_size];
    format_text_cell(name, record, name_field);
    format_text_cell(datfile, record, datfile_field);
    int n = std::snprintf(out, size, "%i,%s", number, name);
    for (int f = 1; f < record_field_count - 1; ++f)
        n += std::snprintf(out + n, size - static_cast<std::size_t>(n), ",%i",
                           number_of(record, record_fields[f]));
    n += std::snprintf(out + n, size - static_cast<std::size_t>(n), ",%s", datfile);
    if (bytes == LineBytes::all) {
        char hex[3 * sizeof CityRecord::datfile + 2];
        format_csv_bytes(hex, bytes_of(record, name_field), name_field.width);
        n += std::snprintf(out + n, size - static_cast<std::size_t>(n), ",%s", hex);
        format_csv_bytes(hex, bytes_of(record, datfile_field), datfile_field.width);
        n += std::snprintf(out + n, size - static_cast<std::size_t>(n), ",%s", hex);
    }
    n += std::snprintf(out + n, size - static_cast<std::size_t>(n), "\n");
    return n;
}

int format_csv_extent_row(char* out, std::size_t size, const char* first, const char* second,
                          const char* third, int columns)
{
    int n = std::snprintf(out, size, "%s,%s,%s", first, second, third);
    for (int column = 3; column < columns; ++column)
        n += std::snprintf(out + n, size - static_cast<std::size_t>(n), ",");
    n += std::snprintf(out + n, size - static_cast<std::size_t>(n), "\n");
    return n;
}

void start_csv(CsvReader& reader)
{
    start_text(reader.text);
    reader.all_bytes = false;
}

Status read_csv_line(CsvReader& reader, const char* line, std::size_t length, CsvExtentRow& extent,
                     MessageRoom& room)
{
    extent = CsvExtentRow{};
    int number = ++reader.text.line_number;
    // Spreadsheets write CR LF line ends, and some a byte order mark.
    if (length > 0 && line[length - 1] == '\r')
        --length;
    if (number == 1 && length >= 3 && std::memcmp(line, "\xef\xbb\xbf", 3) == 0) {
        line += 3;
        length -= 3;
    }
    if (Status read = check_line_bytes(line, length, number, room); !read.ok())
        return read;
    Row row;
    if (Status read = split_row(line, length, reader.cells, row, number, room); !read.ok())
        return read;
    if (number == 1)
        return read_header(reader, row, room);
    if (row_is_empty(row))
        return Status();
    if (is_cell(row.cell[0], "size") || is_cell(row.cell[0], "tail"))
        return read_extent_row(row, number, extent, room);
    return read_record_row(reader, row, room);
}

Status read_csv_bytes(const char* cell, std::size_t length, unsigned char* out,
                      std::size_t capacity, std::size_t& count, const char* label, int line_number,
                      MessageRoom& room)
{
    count = 0;
    if (length == 0)
        return Status();   // an emptied cell: zero bytes
    if (length < 2 || cell[0] != '[' || cell[length - 1] != ']')
        return complain(room, line_number,
                        "%s: '%.*s' is not bytes in brackets, two hex digits each, as in [41 00]",
                        label, quoted(length), cell);
    for (std::size_t i = 1; i + 1 < length;) {
        if (is_blank(cell[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end + 1 < length && !is_blank(cell[end]))
            ++end;
        if (end - i != 2 || hex_digit_value(cell[i]) < 0 || hex_digit_value(cell[i + 1]) < 0)
            return complain(room, line_number, "%s: '%.*s' is not a byte as two hex digits",
                            label, quoted(end - i), cell + i);
        if (count == capacity)
            return complain(room, line_number, "%s: more than %zu bytes", label, capacity);
        out[count++] = static_cast<unsigned char>(hex_digit_value(cell[i]) << 4 |
                                                  hex_digit_value(cell[i + 1]));
        i = end;
    }
    return Status();
}
