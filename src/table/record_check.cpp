// The findings of the check, record by record.
#include "record_check.hpp"

#include "ascii.hpp"
#include "record_text.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

bool same_text(const char* a, const char* b, std::size_t width)
{
    std::size_t length = stored_length(a, width);
    return length == stored_length(b, width) && std::memcmp(a, b, length) == 0;
}

// The letters a to z only: file systems that ignore case at all ignore it
// for these, and a data file name is meant to be ASCII.
bool same_name_ignoring_case(const char* a, std::size_t a_length, const char* b,
                             std::size_t b_length)
{
    if (a_length != b_length)
        return false;
    for (std::size_t i = 0; i < a_length; ++i)
        if (ascii_upper(static_cast<unsigned char>(a[i])) !=
            ascii_upper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool has_lower_case(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] >= 'a' && text[i] <= 'z')
            return true;
    return false;
}

// Control bytes, which a terminal or the game's own text routines may act
// on.  Bytes from 0x80 on are letters in the game's DOS code page.
bool has_control_bytes(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// The characters a DOS file name cannot hold besides control bytes, which
// have their own finding, and the dot, which has its own place.
constexpr const char* dos_forbidden = "\"*+,/:;<=>?[\\]|";

constexpr std::size_t dos_base_length = 8;
constexpr std::size_t dos_extension_length = 3;

// Why a data file name of `length` bytes cannot be a DOS 8.3 name, or null
// when it can.  Its words go after "is not a DOS 8.3 name: ".  `too_long`
// tells that its one fault is a part longer than DOS keeps, which DOS cuts
// rather than refuses.
const char* dos_name_fault(const char* name, std::size_t length, char (&why)[64], bool& too_long)
{
    too_long = false;
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
        return ". and .. name folders";
    const char* dot = nullptr;
    for (std::size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (c == ' ')
            return "it holds a blank";
        if (c != '\0' && std::strchr(dos_forbidden, c)) {
            std::snprintf(why, sizeof why, "DOS allows no %c in a name", c);
            return why;
        }
        if (c == '.' && dot)
            return "more than one dot";
        if (c == '.')
            dot = name + i;
    }
    std::size_t base = dot ? static_cast<std::size_t>(dot - name) : length;
    std::size_t extension = dot ? length - base - 1 : 0;
    if (base == 0)
        return "nothing before the dot";
    too_long = true;
    if (base > dos_base_length) {
        std::snprintf(why, sizeof why, "%zu characters before the extension, at most 8", base);
        return why;
    }
    if (extension > dos_extension_length) {
        std::snprintf(why, sizeof why, "%zu characters after the dot, at most 3", extension);
        return why;
    }
    too_long = false;
    return nullptr;
}

// Room for an 8.3 name and its zero byte.
constexpr std::size_t dos_name_size = dos_base_length + 1 + dos_extension_length + 1;

// The name DOS opens for a name it takes: each part cut to what DOS keeps,
// in upper case, as DOS looks names up (HIGHTOWER.DAT is opened as
// HIGHTOWE.DAT), and without a dot that ends it (ASHFORD. is ASHFORD).
void dos_opened_name(const char* name, std::size_t length, char (&opened)[dos_name_size])
{
    const void* dot = std::memchr(name, '.', length);
    std::size_t base =
        dot ? static_cast<std::size_t>(static_cast<const char*>(dot) - name) : length;
    std::size_t n = 0;
    for (std::size_t i = 0; i < base && i < dos_base_length; ++i)
        opened[n++] = static_cast<char>(ascii_upper(static_cast<unsigned char>(name[i])));
    if (dot && base + 1 < length) {
        opened[n++] = '.';
        for (std::size_t i = base + 1; i < length && i <= base + dos_extension_length; ++i)
            opened[n++] = static_cast<char>(ascii_upper(static_cast<unsigned char>(name[i])));
    }
    opened[n] = '\0';
}

// The name DOS opens for the record's data file, or "" for a name DOS
// refuses; `cut` tells that DOS cuts the name to get there.
void name_dos_opens(const CityRecord& record, char (&opened)[dos_name_size], bool& cut)
{
    std::size_t length = stored_length(record.datfile, sizeof record.datfile);
    char why[64];
    opened[0] = '\0';
    cut = false;
    const char* fault = dos_name_fault(record.datfile, length, why, cut);
    // DOS refuses a name with control bytes rather than cut it.
    if (length == 0 || (fault && !cut) || has_control_bytes(record.datfile, length)) {
        cut = false;
        return;
    }
    dos_opened_name(record.datfile, length, opened);
}

// DOS opens these devices, in any folder and with any extension, instead
// of a file of that name.
bool is_dos_device(const char* name, std::size_t length)
{
    const void* dot = std::memchr(name, '.', length);
    std::size_t base =
        dot ? static_cast<std::size_t>(static_cast<const char*>(dot) - name) : length;
    // CLOCK$ is DOS's clock, which its own DIR and TIME read.
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char* device : devices)
        if (same_name_ignoring_case(name, base, device, std::strlen(device)))
            return true;
    if (base != 4 || name[3] < '1' || name[3] > '9')
        return false;
    return same_name_ignoring_case(name, 3, "COM", 3) || same_name_ignoring_case(name, 3, "LPT", 3);
}

