// pty:LINK: a pseudo-terminal pair made by the driver, its slave linked
// where another program can attach to it.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "backend_fixture.h"

namespace backends {
namespace {

class PtyLinkTest : public BackendTest {
protected:
    std::string LinkPath() const { return directory + "/line"; }
    std::string Line() const { return "pty:" + LinkPath(); }
    static bool IsLink(const std::string &path) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    }
};

TEST_F(PtyLinkTest, AnotherProgramAttachedAtTheLinkTalksToThePort) {
    int id = Open(1, Line());
    ASSERT_EQ(id, 0);
    ASSERT_TRUE(IsLink(LinkPath()));
    EXPECT_TRUE(std::filesystem::read_symlink(LinkPath()).string().starts_with("/dev/pts/"));
    // The other program: this process's driver, on COM2, through the link.
    int other = Open(2, LinkPath());
    ASSERT_EQ(other, 1);
    const std::string there = Pattern(100000, 4), back = Pattern(100000, 5);
    auto [atOther, atPort] = Exchange(id, other, there, back);
    EXPECT_TRUE(atOther == there) << atOther.size() << " of " << there.size();
    EXPECT_TRUE(atPort == back) << atPort.size() << " of " << back.size();
    EXPECT_EQ(CloseComm(other), 0);
    EXPECT_EQ(CloseComm(id), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(LinkPath())));
}

TEST_F(PtyLinkTest, WhatIsSentBeforeAProgramAttachesWaitsForIt) {
    int id = Open(1, Line());
    ASSERT_EQ(id, 0);
    ASSERT_TRUE(WriteAll(id, "early"));
    ASSERT_TRUE(IdleUntil([&] { return Status(id).cbOutQue == 0; }));
    int attached = Open(2, LinkPath());
    ASSERT_EQ(attached, 1);
    EXPECT_EQ(ReadCount(attached, 5), "early");
    // The port's lines stay up while programs come and go.
    EXPECT_EQ(CloseComm(attached), 0);
    EXPECT_EQ(ModemStatus(id), MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
    ASSERT_TRUE(WriteAll(id, "later"));
    attached = Open(2, LinkPath());
    EXPECT_EQ(ReadCount(attached, 5), "later");
}

// The port's side is the master here: what it took is already in the
// slave's input, and a transmit flush leaves it there.
TEST_F(PtyLinkTest, ATransmitFlushLeavesWhatTheMasterTookWithTheAttachedProgram) {
    int id = Open(1, Line());
    ASSERT_EQ(id, 0);
    int attached = open(LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(attached, 0);
    EXPECT_EQ(LostToTransmitFlushes(id, attached, 200), std::vector<std::string>{});
    close(attached);
}

TEST_F(PtyLinkTest, WhatIsAlreadyAtTheLinkDecides) {
    std::string path = LinkPath();
    ::testing::internal::CaptureStderr();
    // A link left by a process that died: its pseudo-terminal is gone.
    std::filesystem::create_symlink("/dev/pts/999999", path);
    int id = Open(1, Line());
    EXPECT_EQ(id, 0);
    EXPECT_NE(std::filesystem::read_symlink(path).string(), "/dev/pts/999999");
    // The live link of that port.
    EXPECT_EQ(Open(2, Line()), IE_OPEN);
    CloseComm(id);
    // Something that is no link is left alone.
    std::ofstream(path) << "keep";
    EXPECT_EQ(Open(1, Line()), IE_HARDWARE);
    std::string kept;
    std::ifstream(path) >> kept;
    EXPECT_EQ(kept, "keep");
    std::filesystem::remove(path);
    EXPECT_EQ(Open(1, "pty:"), IE_DEFAULT);
    EXPECT_EQ(Open(1, "pty:" + path + "?raw=1"), IE_DEFAULT);
    std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("is in use"), std::string::npos) << messages;
    EXPECT_NE(messages.find("exists and is not a link"), std::string::npos) << messages;
    EXPECT_NE(messages.find("write pty:LINK"), std::string::npos) << messages;
}

TEST_F(PtyLinkTest, ALinkLeftByADeadProcessIsReplacedWhenItsNumberIsGivenOutAgain) {
    // The dead process's pseudo-terminal: freed, so the system gives its
    // number to the next one made, which is the port's own.  A program
    // running beside the test may take the number first; the link then leads
    // to that program's live terminal, which the port rightly refuses, and
    // the test tries again with a new number.
    int id = -1;
    for (int attempt = 0; attempt < 10 && id < 0; ++attempt) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        std::string left = ptsname(master);
        close(master);
        std::filesystem::remove(LinkPath());
        std::filesystem::create_symlink(left, LinkPath());
        id = Open(1, Line());
    }
    ASSERT_EQ(id, 0);
    EXPECT_TRUE(IsLink(LinkPath()));
    // The link now leads to the port.
    int attached = Open(2, LinkPath());
    ASSERT_EQ(attached, 1);
    ASSERT_TRUE(WriteAll(attached, "here"));
    EXPECT_EQ(ReadCount(id, 4), "here");
}

}  // namespace
}  // namespace backends
