// The findings of the check, record by record.
#include "record_check.hpp"

#include "ascii.hpp"
#include "record_text.hpp"

#include <cstdarg>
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
bool same_file_name(const char* a, std::size_t length, const char* name)
{
    if (std::strlen(name) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (ascii_upper(static_cast<unsigned char>(a[i])) !=
            ascii_upper(static_cast<unsigned char>(name[i])))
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
    if (stored_length(record.name, sizeof record.name) == sizeof record.name)
        report(out, number, "the name has no zero byte");
    if (stored_length(record.datfile, sizeof record.datfile) == sizeof record.datfile)
        report(out, number, "the data file name has no zero byte");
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
    for (std::size_t i = 0; i < files.count; ++i)
        if (same_file_name(record.datfile, length, files.names[i]))
            return;
    report(out, number, "data file %s is not in %s", shown, folder);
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
}

}  // namespace

int check_table(const CityRecord* table, const char* folder, const FolderNames& files,
                FindingSink sink, void* context)
{
    Report out{sink, context};
    for (int number = 0; number < city_count; ++number) {
        if (!has_name(table[number]))
            continue;
        check_texts(out, number, table[number]);
        check_data_file(out, number, table[number], folder, files);
        check_twins(out, number, table);
    }
    return out.count;
}
