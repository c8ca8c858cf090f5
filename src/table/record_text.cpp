// Records as lines of text and back.  The line itself is the listing's;
// what this adds is the escaping that keeps it printable, the parts that
// keep the bytes behind a text's zero byte, and the way back.
#include "record_text.hpp"

#include "ascii.hpp"
#include "escape.hpp"
#include "record_line.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t widest_text = sizeof CityRecord::datfile;

// The two text fields, by their place among the parts.
constexpr const RecordField* part_fields[] = {&name_field, &datfile_field};

// ------------------------------------------------------------- to text

// What opens the parts that hold the bytes behind a text's zero byte.  They
// stand after the data file name, so a data file name must never begin
// like one, or the way back could not tell them apart.
const char* const part_openers[] = {"name+[", "datfile+["};

bool begins_like_a_part(const unsigned char* text, std::size_t length)
{
    for (const char* opener : part_openers) {
        std::size_t n = std::strlen(opener);
        if (length >= n && std::memcmp(text, opener, n) == 0)
            return true;
    }
    return false;
}

// Room for " datfile+[", 19 bytes in hex with blanks between, "]" and a
// zero byte.
constexpr std::size_t part_size = 10 + 3 * widest_text + 2;

// The longest line: the listing's 28 characters of its own, a record
// number, six numbers of up to 11 characters, two texts of which every
// byte is escaped, the two parts and the line end.
constexpr std::size_t longest_listing_line = 28 + 2 + 6 * 11 + 4 * sizeof CityRecord::name +
                                             4 * sizeof CityRecord::datfile;
constexpr std::size_t longest_part(std::size_t label, std::size_t width)
{
    return 1 + label + 2 + 3 * (width - 1) - 1 + 1;
}
static_assert(longest_listing_line + longest_part(4, sizeof CityRecord::name) +
                  longest_part(7, sizeof CityRecord::datfile) + 2 <=
              record_text_size);

// " name+[hh hh ...]": the bytes of a text field behind its zero byte, when
// any of them is not zero; otherwise nothing.  Returns the length.
std::size_t format_part(const CityRecord& record, const RecordField& field, char* out)
{
    const unsigned char* bytes = bytes_of(record, field);
    std::size_t from = stored_length(bytes, field.width) + 1;
    bool any = false;
    for (std::size_t i = from; i < field.width; ++i)
        any = any || bytes[i] != 0;
    out[0] = '\0';
    if (!any)
        return 0;
    std::size_t n = 0;
    out[n++] = ' ';
    for (const char* c = field.label; *c; ++c)
        out[n++] = *c;
    out[n++] = '+';
    out[n++] = '[';
    n += format_hex_bytes(out + n, bytes + from, field.width - from);
    out[n++] = ']';
    out[n] = '\0';
    return n;
}

// ------------------------------------------------------------ from text

struct Token {
    const char* text = nullptr;
    std::size_t length = 0;
};

bool begins_with(const Token& token, const char* prefix)
{
    std::size_t n = std::strlen(prefix);
    return token.length >= n && std::memcmp(token.text, prefix, n) == 0;
}

bool is_part(const Token& token)
{
    for (const char* opener : part_openers)
        if (begins_with(token, opener))
            return true;
    return false;
}

int quoted(const Token& token)
{
    return static_cast<int>(std::min(token.length, quoted_length));
}

// Where a message is being put together: "line N: " and what is wrong.
struct Complaint {
    MessageRoom& room;
    int line_number;
};

__attribute__((format(printf, 2, 3))) Status complain(const Complaint& complaint,
                                                     const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    Status said = say_of_line(complaint.room, complaint.line_number, format, args);
    va_end(args);
    return said;
}

// Where reading a line has come to.
struct Cursor {
    const char* line;
    std::size_t length;
    std::size_t at = 0;
};

