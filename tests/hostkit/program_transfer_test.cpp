// pelion send and pelion receive as a user runs them: against lrzsz on a
// pseudo-terminal, between two of them on a paced cable, and with what
// the command line gets wrong.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "program_run.h"
#include "reference/result_codes.h"

namespace pelion::testing {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk
// before the next line starts a program that reads them. An existing file is replaced. The
// directory must exist already, because the stream does not create it.
void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The same size and seed give the same bytes on each call, so a test can rebuild its expected data
// instead of keeping it. The bytes are not limited to text, so a transfer also meets control
// characters and values above 127.
std::string pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // The multiplication sets neighbouring seeds far apart. Overflow is intended here and below:
    // unsigned arithmetic wraps by definition.
    unsigned x = seed * 2654435761u + 1;
    for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after a few
        // steps; the lowest one merely alternates.
        c = static_cast<char>(x >> 16);
    }
    return bytes;
}

// The shell's && makes the result 0 only when both sz and socat are found.
bool haveLrzsz() { return system("command -v sz >/dev/null && command -v socat >/dev/null") == 0; }

// An lrzsz program on the far side of a pseudo-terminal that socat makes,
// linked at link, run in directory.
class LrzszPeer : public BackgroundCommand {
public:
    // exec puts socat in the shell's place, so no shell stays between the test and socat. Both
    // pseudo-terminals are raw and without echo, as a terminal that translated line ends or sent
    // bytes back would spoil the protocol. The directory, link and command stand in single quotes,
    // so none of them may contain one.
    LrzszPeer(const std::string &command, const fs::path &directory, const fs::path &link)
        : BackgroundCommand("cd '" + directory.string() + "' && exec socat PTY,link='" + link.string() +
                            "',raw,echo=0 EXEC:'" + command + "',pty,raw,echo=0 2>/dev/null")
    {
        // socat needs a moment to make the link, and pelion opens it by name, so the constructor
        // must not return before it is there.
        waitForPath(link);
    }
};

class TransferCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test sees an empty here.
        if (!haveLrzsz())
            GTEST_SKIP() << "lrzsz or socat is not installed";
        here = place.directory();
        fs::create_directory(here / "out");
        fs::create_directory(here / "in");
    }
    // Only the directory of this script is used; all files of a test go below it.
    TempScript place{""};
    fs::path here;
};

TEST_F(TransferCommands, SendToLrzszWithEachProtocol)
{
    // The receiver for XMODEM is given a file name because that protocol carries none. 10240 is 10
    // blocks of 1024 bytes and 4096 is 32 blocks of 128. The other two protocols send the length,
    // so their sizes may end inside a block: 70001 is 68 times 1024 and 369 more.
    struct Case {
        const char *protocol;
        const char *receiver;
        std::size_t size; // XMODEM pads its last block: a whole number of them
    };
    const Case cases[] = {
        {"zmodem", "rz", 70001},
        {"ymodem", "rz --ymodem", 30001},
        {"xmodem-1k", "rz --xmodem data.bin", 10240},
        {"xmodem", "rz --xmodem data.bin", 4096},
    };
    // Each case gets its own seed, so data from one pass does not match that of another.
    unsigned seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol);
        const std::string data = pattern(c.size, seed++);
        writeFile(here / "out" / "data.bin", data);
        // Without this, a copy left by the pass before would still be there if the receiver wrote
        // nothing.
        fs::remove(here / "in" / "data.bin");
        const fs::path link = here / "line";
        // The peer has to be started first, as runPelion returns only with the exit status of a
        // program that has already used the line. It is destroyed at the end of each pass, and the
        // next one makes its link under the same name.
        LrzszPeer rz(c.receiver, here / "in", link);
        ProgramRun run = runPelion({"send", "--protocol", c.protocol, "--port", link.string(), "--baud", "115200",
                                    (here / "out" / "data.bin").string()});
        EXPECT_EQ(run.status, 0) << run.err;
        // The copy is compared after finish(), since the exit of pelion alone does not show that
        // rz has written and closed its file.
        EXPECT_TRUE(rz.finish());
        // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of binary bytes.
        EXPECT_TRUE(fileContents(here / "in" / "data.bin") == data) << c.protocol;
    }
}

