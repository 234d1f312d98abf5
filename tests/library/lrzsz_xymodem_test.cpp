// XMODEM and YMODEM against independent implementations: Debian's lrzsz
// (sx, rx, sb, rb) on the other side of a pseudo-terminal, both
// directions, for each variant it speaks; and, for the streaming variants
// it lacks, the pelion program as the far end in a second process over a
// cable.  Real time throughout: the far end is another process.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/library_fixture.h"
#include "support/temp_tree.h"
#include "support/test_data.h"

namespace pelion::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kPort = 0;
constexpr std::uint16_t kQueueSize = 16384;
constexpr auto kPeerPatience = 60s;

// Every size the transfers must get right, and one holding every byte value.
const std::vector<std::size_t> kSizes = {0, 1, 127, 128, 129, 1000, 1024, 2100};
constexpr std::size_t kEveryByteValue = 256;
constexpr std::size_t kLarge = 1000000;


bool HaveProgram(const char *name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A port whose line is a pseudo-terminal made by the driver; lrzsz is
// attached to its other side through socat, so that the peer's own flushes
// on its standard input and output, a socket then, lose nothing.
class LrzszTest : public LibraryTest {
protected:
    void SetUp() override {
        for (const char *program : {"socat", "sx", "rx", "sb", "rb"})
            if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed (scripts/deps.sh)";
        tree.makeDirectory("peer");
        tree.makeDirectory("in");
        line_ = tree.path("line");
        com1_ = std::make_unique<ScopedEnv>("PELION_COM1", "pty:" + line_);
        LibraryTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(kPort), Arg::integer(kQueueSize), Arg::integer(kQueueSize),
                                    Arg::integer(0)}),
                  0);
        Option(10, 0);
    }

    void Option(int option, std::int32_t value) { Int("PLSETTRANS", {Arg::integer(option), Arg::integer(value)}); }

    // Starts the peer command (run in the peer directory) on the line.
    std::unique_ptr<ChildProcess> Peer(const std::string &command) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{"socat", "FILE:" + line_ + ",raw,echo=0", "EXEC:" + command},
            ChildOptions{tree.path("peer"), tree.path("peer.log")});
    }

    // Runs a transfer function against the peer command and waits for the
    // peer to end; the transfer's result.
    std::int32_t Run(const std::string &command, const std::string &function, std::vector<Arg> args) {
        std::unique_ptr<ChildProcess> peer = Peer(command);
        args.insert(args.begin(), Arg::integer(kPort));
        std::int32_t result = Int(function, args);
        std::optional<int> status = peer->wait(kPeerPatience);
        EXPECT_EQ(status, 0) << command << " said:\n" << peer->output();
        return result;
    }

    std::string line_;
    TempTree tree;

private:
    std::unique_ptr<ScopedEnv> com1_;
};

std::vector<std::size_t> SizesWith(std::vector<std::size_t> more) {
    std::vector<std::size_t> all = kSizes;
    all.push_back(kEveryByteValue);
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// ---- Receiving single files -------------------------------------------------

TEST_F(LrzszTest, ReceivesXmodemFromSx) {
    struct Case {
        const char *command;
        const char *function;
        int blockCheck;  // option 9: 1 checksum, 2 CRC-16 first
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"sx -q", "PLRXMODEM", 1, SizesWith({})},
        {"sx -q", "PLRXMODEM", 2, SizesWith({})},
        {"sx -q -k", "PLRXMOD1K", 2, SizesWith({kLarge})},
        {"sx -q -k", "PLRYMODEM", 2, {2100, kEveryByteValue}},
    };
    unsigned seed = 0;
    for (const Case &c : cases) {
        Option(9, c.blockCheck);
        for (std::size_t size : c.sizes) {
            SCOPED_TRACE(std::string(c.command) + " to " + c.function + ", " + std::to_string(size) +
                         " bytes, block check " + std::to_string(c.blockCheck));
            std::string bytes = Pattern(size, ++seed);
            tree.makeFile("peer/send.bin", bytes);
            ASSERT_EQ(Run(std::string(c.command) + " send.bin", c.function, {Arg::text(tree.path("in/got.bin"))}),
                      0);
            // Whole blocks, the last filled by the peer with 0x1A.
            std::string got = tree.contents("in/got.bin");
            EXPECT_EQ(got.size() % 128, 0u);
            ASSERT_GE(got.size(), size);
            EXPECT_LT(got.size() - size, 1024u);
            std::string expected = bytes;
            expected.resize(got.size(), 0x1A);
            EXPECT_TRUE(SameBytes(got, expected));
        }
    }
}

