// A paced cable's figures in real time, two ports of one process joined by
// cable:NAME?pace=1, for bulk data at several speeds:
//   - throughput, as a share of the line's nominal rate (10 bit times a
//     byte; target at least 99 %);
//   - how far ahead of its moment a byte was read at the far end: moments
//     are counted on the platform's millisecond tick, so a byte may come
//     up to a tick ahead of the real-time moment (target at most 1 ms);
//   - processor time of the whole process while the line is busy, the
//     reader's idle waits included (target under 20 % of one core: a
//     pacing wait that spins shows a whole core).
// The reader polls as a library wait loop does (IdleWait between looks).
// Prints each figure beside its target; exits with 1 when one is missed.
// usage: cable_bench [--seconds S]   (each speed's volume lasts S seconds)
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pelion/platform/comm.h"
#include "pelion/platform/messages.h"
#include "support/timing.h"

namespace {

using namespace pelion::bench;

bool Report(const char *what, double value, const char *unit, double target, bool below) {
    bool met = below ? value <= target : value >= target;
    std::printf("  %-46s %9.2f %-4s (target %s %g) %s\n", what, value, unit, below ? "at most" : "at least", target,
                met ? "" : "MISSED");
    return met;
}

struct Figures {
    double percentOfNominal = 0;
    double earliestMs = 0;  // how far the earliest byte came ahead of its moment
    double cpuPercent = 0;
};

Figures Measure(const std::string &cable, std::uint16_t field, std::uint32_t rate, double seconds) {
    setenv("PELION_COM1", (cable + "?pace=1").c_str(), 1);
    setenv("PELION_COM2", cable.c_str(), 1);
    int from = OpenComm("COM1", 16384, 16384), to = OpenComm("COM2", 16384, 16384);
    if (from < 0 || to < 0) {
        std::fprintf(stderr, "cannot open the cable %s\n", cable.c_str());
        std::exit(2);
    }
    for (int id : {from, to}) {
        DCB dcb{};
        GetCommState(id, &dcb);
        dcb.BaudRate = field;
        if (SetCommState(&dcb) != 0) {
            std::fprintf(stderr, "the cable refuses %u bit/s\n", rate);
            std::exit(2);
        }
    }
    const std::size_t total = static_cast<std::size_t>(rate / 10.0 * seconds);
    std::vector<char> data(total);
    for (std::size_t i = 0; i < total; ++i) data[i] = static_cast<char>(i * 7 + i / 251);

    std::size_t sent = 0, received = 0;
    double earliest = -1e9;
    char buffer[4096];
    double cpuBefore = OwnCpu();
    auto start = Clock::now();
    while (received < total) {
        if (sent < total) {
            int n = WriteComm(from, data.data() + sent, static_cast<int>(std::min<std::size_t>(total - sent, 8192)));
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        int n = ReadComm(to, buffer, sizeof buffer);
        if (n > 0) {
            if (std::memcmp(buffer, data.data() + received, static_cast<std::size_t>(n)) != 0) {
                std::fprintf(stderr, "the bytes came changed\n");
                std::exit(2);
            }
            received += static_cast<std::size_t>(n);
            // The last byte read ends its stop bit received*10 bit times in.
            double now = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            double moment = double(received) * 10 * 1000 / rate;
            earliest = std::max(earliest, moment - now);
        }
        if (n <= 0) pelion::platform::IdleWait();
    }
    double elapsed = Since(start);
    double cpu = OwnCpu() - cpuBefore;
    CloseComm(from);
    CloseComm(to);
    return {100.0 * (double(total) * 10 / rate) / elapsed, std::max(0.0, earliest), 100.0 * cpu / elapsed};
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::stod(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: cable_bench [--seconds S]\n");
            return 2;
        }
    }
    char pattern[] = "/tmp/pelion-cable-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    setenv("PELION_CABLE_DIR", pattern, 1);

    struct Speed {
        std::uint16_t field;
        std::uint32_t rate;
    } speeds[] = {{CBR_9600, 9600}, {CBR_38400, 38400}, {CBR_115200, 115200}, {CBR_256000, 256000}};
    bool met = true;
    int cables = 0;
    for (const Speed &s : speeds) {
        std::printf("A paced cable at %u bit/s, %.0f s of bulk data:\n", s.rate, seconds);
        Figures f = Measure("cable:bench-" + std::to_string(++cables), s.field, s.rate, seconds);
        met &= Report("throughput, of the nominal rate", f.percentOfNominal, "%", 99, false);
        met &= Report("earliest byte, ahead of its moment", f.earliestMs, "ms", 1, true);
        met &= Report("processor, of one core", f.cpuPercent, "%", 20, true);
    }
    std::filesystem::remove_all(pattern);
    return met ? 0 : 1;
}
