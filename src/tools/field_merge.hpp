// The field-wise merge of three versions of the table: what merges by
// itself, and the fields where a person has to choose.
#pragma once

#include "city_table.hpp"
#include "record_text.hpp"

/// The three versions a merge starts from, in the order git gives them.
enum Side { base, ours, theirs, side_count };

/// The merged table and where it needs a person.
struct FieldMerge {
    CityRecord merged[city_count];   // every clean change; ours in each conflict
    bool conflict[city_count][record_field_count];   // by record, then field
    int conflicts;                   // how many of `conflict` are set
};

/// True when any field of record `number` is in conflict.
bool record_in_conflict(const FieldMerge& merge, int number);

/// Record `number` of the merge with `side`'s value in each conflicting
/// field: what that side would make of the record, clean changes kept.
CityRecord record_taking(const FieldMerge& merge, const CityRecord* const (&versions)[side_count],
                         int number, Side side);

/// The three versions of a merge, read from their files, and their merge.
struct MergedFiles {
    CityRecord tables[side_count][city_count];   // by side
    const CityRecord* versions[side_count];      // each side's table in `tables`
    FieldMerge merge;
};

/// Reads the three versions whole, each exactly 6,000 bytes (an empty
/// BASE, git's for a file both sides added, is the empty table), and
/// merges them field by field: a field only one side changed takes that
/// side's value, one both changed alike takes it, and one both changed
/// differently is a conflict that keeps ours.  Returns false after telling
/// on standard error which version cannot be merged and why.
bool merge_files(const char* const (&paths)[side_count], MergedFiles& out);

/// Saves the merged table over the file at `path` with save_table().
/// Returns false after telling why it could not; a folder that could not be
/// synced afterwards is only a warning.
bool save_merged(const char* path, const CityRecord* table);
