#include "disk_merge.hpp"

#include "ascii.hpp"
#include "console.hpp"
#include "editor.hpp"
#include "field_merge.hpp"
#include "record_line.hpp"

#include <algorithm>
#include <cstring>

namespace {

// The file as it is now, and the image to save against, so that a save
// of the merge refuses once more if the file changes again meanwhile.
CityRecord theirs_table[city_count];
unsigned char theirs_head[table_size];
FileImage theirs_image{.head = theirs_head, .capacity = sizeof theirs_head};

FieldMerge merge;

// How many lines a list of changes or conflicts shows before it counts
// the rest.
constexpr int most_lines = 10;

// Reads the file as it is now.  False when it offers no merge: it cannot
// be read, or is not a whole table.
bool read_theirs()
{
    std::memset(static_cast<void*>(theirs_table), 0, sizeof theirs_table);
    if (!load_table(data_file_path, theirs_table, &theirs_image).ok())
        return false;
    return theirs_image.seen == FileImage::Seen::file &&
           theirs_image.length == static_cast<long long>(table_size);
}

bool same_field(const CityRecord& a, const CityRecord& b, const RecordField& field)
{
    return std::memcmp(bytes_of(a, field), bytes_of(b, field), field.width) == 0;
}

bool same_record(const CityRecord& a, const CityRecord& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A field's value as the question shows it: a number in decimal, a text
// in double quotes, its control bytes in caret notation.
void print_value(const CityRecord& record, const RecordField& field)
{
    if (field.kind == RecordField::number) {
        print("%i", number_of(record, field));
        return;
    }
    char shown[visible_text_size(sizeof CityRecord::datfile)];
    visible_text(shown, sizeof shown, reinterpret_cast<const char*>(bytes_of(record, field)),
                 field.width, console_charset());
    print("\"%s\"", shown);
}

// Whether two values of a text field show alike: the same text up to the
// zero byte, so that they differ only in the bytes behind it, which the
// screen never shows.
bool texts_show_alike(const CityRecord& a, const CityRecord& b, const RecordField& field)
{
    std::size_t length = stored_length(bytes_of(a, field), field.width);
    return field.kind == RecordField::text &&
           stored_length(bytes_of(b, field), field.width) == length &&
           std::memcmp(bytes_of(a, field), bytes_of(b, field), length) == 0;
}

// Two values of a field that differ, `between` them; where they would show
// alike, it says where the difference lies, so that no line shows a change
// from a value to the same value.
void print_values(const CityRecord& a, const char* between, const CityRecord& b,
                  const RecordField& field)
{
    print_value(a, field);
    print("%s", between);
    print_value(b, field);
    if (texts_show_alike(a, b, field))
        print(" (behind the zero byte)");
}

// "#7 Ashford: " with the record's name as it is now, or as it was where
// it is gone now; "#7: " where it has none.
void print_record_lead(int number, const CityRecord& now, const CityRecord& before)
{
    const CityRecord& named = has_name(now) ? now : before;
    if (!has_name(named)) {
        print("#%i: ", number);
        return;
    }
    char shown[visible_text_size(sizeof CityRecord::name)];
    visible_text(shown, sizeof shown, named.name, sizeof named.name, console_charset());
    print("#%i %s: ", number, shown);
}

// "#7 Ashford: X 12 -> 70, name "Ash" -> "Ashby"": what the file's record
// holds now that it did not.
void print_change_line(int number)
{
    const CityRecord& before = saved_city[number];
    const CityRecord& now = theirs_table[number];
    print_record_lead(number, now, before);
    const char* separator = "";
    for (const RecordField& field : record_fields) {
        if (same_field(before, now, field))
            continue;
        print("%s%s ", separator, field.label);
        print_values(before, " -> ", now, field);
        separator = ", ";
    }
    print("\n");
}

void print_more(int more)
{
    if (more > 0)
        print("and %i more\n", more);
}

void print_changes_on_disk()
{
    int shown = 0;
    int more = 0;
    for (int number = 0; number < city_count; ++number) {
        if (same_record(saved_city[number], theirs_table[number]))
            continue;
        if (shown < most_lines) {
            print_change_line(number);
            ++shown;
        } else {
            ++more;
        }
    }
    print_more(more);
}

// "#4 X: yours 62, theirs 70" for each field both changed differently.
void print_conflicts()
{
    int shown = 0;
    for (int number = 0; number < city_count; ++number)
        for (int f = 0; f < record_field_count; ++f) {
            if (!merge.conflict[number][f] || shown++ >= most_lines)
                continue;
            const RecordField& field = record_fields[f];
            print("#%i %s: yours ", number, field.label);
            print_values(city[number], ", theirs ", theirs_table[number], field);
            print("\n");
        }
    print_more(merge.conflicts - most_lines);
}

// The file it was merged with is now what the editor knows the file to
// hold: the base of any later merge, and the image a save compares with.
void take_the_merge()
{
    std::memcpy(static_cast<void*>(city), merge.merged, sizeof city);
    std::memcpy(static_cast<void*>(saved_city), theirs_table, sizeof saved_city);
    unsigned char* head = data_file_image.head;
    std::size_t capacity = data_file_image.capacity;
    std::memcpy(head, theirs_head, std::min(capacity, sizeof theirs_head));
    data_file_image = theirs_image;
    data_file_image.head = head;
    data_file_image.capacity = capacity;
}

DiskChoice merge_with_theirs()
{
    const CityRecord* const versions[side_count] = {saved_city, city, theirs_table};
    merge_fields(versions, merge);
    if (merge.conflicts > 0) {
        print("\n\n");
        print_conflicts();
        int answer = ask_yes("Keep yours where you both changed a field (y), "
                             "or keep editing without saving (any other key)? ");
        if (answer == input_end)
            return DiskChoice::input_end;
        if (answer != 'Y')
            return DiskChoice::keep_editing;
    }
    take_the_merge();
    return DiskChoice::merged;
}

DiskChoice save_over_or_keep(int answer)
{
    if (answer == input_end)
        return DiskChoice::input_end;
    return answer == 'Y' ? DiskChoice::save_over : DiskChoice::keep_editing;
}

}  // namespace

DiskChoice ask_about_changes_on_disk()
{
    print("\n\nThe datfile has changed on disk since it was loaded or saved.\n");
    if (!read_theirs())
        return save_over_or_keep(ask_yes("Are you sure you want to save over it? "));
    print_changes_on_disk();
    int answer = ask_yes("Merge their changes into yours (m), save over them (y), "
                         "or keep editing (any other key)? ");
    if (answer == 'M')
        return merge_with_theirs();
    return save_over_or_keep(answer);
}