// The next word of the line, up to a blank or a tab; none (a null text) at
// the end of the line.
Token next_word(Cursor& cursor)
{
    while (cursor.at < cursor.length && is_blank(cursor.line[cursor.at]))
        ++cursor.at;
    Token word{nullptr, 0};
    if (cursor.at == cursor.length)
        return word;
    word.text = cursor.line + cursor.at;
    while (cursor.at < cursor.length && !is_blank(cursor.line[cursor.at]))
        ++cursor.at;
    word.length = static_cast<std::size_t>(cursor.line + cursor.at - word.text);
    return word;
}

// The next word where the parts may stand, after the numbers: a part such
// as "name+[76 61 ...]" is one word up to its "]", blanks and all.  False
// for a part without its "]", which is left in `word`.
bool next_tail_word(Cursor& cursor, Token& word)
{
    word = next_word(cursor);
    if (!word.text || !is_part(word))
        return true;
    std::size_t from = static_cast<std::size_t>(word.text - cursor.line);
    const void* close = std::memchr(word.text, ']', cursor.length - from);
    if (!close) {
        word.length = cursor.length - from;
        return false;
    }
    word.length = static_cast<std::size_t>(static_cast<const char*>(close) - word.text) + 1;
    cursor.at = from + word.length;
    return true;
}

// "#N" at the start of a line: the record it names, or -1 for a number
// outside the table (too long ones included), or -2 for no number.
int record_number(const Token& token)
{
    if (token.length < 2 || token.text[0] != '#')
        return -2;
    int number = 0;
    for (std::size_t i = 1; i < token.length; ++i) {
        char c = token.text[i];
        if (c < '0' || c > '9')
            return -2;
        if (number < city_count)
            number = number * 10 + (c - '0');
    }
    return number < city_count ? number : -1;
}

// A signed 32-bit decimal number: an optional sign, then digits.
Status parse_decimal(const Complaint& complaint, const RecordField& field, Token value,
                   int32_t& out)
{
    if (value.length == 0)
        return complain(complaint, "%s: the number is missing", field.label);
    bool negative = value.text[0] == '-';
    std::size_t i = value.text[0] == '-' || value.text[0] == '+' ? 1 : 0;
    if (i == value.length)
        return complain(complaint, "%s: '%.*s' is not a number", field.label, quoted(value),
                        value.text);
    int64_t magnitude = 0;
    for (; i < value.length; ++i) {
        char c = value.text[i];
        if (c < '0' || c > '9')
            return complain(complaint, "%s: '%.*s' is not a number", field.label, quoted(value),
                            value.text);
        if (magnitude <= INT32_MAX + int64_t{1})
            magnitude = magnitude * 10 + (c - '0');
    }
    if (magnitude > INT32_MAX + int64_t{negative ? 1 : 0})
        return complain(complaint, "%s: %.*s does not fit in 32 bits", field.label,
                        quoted(value), value.text);
    out = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return Status();
}

// Undoes escape_field() into the field, from its first byte: the text and,
// when it leaves room, its zero byte.  Leaves the text's length in `length`.
Status unescape_text(const Complaint& complaint, const RecordField& field, Token text,
                 CityRecord& record, std::size_t& length)
{
    unsigned char* bytes = bytes_of(record, field);
    length = 0;
    for (std::size_t i = 0; i < text.length; ++i) {
        int c = static_cast<unsigned char>(text.text[i]);
        if (c == '\\') {
            char next = i + 1 < text.length ? text.text[i + 1] : '\0';
            if (next == '\\') {
                i += 1;
            } else if (next == 'x') {
                int high = i + 2 < text.length ? hex_digit_value(text.text[i + 2]) : -1;
                int low = i + 3 < text.length ? hex_digit_value(text.text[i + 3]) : -1;
                if (high < 0 || low < 0)
                    return complain(complaint, "%s: \\x must be followed by two hex digits",
                                    field.label);
                c = high << 4 | low;
                if (c == 0)
                    return complain(complaint, "%s: \\x00 cannot be in a text, which ends at a zero byte",
                                    field.label);
                i += 3;
            } else if (next == '\0') {
                return complain(complaint, "%s: \\ at its end escapes nothing (a backslash is \\\\)",
                                field.label);
            } else {
                return complain(complaint, "%s: unknown escape \\%c (known: \\\\ and \\xhh)",
                                field.label, next);
            }
        }
        if (length == field.width)
            return complain(complaint, "%s: '%.*s' is longer than the %zu bytes of its field",
                            field.label, quoted(text), text.text, field.width);
        bytes[length++] = static_cast<unsigned char>(c);
    }
    if (length < field.width)
        bytes[length] = 0;
    return Status();
}

