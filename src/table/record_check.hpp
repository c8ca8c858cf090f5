// The check of a data file before a mod ships: every city's own data file
// is beside it, its texts end where they should, its data file name is in
// upper case as the editor stores it, and no two cities share a name or a
// spot on the overworld.  Only records with a name are cities; a record
// with an empty name is empty and is not checked.
#pragma once

#include "city_table.hpp"

#include <climits>
#include <cstddef>

/// The names of the files in the data file's folder.
struct FolderNames {
    const char* const* names = nullptr;
    std::size_t count = 0;
};

/// Room for the longest finding's words, with the zero byte: the folder's
/// name among them, which as the folder of a file that could be opened is
/// shorter than PATH_MAX.
constexpr std::size_t finding_size = 200 + PATH_MAX;

/// Takes one finding: the record it is about and what is wrong, such as
/// "same name as record 3: Ashford".  What comes from the table is escaped
/// to printable ASCII; the folder's name is shown as the caller gave it.
using FindingSink = void (*)(int record, const char* what, void* context);

/// Checks every record of `table` that has a name, and gives each finding
/// to `sink` (with `context`), in record order:
///   - "the name has no zero byte", "the data file name has no zero byte";
///   - "lower-case letters in the data file name NAME";
///   - "no data file name", or "data file NAME is not in FOLDER" when no
///     name in `files` matches it without regard to case (the game may run
///     where case does not count); `folder` is the folder's name as the
///     message shows it;
///   - "same name as record N: NAME", "same overworld spot as record N:
///     X:x Y:y", for the first earlier record that has them.
/// Texts are escaped as in the dump's lines.  Returns the number of findings.
int check_table(const CityRecord* table, const char* folder, const FolderNames& files,
                FindingSink sink, void* context);