TEST_F(TransferCommands, SendsSeveralFilesInOneBatch)
{
    writeFile(here / "out" / "one.txt", "the first file\n");
    fs::create_directory(here / "out" / "sub");
    // The second file lies in a subdirectory but is expected directly in the receiving one: the
    // batch carries file names without their directories.
    writeFile(here / "out" / "sub" / "two.bin", pattern(5000, 7));
    const fs::path link = here / "line";
    LrzszPeer rz("rz", here / "in", link);
    ProgramRun run = runPelion({"send", "--port", link.string(), (here / "out" / "one.txt").string(),
                                (here / "out" / "sub" / "two.bin").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(rz.finish());
    EXPECT_EQ(fileContents(here / "in" / "one.txt"), "the first file\n");
    EXPECT_TRUE(fileContents(here / "in" / "two.bin") == pattern(5000, 7));
}

TEST_F(TransferCommands, ReceiveFromLrzsz)
{
    // The sender is lrzsz here and runs in out. 2048 is 16 XMODEM blocks of 128 bytes, so no
    // padding reaches the comparison.
    struct Case {
        const char *protocol;
        const char *sender;
        const char *into; // a directory, or the file to make
        std::size_t size;
    };
    const Case cases[] = {
        {"zmodem", "sz data.bin", "", 50001},
        {"ymodem", "sz --ymodem data.bin", "in", 20001},
        {"xmodem", "sz --xmodem data.bin", "in/got.bin", 2048},
    };
    unsigned seed = 11;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol);
        const std::string data = pattern(c.size, seed++);
        writeFile(here / "out" / "data.bin", data);
        const fs::path link = here / "line";
        LrzszPeer sz(c.sender, here / "out", link);
        std::vector<std::string> args = {"send"};
        args = {"receive", "--protocol", c.protocol, "--port", link.string()};
        if (*c.into)
            args.push_back(c.into);
        // Without a directory, into the current one.
        ProgramRun run = runPelion(args, "", here.string());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(sz.finish());
        // The three cases end at three different paths, so no case can pass on the file of
        // another. With ZMODEM and YMODEM the sender supplies the name data.bin; with XMODEM the
        // name comes from the command line.
        const fs::path got = std::string(c.into) == "in/got.bin" ? here / "in" / "got.bin"
                             : *c.into                             ? here / "in" / "data.bin"
                                                                   : here / "data.bin";
        EXPECT_TRUE(fileContents(got) == data) << got;
    }
}

TEST_F(TransferCommands, AProgressLineASecondWithoutATerminal)
{
    // A paced cable at 19200 bits per second takes about two seconds for
    // 4000 bytes; standard error is a file.
    const std::string data = pattern(4000, 3);
    writeFile(here / "out" / "paced.bin", data);
    // The process number keeps test runs at the same time off each other's cable. Both ends must
    // use this same string to meet.
    const std::string cable = "cable:progress-" + std::to_string(getpid()) + "?pace=1";
    // The receiver runs in the background while runPelion carries the sender to its end; finish()
    // then collects the receiver's result.
    PelionProcess receiver({"receive", "--port", cable, "--baud", "19200", (here / "in").string()});
    ProgramRun sender = runPelion({"send", "--port", cable, "--baud", "19200", (here / "out" / "paced.bin").string()});
    ProgramRun received = receiver.finish();
    ASSERT_EQ(sender.status, 0) << sender.err;
    ASSERT_EQ(received.status, 0) << received.err;
    EXPECT_TRUE(fileContents(here / "in" / "paced.bin") == data);
    std::istringstream lines(sender.err);
    int count = 0;
    // Each line on standard error has to be a progress line, so any other message there fails the
    // test too.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("pelion: paced.bin: ", 0), 0u) << line;
        EXPECT_NE(line.find(" of 4000 bytes, "), std::string::npos) << line;
        EXPECT_NE(line.find(" kB/s"), std::string::npos) << line;
        ++count;
    }
    // About two seconds: a line at each, not one at every block.
    EXPECT_GE(count, 1) << sender.err;
    // With ten bits to a byte, 4000 bytes at 19200 take 2.08 seconds. The upper bound of 4 leaves
    // room for a slow machine.
    EXPECT_LE(count, 4) << sender.err;
    // One line ending in the time left is enough; the others need not have it.
    EXPECT_NE(sender.err.find(" left\n"), std::string::npos) << sender.err;
}

