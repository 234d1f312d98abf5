// File transfers over a network serial port: Debian's ser2net serves one
// end of a pseudo-terminal as an RFC 2217 port, an lrzsz program works on
// the other end, and port 0 is rfc2217:127.0.0.1:PORT.  The files hold
// every byte value and the sequences a Telnet layer could take for its own
// (0xFF is IAC, escaped as IAC IAC each way; CR NUL and CR LF are what a
// Telnet not in binary mode rewrites), so a fault in the escaping shows as
// a file that differs.  Then the server is killed part way through a
// transfer: the transfer must end with an error, not hang, and put the
// port's settings back.
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/ser2net_server.h"
#include "support/zmodem_support.h"

namespace pelion::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr auto kPeerPatience = 60s;

// PLSETTRANS options.
constexpr int kOptRetryLimit = 0;
constexpr int kOptWatchCarrier = 1;
constexpr int kOptRxTimeout = 32;

struct Sample {
    std::string name;
    std::string data;
};

// What a Telnet layer must pass through as data: IAC before every byte
// value (IAC IAC, IAC SB, IAC SE, IAC WILL ...), runs of IAC of odd and
// even length, CR before NUL and LF, and IAC as the very last byte.
std::string TelnetLookalikes() {
    std::string data;
    for (int b = 0; b < 256; ++b) data += {'\xFF', static_cast<char>(b)};
    for (int run = 1; run <= 5; ++run) data += std::string(static_cast<std::size_t>(run), '\xFF') + 'x';
    data += "\r\0\r\n\n\r\r"s;
    data += '\xFF';
    return data;
}

std::string Names(const std::vector<Sample> &samples) {
    std::string names;
    for (const Sample &s : samples) names += " " + s.name;
    return names;
}

class Rfc2217TransferTest : public ZmodemTest {
protected:
    void SetUp() override {
        ZmodemTest::SetUp();
        if (HasFatalFailure()) return;
        tree.makeDirectory("src");
        tree.makeDirectory("dst");
        // ser2net reports the modem lines of a pseudo-terminal as all off,
        // carrier among them: a transfer watching carrier would end at once.
        LogicalOption(kOptWatchCarrier, false);
    }

    void TearDown() override {
        if (host) host->setServiceHook({});
        ZmodemTest::TearDown();  // closes the port before the server goes
        server_.reset();
        peer_.reset();
    }

    // Runs command (an lrzsz program) in the tree's folder directory on a
    // socket pair, whose other end socat serves as a new pseudo-terminal;
    // has ser2net serve that pseudo-terminal, and opens port 0 on it.  On
    // the socket the program's last bytes are not lost to its flushing of
    // a terminal, and socat starts it only once ser2net opens the device
    // (when the port connects), so its first bytes are not lost either.
    void Connect(const std::string &command, const std::string &directory) {
        const std::string device = tree.path("dev");
        peer_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"socat", "PTY,link=" + device + ",raw,echo=0,wait-slave,pty-interval=0.01",
                                     "SYSTEM:exec " + command},
            ChildOptions{tree.path(directory), tree.path("peer.log")});
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!tree.exists("dev") && std::chrono::steady_clock::now() < deadline && !peer_->wait(0ms))
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(tree.exists("dev")) << peer_->output();
        server_ = std::make_unique<Ser2netServer>(tree.root().string(), device);
        ASSERT_TRUE(server_->Up()) << server_->Log();
        OpenPort(server_->Rfc2217Line());
    }

    void MakeSources(const std::vector<Sample> &samples) {
        for (const Sample &s : samples) MakeFile("src/" + s.name, s.data);
    }

    void ExpectPeerDone() {
        EXPECT_EQ(peer_->wait(kPeerPatience), std::optional<int>(0)) << peer_->output();
    }

    void ExpectReceived(const std::vector<Sample> &samples) {
        for (const Sample &s : samples) EXPECT_TRUE(SameBytes(tree.contents("dst/" + s.name), s.data)) << s.name;
    }

    std::uintmax_t SizeOf(const std::string &relative) const {
        std::error_code error;
        std::uintmax_t size = std::filesystem::file_size(tree.path(relative), error);
        return error ? 0 : size;
    }

    std::unique_ptr<ChildProcess> peer_;
    std::unique_ptr<Ser2netServer> server_;
};

std::vector<Sample> ZmodemBatch() {
    return {{"empty", ""},
            {"iac", "\xFF"},
            {"lookalikes", TelnetLookalikes()},
            {"k1024", Pattern(1024, 1)},
            {"iacs", std::string(70000, '\xFF')},
            {"k300", Pattern(300000, 2)}};
}

TEST_F(Rfc2217TransferTest, ZmodemReceivesABatchFromSz) {
    std::vector<Sample> batch = ZmodemBatch();
    MakeSources(batch);
    ASSERT_NO_FATAL_FAILURE(Connect("sz -q" + Names(batch), "src"));
    EXPECT_EQ(Receive(tree.path("dst")), 0);
    ExpectPeerDone();
    ExpectReceived(batch);
}

TEST_F(Rfc2217TransferTest, ZmodemSendsABatchToRz) {
    std::vector<Sample> batch = ZmodemBatch();
    MakeSources(batch);
    ASSERT_NO_FATAL_FAILURE(Connect("rz -q", "dst"));
    EXPECT_EQ(Send(tree.path("src") + "/*"), 0);
    ExpectPeerDone();
    ExpectReceived(batch);
}

