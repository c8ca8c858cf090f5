// Loading and saving the table on real files in a scratch directory.
#include "city_table.hpp"

#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file image whose every byte tells its offset apart from its neighbours,
// CR, LF and 26 (DOS's end of file) included.
std::string numbered_bytes(std::size_t size, unsigned seed = 1)
{
    // The factor 7 and the prime 251 give 251 different values in a row before the pattern
    // repeats: seed 1 yields 1, 8, 15 and so on, up to 246 at offset 35 and then 253 % 251 = 2 at
    // offset 36. Two images whose seeds differ by less than 251 differ at every offset, so a byte
    // from the wrong image shows wherever it lands.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    return bytes;
}

// Reads table_size bytes from the pointer, so it must be given a whole table of city_count
// records, not a single record.
std::string table_bytes(const CityRecord* table)
{
    return std::string(reinterpret_cast<const char*>(table), table_size);
}

mode_t mode_of(const std::string& path)
{
    // Zeroed first, so that a failed stat yields mode 0 besides the reported failure.
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type and keeps the permission, set-id and sticky bits. As stat
    // follows links, the mode is that of a link's target.
    return st.st_mode & 07777;
}

TEST(RecordLayout, IntegersAreLittleEndianAtTheirOffsets)
{
    CityRecord r {};
    r.overworld_x = -1;
    r.overworld_y = 300;
    // 300 is 0x012c, so its low byte 0x2c comes first. memcmp is used because the expected bytes
    // include zeros, at which a string comparison would stop.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&r);
    EXPECT_EQ(std::memcmp(bytes + 16, "\xff\xff\xff\xff", 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 20, "\x2c\x01\x00\x00", 4), 0);
}

// Like a ninja log cut at every length: a file of any length up to 6,000
// bytes fills exactly that many bytes at the start of the table, and the
// rest of the table keeps what it held.
TEST(LoadTable, AFileCutAtEveryLengthFillsOnlyTheStartOfTheTable)
{
    ScratchDir dir;
    std::string path = dir / "CITYLOC.DAT";
    std::string full = numbered_bytes(6000, 3);
    static CityRecord table[city_count];
    std::string before = numbered_bytes(6000, 101);
    for (std::size_t length = 0; length <= full.size(); ++length) {
        write_file(path, full.substr(0, length));
        // Without this refill the table would still hold the previous round's bytes, which agree
        // with the file in all but the last one, and a load that read too little could pass.
        std::memcpy(static_cast<void*>(table), before.data(), before.size());
        // Length 0 counts as well: an empty file loads without error and changes nothing.
        ASSERT_EQ(load_table(path.c_str(), table).error(), 0) << "length " << length;
        // At length 60, for example, the first 60 bytes come from the file and the other 5,940
        // from the earlier contents.
        std::string expected = full.substr(0, length) + before.substr(length);
        ASSERT_EQ(table_bytes(table), expected) << "length " << length;
    }
}

TEST(LoadTable, ALongerFileLoadsItsFirst6000BytesAndStaysAsItWas)
{
    ScratchDir dir;
    std::string path = dir / "CITYLOC.DAT";
    std::string file = numbered_bytes(7000, 5);
    write_file(path, file);
    static CityRecord table[city_count];
    ASSERT_EQ(load_table(path.c_str(), table).error(), 0);
    EXPECT_EQ(table_bytes(table), file.substr(0, 6000));
    EXPECT_EQ(read_file(path), file);
}

TEST(LoadTable, FailuresLeaveTheTableUntouched)
{
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "adirectory").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "afifo").c_str(), 0644), 0);
    struct Case {
        std::string path;
        int error;
        const char* reason;
    } cases[] = {
        {dir / "missing", ENOENT, "No such file or directory"},
        {dir / "nodir/CITYLOC.DAT", ENOENT, "No such file or directory"},
        {dir / "adirectory", EISDIR, "Is a directory"},
        // refused at once rather than waiting for a writer
        {dir / "afifo", EINVAL, "not a regular file"},
        {"/dev/null", EINVAL, "not a regular file"},
    };
    static CityRecord table[city_count];
    std::string before = numbered_bytes(6000, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Refilled for every case, so that damage done by one failure is not blamed on the next.
        std::memcpy(static_cast<void*>(table), before.data(), before.size());
        Status error = load_table(c.path.c_str(), table);
        EXPECT_EQ(error.error(), c.error);
        EXPECT_STREQ(error.reason(), c.reason);
        EXPECT_EQ(table_bytes(table), before);
    }
}

// Starts each test with known bytes in the table and an empty DAT directory, so that a listing of
// DAT shows whatever a save left behind.
class SaveTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string image = numbered_bytes(6000, 17);
        std::memcpy(static_cast<void*>(table), image.data(), image.size());
        ASSERT_EQ(mkdir(dat.c_str(), 0755), 0);
    }

    // Must stay ahead of dat and path: members are initialised in order of declaration, and those
    // two are built from it.
    ScratchDir dir;
    std::string dat = dir / "DAT";
    std::string path = dat + "/CITYLOC.DAT";
    // Shared by the tests of this fixture, which is why SetUp fills it again.
    static inline CityRecord table[city_count];
};

