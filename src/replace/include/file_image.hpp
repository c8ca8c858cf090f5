// What a file held when this program last read or wrote it, so that a
// replacement can tell whether someone else has written it since.  It knows
// bytes only and reads through the files seam, the same on every system.
#pragma once

#include "files.hpp"
#include "status.hpp"

#include <cstddef>
#include <cstdint>

/// The caller gives the room for its first bytes (`head`, `capacity`
/// bytes); of a longer file the rest is kept as its length and a digest.
/// No file counts as an empty one.
struct FileImage {
    enum class Seen : unsigned char {
        nothing,   // not known: nothing is compared
        no_file,
        file,
    };
    Seen seen = Seen::nothing;
    long long length = 0;
    std::uint64_t tail_digest = 0;   // of the bytes beyond `capacity`
    unsigned char* head = nullptr;
    std::size_t capacity = 0;
};

/// Whether the image knows what the file held (not `Seen::nothing`).
inline bool knows(const FileImage* image)
{
    return image && image->seen != FileImage::Seen::nothing;
}

/// Takes the image of `file`, read from its start.  On failure `image`
/// says `Seen::nothing`.
Status read_image(const ReadableFile& file, FileImage& image);

/// What a comparison of a file with an image found.
enum class Match : unsigned char {
    same,
    differs,
};

/// Reads `file` from its start and compares it with `image`, which knows
/// the file (a file it saw as absent is compared as an empty one).
Status compare_with_image(const ReadableFile& file, const FileImage& image, Match& match);

/// Makes `image` the image of the `size` bytes at `bytes`, as just written.
void image_of_bytes(FileImage& image, const void* bytes, std::size_t size);
