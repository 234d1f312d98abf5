// The contract between the driver and its backends, with backends made for
// the test: a line that holds its input back, a line with a buffer of its
// own that drains later, a line that takes bytes at once from the host's
// side, a line read from a descriptor, a reader stopped between its read and
// its push, and a line that refuses a setting.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "comm/dcb_rules.h"
#include "comm/port.h"
#include "comm_fixture.h"

namespace {

using namespace pelion::platform::comm;

// Accepts everything and has no modem lines; the tests' backends add a
// line side.
class TestLine : public Backend {
public:
    using Backend::Backend;
    int Configure(const DCB &) override { return 0; }
    int SetLine(ControlLine, bool) override { return 0; }
    std::uint8_t ModemStatus() override { return 0; }
};

// Yields total bytes (i & 0xFF) as fast as the receive queue takes them,
// waiting for room instead of dropping.
class Source final : public TestLine {
public:
    Source(PortLink &link, std::size_t total) : TestLine(link), total_(total) {}
    void Run() override {
        while (!link().Stopping()) {
            std::uint8_t block[64];
            std::size_t n = std::min({sizeof block, total_ - next_, link().RxRoom()});
            for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<std::uint8_t>(next_ + i);
            next_ += link().Receive(block, n);
            if (n == 0) link().Wait({}, -1, next_ < total_ ? unsigned{kRxRoom} : 0u);
        }
    }

private:
    const std::size_t total_;
    std::size_t next_ = 0;
};

// Hands every byte to a buffer of its own at once, and reports them sent
// only when the test lets the buffer drain.
class BufferedSink final : public TestLine {
public:
    using TestLine::TestLine;
    void Run() override {
        while (!link().Stopping()) {
            std::uint8_t block[256];
            std::size_t n = link().PeekTx(block, sizeof block);
            if (drain_.exchange(false)) unsent_ = 0;
            unsent_ += n;
            link().SentTx(n, unsent_);
            taken_.fetch_add(n);
            if (n == 0) link().Wait({}, -1, kTxDue);
        }
    }
    // Host side: lets what the buffer holds go out.
    void Drain() {
        drain_.store(true);
        link().Wake();
    }
    std::size_t Taken() const { return taken_.load(); }

private:
    std::size_t unsent_ = 0;
    std::atomic<bool> drain_{false};
    std::atomic<std::size_t> taken_{0};
};

// Takes up to the room it is given of each write at once on the host's
// side (SendNow), the rest from its I/O side, all into one record of what
// reached the line.  While it holds, what it took at once stays in a
// buffer of its own until the test lets the buffer drain, which, as a
// device's buffer, tells no one: the I/O side looks again only while it
// knows of unsent bytes.
class DirectLine final : public TestLine {
public:
    // A restless line's I/O side looks for work all the time, never
    // waiting.
    explicit DirectLine(PortLink &link, bool restless = false) : TestLine(link), restless_(restless) {}
    void Run() override {
        while (!link().Stopping()) {
            std::uint8_t block[256];
            std::size_t n = link().PeekTx(block, sizeof block);
            std::size_t unsent;
            {
                std::lock_guard lock(mutex_);
                line_.append(reinterpret_cast<const char *>(block), n);
                unsent = unsent_;
            }
            link().SentTx(n, unsent);
            passes_.fetch_add(1);
            if (n == 0) link().Wait({}, restless_ ? 0 : unsent > 0 ? 1 : -1, kTxDue);
        }
    }
    std::size_t SendNow(const std::uint8_t *data, std::size_t n, std::size_t &osUnsent) override {
        std::lock_guard lock(mutex_);
        std::size_t taken = std::min(n, room_);
        line_.append(reinterpret_cast<const char *>(data), taken);
        if (holding_) unsent_ += taken;
        osUnsent = unsent_;
        return taken;
    }
    // Host side.
    void Configure(std::size_t room, bool holding) {
        std::lock_guard lock(mutex_);
        room_ = room;
        holding_ = holding;
    }
    void Drain() {
        std::lock_guard lock(mutex_);
        unsent_ = 0;
    }
    std::string Line() {
        std::lock_guard lock(mutex_);
        return line_;
    }
    // Passes of the I/O side, each with the state of the buffer it saw.
    int Passes() const { return passes_.load(); }

private:
    const bool restless_;
    std::atomic<int> passes_{0};
    std::mutex mutex_;
    std::string line_;
    std::size_t room_ = 0;
    bool holding_ = false;
    std::size_t unsent_ = 0;
};

// Receives what is written into a pipe.
class PipeLine final : public TestLine {
public:
    PipeLine(PortLink &link, int fd) : TestLine(link), fd_(fd) {}
    void Run() override {
        while (!link().Stopping()) {
            pollfd fds[] = {{fd_, POLLIN, 0}};
            if (link().Wait(fds, -1, 0) <= 0 || !(fds[0].revents & POLLIN)) continue;
            std::uint8_t block[256];
            ssize_t n = read(fd_, block, sizeof block);
            if (n > 0) link().ReceiveOrOverflow(block, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
};

// Its reader has read "old" from the line and, before it queues them, is
// stopped there (as the scheduler may stop it) until the receive queue has
// been emptied by a flush or kStopped passes; then, when the test says, it
// reads and queues "new".
class ReaderStoppedAtPush final : public TestLine {
public:
    static constexpr auto kStopped = std::chrono::milliseconds(100);
    using TestLine::TestLine;
    void Run() override {
        if (link().TakeReading()) {
            Reach(Step::kOldInHand);
            auto until = std::chrono::steady_clock::now() + kStopped;
            while (link().RxDiscards() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Push("old");
        }
        Reach(Step::kOldQueued);
        {
            // The port's close tells the link, not this line: look now and then.
            std::unique_lock lock(mutex_);
            while (!changed_.wait_for(lock, std::chrono::milliseconds(10),
                                      [&] { return step_ == Step::kNewDue || link().Stopping(); })) {
            }
        }
        if (!link().Stopping() && link().TakeReading()) Push("new");
        while (!link().Stopping()) link().Wait({}, -1, 0);
    }
    // Host side.
    bool OldInHand() { return Reached(Step::kOldInHand); }
    bool OldQueued() { return Reached(Step::kOldQueued); }
    void SendNew() { Reach(Step::kNewDue); }

private:
    enum class Step { kStarting, kOldInHand, kOldQueued, kNewDue };
    void Push(const char (&bytes)[4]) {
        link().Receive(reinterpret_cast<const std::uint8_t *>(bytes), 3);
        link().EndReading();
    }
    void Reach(Step step) {
        std::lock_guard lock(mutex_);
        step_ = step;
        changed_.notify_all();
    }
    bool Reached(Step step) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return step_ >= step; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    Step step_ = Step::kStarting;
};

// Cannot do 110 baud.
class NoSlowLine final : public TestLine {
public:
    using TestLine::TestLine;
    void Run() override {
        while (!link().Stopping()) link().Wait({}, -1, 0);
    }
    int Configure(const DCB &dcb) override { return BaudRateOf(dcb.BaudRate) == 110 ? IE_BAUDRATE : 0; }
};

class BackendContract : public DriverTest {
protected:
    template <typename Line, typename... Args>
    Line &Start(Port &port, Args... args) {
        auto line = std::make_unique<Line>(port.Link(), args...);
        Line &kept = *line;
        EXPECT_EQ(port.Start(std::move(line), DefaultDcb(0, 64)), 0);
        return kept;
    }
    static COMSTAT StatusOf(Port &port) {
        COMSTAT status{};
        port.TakeErrors(&status);
        return status;
    }
};

TEST_F(BackendContract, LineThatWaitsForRoomLosesNothing) {
    constexpr std::size_t kTotal = 200'000;
    Port port(0, 17, 16);
    Start<Source>(port, kTotal);
    std::size_t read = 0;
    bool inOrder = true;
    ASSERT_TRUE(IdleUntil([&] {
        std::uint8_t byte = 0;
        while (port.Read(&byte, 1) == 1) inOrder = inOrder && byte == static_cast<std::uint8_t>(read++);
        return read == kTotal;
    })) << "stalled after " << read;
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(port.TakeErrors(nullptr), 0);
}

TEST_F(BackendContract, BytesCountUntilTheLineHasSentThem) {
    Port port(0, 64, 16);
    BufferedSink &sink = Start<BufferedSink>(port);
    EXPECT_EQ(port.Write("0123456789", 10), 10);
    ASSERT_TRUE(IdleUntil([&] { return sink.Taken() == 10; }));
    // With the line's buffer, the bytes still count and their room stays
    // taken.
    EXPECT_EQ(+StatusOf(port).cbOutQue, 10);
    EXPECT_EQ(port.Write("abcdefghij", 10), 6);
    ASSERT_TRUE(IdleUntil([&] { return sink.Taken() == 16; }));
    EXPECT_EQ(+StatusOf(port).cbOutQue, 16);
    sink.Drain();
    ASSERT_TRUE(IdleUntil([&] { return StatusOf(port).cbOutQue == 0; }));
    EXPECT_EQ(port.Write("klmnop", 6), 6);
}

// What an idle line takes at once has left when the write returns; bytes
// that must wait for others (a byte sent ahead, the rest of a write the
// line took only in part, a held transmitter) keep their order.
TEST_F(BackendContract, LineThatTakesBytesAtOnceKeepsTheirOrder) {
    Port port(0, 64, 64);
    DirectLine &line = Start<DirectLine>(port);
    line.Configure(64, false);
    EXPECT_EQ(port.Write("abc", 3), 3);
    EXPECT_EQ(line.Line(), "abc");
    EXPECT_EQ(+StatusOf(port).cbOutQue, 0);

    EXPECT_EQ(port.TransmitChar('!'), 0);
    EXPECT_EQ(port.Write("def", 3), 3);
    ASSERT_TRUE(IdleUntil([&] { return line.Line() == "abc!def"; })) << line.Line();

    line.Configure(2, false);
    EXPECT_EQ(port.Write("ghij", 4), 4);
    ASSERT_TRUE(IdleUntil([&] { return line.Line() == "abc!defghij"; })) << line.Line();

    line.Configure(64, false);
    EXPECT_EQ(port.Escape(SETXOFF), 0);
    EXPECT_EQ(port.Write("kl", 2), 2);
    EXPECT_EQ(+StatusOf(port).cbOutQue, 2);
    EXPECT_EQ(line.Line(), "abc!defghij");
    EXPECT_EQ(port.Escape(SETXON), 0);
    ASSERT_TRUE(IdleUntil([&] { return line.Line() == "abc!defghijkl"; })) << line.Line();
    ASSERT_TRUE(IdleUntil([&] { return StatusOf(port).cbOutQue == 0; }));
}

// Bytes a line took at once but still holds count, and stop counting once
// its buffer drains, although nothing more comes to move the I/O side.
TEST_F(BackendContract, BytesTakenAtOnceCountUntilTheLineHasSentThem) {
    Port port(0, 64, 64);
    DirectLine &line = Start<DirectLine>(port);
    line.Configure(64, true);
    // The I/O side has seen an empty buffer: it has no reason to look again.
    ASSERT_TRUE(IdleUntil([&] { return line.Passes() > 0; }));
    EXPECT_EQ(port.Write("0123456789", 10), 10);
    EXPECT_EQ(line.Line(), "0123456789");
    EXPECT_EQ(+StatusOf(port).cbOutQue, 10);
    line.Drain();
    ASSERT_TRUE(IdleUntil([&] { return StatusOf(port).cbOutQue == 0; }));
}

// Writes taken at once while the I/O side keeps looking for bytes to send:
// each byte reaches the line once, in order.
TEST_F(BackendContract, BytesTakenAtOnceAreNotSentAgain) {
    Port port(0, 64, 256);
    DirectLine &line = Start<DirectLine>(port, true);
    line.Configure(256, false);
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        std::string chunk = std::to_string(i) + ",";
        expected += chunk;
        for (std::size_t at = 0; at < chunk.size();) {
            int taken = port.Write(chunk.data() + at, static_cast<int>(chunk.size() - at));
            at += static_cast<std::size_t>(taken);
            if (taken == 0) pelion::platform::IdleWait();
        }
    }
    ASSERT_TRUE(IdleUntil([&] { return line.Line().size() >= expected.size(); }));
    EXPECT_EQ(line.Line(), expected);
}

TEST_F(BackendContract, LineOnADescriptorReceivesWhatArrives) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    {
        Port port(0, 64, 64);
        Start<PipeLine>(port, ends[0]);
        ASSERT_EQ(write(ends[1], "hello", 5), 5);
        ASSERT_TRUE(IdleUntil([&] { return StatusOf(port).cbInQue == 5; }));
        char text[5];
        EXPECT_EQ(port.Read(text, 5), 5);
        EXPECT_EQ(std::string(text, 5), "hello");
    }
    close(ends[0]);
    close(ends[1]);
}

// A byte that finds the receive queue full is lost with CE_RXOVER, which a
// caller idling for input sees at once.
TEST_F(BackendContract, AnOverflowEndsTheIdleWait) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    {
        Port port(0, 64, 64);
        Start<PipeLine>(port, ends[0]);
        const std::string full(64, 'f');
        ASSERT_EQ(write(ends[1], full.data(), full.size()), 64);
        ASSERT_TRUE(IdleUntil([&] { return StatusOf(port).cbInQue == 64; }));
        TakeActivity();
        ASSERT_EQ(write(ends[1], "+", 1), 1);
        EXPECT_TRUE(NextIdleWaitIsAtOnce());
        EXPECT_EQ(port.TakeErrors(nullptr), CE_RXOVER);
    }
    close(ends[0]);
    close(ends[1]);
}

// A receive flush that comes while the line's reader holds bytes it has
// read and not yet queued drops those too, so that nothing the line had
// before the flush is read after it; what comes after it is all read.
TEST_F(BackendContract, ReceiveFlushDropsWhatTheReaderHadInHand) {
    Port port(0, 64, 64);
    ReaderStoppedAtPush &line = Start<ReaderStoppedAtPush>(port);
    ASSERT_TRUE(line.OldInHand());
    EXPECT_EQ(port.Flush(1), 0);
    ASSERT_TRUE(line.OldQueued());
    line.SendNew();
    std::string read;
    ASSERT_TRUE(IdleUntil([&] {
        char byte = 0;
        while (port.Read(&byte, 1) == 1) read += byte;
        return read.size() >= 3;
    })) << read;
    EXPECT_EQ(read, "new");
}

TEST_F(BackendContract, RefusedSettingLeavesTheBlockAsItWas) {
    Port port(0, 64, 64);
    Start<NoSlowLine>(port);
    DCB dcb = port.State();
    dcb.BaudRate = CBR_110;
    dcb.ByteSize = 7;
    EXPECT_EQ(port.Configure(dcb), IE_BAUDRATE);
    EXPECT_EQ(+port.State().BaudRate, 9600);
    EXPECT_EQ(port.State().ByteSize, 8);
    dcb.BaudRate = CBR_300;
    EXPECT_EQ(port.Configure(dcb), 0);
    EXPECT_EQ(+port.State().BaudRate, CBR_300);
    EXPECT_EQ(port.State().ByteSize, 7);
}

}  // namespace