TEST_F(SaveTable, ANewFileGetsTheTableAndTheUsualPermissions)
{
    // Under this mask a file created with 0666 ends up as 0640, the mode expected below.
    mode_t old_mask = umask(027);
    Status result = save_table(path.c_str(), table).status;
    // Restored before the first assertion: the mask belongs to the whole process, and a failing
    // ASSERT returns from the test at once.
    umask(old_mask);
    ASSERT_EQ(result.error(), 0);
    EXPECT_EQ(read_file(path), table_bytes(table));
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(names_in(dat), std::vector<std::string>{"CITYLOC.DAT"});
}

TEST_F(SaveTable, AnExistingFileIsReplacedWholeAndKeepsItsMode)
{
    // Longer than the table on purpose: writing over it without cutting it would leave 1,000 old
    // bytes at the end.
    write_file(path, numbered_bytes(7000, 2));
    // 0604 differs from what the common masks give a new file (0644 under 022), so it shows that
    // the old mode was carried over.
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    ASSERT_EQ(save_table(path.c_str(), table).status.error(), 0);
    EXPECT_EQ(read_file(path), table_bytes(table));
    EXPECT_EQ(mode_of(path), 0604u);
    EXPECT_EQ(names_in(dat), std::vector<std::string>{"CITYLOC.DAT"});
}

TEST_F(SaveTable, ASaveAfterALoadWritesTheSameBytes)
{
    // The bytes are arbitrary rather than sensible records, so any tidying of texts or numbers on
    // the way through would show.
    std::string file = numbered_bytes(6000, 23);
    write_file(path, file);
    static CityRecord loaded[city_count];
    ASSERT_EQ(load_table(path.c_str(), loaded).error(), 0);
    ASSERT_EQ(save_table(path.c_str(), loaded).status.error(), 0);
    EXPECT_EQ(read_file(path), file);
}

TEST_F(SaveTable, ASymbolicLinkStaysALinkAndItsTargetIsSaved)
{
    ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0755), 0);
    std::string target = dir / "elsewhere/real.dat";
    write_file(target, "old");
    // A relative target is resolved from the link's own directory, DAT, and not from the working
    // directory of the test.
    ASSERT_EQ(symlink("../elsewhere/real.dat", path.c_str()), 0);
    ASSERT_EQ(save_table(path.c_str(), table).status.error(), 0);
    struct stat st {};
    // lstat looks at the link itself, where stat would report on its target and could not tell
    // whether the link survived.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(target), table_bytes(table));
    EXPECT_EQ(names_in(dir / "elsewhere"), std::vector<std::string>{"real.dat"});
}

TEST_F(SaveTable, AFileWithAnotherHardLinkIsWrittenInPlace)
{
    write_file(path, numbered_bytes(7000, 4));
    std::string other = dir / "other-name";
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    // Putting a new file under this name would leave the other name with the old 7,000 bytes. Both
    // names reading as the table shows that the shared file was rewritten and cut to length.
    ASSERT_EQ(save_table(path.c_str(), table).status.error(), 0);
    EXPECT_EQ(read_file(path), table_bytes(table));
    EXPECT_EQ(read_file(other), table_bytes(table)) << "both names still share the file";
}

TEST_F(SaveTable, FailuresCreateNothingAndLeaveTheOldFile)
{
    ASSERT_EQ(mkdir((dat + "/sub").c_str(), 0755), 0);
    // The link itself exists, but the directory it points into does not, so there is nowhere to
    // create its target.
    std::string dangling_dir = dat + "/link-to-nowhere";
    ASSERT_EQ(symlink("no/such/dir/file", dangling_dir.c_str()), 0);
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {dir / "NODAT/CITYLOC.DAT", ENOENT},
        {dat + "/sub", EISDIR},
        {dangling_dir, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(save_table(c.path.c_str(), table).status.error(), c.error);
    }
    // The missing NODAT directory is not created by the attempt to save into it.
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"DAT"});
    EXPECT_EQ(names_in(dat), (std::vector<std::string>{"link-to-nowhere", "sub"}));
}

// No system call fails for a FIFO or a device where the data file belongs,
// so the failure carries words of its own; neither is written to.
TEST_F(SaveTable, AFileThatIsNotRegularIsRefusedWithAReasonOfItsOwn)
{
    std::string fifo = dat + "/CITYLOC.DAT";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Writing to /dev/null would succeed and lose the table, so the refusal has to come from the
    // file's type.
    for (const std::string& target : {fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(target);
        Status error = save_table(target.c_str(), table).status;
        EXPECT_EQ(error.error(), EINVAL);
        EXPECT_STREQ(error.reason(), "not a regular file");
    }
    // The FIFO's name is still there, with no other file left beside it.
    EXPECT_EQ(names_in(dat), std::vector<std::string>{"CITYLOC.DAT"});
}

}  // namespace
