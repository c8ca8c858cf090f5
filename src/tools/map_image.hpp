// The picture of the world that a map is drawn over: a PNG or JPEG file,
// read whole and embedded in the SVG, so that the map stands alone.
//
// No image library: the file's signature says what it is, and its header
// its size in pixels (a PNG's IHDR, a JPEG's start of frame).  The pixels
// themselves are only ever decoded by whatever shows the SVG, but a file
// cut short is told by its chunks (PNG) or its missing end (JPEG), since
// a browser would show it as nothing and say nothing.
#pragma once

#include <cstddef>

/// The largest image file taken, and the most pixels on either side: a
/// screenshot of a whole overworld fits many times over, and the map stays
/// a file a browser opens at once (base64 makes it a third larger).
constexpr std::size_t image_max_bytes = 8u << 20;
constexpr long image_max_side = 16384;
/// The most memory its pixels may take once decoded, as a browser or
/// rsvg-convert holds them: 4 bytes a pixel, 8 for samples of more than 8
/// bits.  A small file may declare a huge picture, and whatever shows the
/// map would spend gigabytes and seconds on it.
constexpr unsigned long long image_max_decoded = 256ull << 20;

struct WorldImage {
    const unsigned char* bytes;   ///< the whole file
    std::size_t size;
    const char* mime_type;        ///< "image/png" or "image/jpeg"
    long width;                   ///< in pixels, from the header
    long height;
    int sample_bits;              ///< bits a sample: PNG's bit depth, JPEG's precision
    std::size_t frame_end;        ///< JPEG: where its start of frame ends
};

/// Reads the image at `path` into a buffer of its own (one image at a time).
/// Returns null when all went well, or a reason for a person: the reason
/// the file could not be read, or what is wrong with it.
const char* read_world_image(const char* path, WorldImage& image);

/// Prints `size` bytes as base64 on the map's output, all on one line, as a
/// data: address wants them.
void print_base64(const unsigned char* bytes, std::size_t size);
