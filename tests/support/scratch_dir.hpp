// Scratch directories for the tests and the benchmark, and the file
// helpers that go with them.
#pragma once

#include <string>
#include <vector>

/// A fresh directory under the system's temporary directory ($TMPDIR or
/// /tmp), removed with everything in it when the value goes away; a
/// removal that fails is reported as a fault.  Readable to all, since some
/// tests run the editor as another user.
struct ScratchDir {
    explicit ScratchDir(const std::string& prefix = "cityloc-test");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path;
    /// path + "/" + name
    std::string operator/(const std::string& name) const;
};

/// The working directory for the editor: a scratch directory holding DAT/.
struct Workspace : ScratchDir {
    Workspace();
    std::string data_file() const;   // path of DAT/CITYLOC.DAT
};

/// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

/// Makes or truncates the file to hold exactly `bytes`; throws on failure.
void write_file(const std::string& path, const std::string& bytes);

/// The names in directory `dir`, sorted, without "." and ".."; none for a
/// directory that is not there.
std::vector<std::string> names_in(const std::string& dir);
