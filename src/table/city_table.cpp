// The table and its file: loading here, saving through the replacement of
// the file's bytes.  It prints nothing and ends nothing: every failure goes back to the caller.
#include "city_table.hpp"

#include "files.hpp"
#include "replace_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>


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

// Reads up to `size` bytes of the regular file at `path` into `buffer`;
// leaves the count in `got` and the length the file had when it was
// opened in `file_size`.  With an `image`, takes the whole file's image
// too; an image that cannot be taken is not known, and the read stands.
Status read_regular_file(const char* path, unsigned char* buffer, std::size_t size,
                         std::size_t& got, long long& file_size, FileImage* image = nullptr)
{
    got = 0;
    ReadableFile file;
    if (Status opened = open_regular_file(path, file); !opened.ok())
        return opened;
    Status read;
    if (image && image->head == buffer && image->capacity == size) {
        // One pass gives both: read twice, a write in place between the
        // reads would leave an image of bytes we never loaded, and the next
        // save would take that writer's bytes for our own and overwrite them.
        read = read_image(file, *image);
        if (read.ok())
            got = static_cast<std::size_t>(std::min(static_cast<long long>(size), image->length));
    } else {
        read = read_file_at(file, 0, buffer, size, got);
        if (image && read.ok())
            (void)read_image(file, *image);   // not known then, and the load stands
    }
    if (!read.ok())
        got = 0;
    file_size = file.length;
    close_file(file);
    return read;
}

}  // namespace

Status load_table(const char* path, CityRecord* table, FileImage* image)
{
    // Read into a scratch block first: a read error half way leaves the
    // table as it was.
    unsigned char scratch[table_size];
    std::size_t got = 0;
    long long file_size = 0;
    // An image the size of a table is read with it in one pass, into the
    // scratch block too, so that a failed Load leaves the old image whole.
    FileImage read;
    if (image) {
        bool one_pass = image->capacity == sizeof scratch;
        read.head = one_pass ? scratch : image->head;
        read.capacity = one_pass ? sizeof scratch : image->capacity;
    }
    if (Status loaded = read_regular_file(path, scratch, sizeof scratch, got, file_size,
                                          image ? &read : nullptr);
        !loaded.ok())
        return loaded;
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

Status load_whole_table(const char* path, CityRecord* table, long long& length)
{
    // One byte more than a table tells a longer file from a whole one, even
    // one that grew after it was opened.
    unsigned char scratch[table_size + 1];
    std::size_t got = 0;
    long long file_size = 0;
    if (Status loaded = read_regular_file(path, scratch, sizeof scratch, got, file_size);
        !loaded.ok())
        return loaded;
    length = got <= table_size ? static_cast<long long>(got)
                               : std::max(file_size, static_cast<long long>(got));
    if (got == table_size)
        std::memcpy(static_cast<void*>(table), scratch, table_size);
    return {};
}

Status load_file_bytes(const char* path, unsigned char* bytes, std::size_t capacity,
                       std::size_t& got, long long& length)
{
    long long file_size = 0;
    if (Status loaded = read_regular_file(path, bytes, capacity, got, file_size); !loaded.ok())
        return loaded;
    // A file that grew after it was opened is as long as what was read of it.
    length = got < capacity ? static_cast<long long>(got)
                            : std::max(file_size, static_cast<long long>(got));
    return {};
}

void remember_file(const char* path, FileImage& image)
{
    image.seen = FileImage::Seen::nothing;
    ReadableFile file;
    Status opened = open_regular_file(path, file);
    // A link to nothing is no file too.
    if (opened.error() == ENOENT)
        image.seen = FileImage::Seen::no_file;
    if (!opened.ok())
        return;
    (void)read_image(file, image);   // one that cannot be read is not known
    close_file(file);
}

ReplaceResult save_table(const char* path, const CityRecord* table, FileImage* image,
                         Overwrite overwrite)
{
    return replace_file(path, table, table_size, image, overwrite);
}
