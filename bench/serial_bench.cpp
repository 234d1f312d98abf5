// The costs of waiting and of moving blocks on a pseudo-terminal, through
// the host kit as a host sees them:
//   - a PLWAITCHR of 10 seconds with nothing arriving (processor time of
//     the whole process, from getrusage; target under 1 % of one core);
//   - a byte written by the far end, returned by a waiting PLWAITCHR
//     (median over 1000 bytes; target within 2 ms);
//   - PLTXBUFFER and PLRXBUFFER throughput (target at least 20 MB/s each);
//   - PLRXSTRING and PLMGETRESP taking 2000 bytes that already wait in the
//     receive queue (median over 20 calls; target under 1 ms each).
// Prints each figure beside its target; exits with 1 when one is missed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pelion/hostkit/host.h"
#include "support/timing.h"

namespace {

using namespace pelion::bench;
using pelion::hostkit::Arg;
using pelion::hostkit::Host;

// Times the library against a pseudo-terminal inside one process: the library's port is the slave
// end, while threads here play the far end on the master. The setup names the slave to the
// library, loads it and opens the port, then four measurements run in turn on that one open port.
// A measurement has to leave the line empty, since a leftover byte would reach the next one. A
// failed setup or library call exits with 2, keeping 1 for a missed target.
constexpr int kPort = 0;
// 67108864 bytes, a whole number of the 65536-byte blocks ReceiveMBps sends (1024 of them), so its
// sender writes exactly what its reader counts.
constexpr std::size_t kVolume = 64 << 20;

struct Pty {
    Pty() {
        char name[128] = {};
        termios raw{};
        cfmakeraw(&raw);
        // Raw mode passes bytes unchanged, with no echo or newline translation that would alter
        // the counts.
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) std::exit(2);
        slaveName = name;
    }
    ~Pty() {
        close(master);
        close(slave);
    }
    int master = -1, slave = -1;
    std::string slaveName;
};

// A write may take only part of the data, so the rest is offered again; interrupted or would-block
// writes are retried.
void WriteFully(int fd, const char *data, std::size_t n) {
    while (n > 0) {
        ssize_t written = write(fd, data, n);
        if (written > 0) {
            data += written;
            n -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        }
    }
}

std::int32_t Int(Host &host, std::string_view name, const std::vector<Arg> &args) {
    auto result = host.call(name, args);
    if (result.failed() || !result.isInteger()) {
        std::fprintf(stderr, "%.*s failed\n", static_cast<int>(name.size()), name.data());
        std::exit(2);
    }
    return result.asInteger();
}

// The two directions treat the limit differently: 20 meets "at least 20", but 1 misses "under 1".
bool Report(const char *what, double figure, const char *unit, double target, bool below) {
    bool met = below ? figure < target : figure >= target;
    std::printf("%-48s %10.3f %-6s (target %s %g %s) %s\n", what, figure, unit, below ? "under" : "at least", target,
                unit, met ? "ok" : "MISSED");
    return met;
}

double IdleWaitCpuPercent(Host &host) {
    double cpuBefore = OwnCpu();
    auto start = Clock::now();
    // 182 units for 10 s makes a unit about 55 ms, so the 36 in MedianWakeMs is about 2 s.
    std::int32_t result = Int(host, "PLWAITCHR", {Arg::integer(kPort), Arg::integer(182)});  // 10 s
    double wall = Since(start);
    double cpu = OwnCpu() - cpuBefore;
    if (result != -492) std::fprintf(stderr, "PLWAITCHR returned %d\n", result);
    return 100.0 * cpu / wall;
}

double MedianWakeMs(Host &host, int master) {
    constexpr int kBytes = 1000;
    std::vector<Clock::time_point> sent(kBytes);
    std::atomic<int> written{0};
    std::thread far([&] {
        std::mt19937 random(1);
        for (int i = 0; i < kBytes; ++i) {
            // Long enough for the host to be waiting again.
            std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 2500));
            sent[i] = Clock::now();
            char byte = static_cast<char>(i);
            WriteFully(master, &byte, 1);
            // Published after sent[i] is stored; the release pairs with the acquire in the reading
            // loop, which makes sent[i] readable there.
            written.store(i + 1, std::memory_order_release);
        }
    });
    std::vector<double> latencies;
    for (int i = 0; i < kBytes; ++i) {
        std::int32_t byte = Int(host, "PLWAITCHR", {Arg::integer(kPort), Arg::integer(36)});
        // Taken before the spin below, so waiting for the far thread doesn't count as latency.
        auto got = Clock::now();
        // The far end sends the index cut to 8 bits: byte 256 arrives as 0, and 256 & 0xFF is 0
        // too.
        if (byte != (i & 0xFF)) {
            std::fprintf(stderr, "byte %d: PLWAITCHR returned %d\n", i, byte);
            std::exit(2);
        }
        // The byte can arrive before the far thread has stored its count. For i = 0 this waits
        // until written is 1.
        while (written.load(std::memory_order_acquire) <= i) {
        }
        latencies.push_back(Seconds(got - sent[i]) * 1000);
    }
    far.join();
    // Puts only the middle element in place, index 500 of 1000, without sorting the rest.
    std::nth_element(latencies.begin(), latencies.begin() + kBytes / 2, latencies.end());
    return latencies[kBytes / 2];
}

