#include "merge_files.hpp"
#include "front_end.hpp"

#include <cstdio>
#include <cstring>

namespace {

// Reads one of the versions whole.  Returns false after telling why.
// Where both sides added the file (git's add/add), there is no common
// version: git hands over an empty BASE.  It stands for the empty table,
// as the editor takes a missing file, so that cities each side added in
// records the other left empty merge cleanly, and a field both filled in
// differently is a conflict.  A BASE that is not there at all is refused:
// more likely a mistyped name than git's word for "none".
bool load_version(const char* path, CityRecord* table, bool may_be_empty)
{
    long long length = 0;
    Status loaded = load_whole_table(path, table, length);
    if (may_be_empty && loaded.ok() && length == 0) {
        std::memset(static_cast<void*>(table), 0, table_size);
        return true;
    }
    if (!loaded.ok()) {
        report("%s: %s", path, loaded.reason());
        return false;
    }
    if (length != static_cast<long long>(table_size)) {
        report("%s: %lld bytes long; a data file has exactly 6000",
                     path, length);
        return false;
    }
    return true;
}

}  // namespace

bool merge_files(const char* const (&paths)[side_count], MergedFiles& out)
{
    for (int side = base; side < side_count; ++side) {
        if (!load_version(paths[side], out.tables[side], side == base))
            return false;
        out.versions[side] = out.tables[side];
    }
    merge_fields(out.versions, out.merge);
    return true;
}

bool save_merged(const char* path, const CityRecord* table)
{
    ReplaceResult saved = save_table(path, table);
    if (!saved.ok()) {
        report("%s: %s", path, saved.status.reason());
        return false;
    }
    // The merged file is in place; only a crash soon after could undo it.
    if (!saved.folder_sync.ok())
        report("warning: cannot sync the folder of %s: %s", path, saved.folder_sync.reason());
    return true;
}
