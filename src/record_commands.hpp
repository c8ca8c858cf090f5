// The menu commands that show and edit records of the table in memory.
// None of them touches the data file; only Save writes the table out.
#pragma once

/// View: lists all 100 records, ten pages of ten, waiting for one key code
/// after each page.
void ViewRecords();

/// Change: asks for a record number, then for each of the record's eight
/// fields shows its current value and stores the answer.  A number outside
/// 0 to 99 or a reply that is not a number ends the command with a message;
/// a coordinate that is not a number, or a word longer than its field, is
/// asked for again.
void ChangeRecord();

/// Delete: asks for a record number and a y/Y confirmation, then empties
/// both text fields (byte 0 only) and zeroes the six numbers.
void DeleteRecord();

/// Upper-cases the letters a to z of a zero-terminated string in place;
/// every other byte, the terminator and what follows it stay as they are.
void str_toupper(char* text);
