// The file calls: opening by mode, creating, reading, writing, seeking and
// closing, on host paths with either separator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "pelion/platform/files.h"
#include "support/temp_tree.h"

namespace pelion::testing {
namespace {

class FileHandles : public ::testing::Test {
protected:
    TempTree tree;
};

std::string ReadAll(HFILE file) {
    std::string text;
    char buffer[7];  // small, so that reads take several calls
    for (;;) {
        std::int32_t got = _lread(file, buffer, sizeof buffer);
        EXPECT_GE(got, 0);
        // Zero marks the end of the file and HFILE_ERROR is negative, so a failed read also ends
        // the loop instead of repeating forever.
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

TEST_F(FileHandles, CreateWriteSeekAndReadBack) {
    HFILE file = _lcreat(tree.path("data.bin").c_str(), FA_NORMAL);
    ASSERT_NE(file, HFILE_ERROR);
    const char bytes[] = "head\0tail";  // a zero byte inside
    // The length is given by hand: 4 + 1 + 4 = 9 bytes, leaving out the terminator that the array
    // also holds.
    EXPECT_EQ(_lwrite(file, bytes, 9), 9);
    // A move of zero from the current position changes nothing and returns the position, here the
    // 9 bytes just written.
    EXPECT_EQ(_llseek(file, 0, FILE_CURRENT), 9);
    EXPECT_EQ(_llseek(file, 0, FILE_END), 9);
    // 9 - 4 = 5, the offset of the first letter of "tail".
    EXPECT_EQ(_llseek(file, -4, FILE_END), 5);
    char tail[8] = {};
    // Asking for 8 bytes with 4 left is a short read and not an error. The zeroed buffer supplies
    // the terminator for the string comparison.
    EXPECT_EQ(_lread(file, tail, sizeof tail), 4);
    EXPECT_STREQ(tail, "tail");
    EXPECT_EQ(_lread(file, tail, sizeof tail), 0);  // at the end
    EXPECT_EQ(_llseek(file, 2, FILE_BEGIN), 2);
    EXPECT_EQ(_llseek(file, 1, FILE_CURRENT), 3);
    // From offset 3, 9 - 3 = 6 bytes remain. The expected string needs its explicit length, or it
    // would end at the zero byte.
    EXPECT_EQ(ReadAll(file), std::string("d\0tail", 6));
    EXPECT_EQ(_lclose(file), 0);
    EXPECT_EQ(tree.contents("data.bin"), std::string(bytes, 9));
}

TEST_F(FileHandles, SeekBeforeTheStartFailsAndKeepsThePosition) {
    HFILE file = _lcreat(tree.path("f").c_str(), FA_NORMAL);
    ASSERT_NE(file, HFILE_ERROR);
    _lwrite(file, "abcdef", 6);
    EXPECT_EQ(_llseek(file, 3, FILE_BEGIN), 3);
    // 3 - 10 would be offset -7. The position must survive this failure and the bad origin below,
    // which the last seek confirms by still answering 3.
    EXPECT_EQ(_llseek(file, -10, FILE_CURRENT), HFILE_ERROR);
    EXPECT_EQ(_llseek(file, 0, 7), HFILE_ERROR);  // no such origin
    EXPECT_EQ(_llseek(file, 0, FILE_CURRENT), 3);
    _lclose(file);
}

TEST_F(FileHandles, OpenModesAllowOnlyTheirAccess) {
    tree.makeFile("f", "old");
    std::string path = tree.path("f");
    char byte;

    HFILE reading = _lopen(path.c_str(), OF_READ);
    ASSERT_NE(reading, HFILE_ERROR);
    EXPECT_EQ(_lwrite(reading, "x", 1), HFILE_ERROR);
    EXPECT_EQ(_lread(reading, &byte, 1), 1);
    _lclose(reading);

    HFILE writing = _lopen(path.c_str(), OF_WRITE);
    ASSERT_NE(writing, HFILE_ERROR);
    EXPECT_EQ(_lread(writing, &byte, 1), HFILE_ERROR);
    EXPECT_EQ(_lwrite(writing, "n", 1), 1);  // overwrites, does not truncate
    _lclose(writing);
    // Only the first of the three letters was replaced, so "old" became "nld".
    EXPECT_EQ(tree.contents("f"), "nld");

    HFILE both = _lopen(path.c_str(), OF_READWRITE | 0x40);  // a sharing bit: ignored
    ASSERT_NE(both, HFILE_ERROR);
    // Reading and writing share one position: the read consumes "n", so the write replaces the
    // second letter and "nld" becomes "ned".
    EXPECT_EQ(_lread(both, &byte, 1), 1);
    EXPECT_EQ(_lwrite(both, "e", 1), 1);
    _lclose(both);
    EXPECT_EQ(tree.contents("f"), "ned");

    // 3 is none of the three access modes, so it is refused even though the file exists.
    EXPECT_EQ(_lopen(path.c_str(), 3), HFILE_ERROR);
}

TEST_F(FileHandles, OpenFailsForWhatIsNoFile) {
    tree.makeDirectory("dir");
    EXPECT_EQ(_lopen(tree.path("missing").c_str(), OF_READ), HFILE_ERROR);
    // POSIX lets a directory be opened for reading, so this refusal needs a check of its own.
    EXPECT_EQ(_lopen(tree.path("dir").c_str(), OF_READ), HFILE_ERROR);
    EXPECT_EQ(_lcreat(tree.path("dir").c_str(), FA_NORMAL), HFILE_ERROR);
    EXPECT_EQ(_lcreat(tree.path("nodir/f").c_str(), FA_NORMAL), HFILE_ERROR);
}

TEST_F(FileHandles, CreateTruncatesAndCanMakeAReadOnlyFile) {
    tree.makeFile("f", "long old contents");
    HFILE file = _lcreat(tree.path("f").c_str(), FA_NORMAL);
    ASSERT_NE(file, HFILE_ERROR);
    _lwrite(file, "new", 3);
    _lclose(file);
    // Without truncation the file would read "newg old contents".
    EXPECT_EQ(tree.contents("f"), "new");

    HFILE readOnly = _lcreat(tree.path("ro").c_str(), FA_READONLY);
    ASSERT_NE(readOnly, HFILE_ERROR);
    EXPECT_EQ(_lwrite(readOnly, "kept", 4), 4);  // the creating handle may write
    _lclose(readOnly);
    FindRecord record;
    ASSERT_EQ(DosFileStatus(tree.path("ro").c_str(), &record), 0);
    // Comparing for equality also shows that no other attribute is reported with the read-only
    // one.
    EXPECT_EQ(record.attributes, FA_READONLY);
    EXPECT_EQ(tree.contents("ro"), "kept");
}

TEST_F(FileHandles, BackslashesSeparateDirectories) {
    tree.makeDirectory("sub/inner");
    std::string path = tree.path("sub") + "\\inner\\f.txt";
    HFILE file = _lcreat(path.c_str(), FA_NORMAL);
    ASSERT_NE(file, HFILE_ERROR);
    _lwrite(file, "x", 1);
    _lclose(file);
    // Looking the file up with forward slashes proves that the directories were really entered. A
    // host file name may itself contain backslashes, so a missing translation could otherwise go
    // unnoticed.
    EXPECT_EQ(tree.contents("sub/inner/f.txt"), "x");
    HFILE again = _lopen(path.c_str(), OF_READ);
    EXPECT_NE(again, HFILE_ERROR);
    _lclose(again);
}

// A handle is accepted only while it is open and only if these calls gave
// it out: a stale or foreign number never reaches a descriptor the process
// uses for something else.
TEST_F(FileHandles, OnlyHandlesGivenOutAreAccepted) {
    // The pipe ends are descriptors that are open and usable in this process but were not given
    // out by the file calls, so a check for an open descriptor alone would let them through.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    char byte = 0;
    EXPECT_EQ(_lwrite(pipeEnds[1], "x", 1), HFILE_ERROR);
    EXPECT_EQ(_lread(pipeEnds[0], &byte, 1), HFILE_ERROR);
    // The refusal must come before any real close. The direct write that follows would fail if the
    // descriptor had been closed.
    EXPECT_EQ(_lclose(pipeEnds[1]), HFILE_ERROR);
    EXPECT_EQ(write(pipeEnds[1], "y", 1), 1);  // still open
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    HFILE file = _lcreat(tree.path("f").c_str(), FA_NORMAL);
    ASSERT_NE(file, HFILE_ERROR);
    EXPECT_EQ(_lclose(file), 0);
    // The handle must be forgotten at the first close, because the system may give the same number
    // to another file afterwards.
    EXPECT_EQ(_lclose(file), HFILE_ERROR);
    EXPECT_EQ(_lwrite(file, "x", 1), HFILE_ERROR);
    EXPECT_EQ(_lclose(HFILE_ERROR), HFILE_ERROR);
}

}  // namespace
}  // namespace pelion::testing
