// Fuzz target: a whole editing session through the real menu loop, with an
// arbitrary starting data file and arbitrary keyboard bytes.
//
// An input is laid out as
//   bytes 0-1   n, little-endian: bit 15 set means there is no data file;
//               bits 0-14 the keyboard's length, modulo what follows + 1
//   next        the keyboard's bytes
//   the rest    the data file's bytes, its first 7,000 at most
// (the keyboard comes first so that a mutation of the length does not
// leave most inputs with an empty keyboard).
// run_editor() runs in-process in a scratch directory holding DAT/, with the
// keyboard a closed pipe (end of input at once, no waits) and /dev/null as
// the screen; it returns the status the program would end with.
//
// Invariants, besides no sanitizer report and no hang (libFuzzer's
// -timeout):
//   - the run ends with status 0 (Exit, or end of input), or with 1 only
//     when Load finds no data file: without one from the start and none
//     saved since;
//   - DAT/CITYLOC.DAT is afterwards the starting file byte for byte, or
//     exactly 6,000 bytes; a file that was there keeps its mode, one that
//     Save made has the mode a new file gets;
//   - DAT holds nothing else: no temporary file is left behind.
#include "console.hpp"
#include "editor.hpp"
#include "fuzz_input.hpp"

#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr std::size_t longest_file = 7000;
constexpr mode_t start_mode = 0640;   // not what a new file would get
mode_t new_file_mode = 0;
char scratch_dir[4096];

void remove_scratch()
{
    unlink(data_file_path);
    rmdir("DAT");
    if (chdir("/") == 0)
        rmdir(scratch_dir);
}

void make_scratch()
{
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base)
        base = "/tmp";
    std::snprintf(scratch_dir, sizeof scratch_dir, "%s/cityloc-fuzz.XXXXXX", base);
    if (!mkdtemp(scratch_dir) || chdir(scratch_dir) != 0 || mkdir("DAT", 0755) != 0)
        fuzz_fail("cannot make the scratch directory");
    std::atexit(remove_scratch);
}

void write_start_file(const uint8_t* bytes, std::size_t size)
{
    unlink(data_file_path);
    int fd = open(data_file_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, start_mode);
    if (fd < 0 || fchmod(fd, start_mode) != 0)
        fuzz_fail("cannot write the starting data file");
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n <= 0)
            fuzz_fail("cannot write the starting data file");
        done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0)
        fuzz_fail("cannot write the starting data file");
}

// The data file after the run; false if there is none.
bool read_end_file(std::vector<uint8_t>& bytes, mode_t& mode)
{
    int fd = open(data_file_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            fuzz_fail("the data file cannot be opened after the run");
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        fuzz_fail("the data file is not a regular file after the run");
    mode = st.st_mode & 07777;
    bytes.assign(longest_file + 1, 0);
    ssize_t n = read(fd, bytes.data(), bytes.size());
    if (n < 0)
        fuzz_fail("the data file cannot be read after the run");
    bytes.resize(static_cast<std::size_t>(n));
    close(fd);
    return true;
}

void check_nothing_else_in_dat()
{
    DIR* dir = opendir("DAT");
    if (!dir)
        fuzz_fail("DAT is gone");
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
            std::strcmp(name, "CITYLOC.DAT") != 0)
            fuzz_fail("a file besides CITYLOC.DAT is left in DAT");
    }
    closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    make_scratch();
    mode_t mask = umask(0);
    umask(mask);
    new_file_mode = 0666 & ~mask;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2)
        return -1;
    std::size_t header = data[0] | static_cast<std::size_t>(data[1]) << 8;
    bool has_file = (header & 0x8000) == 0;
    std::size_t key_count = (header & 0x7fff) % (size - 2 + 1);
    const uint8_t* keys = data + 2;
    const uint8_t* file = keys + key_count;
    std::size_t file_size = has_file ? size - 2 - key_count : 0;
    if (file_size > longest_file)
        file_size = longest_file;

    if (has_file)
        write_start_file(file, file_size);
    else
        unlink(data_file_path);

    int in = input_pipe(keys, key_count);
    if (in < 0)
        return -1;
    int status = run_editor(in, null_output());
    close(in);

    std::vector<uint8_t> after;
    mode_t mode = 0;
    bool has_file_after = read_end_file(after, mode);
    if (status != 0 && !(status == 1 && !has_file && !has_file_after))
        fuzz_fail("the run ended with a status other than 0, or 1 for no file to load");
    if (has_file && !has_file_after)
        fuzz_fail("the data file is gone");
    if (has_file_after) {
        bool untouched = has_file && after.size() == file_size &&
                         (file_size == 0 || std::memcmp(after.data(), file, file_size) == 0);
        if (!untouched && after.size() != table_size)
            fuzz_fail("the data file is neither the starting file nor 6,000 bytes");
        if (mode != (has_file ? start_mode : new_file_mode))
            fuzz_fail("the data file's mode changed");
    }
    check_nothing_else_in_dat();
    return 0;
}
