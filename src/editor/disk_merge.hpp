// What a person at a terminal does about a data file that someone else
// saved since the editor's last Load or Save: merge, save over, or go on
// editing.
#pragma once

/// The person's choice, and what it did.
enum class DiskChoice {
    merged,         ///< `city` holds the merge, and saved_city and the image
                    ///< the file it was merged with: save it now
    save_over,      ///< save the table over the file as it is
    keep_editing,   ///< save nothing; the table and the file stay as they are
    input_end,      ///< the input ended at a question
};

/// Asks, at a terminal, after a Save found the data file changed on disk:
/// "The datfile has changed on disk since it was loaded or saved.", one
/// line for each record whose fields differ from saved_city (at most 10,
/// then how many more), and "Merge their changes into yours (m), save over
/// them (y), or keep editing (any other key)? ".  With m the three tables
/// (saved_city the base, `city` ours, the file theirs) are merged field by
/// field; fields both sides changed differently are listed and "Keep yours
/// where you both changed a field (y), or keep editing without saving (any
/// other key)? " asked.  A file that is not exactly 6,000 bytes (or cannot
/// be read) offers no merge: the question is then "Are you sure you want to
/// save over it? ".  An extended key is one answer.
DiskChoice ask_about_changes_on_disk();
