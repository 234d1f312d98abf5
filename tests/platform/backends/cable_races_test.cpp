// A cable's end against the host's calls that cross its own thread: the
// host changes what the thread is reading at that moment, many times over,
// and every outcome is checked.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "backend_fixture.h"
#include "comm/cable_frames.h"

namespace backends {
namespace {

using namespace pelion::platform::comm;
using Clock = std::chrono::steady_clock;

// The far end of a cable, played by the test on its own thread: it keeps
// the end's thread busy with Lines frames of its own, and reads the end's
// Lines frames as a cable end does.
class FloodingFarEnd {
public:
    explicit FloodingFarEnd(const std::string &socketPath) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (connected_) thread_ = std::thread([this] { Run(); });
    }
    ~FloodingFarEnd() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    bool Connected() const { return connected_; }
    // Breaks reported: by the flag of a break begun, or by the break line
    // going on.
    int Reports() const { return reports_.load(); }
    // The last Lines frame had the break off.
    bool BreakOff() const { return breakOff_.load(); }

private:
    void Run() {
        std::vector<std::uint8_t> flood;
        for (int i = 0; i < 64; ++i) AppendLines(flood, i % 2 ? kLineDtr : kLineRts);
        std::size_t floodSent = 0;
        FrameReader reader;
        std::uint8_t farLines = 0;
        while (!stop_) {
            ssize_t n = send(fd_, flood.data() + floodSent, flood.size() - floodSent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) floodSent = (floodSent + std::size_t(n)) % flood.size();
            n = recv(fd_, reader.Space(4096), 4096, MSG_DONTWAIT);
            if (n <= 0) continue;
            reader.Filled(std::size_t(n));
            Frame frame{};
            while (reader.Next(frame)) {
                if (frame.type == FrameType::kHello) {
                    Hello hello;
                    if (ReadHello(frame.payload, hello)) farLines = hello.lines;
                }
                if (frame.type != FrameType::kLines || frame.payload.size() != 1) continue;
                std::uint8_t lines = frame.payload[0];
                bool wentOn = (lines & kLineBreak) && !(farLines & kLineBreak);
                if ((lines & kBreakBegan) || wentOn) ++reports_;
                farLines = lines;
                breakOff_ = !(lines & kLineBreak);
            }
        }
    }

    int fd_ = -1;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> reports_{0};
    std::atomic<bool> breakOff_{true};
    std::thread thread_;
};

using CableRaceTest = BackendTest;

// However the end's thread meets the call that begins a break, the far end
// is told of it once.  (The moment that matters lasts nanoseconds: a fault
// there shows in some runs, not in all.)
TEST_F(CableRaceTest, EachBreakIsReportedOnce) {
    int a = Open(1, "cable:c1");
    ASSERT_EQ(a, 0);
    FloodingFarEnd far(directory + "/c1");
    ASSERT_TRUE(far.Connected());
    // Plugged in: the far end's lines show.
    ASSERT_TRUE(IdleUntil([&] { return ModemStatus(a) != 0; }));
    int breaks = 0;
    for (auto stopAt = Clock::now() + std::chrono::seconds(1); Clock::now() < stopAt;) {
        ASSERT_EQ(SetCommBreak(a), 0);
        ASSERT_EQ(ClearCommBreak(a), 0);
        ++breaks;
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!(far.Reports() >= breaks && far.BreakOff()) && Clock::now() < deadline) std::this_thread::yield();
        ASSERT_EQ(far.Reports(), breaks) << "break " << breaks;
    }
}

// A receive flush while the end's thread moves bytes into the queue drops
// what had come off the cable and would have fitted in the queue, and
// keeps what a full queue held back.  Both ends in this process: the
// sender's stream is numbered, so the first byte after the flush says
// what it dropped.  Nothing is lost by faults here, so of all that came
// off the cable, what the reader had taken plus the room of the queue is
// what the flush drops up to.
TEST_F(CableRaceTest, AReceiveFlushWhileBytesMoveDropsWhatHadRoom) {
    constexpr std::size_t kQueue = 16384;
    int a = Open(1, "cable:c1", 4096, 32768), b = Open(2, "cable:c1", kQueue, 4096);
    ASSERT_EQ(b, 1);
    auto byteAt = [](std::uint64_t i) { return static_cast<char>(i % 251); };
    std::uint64_t written = 0;  // the sender's stream so far
    std::uint64_t next = 0;     // the position of the next byte the reader takes
    auto topUp = [&] {
        char block[4096];
        for (;;) {
            for (std::size_t i = 0; i < sizeof block; ++i) block[i] = byteAt(written + i);
            int n = WriteComm(a, block, sizeof block);
            if (n <= 0) return;
            written += std::uint64_t(n);
        }
    };
    // Where the stream is at a byte read: the stream repeats every 251
    // bytes, and the flush drops less than that past where it should.
    auto positionOf = [&](char byte, std::uint64_t expected) {
        std::uint64_t at = expected - std::min<std::uint64_t>(expected, 125);
        while (byteAt(at) != byte) ++at;
        return at;
    };
    std::minstd_rand random(7);
    char buffer[kQueue];
    for (auto stopAt = Clock::now() + std::chrono::seconds(1); Clock::now() < stopAt;) {
        // Settled: the queue full, and more than its room waiting beside it.
        topUp();
        ASSERT_TRUE(IdleUntil([&] {
            topUp();
            return Status(b).cbInQue == kQueue && written - next > 2 * kQueue;
        }));
        for (int i = 0; i < 20; ++i) pelion::platform::IdleWait();
        // Reading half the queue or more wakes the end's thread to refill
        // it; the flush comes while it does.
        int n = ReadComm(b, buffer, int(kQueue / 2 + random() % (kQueue / 2)));
        ASSERT_GT(n, 0);
        next += std::uint64_t(n);
        for (auto at = Clock::now() + std::chrono::microseconds(random() % 60); Clock::now() < at;) {
        }
        ASSERT_EQ(FlushComm(b, 1), 0);
        std::uint64_t expected = next + kQueue;
        ASSERT_TRUE(IdleUntil([&] { return ReadComm(b, buffer, 1) == 1; }));
        std::uint64_t at = positionOf(buffer[0], expected);
        ASSERT_EQ(at, expected) << "the flush dropped " << std::int64_t(at - next) << " bytes where " << kQueue
                                << " had room";
        next = at + 1;
    }
}

}  // namespace
}  // namespace backends
