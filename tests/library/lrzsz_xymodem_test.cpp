// XMODEM and YMODEM against independent implementations: Debian's lrzsz
// (sx, rx, sb, rb) on the other side of a pseudo-terminal, both
// directions, for each variant it speaks; and, for the streaming variants
// it lacks, the pelion program as the far end in a second process over a
// cable.  Real time throughout: the far end is another process.
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// Whether a program of this name is on PATH.
bool HaveProgram(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "";
    for (std::size_t at = 0; at <= directories.size();) {
        std::size_t end = directories.find(':', at);
        if (end == std::string::npos) end = directories.size();
        std::string candidate = directories.substr(at, end - at) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// A port whose line is a pseudo-terminal made by the driver; lrzsz is
// attached to its other side through socat, so that the peer's own flushes
// on its standard input and output, a socket then, lose nothing.
class XymodemLrzszTest : public LibraryTest {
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

    void Option(int option, std::int32_t value) {
        Int("PLSETTRANS", {Arg::integer(option), Arg::integer(value)});
    }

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

// One single-file variant: the peer's command, our function, the block
// check our receiver starts with (option 9), and the sizes to move.
struct Single {
    const char *name;
    const char *peer;
    const char *function;
    int blockCheck;
    std::vector<std::size_t> sizes;
};

std::string NameOf(const ::testing::TestParamInfo<Single> &info) { return info.param.name; }
void PrintTo(const Single &single, std::ostream *out) { *out << single.name; }

class XymodemLrzszSingleTest : public XymodemLrzszTest, public ::testing::WithParamInterface<Single> {};

// ---- Receiving single files -------------------------------------------------

using XymodemFromSx = XymodemLrzszSingleTest;

TEST_P(XymodemFromSx, EveryFileArrivesWithThePeersFill) {
    const Single &c = GetParam();
    Option(9, c.blockCheck);
    unsigned seed = 0;
    for (std::size_t size : c.sizes) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        std::string bytes = Pattern(size, ++seed);
        tree.makeFile("peer/send.bin", bytes);
        ASSERT_EQ(Run(std::string(c.peer) + " send.bin", c.function, {Arg::text(tree.path("in/got.bin"))}),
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

INSTANTIATE_TEST_SUITE_P(
    Lrzsz, XymodemFromSx,
    ::testing::Values(
        Single{"Checksum", "sx -q", "PLRXMODEM", 1, SizesWith({})},
        Single{"Crc", "sx -q", "PLRXMODEM", 2, SizesWith({})},
        Single{"OneK", "sx -q -k", "PLRXMOD1K", 2, {129, 1000, 1024, 2100, kEveryByteValue, kLarge}},
        Single{"Ymodem", "sx -q -k", "PLRYMODEM", 2, {2100}}),
    NameOf);

// ---- Sending single files -----------------------------------------------------

using XymodemToRx = XymodemLrzszSingleTest;

TEST_P(XymodemToRx, EveryFileArrivesWithOurFill) {
    const Single &c = GetParam();
    unsigned seed = 100;
    for (std::size_t size : c.sizes) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        std::string bytes = Pattern(size, ++seed);
        tree.makeFile("out.bin", bytes);
        std::string target = "got-" + std::to_string(seed) + ".bin";
        ASSERT_EQ(Run(std::string(c.peer) + " " + target, c.function, {Arg::text(tree.path("out.bin"))}), 0);
        // Our fill, 0x00, up to the end of the last 128-byte block.
        EXPECT_TRUE(SameBytes(tree.contents("peer/" + target), Padded(bytes, 128, '\0')));
    }
}

// The peer's receiver drops what arrives right after its start byte, so
// each file costs it a second's retry: fewer sizes where the variants
// share their code.
INSTANTIATE_TEST_SUITE_P(
    Lrzsz, XymodemToRx,
    ::testing::Values(Single{"Checksum", "rx -q", "PLTXMODEM", 0, {0, 1, 129, kEveryByteValue}},
                      Single{"Crc", "rx -q -c", "PLTXMODEM", 0, SizesWith({})},
                      Single{"OneK", "rx -q -c", "PLTXMOD1K", 0, {1000, 1024, 2100, kEveryByteValue, kLarge}},
                      Single{"Ymodem", "rx -q -c", "PLTYMODEM", 0, {2100}}),
    NameOf);

// ---- YMODEM batches -------------------------------------------------------------

// Lower case: the peer's receiver turns a name without lower-case letters
// into lower case when the header gives no file mode, as ours gives none.
std::vector<std::string> BatchNames(const std::vector<std::size_t> &sizes) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sizes.size(); ++i) names.push_back("f" + std::to_string(i) + ".bin");
    return names;
}

TEST_F(XymodemLrzszTest, ReceivesBatchesFromSb) {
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
            EXPECT_TRUE(
                SameBytes(tree.contents("in/" + names[i]), Pattern(sizes[i], static_cast<unsigned>(200 + i))))
                << names[i];
    }
}

TEST_F(XymodemLrzszTest, SendsBatchesToRb) {
    // The peer pauses some two seconds for each file: a few of the sizes.
    std::vector<std::size_t> sizes = {0, 1, 128, 1000, 2100, kEveryByteValue};
    std::vector<std::string> names = BatchNames(sizes);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        tree.makeFile("out/" + names[i], Pattern(sizes[i], static_cast<unsigned>(300 + i)));
    tree.makeFile("out/other.txt", "not sent");
    ASSERT_EQ(Run("rb -q", "PLTYMODEMB", {Arg::text(tree.path("out/f*.bin"))}), 0);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_TRUE(
            SameBytes(tree.contents("peer/" + names[i]), Pattern(sizes[i], static_cast<unsigned>(300 + i))))
            << names[i];
    EXPECT_FALSE(tree.exists("peer/other.txt"));
}

// ---- Host calls at the clock's pace -----------------------------------------

// Each protocol and direction with the status window on: a transfer makes
// the host calls of its window's opening, its file and its closing, and
// per clock tick it lasts at most a key poll and one drawing of the
// progress (the block check, the bytes, the blocks, the percentage and the
// bar: ten calls), whatever its size.  The allowance for the fixed part is
// what the same transfer of a one-byte file makes.
struct PacedCase {
    const char *name;
    const char *peer;  // the peer's command, before the file name a sender takes
    const char *function;
    bool sending;
    bool batch;
    std::size_t size;
};

constexpr std::uint64_t kCallsPerTick = 1 + 10;
constexpr double kTickSeconds = 0.055;

struct Calls {
    std::uint64_t calls;
    std::uint64_t ticks;  // clock ticks the transfer lasted, begun ones included
};

class XymodemPacedTest : public XymodemLrzszTest {
protected:
    Calls Measure(const PacedCase &c, std::size_t size) {
        std::string bytes = Pattern(size, static_cast<unsigned>(size));
        std::string command = c.peer;
        std::vector<Arg> args;
        // What the peer or this side received the time before (rb refuses
        // to overwrite a file, and falls over doing so).
        std::filesystem::remove(tree.path("peer/send.bin"));
        std::filesystem::remove(tree.path("peer/got.bin"));
        std::filesystem::remove_all(tree.path("in"));
        tree.makeDirectory("in");
        if (c.sending) {
            tree.makeFile("out/send.bin", bytes);
            args.push_back(Arg::text(tree.path("out/send.bin")));
        } else {
            tree.makeFile("peer/send.bin", bytes);
            command += " send.bin";
            args.push_back(Arg::text(c.batch ? tree.path("in") : tree.path("in/got.bin")));
        }
        std::uint64_t before = host->serviceCallCount();
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Run(command, c.function, args), 0);
        std::chrono::duration<double> lasted = std::chrono::steady_clock::now() - start;
        return {host->serviceCallCount() - before, static_cast<std::uint64_t>(lasted.count() / kTickSeconds) + 1};
    }
};

