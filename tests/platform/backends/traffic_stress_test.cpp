// Every byte through the ports' threads under load: a pty: port driven from
// its slave by the test, and both ends of an in-process cable, all with
// 256-byte queues, carry numbered streams both ways in random chunks, with
// receive flushes and transmit holds thrown in at random.  What arrives must
// be in order, without doubles, with gaps only where a flush dropped bytes
// that had been written before it returned; from the test's own slave end,
// whose bytes are in the line once written, a gap ends exactly where the
// writing stood when a flush returned.  The traffic ends with a flush
// of every reader and then a whole record on each stream, so that what the
// last flushes dropped is judged as a gap like any other.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "backend_fixture.h"

namespace backends {
namespace {

using Clock = std::chrono::steady_clock;

// The stream: 8-byte records, each a sync byte (the only byte with the top
// bit set), its number in four 7-bit bytes and a 21-bit check of the number
// in three, so that a record cut by a gap and joined to the tail of another
// is never taken for one.
constexpr std::size_t kRecord = 8;
constexpr std::uint8_t kSync = 0xFF;

std::uint32_t CheckOf(std::uint64_t record) { return static_cast<std::uint32_t>((record * 2654435761u) >> 7) & 0x1FFFFF; }

std::uint8_t ByteAt(std::uint64_t position) {
    std::uint64_t record = position / kRecord;
    std::uint32_t check = CheckOf(record);
    switch (position % kRecord) {
    case 0: return kSync;
    case 1: return (record >> 21) & 0x7F;
    case 2: return (record >> 14) & 0x7F;
    case 3: return (record >> 7) & 0x7F;
    case 4: return record & 0x7F;
    case 5: return (check >> 14) & 0x7F;
    case 6: return (check >> 7) & 0x7F;
    default: return check & 0x7F;
    }
}

// What one reader has received of one writer's stream.
class StreamCheck {
public:
    explicit StreamCheck(std::string name) : name_(std::move(name)) {}

    // For a writer whose bytes are in the line the moment it has written
    // them (a descriptor of the test's own): a flush drops exactly what was
    // written before it and not yet received, so the first byte received
    // after a gap must be the first received after a flush, and the first
    // written after it.  A reader that queues bytes read before a flush
    // after it breaks that.
    void FlushesExactly() { exact_ = true; }

    // The reader's port was flushed; the writer had written `written` bytes
    // by the time the flush returned.
    void Flushed(std::uint64_t written) {
        flushes_.push_back({received_, written});
        lastFlush_ = received_;
    }

    void Take(const std::uint8_t *data, std::size_t n) {
        for (std::size_t i = 0; i < n && fault_.empty(); ++i) {
            pending_.push_back(data[i]);
            ++received_;
            if (pending_.size() > 8 * kRecord) Fail("bytes that fit no position of the stream");
            // A record begun before a flush and ended after it may be the
            // head of one and a byte after the gap that happens to fit:
            // the next record decides.
            std::uint64_t record = 0;
            if (RecordAtEnd(record) && lastFlush_ <= received_ - kRecord) Resolve(record);
        }
    }

    const std::string &Fault() const { return fault_; }
    // Every byte up to the end of the last whole record has been accounted.
    std::uint64_t Next() const { return pending_.empty() ? next_ : next_ + pending_.size(); }
    int Gaps() const { return gaps_; }

private:
    struct Flush {
        std::uint64_t received;  // bytes received before it
        std::uint64_t written;
    };

    bool RecordAtEnd(std::uint64_t &record) const {
        if (pending_.size() < kRecord) return false;
        const std::uint8_t *r = pending_.data() + pending_.size() - kRecord;
        if (r[0] != kSync) return false;
        for (std::size_t i = 1; i < kRecord; ++i)
            if (r[i] & 0x80) return false;
        record = std::uint64_t(r[1]) << 21 | std::uint64_t(r[2]) << 14 | std::uint64_t(r[3]) << 7 | r[4];
        std::uint32_t check = std::uint32_t(r[5]) << 14 | std::uint32_t(r[6]) << 7 | r[7];
        return check == CheckOf(record);
    }

    bool Matches(std::size_t from, std::size_t count, std::uint64_t position) const {
        for (std::size_t i = 0; i < count; ++i)
            if (pending_[from + i] != ByteAt(position + i)) return false;
        return true;
    }

