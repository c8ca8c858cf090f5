// cityloc-merge --tool: git mergetool's side of the merge.  The driver can
// only keep our side of a field that both sides changed; this writes the
// whole merge as the dump's text, each conflicting record between git's
// diff3 markers, lets a person settle it in their own text editor, and
// saves the text over the merged file once it reads back whole.
#pragma once

#include "foreground_child.hpp"
#include "merge_files.hpp"

#include <string>

/// Merges the versions at `paths` (git's $BASE, $LOCAL and $REMOTE) and
/// has the conflicts settled in $VISUAL, else $EDITOR, else vi.  A text
/// that still holds a marker or a line that does not read back is shown
/// with the reason, and the person is asked whether to edit it again.
/// Returns 0 once `merged_path` holds the settled table, 1 when the person
/// gave up or the editor failed (the file left as it was), 2 when a
/// version could not be read or the result could not be saved.
///
/// A signal that would end the program while the text exists (a hang-up,
/// a termination, a Ctrl-C at the question, not one the editor took as
/// its own) ends the work instead: the text is removed, and the end says
/// so, for the caller to end the program by that signal
/// (end_by_caught_signal()), so that whoever ran it learns why.
struct MergeToolEnd {
    int status = 0;                    ///< the exit status, where no signal ended the work
    Caught signal = Caught::nothing;   ///< the kind of signal that ended it, if any
};
MergeToolEnd run_merge_tool(const char* const (&paths)[side_count], const char* merged_path);

/// `word` as one word of a shell command line: as it is when every
/// character is safe; where a message would show a byte escaped (control
/// bytes, 0x80 to 0x9f), in $'...' with \xHH for it and every byte from
/// 0x80 on; otherwise in single quotes.
std::string shell_word(const char* word);
