// cityloc-dump: prints a city location data file as text, one record a
// line in the editor's listing format, for reading, grep and diff.
//
// The file is read as the editor's Load reads it, over a table of zeros,
// so a short file shows zero records at its end and a long one only its
// first 6,000 bytes.  Output goes through stdio: this is a filter, not the
// editor's console.
#include "city_table.hpp"
#include "record_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char* const usage = "usage: cityloc-dump [--all-bytes] [FILE]\n";

// " field+[hh hh ...]": the bytes of a text field after its first zero
// byte, to the end of the field, when any of them is not zero.  A field
// without a zero byte is shown whole by the line itself and gets nothing.
template <std::size_t N>
void print_hidden_bytes(const char* label, const char (&field)[N])
{
    const void* zero = std::memchr(field, 0, N);
    if (!zero)
        return;
    std::size_t from = static_cast<std::size_t>(static_cast<const char*>(zero) - field) + 1;
    bool hidden = false;
    for (std::size_t i = from; i < N; ++i)
        hidden = hidden || field[i] != 0;
    if (!hidden)
        return;
    std::printf(" %s+[", label);
    for (std::size_t i = from; i < N; ++i)
        std::printf(i == from ? "%02x" : " %02x", static_cast<unsigned char>(field[i]));
    std::printf("]");
}

void print_record(int number, const CityRecord& record, bool all_bytes)
{
    char line[record_line_size];
    int length = format_record_line(line, sizeof line, number, record);
    if (!all_bytes) {
        std::fputs(line, stdout);
        return;
    }
    // The extra bytes go before the line end.
    std::fwrite(line, 1, static_cast<std::size_t>(length) - 1, stdout);
    print_hidden_bytes("name", record.name);
    print_hidden_bytes("datfile", record.datfile);
    std::fputs("\n", stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    bool all_bytes = false;
    const char* path = data_file_path;
    bool have_path = false;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options_done && std::strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (!options_done && std::strcmp(arg, "--all-bytes") == 0) {
            all_bytes = true;
        } else if (!options_done && std::strcmp(arg, "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        } else if ((!options_done && arg[0] == '-' && arg[1] != '\0') || have_path) {
            std::fputs(usage, stderr);
            return 2;
        } else {
            path = arg;
            have_path = true;
        }
    }

    static CityRecord table[city_count];   // zeros, as the editor's at start
    if (TableError error = load_table(path, table)) {
        std::fprintf(stderr, "cityloc-dump: %s: %s\n", path, table_error_reason(error));
        return 1;
    }
    for (int number = 0; number < city_count; ++number)
        print_record(number, table[number], all_bytes);

    // A full disk or a closed pipe must not pass for a complete dump.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "cityloc-dump: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