    // What has come since the last whole record, ending in another whole
    // record: the head of the record expected next, a gap, and the tail that
    // ends with `record`.  The head may take the first bytes of what looks
    // like a whole record (a sync byte and high bits that a gap joined to
    // the rest of a later record), and flushes close together leave pieces
    // of the gap's records between; those are in order inside the gap.
    void Resolve(std::uint64_t record) {
        std::uint64_t end = (record + 1) * kRecord;
        std::size_t count = pending_.size();
        std::size_t tailMax = 0;
        while (tailMax < count && tailMax < end &&
               pending_[count - 1 - tailMax] == ByteAt(end - 1 - tailMax))
            ++tailMax;
        bool explained = false;
        for (std::size_t tail = tailMax; tail > 0 && !explained; --tail) {
            for (std::size_t head = 0; head + tail <= count && !explained; ++head) {
                if (end - tail < next_ + head) break;  // would go back: a double
                if (!Matches(0, head, next_)) break;
                std::uint64_t gapFrom = next_ + head, gapTo = end - tail;
                if (gapFrom == gapTo) {
                    explained = head + tail == count;
                    continue;
                }
                explained = InOrderWithin(head, count - tail, gapFrom, gapTo) && Covered(gapTo, received_ - tail);
                if (explained) ++gaps_;
            }
        }
        if (!explained) {
            std::ostringstream text;
            text << "record " << record << " (byte " << end - kRecord << ") after byte " << next_ << " with "
                 << count - kRecord << " loose bytes between: "
                 << (end - kRecord < next_ ? "a double or out of order" : "a gap no flush explains");
            for (const Flush &f : flushes_)
                text << "; a flush after " << f.received << " bytes received, " << f.written << " written";
            text << "; " << received_ << " received";
            Fail(text.str());
        }
        next_ = end;
        pending_.clear();
        std::erase_if(flushes_, [&](const Flush &f) { return f.written < next_; });
    }

    // pending_[from, to) are bytes of the stream between positions gapFrom
    // and gapTo, in order.
    bool InOrderWithin(std::size_t from, std::size_t to, std::uint64_t gapFrom, std::uint64_t gapTo) const {
        std::uint64_t at = gapFrom;
        for (std::size_t i = from; i < to; ++i, ++at) {
            while (at < gapTo && ByteAt(at) != pending_[i]) ++at;
            if (at == gapTo) return false;
        }
        return true;
    }

    // A flush made before the byte after the gap was received, by which the
    // writer had written every byte of the gap.
    bool Covered(std::uint64_t gapTo, std::uint64_t receivedBefore) const {
        for (const Flush &f : flushes_) {
            bool covers = exact_ ? f.received == receivedBefore && gapTo == f.written
                                 : f.received <= receivedBefore && gapTo <= f.written;
            if (covers) return true;
        }
        return false;
    }

    void Fail(const std::string &what) {
        if (fault_.empty()) fault_ = name_ + ": " + what;
    }

