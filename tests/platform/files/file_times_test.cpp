// Modification times as local wall-clock DOS words, and file sizes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>

#include <ctime>
#include <string>

#include "pelion/platform/files.h"
#include "support/temp_tree.h"

namespace pelion::testing {
namespace {

// The local wall-clock time the system holds for a file, to the second.
std::tm LocalModification(const std::string &path) {
    // Asks the system directly instead of the Dos calls, so a conversion that is wrong in the same
    // way when setting and getting still shows.
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    std::tm local{};
    localtime_r(&status.st_mtime, &local);
    return local;
}

class FileTimes : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so no test sees another's files.
    TempTree tree;
};

TEST_F(FileTimes, WordsPackTheFieldsAsDosDoes) {
    // 1994-03-24 14:30:38: date 14 << 9 | 3 << 5 | 24, time 14 << 11 | 30 << 5 | 19.
    DosDateTime packed = MakeDosDateTime(1994, 3, 24, 14, 30, 38);
    // Years count from 1980, so 1994 is stored as 14: 0x1C00 + 0x60 + 0x18.
    EXPECT_EQ(packed.date, 0x1C78);
    // Seconds are stored in twos, so 38 becomes 19: 0x7000 + 0x3C0 + 0x13.
    EXPECT_EQ(packed.time, 0x73D3);
}

TEST_F(FileTimes, SetAndGetByHandleAreLocalWallClock) {
    std::string path = tree.path("f");
    HFILE file = _lcreat(path.c_str(), FA_NORMAL);
    ASSERT_NE(file, HFILE_ERROR);
    // An odd second is rounded down to the even one the words can hold.
    ASSERT_EQ(DosSetFileTime(file, MakeDosDateTime(2021, 1, 15, 9, 5, 31)), 0);
    DosDateTime read;
    ASSERT_EQ(DosGetFileTime(file, &read), 0);
    EXPECT_EQ(read, MakeDosDateTime(2021, 1, 15, 9, 5, 30));
    _lclose(file);

    // Looked up after the close, so the time set through the handle must also survive _lclose.
    std::tm local = LocalModification(path);
    EXPECT_EQ(local.tm_year + 1900, 2021);
    EXPECT_EQ(local.tm_mon + 1, 1);
    EXPECT_EQ(local.tm_mday, 15);
    EXPECT_EQ(local.tm_hour, 9);
    EXPECT_EQ(local.tm_min, 5);
    EXPECT_EQ(local.tm_sec, 30);
}

TEST_F(FileTimes, SetByPathAndItsErrors) {
    tree.makeFile("f");
    // The last separator is a backslash here, while the check below uses the path as tree gives
    // it. Both spellings must reach the same file.
    ASSERT_EQ(DosSetPathTime((tree.path("") + "\\f").c_str(),
                             MakeDosDateTime(2000, 2, 29, 23, 59, 58)),
              0);
    std::tm local = LocalModification(tree.path("f"));
    EXPECT_EQ(local.tm_mon + 1, 2);
    EXPECT_EQ(local.tm_mday, 29);
    EXPECT_EQ(local.tm_sec, 58);

    DosDateTime any = MakeDosDateTime(2000, 1, 1, 0, 0, 0);
    // The two errors differ in what is absent: only the file itself here, the directory none in
    // the next line.
    EXPECT_EQ(DosSetPathTime(tree.path("missing").c_str(), any), kDosFileNotFound);
    EXPECT_EQ(DosSetPathTime(tree.path("none/f").c_str(), any), kDosPathNotFound);
}

// The seconds calls keep an odd second, and count the clock's fields:
// what is set by path reads back the same from the open file, and the
// local clock shows those fields.
TEST_F(FileTimes, SecondsKeepTheSecondAsTheLocalClockShowsIt) {
    tree.makeFile("f");
    // Midnight of that day is 1610668800 when the clock's fields are counted as if they were UTC,
    // and 9:05:31 adds 32731. In any other time zone this is therefore not the st_mtime of the
    // file.
    const std::int64_t wallClock = 1610701531;  // 2021-01-15 09:05:31 on the local clock
    ASSERT_EQ(DosSetPathSeconds(tree.path("f").c_str(), wallClock), 0);
    std::tm local = LocalModification(tree.path("f"));
    EXPECT_EQ(local.tm_mday, 15);
    EXPECT_EQ(local.tm_hour, 9);
    EXPECT_EQ(local.tm_min, 5);
    EXPECT_EQ(local.tm_sec, 31);
    HFILE file = _lopen(tree.path("f").c_str(), OF_READ);
    ASSERT_NE(file, HFILE_ERROR);
    std::int64_t read = 0;
    ASSERT_EQ(DosGetFileSeconds(file, &read), 0);
    EXPECT_EQ(read, wallClock);
    _lclose(file);

    // No file was opened since the close, so the number cannot have been given out again.
    EXPECT_EQ(DosGetFileSeconds(file, &read), kDosInvalidHandle);
    EXPECT_EQ(DosSetPathSeconds(tree.path("missing").c_str(), wallClock), kDosFileNotFound);
    EXPECT_EQ(DosSetPathSeconds(tree.path("none/f").c_str(), wallClock), kDosPathNotFound);
}

TEST_F(FileTimes, TimesOutsideTheWordsAreReadAsTheirLimits) {
    tree.makeFile("old");
    tree.makeFile("future");
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};  // 1970
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path("old").c_str(), times, 0), 0);
    times[1].tv_sec = 5000000000;  // 2128
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path("future").c_str(), times, 0), 0);
    FindRecord record;
    ASSERT_EQ(DosFileStatus(tree.path("old").c_str(), &record), 0);
    // The year field cannot go below 1980, so an earlier time reads as the first moment the words
    // can hold.
    EXPECT_EQ(record.written, MakeDosDateTime(1980, 1, 1, 0, 0, 0));
    ASSERT_EQ(DosFileStatus(tree.path("future").c_str(), &record), 0);
    // Seven bits of year end at 1980 + 127 = 2107, and 58 is the last even second of a minute.
    EXPECT_EQ(record.written, MakeDosDateTime(2107, 12, 31, 23, 59, 58));
}

TEST_F(FileTimes, SizeOfAnOpenFile) {
    HFILE file = _lcreat(tree.path("f").c_str(), FA_NORMAL);
    ASSERT_NE(file, HFILE_ERROR);
    // Starts at a wrong value, so the 0 expected below must have been written by the call.
    std::uint32_t size = 99;
    ASSERT_EQ(DosGetFileSize(file, &size), 0);
    EXPECT_EQ(size, 0u);
    _lwrite(file, "12345", 5);
    // The handle is still open: the five bytes must count at once, not only after the close.
    ASSERT_EQ(DosGetFileSize(file, &size), 0);
    EXPECT_EQ(size, 5u);
    _lclose(file);

    DosDateTime written;
    EXPECT_EQ(DosGetFileSize(file, &size), kDosInvalidHandle);
    EXPECT_EQ(DosGetFileTime(file, &written), kDosInvalidHandle);
    EXPECT_EQ(DosSetFileTime(file, written), kDosInvalidHandle);
}

}  // namespace
}  // namespace pelion::testing
