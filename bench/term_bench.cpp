// The terminal's figures, through the host kit as a host sees them:
//   - a terminal loop with no traffic (PLTTYTERM, which waits in the
//     message pump, and PLANSITERM, which waits in the idle wait), 5 s
//     each: processor time of the whole process, from getrusage; target
//     under 1 % of one core;
//   - PLSAYANSI drawing a 4000-byte ANSI screen (colours, cursor
//     addressing, erasing and text) into the host kit's window: median of
//     200 calls; target under 5 ms.
// Prints each figure beside its target; exits with 1 when one is missed.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pelion/hostkit/host.h"
#include "support/timing.h"

namespace {

using namespace pelion::bench;
using pelion::hostkit::Arg;
using pelion::hostkit::Host;
using pelion::hostkit::HostOptions;

constexpr int kPort = 0;
constexpr int kExitKey = 45;
constexpr auto kIdleTime = std::chrono::seconds(5);
constexpr std::size_t kScreenSize = 4000;
constexpr int kScreenCalls = 200;

void Check(Host &host, std::string_view name, const std::vector<Arg> &args, std::int32_t expected) {
    auto result = host.call(name, args);
    if (result.failed() || !result.isInteger() || result.asInteger() != expected) {
        std::fprintf(stderr, "%.*s failed\n", static_cast<int>(name.size()), name.data());
        std::exit(2);
    }
}

// Share of one core the process used while a terminal loop ran idle.
double IdleLoopShare(Host &host, const char *function) {
    Clock::time_point start{};
    host.setServiceHook([&](Host &h, const pelion::hostkit::ServiceCall &call, HostRequest &) {
        if (call.code == LCK_SVC_READ_KEY && Clock::now() - start >= kIdleTime) h.pushKey(kExitKey);
        return pelion::hostkit::HookResult::Continue;
    });
    start = Clock::now();
    double cpuBefore = OwnCpu();
    Check(host, function, {Arg::integer(kPort)}, kExitKey);
    double cpu = OwnCpu() - cpuBefore;
    double wall = Since(start);
    host.setServiceHook({});
    return cpu / wall;
}

// A full screen of ANSI text: every line addressed, coloured and erased.
std::string AnsiScreen() {
    std::string screen = "\x1b[0m\x1b[2J";
    for (int line = 0; screen.size() < kScreenSize; line = (line + 1) % 24) {
        screen += "\x1b[" + std::to_string(line + 1) + ";1H\x1b[K";
        screen += "\x1b[1;3" + std::to_string(line % 8) + ";4" + std::to_string((line + 3) % 8) + "m";
        for (int c = 0; c < 60; ++c) screen += static_cast<char>('A' + (line + c) % 26);
        screen += "\x1b[0m |";
    }
    screen.resize(kScreenSize, ' ');
    // The cut must not leave a sequence open: end on plain text.
    std::size_t escape = screen.rfind('\x1b');
    std::size_t text = screen.find_first_of("HKmJ", escape);
    if (text == std::string::npos) screen.replace(escape, kScreenSize - escape, kScreenSize - escape, ' ');
    return screen;
}

double MedianScreenMs(Host &host, const std::string &screen) {
    std::vector<double> ms;
    for (int i = 0; i < kScreenCalls; ++i) {
        Clock::time_point start = Clock::now();
        Check(host, "PLSAYANSI", {Arg::integer(kPort), Arg::text(screen)}, 0);
        ms.push_back(Since(start) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

bool Report(const char *what, double value, const char *unit, double limit) {
    bool met = value < limit;
    std::printf("%-48s %8.3f %-6s (target under %g %s) %s\n", what, value, unit, limit, unit,
                met ? "ok" : "MISSED");
    return met;
}

}  // namespace

int main() {
    setenv("PELION_COM1", "loop", 1);
    HostOptions options;
    options.libraryPath = PELION_LIBRARY_FILE;
    // A program that runs for long keeps no log of every service.
    options.keepServiceLog = false;
    Host host(options);
    if (host.load().failed()) return 2;
    Check(host, "PLOPENCOM", {Arg::integer(kPort), Arg::integer(4096), Arg::integer(4096), Arg::integer(0)}, 0);

    bool met = true;
    met &= Report("idle PLTTYTERM, share of one core", IdleLoopShare(host, "PLTTYTERM") * 100, "%", 1);
    met &= Report("idle PLANSITERM, share of one core", IdleLoopShare(host, "PLANSITERM") * 100, "%", 1);

    const std::string screen = AnsiScreen();
    if (screen.size() != kScreenSize) return 2;
    met &= Report("PLSAYANSI, 4000-byte ANSI screen, median", MedianScreenMs(host, screen), "ms", 5);

    host.unload();
    return met ? 0 : 1;
}
