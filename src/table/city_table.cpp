// The table and its file: loading here, saving through the replacement of
// the file's bytes.  It prints nothing and ends nothing: every failure goes back to the caller.
#include "city_table.hpp"

#include "replace_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const data_file_path = "DAT/CITYLOC.DAT";

const RecordField record_fields[record_field_count] = {
    {"name", offsetof(CityRecord, name), sizeof CityRecord::name, RecordField::text},
    {"X", offsetof(CityRecord, overworld_x), sizeof(int32_t), RecordField::number},
    {"Y", offsetof(CityRecord, overworld_y), sizeof(int32_t), RecordField::number},
    {"PLX", offsetof(CityRecord, start_x), sizeof(int32_t), RecordField::number},
    {"PLY", offsetof(CityRecord, start_y), sizeof(int32_t), RecordField::number},
    {"EX", offsetof(CityRecord, exit_x), sizeof(int32_t), RecordField::number},
    {"EY", offsetof(CityRecord, exit_y), sizeof(int32_t), RecordField::number},
    {"datfile", offsetof(CityRecord, datfile), sizeof CityRecord::datfile, RecordField::text},
};

const unsigned char* bytes_of(const CityRecord& record, const RecordField& field)
{
    return reinterpret_cast<const unsigned char*>(&record) + field.offset;
}

unsigned char* bytes_of(CityRecord& record, const RecordField& field)
{
    return reinterpret_cast<unsigned char*>(&record) + field.offset;
}

int32_t number_of(const CityRecord& record, const RecordField& field)
{
    int32_t value = 0;
    std::memcpy(&value, bytes_of(record, field), sizeof value);
    return value;
}

std::size_t stored_length(const unsigned char* field, std::size_t width)
{
    const void* zero = std::memchr(field, 0, width);
    return zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - field)
                : width;
}

std::size_t stored_length(const char* field, std::size_t width)
{
    return stored_length(reinterpret_cast<const unsigned char*>(field), width);
}

bool has_name(const CityRecord& record)
{
    return record.name[0] != '\0';
}

