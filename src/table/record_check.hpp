// The check of a data file before a mod ships: every city's own data file
// is beside it under a name the game's DOS file system can hold, its texts
// end where they should and hold no control bytes, its data file name is
// in upper case, as the game's DOS names are, and no two cities share a name, a
// spot on the overworld or a data file.  Only records with a name are
// cities; a record with an empty name is empty, and is only looked at for
// what an edit left in it.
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

/// True when every record of `table` is empty: no name, six zeros and no
/// data file name (bytes behind a text's zero byte do not count).  Such a
/// table holds no city at all.
bool table_is_empty(const CityRecord* table);

/// Checks every record of `table`, and gives each finding to `sink` (with
/// `context`), in record order.  For a record with a name:
///   - "the name has no zero byte", "the data file name has no zero byte";
///   - "control bytes in the name NAME", "control bytes in the data file
///     name NAME" (bytes 0x01 to 0x1f and 0x7f);
///   - "lower-case letters in the data file name NAME";
///   - "no data file name"; otherwise "data file name NAME is not a DOS
///     8.3 name: WHY" or "... is a DOS device name", "data file name NAME
///     names the table itself" (CITYLOC.DAT), and "data file NAME is not
///     in FOLDER" when no name in `files` matches it without regard to case
///     (the game may run where case does not count); `folder` is the
///     folder's name as the message shows it.  A name whose only fault is
///     a part longer than 8.3, and that holds no control byte, is one DOS
///     cuts: its finding ends "; DOS opens
///     CUT instead" (HIGHTOWER.DAT: HIGHTOWE.DAT, in upper case), and CUT is
///     the file looked for: "data file CUT, which DOS opens for NAME, is not
///     in FOLDER";
///   - "same name as record N: NAME", "same overworld spot as record N:
///     X:x Y:y", "same data file as record N: NAME" (without regard to
///     case), for the first earlier record that has them.
/// For a record without a name that holds a number other than 0 or a data
/// file name: "no name, but X:x ... NAME" with each of them.
/// Texts are escaped as in the dump's lines.  Returns the number of findings.
int check_table(const CityRecord* table, const char* folder, const FolderNames& files,
                FindingSink sink, void* context);
