// The menu's commands: they speak to the user through the console and work
// on the table.  View, Change and Delete show and edit records of the table
// in memory; Load and Save move the whole table from and to the data file.
#pragma once

/// What comes after a command.
enum class Next {
    menu,         ///< the menu again
    end,          ///< the program ends with status 0: Exit, or the input ended
    end_failed,   ///< the program ends with status 1: a Load or Save failed
                  ///< where a script, not a person, reads
};

/// The Load command's work: fills `city` from the data file and returns 0,
/// printing nothing.  When the file cannot be read it prints "I'm sory, that
/// datfile can't be loaded", and on standard error "cityloc: cannot load
/// DAT/CITYLOC.DAT: " and the reason, and returns 1 with `city` as it was.
int LoadFile();

/// What SaveFile() returns when it did not save.
constexpr int save_failed = 1;      ///< the file could not be written
constexpr int save_declined = 2;    ///< the person chose not to save over changes
constexpr int save_input_end = 3;   ///< the input ended at that question

/// The Save command's work: writes `city` to the data file and returns 0,
/// printing nothing.  The signals that would end or stop the program wait
/// until the save is done.  When the file cannot be written it prints "I'm
/// sorry, that datfile can't be saved", and on standard error "cityloc:
/// cannot save DAT/CITYLOC.DAT: " and the reason, and returns save_failed.
/// A save whose folder cannot be synced afterwards has still succeeded: it
/// warns on standard error, "cityloc: warning: cannot sync DAT: <reason>".
/// When the file holds other bytes than at the last Load or Save (or at
/// start), someone else saved it: with the keyboard and the screen on a
/// terminal it asks whether to save over it and returns save_declined after
/// "File not saved" unless the answer is y or Y (save_input_end when the
/// input ends there); otherwise it fails as above, the reason "changed on
/// disk since it was loaded or saved".
int SaveFile();

/// Load as the menu runs it: LoadFile(), then its confirmation if it
/// succeeded.  After a failure the menu comes again where a person is at
/// the keyboard, a terminal; otherwise the program is to end with status 1.
Next load_command();

/// Save as the menu runs it: SaveFile(), then its confirmation if it
/// succeeded; after a failure as load_command().
Next save_command();

/// View: lists all 100 records, ten pages of ten, waiting for one key code
/// after each page.
Next ViewRecords();

/// Change: asks for a record number, then for each of the record's eight
/// fields shows its current value and stores the answer.  A number outside
/// 0 to 99 or a reply that is not a number ends the command with a message;
/// a coordinate that is not a number, or a word longer than its field, is
/// asked for again.
Next ChangeRecord();

/// Delete: asks for a record number and a y/Y confirmation, then empties
/// both text fields (byte 0 only) and zeroes the six numbers.
///
/// Each command returns Next::end as soon as the input ends, before it
/// prints anything more.
Next DeleteRecord();