// ---- Sending single files -----------------------------------------------------

TEST_F(LrzszTest, SendsXmodemToRx) {
    struct Case {
        const char *command;
        const char *function;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"rx -q", "PLTXMODEM", SizesWith({})},
        {"rx -q -c", "PLTXMODEM", SizesWith({})},
        {"rx -q -c", "PLTXMOD1K", SizesWith({kLarge})},
        {"rx -q -c", "PLTYMODEM", {2100, kEveryByteValue}},
    };
    unsigned seed = 100;
    for (const Case &c : cases) {
        for (std::size_t size : c.sizes) {
            SCOPED_TRACE(std::string(c.function) + " to " + c.command + ", " + std::to_string(size) + " bytes");
            std::string bytes = Pattern(size, ++seed);
            tree.makeFile("out.bin", bytes);
            std::string target = "got-" + std::to_string(seed) + ".bin";
            ASSERT_EQ(Run(std::string(c.command) + " " + target, c.function, {Arg::text(tree.path("out.bin"))}), 0);
            // Our fill, 0x00, up to the end of the last 128-byte block.
            EXPECT_TRUE(SameBytes(tree.contents("peer/" + target), Padded(bytes, 128, '\0')));
        }
    }
}

// ---- YMODEM batches -------------------------------------------------------------

// Lower case: the peer's receiver turns a name without lower-case letters
// into lower case when the header gives no file mode, as ours gives none.
std::vector<std::string> BatchNames(const std::vector<std::size_t> &sizes) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sizes.size(); ++i) names.push_back("f" + std::to_string(i) + ".bin");
    return names;
}

TEST_F(LrzszTest, ReceivesBatchesFromSb) {
    std::vector<std::size_t> sizes = SizesWith({});
    std::vector<std::string> names = BatchNames(sizes);
    std::string files;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        tree.makeFile("peer/" + names[i], Pattern(sizes[i], static_cast<unsigned>(200 + i)));
        files += " " + names[i];
    }
    struct Case {
        const char *command;
        const char *function;
    } cases[] = {{"sb -q -k", "PLRYMODEMB"}, {"sb -q", "PLRYMODGB"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        std::filesystem::remove_all(tree.path("in"));
        tree.makeDirectory("in");
        ASSERT_EQ(Run(c.command + files, c.function, {Arg::text(tree.path("in"))}), 0);
        for (std::size_t i = 0; i < sizes.size(); ++i)
            EXPECT_TRUE(SameBytes(tree.contents("in/" + names[i]), Pattern(sizes[i], static_cast<unsigned>(200 + i)))) << names[i];
    }
}

TEST_F(LrzszTest, SendsBatchesToRb) {
    std::vector<std::size_t> sizes = SizesWith({});
    std::vector<std::string> names = BatchNames(sizes);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        tree.makeFile("out/" + names[i], Pattern(sizes[i], static_cast<unsigned>(300 + i)));
    tree.makeFile("out/other.txt", "not sent");
    ASSERT_EQ(Run("rb -q", "PLTYMODEMB", {Arg::text(tree.path("out/f*.bin"))}), 0);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_TRUE(SameBytes(tree.contents("peer/" + names[i]), Pattern(sizes[i], static_cast<unsigned>(300 + i)))) << names[i];
    EXPECT_FALSE(tree.exists("peer/other.txt"));
}

}  // namespace
}  // namespace pelion::testing