// Lower-case names: rb turns a name without lower-case letters into lower
// case when the header gives no file mode, as ours gives none.
std::vector<Sample> YmodemBatch() {
    return {{"lookalikes", TelnetLookalikes()}, {"mixed", Pattern(1025, 3) + std::string(3000, '\xFF')}};
}

TEST_F(Rfc2217TransferTest, YmodemReceivesABatchFromSb) {
    std::vector<Sample> batch = YmodemBatch();
    MakeSources(batch);
    ASSERT_NO_FATAL_FAILURE(Connect("sb -q -k" + Names(batch), "src"));
    EXPECT_EQ(Int("PLRYMODEMB", {Arg::integer(kPort), Arg::text(tree.path("dst"))}), 0);
    ExpectPeerDone();
    ExpectReceived(batch);
}

TEST_F(Rfc2217TransferTest, YmodemSendsABatchToRb) {
    std::vector<Sample> batch = YmodemBatch();
    MakeSources(batch);
    ASSERT_NO_FATAL_FAILURE(Connect("rb -q", "dst"));
    EXPECT_EQ(Int("PLTYMODEMB", {Arg::integer(kPort), Arg::text(tree.path("src") + "/*")}), 0);
    ExpectPeerDone();
    ExpectReceived(batch);
}

// The server killed once a good part of a file has crossed, with the
// transfer going each way.
class Rfc2217ServerKilledTest : public Rfc2217TransferTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Sending() const { return GetParam(); }
};

TEST_P(Rfc2217ServerKilledTest, EndsTheTransferWithAnErrorAndPutsTheSettingsBack) {
    const std::string source = Pattern(3000000, 4);
    MakeFile("src/data", source);
    // A line that has gone is silence to the transfer (and takes whatever
    // is written to it): the transfer ends by its time-outs, so keep them
    // short.
    Option(kOptRetryLimit, 2);
    Option(kOptRxTimeout, 9);  // ticks per character, half a second
    ASSERT_NO_FATAL_FAILURE(Connect(Sending() ? "rz -q" : "sz -q data", Sending() ? "dst" : "src"));

    // Settings the transfer changes for its own and must put back: two
    // stop bits, and XON/XOFF flow control as far as the server takes it.
    // Data bits and parity stay 8 and none, what the transfer wants too: a
    // pseudo-terminal holds no others.
    ASSERT_EQ(Int("PLSSTOPBIT", {Arg::integer(kPort), Arg::integer(2)}), 0);
    ASSERT_EQ(Int("PLSXONOFFF", {Arg::integer(kPort), Arg::logical(true)}), 0);
    struct Field {
        const char *function;
        std::int32_t before;
    } fields[] = {{"PLGWORDLEN", 0}, {"PLGPARITY", 0}, {"PLGSTOPBIT", 0}, {"PLGFLOSTAT", 0}};
    // The port shows the server's answers to those settings once they come
    // (ser2net answers XON/XOFF on a pseudo-terminal with less than it was
    // asked for): "before" is what the port shows when they have come, as
    // the transfer reads it too.
    auto read = [&] {
        std::vector<std::int32_t> values;
        for (const Field &f : fields) values.push_back(Int(f.function, {Arg::integer(kPort)}));
        return values;
    };
    std::vector<std::int32_t> shown = read();
    for (auto quietSince = std::chrono::steady_clock::now(), deadline = quietSince + 5s;
         std::chrono::steady_clock::now() - quietSince < 500ms && std::chrono::steady_clock::now() < deadline;) {
        Int("PLWAIT", {Arg::integer(1)});
        if (std::vector<std::int32_t> now = read(); now != shown) {
            shown = now;
            quietSince = std::chrono::steady_clock::now();
        }
    }
    for (std::size_t i = 0; i < std::size(fields); ++i) fields[i].before = shown[i];
    ASSERT_EQ(fields[2].before, 2);

    std::chrono::steady_clock::time_point killed{};
    host->setServiceHook([&](hostkit::Host &, const hostkit::ServiceCall &, HostRequest &) {
        if (server_ && SizeOf("dst/data") >= 300000) {
            server_.reset();  // killed and reaped
            killed = std::chrono::steady_clock::now();
        }
        return hostkit::HookResult::Continue;
    });
    std::int32_t result = Sending() ? Send(tree.path("src/data")) : Receive(tree.path("dst"));
    auto took = std::chrono::steady_clock::now() - killed;
    host->setServiceHook({});

    ASSERT_FALSE(server_) << "the transfer ended before the server was killed: " << result;
    EXPECT_LT(result, 0);
    // Its waits end it: about a dozen of half a second at most (a sender
    // first pours the rest of the file into the line that has gone).  Only
    // a hang comes near the limit.
    EXPECT_LT(took, 15s);
    if (!Sending()) {
        // What came is kept.  (rz removes its incomplete copy itself.)
        std::string part = tree.contents("dst/data");
        EXPECT_GE(part.size(), 300000u);
        EXPECT_LT(part.size(), source.size());
        EXPECT_TRUE(SameBytes(part, source.substr(0, part.size())));
    }
    for (const Field &f : fields) EXPECT_EQ(Int(f.function, {Arg::integer(kPort)}), f.before) << f.function;
}

INSTANTIATE_TEST_SUITE_P(Rfc2217Transfer, Rfc2217ServerKilledTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "ZmodemSending" : "ZmodemReceiving"; });

}  // namespace
}  // namespace pelion::testing