// Undoes format_part() into the bytes of the field behind its text's zero
// byte; the bytes it does not give stay zero.
Status read_part(const Complaint& complaint, const RecordField& field, Token part,
                 std::size_t length_before, CityRecord& record)
{
    unsigned char* bytes = bytes_of(record, field);
    std::size_t room = length_before < field.width ? field.width - length_before - 1 : 0;
    std::size_t from = field.width - room;
    std::size_t opener = std::strlen(field.label) + 2;
    std::size_t count = 0;
    for (std::size_t i = opener; i + 1 < part.length;) {
        if (is_blank(part.text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end + 1 < part.length && !is_blank(part.text[end]))
            ++end;
        Token byte{part.text + i, end - i};
        if (byte.length != 2 || hex_digit_value(byte.text[0]) < 0 ||
            hex_digit_value(byte.text[1]) < 0)
            return complain(complaint, "%s+[...]: '%.*s' is not a byte as two hex digits",
                            field.label, quoted(byte), byte.text);
        if (length_before == field.width)
            return complain(complaint, "%s+[...]: the %s fills all %zu bytes, so no zero byte ends it",
                            field.label, field.label, field.width);
        if (count == room)
            return complain(complaint,
                            "%s+[...]: more bytes than the %zu behind the %s's zero byte",
                            field.label, room, field.label);
        bytes[from + count++] =
            static_cast<unsigned char>(hex_digit_value(byte.text[0]) << 4 |
                                       hex_digit_value(byte.text[1]));
        i = end;
    }
    return Status();
}

// The line's characters: printable ASCII, and tabs between its words.
Status check_characters(const Complaint& complaint, const char* line, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // A text edited on Windows: its lines end in CR LF.
        if (c == '\r' && i + 1 == length)
            return complain(complaint, "the line ends in a carriage return, as a Windows line "
                                       "end does; end lines in a line feed alone");
        if ((c < ' ' && c != '\t') || c > '~')
            return complain(complaint,
                            "byte 0x%02x is not printable ASCII (in a text, write \\x%02x)", c,
                            c);
    }
    return Status();
}

// The words of a record's line, sorted out: which is which.
struct LineWords {
    Token name;                        // none when the line has no name
    Token value[record_field_count];   // of the number fields: what follows "X:" ...
    Token datfile;
    Token part[2];                     // name+[...], datfile+[...]
};

// The word that begins "X:" later in the line, where a name typed with a
// blank in it leaves the numbers; none when no word does.
Token numbers_after(Cursor cursor)
{
    for (Token word = next_word(cursor); word.text; word = next_word(cursor))
        if (begins_with(word, "X:"))
            return word;
    return {};
}

// A name typed with blanks, as a person edits text: the words from the
// name up to the numbers at `numbers` are one name, whose blanks are
// written \x20.  The message shows it so written, as far as it fits.
Status complain_of_blank_in_name(const Complaint& complaint, Token name, Token numbers)
{
    char written[quoted_length * 4 + 1];
    std::size_t n = 0;
    const char* end = numbers.text;
    while (end > name.text && is_blank(end[-1]))
        --end;
    for (const char* c = name.text; c < end && n + 4 < sizeof written;) {
        if (!is_blank(*c)) {
            written[n++] = *c++;
            continue;
        }
        while (c < end && is_blank(*c))
            ++c;
        const char* escaped_blank = "\\x20";
        while (*escaped_blank)
            written[n++] = *escaped_blank++;
    }
    return complain(complaint,
                    "the name has a blank in it: write each blank in a name as \\x20, as in "
                    "%.*s",
                    static_cast<int>(n), written);
}