    std::string name_;
    std::uint64_t next_ = 0;
    std::uint64_t received_ = 0;
    std::vector<std::uint8_t> pending_;
    std::vector<Flush> flushes_;
    std::uint64_t lastFlush_ = 0;  // bytes received before the last flush
    bool exact_ = false;
    std::string fault_;
    int gaps_ = 0;
};

// One direction: a writer, a reader, and the check of what arrives.
struct Direction {
    std::string name;
    std::function<long(const std::uint8_t *, std::size_t)> write;  // bytes taken
    std::function<long(std::uint8_t *, std::size_t)> read;          // bytes read
    int readerPort = -1;  // flushed at random; -1: the test's own end
    int writerPort = -1;  // held at random; -1: the test's own end
    std::uint64_t written = 0;
    // Where the writing ends once the traffic stops: a whole record past
    // what was written by then.
    std::uint64_t closeAt = 0;
    bool held = false;
    StreamCheck check{name};
};

class TrafficStressTest : public BackendTest {};

TEST_F(TrafficStressTest, NumberedStreamsSurviveFlushesAndHolds) {
    std::uint64_t seed = std::random_device{}();
    if (const char *given = std::getenv("PELION_STRESS_SEED")) seed = std::strtoull(given, nullptr, 10);
    std::printf("seed %llu (PELION_STRESS_SEED=%llu repeats it)\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);

    std::string link = directory + "/line";
    int pty = Open(1, "pty:" + link, 256, 256);
    ASSERT_EQ(pty, 0);
    int a = Open(2, "cable:s1", 256, 256), b = Open(3, "cable:s1", 256, 256);
    ASSERT_EQ(a, 1);
    ASSERT_EQ(b, 2);
    int slave = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);

    auto portWrite = [](int id) {
        return [id](const std::uint8_t *data, std::size_t n) { return long(WriteComm(id, data, int(n))); };
    };
    auto portRead = [](int id) {
        return [id](std::uint8_t *data, std::size_t n) { return long(std::max(ReadComm(id, data, int(n)), 0)); };
    };
    auto fdWrite = [slave](const std::uint8_t *data, std::size_t n) {
        return long(std::max<ssize_t>(write(slave, data, n), 0));
    };
    auto fdRead = [slave](std::uint8_t *data, std::size_t n) { return long(std::max<ssize_t>(read(slave, data, n), 0)); };
    std::vector<Direction> directions(4);
    directions[0] = {"pty port to slave", portWrite(pty), fdRead, -1, pty};
    directions[1] = {"slave to pty port", fdWrite, portRead(pty), pty, -1};
    directions[1].check.FlushesExactly();
    directions[2] = {"cable end A to B", portWrite(a), portRead(b), b, a};
    directions[3] = {"cable end B to A", portWrite(b), portRead(a), a, b};

    std::vector<std::uint8_t> chunk(600), in(600);
    // While writing: random chunks, flushes and holds; after that, only
    // what is left of each stream's closing record, and holds released.
    auto pass = [&](bool writing) {
        for (Direction &d : directions) {
            std::size_t n = writing ? 1 + random() % 600 : std::size_t(std::min<std::uint64_t>(600, d.closeAt - d.written));
            if (n > 0) {
                for (std::size_t i = 0; i < n; ++i) chunk[i] = ByteAt(d.written + i);
                long taken = d.write(chunk.data(), n);
                if (taken < 0) taken = -taken;  // a line that has gone: still counted as taken
                d.written += std::uint64_t(taken);
            }
            long got = d.read(in.data(), 1 + random() % 600);
            if (got > 0) d.check.Take(in.data(), std::size_t(got));
            if (writing && d.readerPort >= 0 && random() % 64 == 0) {
                ASSERT_EQ(FlushComm(d.readerPort, 1), 0);
                d.check.Flushed(d.written);
            }
            if (d.writerPort >= 0 && (writing ? random() % 32 == 0 : d.held)) {
                d.held = writing && !d.held;
                ASSERT_EQ(EscapeCommFunction(d.writerPort, d.held ? SETXOFF : SETXON), 0);
            }
            ASSERT_EQ(d.check.Fault(), "");
        }
        pelion::platform::IdleWait();
    };
    for (auto stopAt = Clock::now() + std::chrono::seconds(5); Clock::now() < stopAt && !HasFatalFailure();)
        pass(true);
    // Flushed with the writers' last bytes still on their way: those bytes
    // are dropped with no later byte to show the gap until the closing
    // records come.
    for (Direction &d : directions) {
        if (d.readerPort >= 0) {
            ASSERT_EQ(FlushComm(d.readerPort, 1), 0);
            d.check.Flushed(d.written);
        }
        d.closeAt = (d.written + 2 * kRecord - 1) / kRecord * kRecord;
    }
    // The rest arrives whole.
    auto drained = [&] {
        for (Direction &d : directions)
            if (d.check.Next() != d.written) return false;
        return true;
    };
    for (auto stopAt = Clock::now() + std::chrono::seconds(10); !drained() && Clock::now() < stopAt;) {
        pass(false);
        if (HasFatalFailure()) break;
    }
    for (Direction &d : directions) {
        EXPECT_EQ(d.check.Next(), d.written) << d.name << ": bytes written that never came";
        std::printf("%s: %llu bytes, %d gaps at flushes\n", d.name.c_str(), static_cast<unsigned long long>(d.written),
                    d.check.Gaps());
    }
    close(slave);
}

}  // namespace
}  // namespace backends
