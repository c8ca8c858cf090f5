/*
 * Makes temporary directories that delete themselves, and reads, writes and lists files for the
 * code that uses them. The constructor creates the directory and sets its mode; the destructor
 * first restores the owner's access throughout the tree, then removes it. Workspace builds on this
 * by adding a DAT subdirectory once its base exists.
 */
#include "scratch_dir.hpp"

#include "child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Tests leave directories that even their owner may not enter or change;
// each one is opened up before the tree is removed.  Links are not
// followed: what they point to is not ours.
void open_up(const fs::path& dir)
{
    std::error_code ignored, listing;
    // Comes before the listing, which needs read and search permission on dir itself; add leaves
    // the other mode bits as they are.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator it(dir, listing), end; !listing && it != end; it.increment(listing))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            open_up(it->path());
}

}  // namespace

ScratchDir::ScratchDir(const std::string& prefix)
{
    // mkdtemp writes the chosen name over the six X's in place, so this has to be a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path = pattern;
    std::error_code error;
    // mkdtemp creates the directory with mode 0700; this makes it 0755 whatever the umask.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec,
                    error);
    // A constructor that throws gets no destructor call, so the still empty directory is removed
    // here.
    if (error) {
        std::error_code ignored;
        fs::remove(path, ignored);
        throw std::system_error(error, "chmod " + pattern);
    }
}

ScratchDir::~ScratchDir()
{
    open_up(path);
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
        report_fault("could not remove " + path + ": " + error.message());
}

std::string ScratchDir::operator/(const std::string& name) const
{
    return path + "/" + name;
}

Workspace::Workspace()
{
    // If this throws, the base is already constructed, so ~ScratchDir still removes the directory.
    if (mkdir((*this / "DAT").c_str(), 0755) != 0)
        throw std::system_error(errno, std::generic_category(), "mkdir DAT");
}

std::string Workspace::data_file() const
{
    return *this / "DAT/CITYLOC.DAT";
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a write that fails only then still shows in the check
    // below; the stream's destructor would swallow it.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code missing;
    for (fs::directory_iterator it(dir, missing), end; !missing && it != end; it.increment(missing))
        names.push_back(it->path().filename().string());
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}
