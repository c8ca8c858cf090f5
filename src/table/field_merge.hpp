// The field-wise merge of three versions of the table: what merges by
// itself, and the fields where a person has to choose.
#pragma once

#include "city_table.hpp"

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

/// Merges the three versions field by field: a field only one side
/// changed takes that side's value, one both changed alike takes it, and
/// one both changed differently is a conflict that keeps ours.  A field is
/// all of its bytes, those behind a text's zero byte included.
void merge_fields(const CityRecord* const (&versions)[side_count], FieldMerge& out);