// The name the game loads the table itself by.
constexpr const char* table_file_name = "CITYLOC.DAT";

// Where the findings go, and how many there were.
struct Report {
    FindingSink sink;
    void* context;
    int count = 0;
};

__attribute__((format(printf, 3, 4))) void report(Report& report, int record,
                                                  const char* format, ...)
{
    char what[finding_size];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    report.sink(record, what, report.context);
    ++report.count;
}

void check_texts(Report& out, int number, const CityRecord& record)
{
    std::size_t name_length = stored_length(record.name, sizeof record.name);
    std::size_t datfile_length = stored_length(record.datfile, sizeof record.datfile);
    if (name_length == sizeof record.name)
        report(out, number, "the name has no zero byte");
    if (datfile_length == sizeof record.datfile)
        report(out, number, "the data file name has no zero byte");
    char shown[escaped_text_size];
    if (has_control_bytes(record.name, name_length)) {
        escape_field(record, name_field, shown);
        report(out, number, "control bytes in the name %s", shown);
    }
    if (has_control_bytes(record.datfile, datfile_length)) {
        escape_field(record, datfile_field, shown);
        report(out, number, "control bytes in the data file name %s", shown);
    }
}

// What the game's DOS file system makes of the name: a file it can hold,
// not a device, not the table itself, each for the file DOS opens.
// Sets `opened` to that name, or "" for a name DOS refuses; `cut` tells
// that it is not the name as it stands.
void check_dos_name(Report& out, int number, const CityRecord& record, const char* shown,
                    char (&opened)[dos_name_size], bool& cut)
{
    std::size_t length = stored_length(record.datfile, sizeof record.datfile);
    char why[64];
    bool too_long = false;
    name_dos_opens(record, opened, cut);
    const char* fault = dos_name_fault(record.datfile, length, why, too_long);
    if (fault) {
        if (!cut) {
            report(out, number, "data file name %s is not a DOS 8.3 name: %s", shown, fault);
        } else {
            char opened_shown[4 * dos_name_size];
            escape_bytes(opened_shown, opened, std::strlen(opened));
            report(out, number, "data file name %s is not a DOS 8.3 name: %s; DOS opens %s instead",
                   shown, fault, opened_shown);
        }
    }
    const char* name = opened[0] ? opened : record.datfile;
    std::size_t name_length = opened[0] ? std::strlen(opened) : length;
    if ((!fault || cut) && is_dos_device(name, name_length))
        report(out, number, "data file name %s is a DOS device name", shown);
    if (same_name_ignoring_case(name, name_length, table_file_name, std::strlen(table_file_name)))
        report(out, number, "data file name %s names the table itself", shown);
}

void check_data_file(Report& out, int number, const CityRecord& record, const char* folder,
                     const FolderNames& files)
{
    std::size_t length = stored_length(record.datfile, sizeof record.datfile);
    char shown[escaped_text_size];
    escape_field(record, datfile_field, shown);
    if (has_lower_case(record.datfile, length))
        report(out, number, "lower-case letters in the data file name %s", shown);
    if (length == 0) {
        report(out, number, "no data file name");
        return;
    }
    char opened[dos_name_size];
    bool cut = false;
    check_dos_name(out, number, record, shown, opened, cut);
    // The game finds the file DOS opens, so that is the one to look for;
    // a name DOS does not cut may also stand as it is (COLD. for COLD).
    for (std::size_t i = 0; i < files.count; ++i) {
        const std::size_t file_length = std::strlen(files.names[i]);
        if ((opened[0] && same_name_ignoring_case(opened, std::strlen(opened), files.names[i],
                                                  file_length)) ||
            (!cut && same_name_ignoring_case(record.datfile, length, files.names[i], file_length)))
            return;
    }
    if (!cut) {
        report(out, number, "data file %s is not in %s", shown, folder);
        return;
    }
    char opened_shown[4 * dos_name_size];
    escape_bytes(opened_shown, opened, std::strlen(opened));
    report(out, number, "data file %s, which DOS opens for %s, is not in %s", opened_shown, shown,
           folder);
}

