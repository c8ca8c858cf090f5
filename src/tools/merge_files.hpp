// The three versions of a merge read from their files, and the merged
// table saved, for the merge driver and the merge tool.
#pragma once

#include "field_merge.hpp"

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