namespace {

// A FIFO, a device or a socket where the data file belongs: no system call
// fails, so no errno would say what is wrong.
constexpr TableError not_regular{EINVAL, "not a regular file"};

constexpr TableError from_errno(int err)
{
    return {err, nullptr};
}

// ---------------------------------------------------------------- loading

// Why a file could not be opened for reading.  A socket, or a device with
// nothing behind it, cannot be opened at all, and its errno ("No such
// device or address") would send the user looking for a missing file; a
// directory we may not read would send them mending permissions that
// could never make it load.
TableError refused_open(const char* path, int err)
{
    struct stat st;
    if (stat(path, &st) != 0 || S_ISREG(st.st_mode))
        return from_errno(err);
    return S_ISDIR(st.st_mode) ? from_errno(EISDIR) : not_regular;
}

// Reads until `size` bytes are in or the file ends; returns the count, or
// -1 with errno set.
ssize_t read_fully(int fd, unsigned char* buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Reads up to `size` bytes of the regular file at `path` into `buffer`;
// leaves the count in `got` and the length fstat() gives in `file_size`.
// With an `image`, takes the whole file's image too; an image that cannot
// be taken is not known, and the read stands.
TableError read_regular_file(const char* path, unsigned char* buffer, std::size_t size,
                             std::size_t& got, off_t& file_size, FileImage* image = nullptr)
{
    // O_NONBLOCK: a FIFO put where the data file belongs must not hang the
    // open; it is refused below like every other file that is not regular.
    int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return refused_open(path, errno);
    struct stat st;
    TableError error = fstat(fd, &st) != 0 ? from_errno(errno)
                       : S_ISDIR(st.st_mode) ? from_errno(EISDIR)
                       : !S_ISREG(st.st_mode) ? not_regular
                       : TableError{};
    if (error) {
        close(fd);
        return error;
    }
    ssize_t n = 0;
    int err = 0;
    if (image && image->head == buffer && image->capacity == size) {
        // One pass gives both: read twice, a write in place between the
        // reads would leave an image of bytes we never loaded, and the next
        // save would take that writer's bytes for our own and overwrite them.
        err = read_image(fd, *image).error;
        n = err ? -1 : static_cast<ssize_t>(std::min(static_cast<long long>(size), image->length));
    } else {
        n = read_fully(fd, buffer, size);
        err = n < 0 ? errno : 0;
        if (image && err == 0)
            read_image(fd, *image);
    }
    close(fd);   // read-only: nothing can be lost here
    got = n < 0 ? 0 : static_cast<std::size_t>(n);
    file_size = st.st_size;
    return from_errno(err);
}

}  // namespace

const char* table_error_reason(const TableError& error)
{
    return error.reason ? error.reason : std::strerror(error.code);
}

TableError load_table(const char* path, CityRecord* table, FileImage* image)
{
    // Read into a scratch block first: a read error half way leaves the
    // table as it was.
    unsigned char scratch[table_size];
    std::size_t got = 0;
    off_t file_size = 0;
    // An image the size of a table is read with it in one pass, into the
    // scratch block too, so that a failed Load leaves the old image whole.
    FileImage read;
    if (image) {
        bool one_pass = image->capacity == sizeof scratch;
        read.head = one_pass ? scratch : image->head;
        read.capacity = one_pass ? sizeof scratch : image->capacity;
    }
    TableError error =
        read_regular_file(path, scratch, sizeof scratch, got, file_size, image ? &read : nullptr);
    if (error)
        return error;
    std::memcpy(static_cast<void*>(table), scratch, got);
    if (image) {
        unsigned char* head = image->head;
        if (read.head != head)
            std::memcpy(head, read.head, got);
        *image = read;
        image->head = head;
    }
    return {};
}

TableError load_whole_table(const char* path, CityRecord* table, long long& length)
{
    // One byte more than a table tells a longer file from a whole one, even
    // one that grew after fstat().
    unsigned char scratch[table_size + 1];
    std::size_t got = 0;
    off_t file_size = 0;
    TableError error = read_regular_file(path, scratch, sizeof scratch, got, file_size);
    if (error)
        return error;
    length = got <= table_size ? static_cast<long long>(got)
                               : std::max(static_cast<long long>(file_size),
                                          static_cast<long long>(got));
    if (got == table_size)
        std::memcpy(static_cast<void*>(table), scratch, table_size);
    return {};
}

TableError load_file_bytes(const char* path, unsigned char* bytes, std::size_t capacity,
                           std::size_t& got, long long& length)
{
    off_t file_size = 0;
    TableError error = read_regular_file(path, bytes, capacity, got, file_size);
    if (error)
        return error;
    // A file that grew after fstat() is as long as what was read of it.
    length = got < capacity ? static_cast<long long>(got)
                            : std::max(static_cast<long long>(file_size),
                                       static_cast<long long>(got));
    return {};
}

void remember_file(const char* path, FileImage& image)
{
    image.seen = FileImage::Seen::nothing;
    // Looked at before it is opened: opening a FIFO or a device where the
    // data file belongs could wake whatever is behind it.
    struct stat st;
    if (stat(path, &st) != 0) {
        // A link to nothing is no file too.
        if (errno == ENOENT)
            image.seen = FileImage::Seen::no_file;
        return;
    }
    if (!S_ISREG(st.st_mode))
        return;
    int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        read_image(fd, image);
    close(fd);   // read-only: nothing can be lost here
}

SaveResult save_table(const char* path, const CityRecord* table, FileImage* image)
{
    ReplaceResult replaced = replace_file(path, table, table_size, image);
    SaveResult result;
    result.code = replaced.error;
    result.reason = replaced.reason;
    result.sync_error = replaced.sync_error;
    result.changed_on_disk = replaced.changed;
    return result;
}