// Sorts out the words of a line after its "#N".  Beyond the numbers come,
// each at most once, the data file name and then the parts.
Status sort_words(const Complaint& complaint, Cursor& cursor, LineWords& out)
{
    // A line without a name goes on with X: and then Y:; a name may itself
    // begin with X:, and is then followed by the X: of the numbers.
    Cursor ahead = cursor;
    Token first = next_word(ahead);
    Token second = next_word(ahead);
    if (first.text && !(begins_with(first, "X:") && !begins_with(second, "X:")))
        out.name = next_word(cursor);
    for (int f = 1; f < record_field_count - 1; ++f) {
        const RecordField& field = record_fields[f];
        Token word = next_word(cursor);
        if (!word.text)
            return complain(complaint, "the line ends before %s:", field.label);
        std::size_t label = std::strlen(field.label);
        if (word.length <= label || std::memcmp(word.text, field.label, label) != 0 ||
            word.text[label] != ':') {
            if (f == 1 && out.name.text)
                if (Token rest = numbers_after(cursor); rest.text)
                    return complain_of_blank_in_name(complaint, out.name, rest);
            return complain(complaint, "expected %s: here, not '%.*s'", field.label,
                            quoted(word), word.text);
        }
        out.value[f] = {word.text + label + 1, word.length - label - 1};
    }
    for (;;) {
        Token word;
        if (!next_tail_word(cursor, word))
            return complain(complaint, "'%.*s' has no closing ]", quoted(word), word.text);
        if (!word.text)
            return Status();
        int which = begins_with(word, "name+[") ? 0 : begins_with(word, "datfile+[") ? 1 : -1;
        if (which < 0 && (out.datfile.text || out.part[0].text || out.part[1].text))
            return complain(complaint, "'%.*s' after the data file name", quoted(word),
                            word.text);
        if (which < 0) {
            out.datfile = word;
        } else if (out.part[which].text) {
            return complain(complaint, "%s+[...] twice", part_fields[which]->label);
        } else {
            out.part[which] = word;
        }
    }
}

}  // namespace

Status say_of_line(MessageRoom& room, int line_number, const char* format, std::va_list args)
{
    char said[message_room_size];
    char (&error)[message_room_size] = room.text;
    int n = std::snprintf(said, sizeof said, "line %i: ", line_number);
    std::vsnprintf(said + n, sizeof said - static_cast<std::size_t>(n), format, args);
    // A quoted word may hold a tab, the one byte a line may have that is
    // not printable, or any byte of a CSV cell: it is shown as the escape
    // a text would write for it.
    std::size_t out = 0;
    for (const char* c = said; *c && out + 5 <= sizeof error; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (is_printable_ascii(byte))
            error[out++] = *c;
        else
            out += escape_byte(error + out, byte);
    }
    error[out] = '\0';
    return Status::because(room.text);
}

Status read_text_value(const char* text, std::size_t length, const RecordField& field,
                       CityRecord& record, int line_number, MessageRoom& room)
{
    std::size_t stored = 0;
    return unescape_text(Complaint{room, line_number}, field, Token{text, length}, record, stored);
}

Status read_number_value(const char* text, std::size_t length, const RecordField& field,
                         CityRecord& record, int line_number, MessageRoom& room)
{
    int32_t value = 0;
    if (Status read = parse_decimal(Complaint{room, line_number}, field, Token{text, length}, value);
        !read.ok())
        return read;
    std::memcpy(bytes_of(record, field), &value, sizeof value);
    return Status();
}

Status take_record(TextReader& reader, int number, const CityRecord& record, MessageRoom& room)
{
    if (reader.named_on[number] != 0)
        return complain(Complaint{room, reader.line_number}, "record #%i again: line %i has it already",
                        number, reader.named_on[number]);
    reader.table[number] = record;
    reader.named_on[number] = reader.line_number;
    return Status();
}

std::size_t escape_bytes(char* out, const char* text, std::size_t length)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out[n++] = '\\';
            out[n++] = '\\';
        } else if (c > ' ' && c < 0x7f) {
            out[n++] = static_cast<char>(c);
        } else {
            n += escape_byte(out + n, c);
        }
    }
    out[n] = '\0';
    return n;
}

