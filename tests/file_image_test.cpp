// File images on real files: what an image of a file says when the file
// is read again unchanged, or changed in its head, beyond it, or in length.
#include "file_image.hpp"
#include "files.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

std::string numbered_bytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    return bytes;
}

// The image of the file at `path`, with a head of `capacity` bytes.
struct Imaged {
    std::string head;
    FileImage image;

    explicit Imaged(std::size_t capacity) : head(capacity, '\0')
    {
        image.head = reinterpret_cast<unsigned char*>(head.data());
        image.capacity = capacity;
    }
};

Status take_image(const std::string& path, FileImage& image)
{
    ReadableFile file;
    Status opened = open_regular_file(path.c_str(), file);
    if (!opened.ok())
        return opened;
    Status read = read_image(file, image);
    close_file(file);
    return read;
}

Match compared(const std::string& path, const FileImage& image)
{
    ReadableFile file;
    EXPECT_EQ(open_regular_file(path.c_str(), file).error(), 0) << path;
    Match match = Match::same;
    EXPECT_EQ(compare_with_image(file, image, match).error(), 0);
    close_file(file);
    return match;
}

// Every change of one byte, of the length, or of nothing, for files
// shorter than the head, as long, and longer (the rest kept as a digest).
TEST(FileImage, TellsEveryChangeOfTheBytesAndNoneWhereThereIsNone)
{
    ScratchDir dir;
    std::string path = dir / "file";
    constexpr std::size_t capacity = 64;
    struct Case {
        const char* what;
        std::size_t length;
        std::string (*change)(std::string);
        Match expected;
    } cases[] = {
        {"short, unchanged", 10, [](std::string b) { return b; }, Match::same},
        {"short, a byte of the head", 10, [](std::string b) { b[3] ^= 1; return b; }, Match::differs},
        {"short, one byte longer", 10, [](std::string b) { return b + 'x'; }, Match::differs},
        {"short, one byte shorter", 10, [](std::string b) { b.pop_back(); return b; }, Match::differs},
        {"short, emptied", 10, [](std::string) { return std::string(); }, Match::differs},
        {"head-long, unchanged", capacity, [](std::string b) { return b; }, Match::same},
        {"head-long, its last byte", capacity, [](std::string b) { b.back() ^= 1; return b; },
         Match::differs},
        {"head-long, a byte more", capacity, [](std::string b) { return b + '\0'; }, Match::differs},
        {"long, unchanged", 10'000, [](std::string b) { return b; }, Match::same},
        {"long, a byte of the head", 10'000, [](std::string b) { b[0] ^= 0x80; return b; },
         Match::differs},
        {"long, a byte beyond the head", 10'000, [](std::string b) { b[5000] ^= 1; return b; },
         Match::differs},
        {"long, its last byte", 10'000, [](std::string b) { b.back() ^= 1; return b; },
         Match::differs},
        {"long, two bytes beyond the head swapped", 10'000,
         [](std::string b) { std::swap(b[100], b[101]); return b; }, Match::differs},
        {"long, cut to the head", 10'000, [](std::string b) { return b.substr(0, 64); },
         Match::differs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = numbered_bytes(c.length, 5);
        write_file(path, bytes);
        Imaged taken(capacity);
        ASSERT_EQ(take_image(path, taken.image).error(), 0);
        EXPECT_EQ(taken.image.seen, FileImage::Seen::file);
        EXPECT_EQ(taken.image.length, static_cast<long long>(c.length));
        write_file(path, c.change(bytes));
        EXPECT_EQ(compared(path, taken.image), c.expected);
    }
}

// The image of bytes as written is the image of the file that holds them.
TEST(FileImage, TheImageOfBytesWrittenIsTheImageOfTheirFile)
{
    ScratchDir dir;
    std::string path = dir / "file";
    for (std::size_t length : {0u, 1u, 63u, 64u, 65u, 4096u, 4097u, 9000u}) {
        SCOPED_TRACE(length);
        std::string bytes = numbered_bytes(length, 11);
        write_file(path, bytes);
        Imaged written(64);
        image_of_bytes(written.image, bytes.data(), bytes.size());
        Imaged read(64);
        ASSERT_EQ(take_image(path, read.image).error(), 0);
        EXPECT_EQ(written.image.length, read.image.length);
        EXPECT_EQ(written.image.tail_digest, read.image.tail_digest);
        EXPECT_EQ(written.head, read.head);
        EXPECT_EQ(compared(path, written.image), Match::same);
    }
}

// A file seen as absent is compared as an empty one.
TEST(FileImage, NoFileIsAnEmptyFile)
{
    ScratchDir dir;
    std::string path = dir / "file";
    Imaged none(64);
    none.image.seen = FileImage::Seen::no_file;
    write_file(path, "");
    EXPECT_EQ(compared(path, none.image), Match::same);
    write_file(path, "x");
    EXPECT_EQ(compared(path, none.image), Match::differs);
}

// Only a regular file is opened: a folder and a FIFO-like device say what
// they are, and nothing is read from them.
TEST(ReadableFile, OnlyARegularFileOpens)
{
    ScratchDir dir;
    struct Case {
        std::string path;
        int error;
        const char* reason;
    } cases[] = {
        {dir.path, EISDIR, std::strerror(EISDIR)},
        {"/dev/null", EINVAL, "not a regular file"},
        {dir / "missing", ENOENT, std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ReadableFile file;
        Status opened = open_regular_file(c.path.c_str(), file);
        EXPECT_EQ(opened.error(), c.error);
        EXPECT_STREQ(opened.reason(), c.reason);
        EXPECT_EQ(file.handle, -1);
    }
}

}  // namespace