double TransmitMBps(Host &host, int master) {
    std::atomic<std::size_t> received{0};
    std::thread far([&] {
        std::vector<char> buffer(1 << 16);
        while (received.load() < kVolume) {
            ssize_t n = read(master, buffer.data(), buffer.size());
            if (n > 0) received.fetch_add(static_cast<std::size_t>(n));
        }
    });
    const std::string block(16384, 'T');
    auto start = Clock::now();
    std::size_t queued = 0;
    while (queued < kVolume) {
        std::size_t want = std::min(block.size(), kVolume - queued);
        // Advances by the count the call returns, so a block taken in part is made up by later
        // calls; as all bytes are alike, it doesn't matter where one resumes.
        queued += static_cast<std::size_t>(Int(host, "PLTXBUFFER", {Arg::integer(kPort), Arg::text(block.substr(0, want))}));
    }
    // The clock stops after the far end has read the whole volume, so bytes still queued don't
    // count as sent.
    far.join();
    return double(kVolume) / Since(start) / 1e6;
}

double ReceiveMBps(Host &host, int master) {
    std::thread far([&] {
        const std::vector<char> block(1 << 16, 'R');
        for (std::size_t sent = 0; sent < kVolume; sent += block.size()) WriteFully(master, block.data(), block.size());
    });
    auto start = Clock::now();
    std::size_t taken = 0;
    while (taken < kVolume) {
        std::int32_t result = Int(host, "PLRXBUFFER", {Arg::integer(kPort), Arg::ref("text"), Arg::integer(2048),
                                                     Arg::integer(-1), Arg::ref("count")});
        // A result of -498 adds nothing and the loop asks again; otherwise the total grows by what
        // the call left in count.
        if (result != -498) taken += static_cast<std::size_t>(host.variable("count").asInteger());
    }
    double mbps = double(kVolume) / Since(start) / 1e6;
    far.join();
    return mbps;
}

// The median time of 20 calls of call, each made once 2000 bytes written
// by the far end wait in the receive queue; every call must return expected.
double MedianWaitingCallMs(Host &host, int master, const char *name, const std::string &bytes,
                           const std::vector<Arg> &args, std::int32_t expected) {
    constexpr int kCalls = 20;
    std::vector<double> times;
    for (int i = 0; i < kCalls; ++i) {
        WriteFully(master, bytes.data(), bytes.size());
        if (Int(host, "PLWTRXCNT", {Arg::integer(kPort), Arg::integer(36), Arg::integer(std::int32_t(bytes.size()))}) != 0) {
            std::fprintf(stderr, "%s: the bytes did not arrive\n", name);
            std::exit(2);
        }
        auto start = Clock::now();
        std::int32_t result = Int(host, name, args);
        times.push_back(Since(start) * 1000);
        if (result != expected) {
            std::fprintf(stderr, "%s returned %d\n", name, result);
            std::exit(2);
        }
    }
    std::nth_element(times.begin(), times.begin() + kCalls / 2, times.end());
    return times[kCalls / 2];
}

double WaitingLineMs(Host &host, int master) {
    // No terminator: the call ends at its length, with every byte taken.
    return MedianWaitingCallMs(host, master, "PLRXSTRING", std::string(2000, 'L'),
                               {Arg::integer(kPort), Arg::ref("text"), Arg::integer(2000), Arg::integer(-1),
                                Arg::integer(10), Arg::logical(false), Arg::logical(false), Arg::integer(0),
                                Arg::integer(27)},
                               -479);
}

double WaitingResponseMs(Host &host, int master) {
    // 1999 characters and the line end that ends the response.
    return MedianWaitingCallMs(host, master, "PLMGETRESP", std::string(1999, 'M') + "\r",
                               {Arg::integer(kPort), Arg::ref("text"), Arg::integer(10)}, -478);
}

}  // namespace

int main() {
    Pty pty;
    setenv("PELION_COM1", pty.slaveName.c_str(), 1);
    pelion::hostkit::HostOptions options;
    options.libraryPath = PELION_LIBRARY_FILE;
    options.keepServiceLog = false;
    Host host(options);
    if (host.load().failed()) return 2;
    if (Int(host, "PLOPENCOM", {Arg::integer(kPort), Arg::integer(32768), Arg::integer(32768), Arg::integer(0)}) != 0)
        return 2;

    bool met = true;
    met &= Report("PLWAITCHR, 10 s with nothing arriving: processor", IdleWaitCpuPercent(host), "%", 1, true);
    met &= Report("PLWAITCHR, byte from the far end: median wake", MedianWakeMs(host, pty.master), "ms", 2, true);
    met &= Report("PLTXBUFFER through the pseudo-terminal", TransmitMBps(host, pty.master), "MB/s", 20, false);
    met &= Report("PLRXBUFFER through the pseudo-terminal", ReceiveMBps(host, pty.master), "MB/s", 20, false);
    met &= Report("PLRXSTRING of 2000 bytes waiting: median", WaitingLineMs(host, pty.master), "ms", 1, true);
    met &= Report("PLMGETRESP of 2000 bytes waiting: median", WaitingResponseMs(host, pty.master), "ms", 1, true);

    Int(host, "PLCLOSECOM", {Arg::integer(kPort), Arg::integer(0)});
    host.unload();
    return met ? 0 : 1;
}