// Each record that shares its name or its spot with an earlier one names
// the first of them.
void check_twins(Report& out, int number, const CityRecord* table)
{
    const CityRecord& record = table[number];
    for (int earlier = 0; earlier < number; ++earlier) {
        if (has_name(table[earlier]) &&
            same_text(table[earlier].name, record.name, sizeof record.name)) {
            char shown[escaped_text_size];
            escape_field(record, name_field, shown);
            report(out, number, "same name as record %i: %s", earlier, shown);
            break;
        }
    }
    for (int earlier = 0; earlier < number; ++earlier) {
        if (has_name(table[earlier]) && table[earlier].overworld_x == record.overworld_x &&
            table[earlier].overworld_y == record.overworld_y) {
            report(out, number, "same overworld spot as record %i: X:%i Y:%i", earlier,
                   record.overworld_x, record.overworld_y);
            break;
        }
    }
    // Usually a record copied and not renamed: the game would show both
    // cities with one map.
    // Two names DOS opens as one file are one file too (HIGHTOWER.DAT and
    // HIGHTOWE.DAT).
    std::size_t length = stored_length(record.datfile, sizeof record.datfile);
    char opened[dos_name_size];
    bool cut = false;
    name_dos_opens(record, opened, cut);
    for (int earlier = 0; earlier < number && length > 0; ++earlier) {
        const CityRecord& other = table[earlier];
        char other_opened[dos_name_size];
        name_dos_opens(other, other_opened, cut);
        const bool same =
            opened[0] && other_opened[0]
                ? same_name_ignoring_case(opened, std::strlen(opened), other_opened,
                                          std::strlen(other_opened))
                : same_name_ignoring_case(other.datfile,
                                          stored_length(other.datfile, sizeof other.datfile),
                                          record.datfile, length);
        if (has_name(other) && same) {
            char shown[escaped_text_size];
            escape_field(record, datfile_field, shown);
            report(out, number, "same data file as record %i: %s", earlier, shown);
            break;
        }
    }
}

// A record with no name is no city, so the game skips it, but coordinates
// or a data file name left in it are an edit gone wrong: a name deleted by
// mistake, or a city half filled in.
void check_leftovers(Report& out, int number, const CityRecord& record)
{
    char what[finding_size] = "";
    std::size_t n = 0;
    for (int f = 1; f < record_field_count - 1; ++f) {
        const RecordField& field = record_fields[f];
        if (int32_t value = number_of(record, field))
            n += static_cast<std::size_t>(std::snprintf(what + n, sizeof what - n, " %s:%i",
                                                        field.label, value));
    }
    if (stored_length(record.datfile, sizeof record.datfile) > 0) {
        char shown[escaped_text_size];
        escape_field(record, datfile_field, shown);
        std::snprintf(what + n, sizeof what - n, " %s", shown);
    }
    if (what[0] != '\0')
        report(out, number, "no name, but%s", what);
}

}  // namespace

int check_table(const CityRecord* table, const char* folder, const FolderNames& files,
                FindingSink sink, void* context)
{
    Report out{sink, context};
    for (int number = 0; number < city_count; ++number) {
        if (!has_name(table[number])) {
            check_leftovers(out, number, table[number]);
            continue;
        }
        check_texts(out, number, table[number]);
        check_data_file(out, number, table[number], folder, files);
        check_twins(out, number, table);
    }
    return out.count;
}

bool table_is_empty(const CityRecord* table)
{
    for (int number = 0; number < city_count; ++number) {
        const CityRecord& record = table[number];
        if (has_name(record) || record.datfile[0] != '\0')
            return false;
        for (const RecordField& field : record_fields)
            if (field.kind == RecordField::number && number_of(record, field) != 0)
                return false;
    }
    return true;
}