TEST_F(XymodemPacedTest, HostCallsGrowWithTheTimeNotWithTheBytes) {
    const PacedCase cases[] = {
        {"XMODEM send", "rx -q -c got.bin", "PLTXMODEM", true, false, 128 * 1024},
        {"XMODEM receive", "sx -q", "PLRXMODEM", false, false, 128 * 1024},
        {"XMODEM-1K send", "rx -q -c got.bin", "PLTXMOD1K", true, false, 1 << 20},
        {"XMODEM-1K receive", "sx -q -k", "PLRXMOD1K", false, false, 1 << 20},
        {"YMODEM send", "rb -q", "PLTYMODEMB", true, true, 1 << 20},
        {"YMODEM receive", "sb -q -k", "PLRYMODEMB", false, true, 1 << 20},
    };
    for (const PacedCase &c : cases) {
        SCOPED_TRACE(c.name);
        Calls small = Measure(c, 1);
        Calls large = Measure(c, c.size);
        std::printf("%-18s %8llu host calls in %5llu ticks for %7zu bytes: %7.0f per MB\n", c.name,
                    static_cast<unsigned long long>(large.calls), static_cast<unsigned long long>(large.ticks),
                    c.size, static_cast<double>(large.calls) * 1e6 / static_cast<double>(c.size));
        EXPECT_LE(large.calls, small.calls + kCallsPerTick * large.ticks);
    }
}

}  // namespace
}  // namespace pelion::testing
