// The merge tool's text for a person's editor, in a folder of its own that
// only this user may enter: made new among the temporary files, read back
// only while it is still in that very folder, and removed with whatever
// the editor left beside it.  Another user who may write the folder for
// temporary files (a shared TMPDIR) can neither put a text of their own in
// its place nor read the merge.
//
// What a back end must do (private_text_posix.cpp; on Windows a folder
// under %TEMP% whose ACL lets in this user alone):
//   - make_private_text(): make a new folder under a name no other program
//     chose, which only this user (and the system's administrator) may
//     list, enter or change, and refuse it should it not be so once made;
//     write the text in it as a new plain file;
//   - keep hold of the very folder it made, not of its name, so that every
//     later step can tell whether the name still leads to it;
//   - open_private_text(): open the text for reading only while the name
//     leads to that folder, only as a plain file of this user on the
//     folder's own volume, never through a link, never waiting on a FIFO
//     or a device.  The file itself may be new: an editor may save by
//     writing a new file and renaming it over the old one, and in this
//     folder only this user can do that;
//   - remove_private_text(): remove everything in the folder (the text,
//     and an editor's backup or swap files, which hold the merge too) and
//     the folder, with system calls alone, so that a signal handler may
//     call it.
#pragma once

#include "status.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>

/// Room for a folder's or the text's path.
inline constexpr std::size_t private_path_room = 4096;

/// A private folder and the text in it.  `folder` is "" while there is
/// none (not yet made, or removed).
struct PrivateText {
    char folder[private_path_room] = "";
    char path[private_path_room] = "";   ///< the text's: in `folder`
    std::intptr_t hold = -1;             ///< the back end's hold on the folder
};

/// The folder where temporary files go: $TMPDIR, else /tmp; on Windows
/// %TEMP% as GetTempPathW() gives it.
const char* temporary_folder();

/// Makes a new private folder in `parent`, named "cityloc-merge-" and six
/// letters or digits, and in it the text, "merge.txt", holding the `size`
/// bytes at `bytes`.  On failure nothing is left behind and `text.folder`
/// is "".
Status make_private_text(PrivateText& text, const char* parent, const void* bytes,
                         std::size_t size);

/// What stands at the text's name when it is to be read back.
enum class TextFound {
    text,        ///< the text, open for reading
    failed,      ///< nothing could be opened there: the failure says why (ENOENT: gone)
    link,        ///< a symbolic link
    not_plain,   ///< a FIFO, a device, a folder or the like
    empty,       ///< a plain file with no bytes
    not_ours,    ///< not the text this tool made: the failure says why
};

/// Opens the text for reading into `in` (TextFound::text; close it with
/// std::fclose) or says what stands there instead, with the reason in
/// `why` for `failed` and `not_ours`.
TextFound open_private_text(const PrivateText& text, std::FILE*& in, Status& why);

/// Removes everything in the folder and the folder itself, and lets go of
/// it.  A folder that another program moved elsewhere is emptied where it
/// is, and left there.  Fails with the first thing that could not be
/// removed; the folder is let go of all the same.  Makes system calls
/// alone: safe in a signal handler.  Nothing where there is no folder.
Status remove_private_text(PrivateText& text);
