// Data file images for the tests, built byte by byte at the record's
// offsets, so that the tests check the file layout rather than borrow it
// from the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

using namespace std::string_literals;   // "...\0..."s: texts with zero bytes in them

/// One record as the file holds it, its fields in file order, so that
/// designated initialisers read like the record:
///     record_bytes({.name = "Ashford", .overworld_x = 12, .overworld_y = 7,
///                   .exit_x = 1, .exit_y = 2, .start_x = 3, .start_y = 4,
///                   .datfile = "ASHFORD.DAT"})
/// The texts may hold zero bytes and what follows them, as files left by
/// Change and Delete do; they are padded with zeros to their width.
struct FileRecord {
    std::string name{};      // 16 bytes
    int32_t overworld_x = 0;
    int32_t overworld_y = 0;
    int32_t exit_x = 0;
    int32_t exit_y = 0;
    int32_t start_x = 0;
    int32_t start_y = 0;
    std::string datfile{};   // 20 bytes
};

/// `value` as four bytes, little-endian.
inline std::string le32(int32_t value)
{
    auto u = static_cast<uint32_t>(value);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((u >> (8 * i)) & 0xff);
    return bytes;
}

/// A text field of `width` bytes: `bytes` (at most `width`), then zeros.
inline std::string text_field(const std::string& bytes, std::size_t width)
{
    EXPECT_LE(bytes.size(), width) << "fixture field too long";
    std::string field = bytes.substr(0, width);
    field.resize(width, '\0');
    return field;
}

/// The 60 bytes of `record`.
inline std::string record_bytes(const FileRecord& record)
{
    return text_field(record.name, 16) + le32(record.overworld_x) + le32(record.overworld_y) +
           le32(record.exit_x) + le32(record.exit_y) + le32(record.start_x) +
           le32(record.start_y) + text_field(record.datfile, 20);
}

/// A 6,000-byte table holding `records` (their 60 bytes each) at their
/// numbers, zeros elsewhere.
inline std::string table_image(const std::map<int, std::string>& records)
{
    std::string image(6000, '\0');
    for (const auto& [number, bytes] : records) {
        EXPECT_EQ(bytes.size(), 60u);
        image.replace(static_cast<std::size_t>(number) * 60, 60, bytes);
    }
    return image;
}

/// The 60 bytes of record `number` in `image`.
inline std::string record_of(const std::string& image, int number)
{
    return image.substr(static_cast<std::size_t>(number) * 60, 60);
}

/// `image` with record `number` replaced by `record` (60 bytes).
inline std::string with_record(std::string image, int number, const std::string& record)
{
    EXPECT_EQ(record.size(), 60u);
    image.replace(static_cast<std::size_t>(number) * 60, 60, record);
    return image;
}