std::size_t escape_field(const CityRecord& record, const RecordField& field,
                         char (&out)[escaped_text_size])
{
    const unsigned char* text = bytes_of(record, field);
    std::size_t length = stored_length(text, field.width);
    if (&field != &datfile_field || !begins_like_a_part(text, length))
        return escape_bytes(out, reinterpret_cast<const char*>(text), length);
    std::size_t first = escape_byte(out, text[0]);
    return first + escape_bytes(out + first, reinterpret_cast<const char*>(text) + 1, length - 1);
}

int format_text_line(char* out, std::size_t size, int number, const CityRecord& record,
                     LineBytes bytes)
{
    char name[escaped_text_size];
    char datfile[escaped_text_size];
    std::size_t name_length = escape_field(record, name_field, name);
    std::size_t datfile_length = escape_field(record, datfile_field, datfile);

    char line[record_text_size];
    int length = lay_out_listing_line(line, sizeof line, number, name, static_cast<int>(name_length),
                                     record, datfile, static_cast<int>(datfile_length));
    // The listing fills its columns with blanks; a text's own blanks are
    // escaped, so every blank at the end is filling.
    std::size_t end = length > 0 ? static_cast<std::size_t>(length) : 0;
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == ' '))
        --end;

    if (bytes == LineBytes::all) {
        end += format_part(record, name_field, line + end);
        end += format_part(record, datfile_field, line + end);
    }
    line[end++] = '\n';
    line[end] = '\0';
    return std::snprintf(out, size, "%s", line);
}

int format_text_value(char* out, std::size_t size, const CityRecord& record,
                      const RecordField& field)
{
    if (field.kind == RecordField::number)
        return std::snprintf(out, size, "%i", number_of(record, field));
    char text[escaped_text_size];
    char part[part_size];
    escape_field(record, field, text);
    format_part(record, field, part);
    return std::snprintf(out, size, "%s%s", text, part);
}

void start_text(TextReader& reader)
{
    std::memset(static_cast<void*>(reader.table), 0, sizeof reader.table);
    reader.line_number = 0;
    for (int& line : reader.named_on)
        line = 0;
}

Status read_text_line(TextReader& reader, const char* line, std::size_t length, MessageRoom& room)
{
    const Complaint complaint{room, ++reader.line_number};
    if (Status read = check_characters(complaint, line, length); !read.ok())
        return read;
    Cursor cursor{line, length};
    Token first = next_word(cursor);
    if (!first.text)
        return Status();
    int number = record_number(first);
    if (number == -2)
        return complain(complaint, "'%.*s' is not a record number such as #7", quoted(first),
                        first.text);
    if (number < 0)
        return complain(complaint, "%.*s: no such record (the records are #0 to #%i)",
                        quoted(first), first.text, city_count - 1);
    if (reader.named_on[number] != 0)
        return take_record(reader, number, CityRecord{}, room);

    LineWords sorted;
    if (Status read = sort_words(complaint, cursor, sorted); !read.ok())
        return read;
    CityRecord record{};
    std::size_t name_length = 0;
    std::size_t datfile_length = 0;
    if (Status read = unescape_text(complaint, name_field, sorted.name, record, name_length);
        !read.ok())
        return read;
    for (int f = 1; f < record_field_count - 1; ++f) {
        int32_t value = 0;
        if (Status read = parse_decimal(complaint, record_fields[f], sorted.value[f], value);
            !read.ok())
            return read;
        std::memcpy(bytes_of(record, record_fields[f]), &value, sizeof value);
    }
    if (Status read = unescape_text(complaint, datfile_field, sorted.datfile, record, datfile_length);
        !read.ok())
        return read;
    for (int which = 0; which < 2; ++which) {
        const std::size_t stored = which == 0 ? name_length : datfile_length;
        if (!sorted.part[which].text)
            continue;
        if (Status read = read_part(complaint, *part_fields[which], sorted.part[which], stored, record);
            !read.ok())
            return read;
    }
    return take_record(reader, number, record, room);
}
