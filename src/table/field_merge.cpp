/*
 * Compares the three versions as raw bytes and leaves the outcome in a FieldMerge; the two query
 * functions at the end only read it, so merge_fields() has to fill it first.
 */
#include "field_merge.hpp"

#include <cstring>

namespace {

bool same_field(const CityRecord& a, const CityRecord& b, const RecordField& field)
{
    return std::memcmp(bytes_of(a, field), bytes_of(b, field), field.width) == 0;
}

void copy_field(CityRecord& to, const CityRecord& from, const RecordField& field)
{
    std::memcpy(bytes_of(to, field), bytes_of(from, field), field.width);
}

}  // namespace

void merge_fields(const CityRecord* const (&versions)[side_count], FieldMerge& out)
{
    out.conflicts = 0;
    for (int number = 0; number < city_count; ++number) {
        const CityRecord& base_record = versions[base][number];
        const CityRecord& ours_record = versions[ours][number];
        const CityRecord& theirs_record = versions[theirs][number];
        // Starting from ours leaves only the fields that theirs alone changed to be copied.
        out.merged[number] = ours_record;
        for (int f = 0; f < record_field_count; ++f) {
            const RecordField& field = record_fields[f];
            // Each flag is written either way, so `out` may still hold an earlier merge.
            out.conflict[number][f] = false;
            // With base 5, ours 7 and theirs 5, the second test keeps 7.
            if (same_field(ours_record, theirs_record, field) ||
                same_field(base_record, theirs_record, field))
                continue;   // ours already holds the merged value
            // Theirs is known to differ from base here: 5, 5 and 9 give 9, while 5, 7 and 9
            // conflict.
            if (same_field(base_record, ours_record, field)) {
                copy_field(out.merged[number], theirs_record, field);
                continue;
            }
            out.conflict[number][f] = true;
            ++out.conflicts;
        }
    }
}


bool record_in_conflict(const FieldMerge& merge, int number)
{
    for (bool conflict : merge.conflict[number])
        if (conflict)
            return true;
    return false;
}

// `versions` must be the ones merged into `merge`, and `number` 0 to 99, as neither is checked.
// For `ours` the result equals the merged record.
CityRecord record_taking(const FieldMerge& merge, const CityRecord* const (&versions)[side_count],
                         int number, Side side)
{
    CityRecord record = merge.merged[number];
    for (int f = 0; f < record_field_count; ++f)
        if (merge.conflict[number][f])
            copy_field(record, versions[side][number], record_fields[f]);
    return record;
}
