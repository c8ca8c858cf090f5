#include "map_image.hpp"

#include "files.hpp"
#include "map_output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// One more than the largest file taken, so that a larger one is seen to be.
unsigned char image_buffer[image_max_bytes + 1];

unsigned long big_endian(const unsigned char* bytes, int count)
{
    unsigned long value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// The CRC-32 of PNG's chunks (ISO 3309), a bit at a time: images are read
// once, and at most 8 MiB.
unsigned long crc32_of(const unsigned char* bytes, std::size_t size)
{
    unsigned long crc = 0xffffffffUL;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320UL & (0UL - (crc & 1)));
    }
    return crc ^ 0xffffffffUL;
}

// Every chunk after the signature whole, with its CRC right, at least one
// IDAT among them and IEND the last: a browser shows a PNG that is cut
// short or damaged as nothing at all.  Bytes after IEND are left alone,
// as browsers leave them.
bool png_chunks_whole(const WorldImage& image)
{
    bool pixels = false;
    for (std::size_t at = 8; image.size - at >= 12;) {
        std::size_t length = big_endian(image.bytes + at, 4);
        if (length > image.size - at - 12)
            return false;
        const unsigned char* type = image.bytes + at + 4;
        if (crc32_of(type, 4 + length) != big_endian(type + 4 + length, 4))
            return false;
        if (std::memcmp(type, "IEND", 4) == 0)
            return pixels;
        pixels = pixels || std::memcmp(type, "IDAT", 4) == 0;
        at += 12 + length;
    }
    return false;
}

// The signature, then the IHDR chunk, which must come first: its length
// (13), its type, the width and the height.
const char* read_png_size(WorldImage& image)
{
    if (image.size < 24 || std::memcmp(image.bytes + 12, "IHDR", 4) != 0 ||
        big_endian(image.bytes + 8, 4) != 13)
        return "a PNG file without its header";
    image.mime_type = "image/png";
    image.width = static_cast<long>(big_endian(image.bytes + 16, 4));
    image.height = static_cast<long>(big_endian(image.bytes + 20, 4));
    image.sample_bits = image.bytes[24];
    return nullptr;
}

bool is_frame_marker(unsigned char marker)
{
    // SOF0 to SOF15, less DHT, JPG and DAC, which share the range.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
           marker != 0xcc;
}

// Whether the image's end (FF D9) follows a start of scan after `at`: the
// coded data escapes each FF byte, so FF D9 within it is the end.  A
// browser shows a JPEG cut short only in part, or not at all.
bool jpeg_ends(const WorldImage& image, std::size_t at)
{
    bool scan = false;
    for (; at + 1 < image.size; ++at) {
        if (image.bytes[at] != 0xff)
            continue;
        scan = scan || image.bytes[at + 1] == 0xda;
        if (scan && image.bytes[at + 1] == 0xd9)
            return true;
    }
    return false;
}

// The segments after the start of image, up to the first start of frame:
// its precision, then the height and the width.
const char* read_jpeg_size(WorldImage& image)
{
    const unsigned char* bytes = image.bytes;
    std::size_t at = 2;
    for (;;) {
        if (at + 4 > image.size || bytes[at] != 0xff)
            return "a JPEG file without a frame header";
        while (at + 4 <= image.size && bytes[at + 1] == 0xff)
            ++at;   // fill bytes before a marker
        unsigned char marker = bytes[at + 1];
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            at += 2;   // markers without a length
            continue;
        }
        if (marker == 0xd9 || marker == 0xda)
            return "a JPEG file without a frame header";
        std::size_t length = big_endian(bytes + at + 2, 2);
        if (length < 2 || at + 2 + length > image.size)
            return "a JPEG file without a frame header";
        if (is_frame_marker(marker)) {
            if (length < 7)
                return "a JPEG file without a frame header";
            image.mime_type = "image/jpeg";
            image.frame_end = at + 2 + length;
            image.sample_bits = bytes[at + 4];
            image.height = static_cast<long>(big_endian(bytes + at + 5, 2));
            image.width = static_cast<long>(big_endian(bytes + at + 7, 2));
            return nullptr;
        }
        at += 2 + length;
    }
}

const char* read_whole_file(const char* path, WorldImage& image)
{
    ReadableFile file;
    if (Status opened = open_regular_file(path, file); !opened.ok())
        return opened.reason();
    std::size_t size = 0;
    Status read = read_file_at(file, 0, image_buffer, sizeof image_buffer, size);
    close_file(file);
    if (!read.ok())
        return read.reason();
    if (size > image_max_bytes)
        return "larger than 8 MiB";
    image.bytes = image_buffer;
    image.size = size;
    return nullptr;
}

// What its pixels take in memory once decoded, as image_max_decoded counts
// it; its sides are within image_max_side, so this cannot overflow.
unsigned long long decoded_size(const WorldImage& image)
{
    unsigned long long pixel_bytes = image.sample_bits > 8 ? 8 : 4;
    return static_cast<unsigned long long>(image.width) *
           static_cast<unsigned long long>(image.height) * pixel_bytes;
}

}  // namespace

const char* read_world_image(const char* path, WorldImage& image)
{
    image = WorldImage{};
    if (const char* failure = read_whole_file(path, image))
        return failure;
    static const unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const char* failure = nullptr;
    if (image.size >= 8 && std::memcmp(image.bytes, png_signature, 8) == 0)
        failure = read_png_size(image);
    else if (image.size >= 3 && image.bytes[0] == 0xff && image.bytes[1] == 0xd8 &&
             image.bytes[2] == 0xff)
        failure = read_jpeg_size(image);
    else
        failure = "not a PNG or JPEG image";
    if (!failure && (image.width <= 0 || image.height <= 0))
        failure = "an image of no pixels";
    if (!failure && (image.width > image_max_side || image.height > image_max_side))
        failure = "more than 16384 pixels on a side";
    if (!failure && decoded_size(image) > image_max_decoded)
        failure = "more than 256 MiB of pixels once decoded";
    // Its size first: of a file too large to take, that is what matters.
    if (!failure && image.mime_type[6] == 'p' && !png_chunks_whole(image))
        failure = "a PNG file cut short or damaged";
    if (!failure && image.mime_type[6] == 'j' && !jpeg_ends(image, image.frame_end))
        failure = "a JPEG file cut short";
    return failure;
}

void print_base64(const unsigned char* bytes, std::size_t size)
{
    static const char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char piece[1024];
    std::size_t in_piece = 0;
    for (std::size_t at = 0; at < size; at += 3) {
        std::size_t have = size - at < 3 ? size - at : 3;
        unsigned long group = static_cast<unsigned long>(bytes[at]) << 16;
        if (have > 1)
            group |= static_cast<unsigned long>(bytes[at + 1]) << 8;
        if (have > 2)
            group |= bytes[at + 2];
        piece[in_piece++] = digits[group >> 18 & 63];
        piece[in_piece++] = digits[group >> 12 & 63];
        piece[in_piece++] = have > 1 ? digits[group >> 6 & 63] : '=';
        piece[in_piece++] = have > 2 ? digits[group & 63] : '=';
        if (in_piece == sizeof piece || at + 3 >= size) {
            out_bytes(piece, in_piece);
            in_piece = 0;
        }
    }
}