TEST_F(TransferCommands, AFailureSaysItsResultAndMeaning)
{
    // The file is never created, so opening it fails. That gives status 1, where a wrong command
    // line gives 2.
    ProgramRun run = runPelion({"send", "--port", "loop", (here / "none.bin").string()});
    EXPECT_EQ(run.status, 1);
    // The expected words come from the reference table, so a new wording there needs no change
    // here.
    const reference::ResultCodeInfo *info = reference::findResultCode("PLCUNABLETOOPENFILE");
    ASSERT_NE(info, nullptr);
    EXPECT_NE(run.err.find(std::string(info->name) + ": " + std::string(info->meaning) + "\n"), std::string::npos)
        << run.err;
}

TEST(LineCommands, UsageErrorsSayWhatIsWrong)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    // The port cases differ by command: send takes a line or COMn=SPEC after --port, while pelion
    // without a command takes COMn=SPEC alone. COM0 is refused because n starts at 1.
    const Case cases[] = {
        {{"send"}, "send needs a FILE"},
        {{"send", "--protocol", "kermit", "a"}, "--protocol is one of zmodem, ymodem, ymodem-g, xmodem,"},
        {{"send", "--protocol", "xmodem", "a", "b"}, "xmodem sends one FILE"},
        {{"receive", "--protocol", "xmodem-1k"}, "xmodem-1k receives into the one FILE named"},
        {{"receive", "--baud", "fast"}, "--baud wants a number from 110 to 921600, not 'fast'"},
        {{"send", "--hold", "-1", "a"}, "--hold wants a number"},
        {{"term", "--emulation", "vt220"}, "--emulation is one of tty, ansi, vt100, vt52"},
        {{"term", "extra"}, "term takes no 'extra'"},
        {{"send", "--colour", "a"}, "unknown option '--colour' of send"},
        // A line the driver would not understand: the kinds it knows.
        {{"send", "--port", "ttyUSB0", "a"}, "'ttyUSB0' is no line the driver knows; a line is one of:\n"
                                             "  /dev/NAME"},
        {{"send", "--port", "COM0=loop", "a"}, "--port wants COMn=SPEC (n from 1 to 256)"},
        {{"--port", "loop", "-e", "? 1"}, "--port wants COMn=SPEC"},
    };
    for (const Case &c : cases) {
        ProgramRun run = runPelion(c.args);
        EXPECT_EQ(run.status, 2) << c.args[0] << " " << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The line break and two spaces before each kind make it match only at the start of a list
    // line, so a mention inside a sentence does not count.
    ProgramRun kinds = runPelion({"send", "--port", "nowhere", "a"});
    for (const char *kind : {"pty:LINK", "loop", "cable:NAME", "tcp:HOST:PORT", "rfc2217:HOST:PORT", "modem:NUMBER"})
        EXPECT_NE(kinds.err.find("\n  " + std::string(kind)), std::string::npos) << kinds.err;
}

TEST(LineCommands, APortBeyondTheNinthRaisesTheNumberOfPorts)
{
    // COM12 is port 11, as the functions count ports from 0. The first expression prints 0 for the
    // open. The second prints 4, the length of 'echo', and 0 for the close.
    ProgramRun run = runPelion({"--port", "COM12=loop", "-e", "? PLOPENCOM(11, 1024, 1024, 0)", "-e",
                                "? PLTXSTRING(11, 'echo'), PLCLOSECOM(11, 0)"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0\n4 0\n") << run.err;
}

} // namespace
} // namespace pelion::testing
