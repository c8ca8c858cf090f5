// The editor: its menu loop, callable in-process, and the table it edits.
#pragma once

#include "city_table.hpp"

/// The table being edited: all zero bytes at start.  Only LoadFile replaces
/// it as a whole; the record commands change single entries.
extern CityRecord city[city_count];
static_assert(sizeof city == table_size);

/// The data file's bytes as of the last successful Load or Save, or as
/// the editor found them at start, so that Save can tell when another
/// program (a second editor, say) has written the file since.
extern FileImage data_file_image;

/// The table as of the last successful Load or Save, or the empty table of
/// the start before either: what the table in memory is compared with for
/// unsaved changes, and the common version of a merge with the file.
extern CityRecord saved_city[city_count];

/// Whether a Load or a Save has succeeded since the start.
extern bool table_loaded_or_saved;

/// Marks the table in memory as loaded or saved: it becomes saved_city.
void table_is_saved();

/// True when the table in memory differs from saved_city.
bool has_unsaved_changes();

/// True when the keyboard and the screen are both terminals: a person is
/// there to ask before work is lost.
bool person_at_terminal();

/// Asks the yes/no question `question` with getch(): 'Y' for y or Y,
/// input_end when the input ends, another code for any other key.  An
/// extended key is one answer: its second code is taken too, so that it
/// does not reach the menu as a command.
int ask_yes(const char* question);

/// Runs the editor on the given keyboard and screen descriptors, from an
/// empty table as at program start: the banner, then the main menu until
/// Exit, the end of the input, or a failed Load or Save where no person is
/// at a terminal.  Returns the status the program ends with, the console
/// closed and the terminal given back: 0, or 1 after that failure or when
/// standard output lost some of its text.  The program's one ending besides
/// main and the signals.
int run_editor(int in_fd, int out_fd);
