// File images: a file's head kept as it is, the rest as a length and a
// digest, filled from a file or compared with one in a single pass.
#include "file_image.hpp"

#include <algorithm>
#include <cstring>

namespace {

// FNV-1a, 64 bits: enough to tell one version of the bytes beyond an
// image's head from another, which is all it is for.
constexpr std::uint64_t digest_start = 14695981039346656037ULL;

std::uint64_t digest_more(std::uint64_t digest, const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        digest = (digest ^ bytes[i]) * 1099511628211ULL;
    return digest;
}

// What a scan of a file found: its length, whether its head differs from
// an image's, the digest of the rest.
struct Scan {
    long long length = 0;
    std::uint64_t tail_digest = digest_start;
    bool head_differs = false;
};

// The part of `size` bytes at `at` that falls in an image's head.
std::size_t head_part(const FileImage& image, std::size_t at, std::size_t size)
{
    return at < image.capacity ? std::min(size, image.capacity - at) : 0;
}

// Adds bytes beyond the head to the scan's digest and its length.
void scan_rest(Scan& scan, const unsigned char* bytes, std::size_t size, std::size_t in_head)
{
    scan.tail_digest = digest_more(scan.tail_digest, bytes + in_head, size - in_head);
    scan.length += static_cast<long long>(size);
}

// Adds `size` bytes found at `at` to the scan, their head part copied into
// `image`.
void fill_from(Scan& scan, const unsigned char* bytes, std::size_t size, std::size_t at,
               FileImage& image)
{
    std::size_t in_head = head_part(image, at, size);
    std::memcpy(image.head + at, bytes, in_head);
    scan_rest(scan, bytes, size, in_head);
}

// Adds `size` bytes found at `at` to the scan, their head part compared
// with `image`'s.
void compare_to(Scan& scan, const unsigned char* bytes, std::size_t size, std::size_t at,
                const FileImage& image)
{
    std::size_t in_head = head_part(image, at, size);
    if (in_head > 0) {
        std::size_t end = at + in_head;
        scan.head_differs = scan.head_differs || static_cast<long long>(end) > image.length ||
                            std::memcmp(image.head + at, bytes, in_head) != 0;
    }
    scan_rest(scan, bytes, size, in_head);
}

// Reads the whole of `file`, from its start, handing each chunk to
// `take(scan, bytes, size, offset)`.
template <typename Take>
Status scan_file(const ReadableFile& file, Scan& scan, Take take)
{
    unsigned char chunk[4096];
    for (std::size_t offset = 0;;) {
        std::size_t got = 0;
        if (Status read = read_file_at(file, static_cast<long long>(offset), chunk, sizeof chunk, got);
            !read.ok())
            return read;
        if (got == 0)
            return {};
        take(scan, chunk, got, offset);
        offset += got;
    }
}

}  // namespace

Status read_image(const ReadableFile& file, FileImage& image)
{
    Scan scan;
    image.seen = FileImage::Seen::nothing;
    Status read = scan_file(file, scan, [&image](Scan& s, const unsigned char* bytes,
                                                 std::size_t size, std::size_t at) {
        fill_from(s, bytes, size, at, image);
    });
    if (!read.ok())
        return read;
    image.length = scan.length;
    image.tail_digest = scan.tail_digest;
    image.seen = FileImage::Seen::file;
    return {};
}

Status compare_with_image(const ReadableFile& file, const FileImage& remembered, Match& match)
{
    FileImage image = remembered;
    if (image.seen == FileImage::Seen::no_file) {   // no file was seen as no bytes at all
        image.length = 0;
        image.tail_digest = digest_start;
    }
    Scan scan;
    Status read = scan_file(file, scan, [&image](Scan& s, const unsigned char* bytes,
                                                 std::size_t size, std::size_t at) {
        compare_to(s, bytes, size, at, image);
    });
    if (!read.ok())
        return read;
    bool same = scan.length == image.length && !scan.head_differs &&
                scan.tail_digest == image.tail_digest;
    match = same ? Match::same : Match::differs;
    return {};
}

void image_of_bytes(FileImage& image, const void* bytes, std::size_t size)
{
    const auto* data = static_cast<const unsigned char*>(bytes);
    std::size_t in_head = std::min(size, image.capacity);
    std::memcpy(image.head, data, in_head);
    image.tail_digest = digest_more(digest_start, data + in_head, size - in_head);
    image.length = static_cast<long long>(size);
    image.seen = FileImage::Seen::file;
}
