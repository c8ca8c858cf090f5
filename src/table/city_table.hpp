// The table of city locations and its data file.
//
// The data file DAT/CITYLOC.DAT is a byte-for-byte image of the table: 100
// records of 60 bytes, record n at offset 60 * n, little-endian integers, no
// header, count or checksum.  The record in memory is the record on disk, so
// the asserts below are the file format's guard.
#pragma once

#include "replace_file.hpp"
#include "status.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

struct CityRecord {
    char name[16];         // zero-terminated, at most 15 bytes of text
    int32_t overworld_x;   // the city's place on the overworld
    int32_t overworld_y;
    int32_t exit_x;        // the exit on the city's own map
    int32_t exit_y;
    int32_t start_x;       // where the player starts on the city's map
    int32_t start_y;
    char datfile[20];      // the city's own data file, zero-terminated, at most 19 bytes
};

constexpr int city_count = 100;

static_assert(sizeof(CityRecord) == 60);
static_assert(offsetof(CityRecord, overworld_x) == 16);
static_assert(offsetof(CityRecord, overworld_y) == 20);
static_assert(offsetof(CityRecord, exit_x) == 24);
static_assert(offsetof(CityRecord, exit_y) == 28);
static_assert(offsetof(CityRecord, start_x) == 32);
static_assert(offsetof(CityRecord, start_y) == 36);
static_assert(offsetof(CityRecord, datfile) == 40);
static_assert(std::endian::native == std::endian::little,
              "the data file's integers are little-endian, as they lie in memory");

/// One of a record's eight fields: its name in the listing and the text
/// form, where it lies in the record, and what it holds.
struct RecordField {
    enum Kind { text, number };
    const char* label;    // "name", "X", "Y", "PLX", "PLY", "EX", "EY", "datfile"
    std::size_t offset;   // in the record
    std::size_t width;    // bytes: 16 or 20 for a text, 4 for a number
    Kind kind;
};

constexpr int record_field_count = 8;

/// The eight fields in the order of the listing, of the text form and of
/// Change's questions, which is not the record's: the player's start comes
/// before the exit.
extern const RecordField record_fields[record_field_count];
inline constexpr const RecordField& name_field = record_fields[0];
inline constexpr const RecordField& datfile_field = record_fields[record_field_count - 1];

/// The first of the `field.width` bytes of `field` in `record`.
const unsigned char* bytes_of(const CityRecord& record, const RecordField& field);
unsigned char* bytes_of(CityRecord& record, const RecordField& field);

/// The value of a number field.
int32_t number_of(const CityRecord& record, const RecordField& field);

/// The length of the text in a text field: its bytes up to the first zero
/// byte, or all `width` of them when there is none (a field read from a file
/// may hold no zero byte).
std::size_t stored_length(const unsigned char* field, std::size_t width);
std::size_t stored_length(const char* field, std::size_t width);

/// A record is a city when its name is not empty.
bool has_name(const CityRecord& record);

/// The bytes of a whole table, as in the data file.
constexpr std::size_t table_size = sizeof(CityRecord) * city_count;
static_assert(table_size == 6000);

/// The data file, relative to the working directory.
extern const char* const data_file_path;

/// Reads the first 6,000 bytes of the file at `path` (fewer if it is
/// shorter) over the start of `table`, which keeps its later bytes.  The
/// table is untouched unless the whole read succeeds.  Fails as
/// open_regular_file() does (a file that is not a regular file among
/// them), or when a read fails.  With an `image`, a load that succeeds
/// also takes the image of the whole file it read, for a later save to
/// compare with (see FileImage).
Status load_table(const char* path, CityRecord* table, FileImage* image = nullptr);

/// Takes the image of the file at `path` as it is now, loading nothing:
/// `Seen::no_file` where there is none, `Seen::nothing` where it cannot be
/// read.
void remember_file(const char* path, FileImage& image);

/// Reads the file at `path` into `table` when it holds exactly 6,000 bytes,
/// for a program that must not take a part of a file for the whole.  Fails
/// as load_table() does; on success `length` is the file's length, and
/// `table` is untouched unless that is 6,000.
Status load_whole_table(const char* path, CityRecord* table, long long& length);

/// Reads up to `capacity` bytes of the file at `path` into `bytes`, for a
/// program that shows a file of any length as it is.  Fails as load_table()
/// does; on success `got` is the count read and `length` the file's length:
/// `got` when that is less than `capacity`, else at least `capacity`.
Status load_file_bytes(const char* path, unsigned char* bytes, std::size_t capacity,
                       std::size_t& got, long long& length);

/// Writes the 6,000 bytes of `table` over the file at `path` as
/// replace_file() replaces a file's bytes, which tells the rules and the
/// answer: a new file that takes the old one's place, or the old one
/// written in place where a replacement would differ in a way the user
/// would notice, so that a failure never damages the old file where that
/// can be avoided.  With an `image` that knows what the file held it
/// refuses, writing nothing, when the file now holds other bytes, unless
/// `overwrite` says yes.
ReplaceResult save_table(const char* path, const CityRecord* table, FileImage* image = nullptr,
                         Overwrite overwrite = Overwrite::if_unchanged);
