// The soak: many transfers of every protocol (XMODEM, XMODEM-1K, YMODEM
// batch, ZMODEM), both ways, between this process's host of the library and
// the pelion program's on the other end of a cable that injects faults.
// Each round runs one transfer of every protocol each way; file sizes,
// contents and the cable's faults are drawn from one seed.  With --zmodem
// it runs ZMODEM alone, both ways in turn, with files of 1 to 5 MB over
// lines of bit errors, lost bytes and noise all at once, which ZMODEM
// recovers from: there every transfer must deliver.
//
// It checks that
//   - every transfer delivers a file identical to its source (XMODEM: the
//     source and the zero bytes that fill its last block) or ends with a
//     result code; a clean line always delivers (but ZMODEM sends no
//     empty file: its sender refuses one, and the receiver times out);
//     with --zmodem, a transfer that ends with an error is a violation;
//   - no file that a receiver reports as received differs from its source;
//   - from one transfer to the next, this process's descriptors, its
//     platform memory blocks and its resident memory do not grow past the
//     bounds below (set after a first round, which warms up what is made
//     once);
// then prints a summary, and exits with 1 on any violation.  For each
// violation it tells what ended the transfer: each side's result, how much
// the receiver held, what the far host printed, and the faults the cable
// had injected into each end (the cable writes them down for it).
//
// A load run (--pairs N) runs N soaks at once, each a process with its own
// far host, sharing out one seed's sequence of transfers; it prints each
// pair's violations as they told them and the totals.
//
// usage: soak [--zmodem] [--count N] [--seed N] [--max-size BYTES] [--pairs N] [--transfer I] [--verbose] [--keep]
//   --zmodem     ZMODEM only (see above)
//   --count      transfers with --zmodem, otherwise rounds of 8 (200 unless given)
//   --seed       the seed (a random one unless given; printed either way)
//   --max-size   the largest file drawn (131072 unless given; with --zmodem,
//                5000000, and the smallest is a fifth of it)
//   --pairs      runs the transfers in N pairs at once (1 unless given)
//   --transfer   runs only transfer I of the seed's sequence (to look again
//                at one that failed; its description names I)
//   --verbose    a line for every transfer
//   --keep       keeps the temporary directory (the far hosts' logs and the
//                cable's faults), which also stays after a violation
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/result_codes.h"
#include "pelion/hostkit/host.h"
#include "pelion/platform/memory.h"
#include "support/bench_host.h"
#include "support/child_process.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/timing.h"

namespace {

namespace fs = std::filesystem;
using namespace pelion::bench;
using pelion::hostkit::Arg;

constexpr int kPacedRate = 256000;
constexpr const char *kFileName = "SOAK.BIN";

// How much each figure may grow over its mark (its value after the first
// round).  Descriptors and platform blocks are counted exactly: a transfer
// that leaves one behind is a leak.  Resident memory moves with the
// allocator's caches, so it gets some room, over the mark and from one
// transfer to the next.
constexpr long kDescriptorBound = 0;
constexpr long kBlockBound = 0;
constexpr long kResidentBoundKiB = 4096;
constexpr long kResidentStepKiB = 1024;

// The result of a ZMODEM send that finds nothing to send.
constexpr std::int32_t kUnableToOpenFile = -488;

// A far host that has not ended this long after our side did has hung.
constexpr double kFarLimitSeconds = 300;
// A transfer of ours that runs this long has hung.
constexpr double kTransferLimitSeconds = 1200;

enum class Kind { Xmodem, Batch, Zmodem };

struct Protocol {
    const char *name;
    const char *send;
    const char *receive;
    Kind kind;
};

const Protocol kProtocols[] = {
    {"XMODEM", "PLTXMODEM", "PLRXMODEM", Kind::Xmodem},
    {"XMODEM-1K", "PLTXMOD1K", "PLRXMOD1K", Kind::Xmodem},
    {"YMODEM batch", "PLTYMODEMB", "PLRYMODEMB", Kind::Batch},
    {"ZMODEM", "PLTZMODEM", "PLRZMODEM", Kind::Zmodem},
};
constexpr int kProtocolCount = sizeof kProtocols / sizeof kProtocols[0];
constexpr int kPerRound = 2 * kProtocolCount;

// The cable's faults.  Rates are per byte received; a fault that costs a
// time-out costs seconds, so those are rarer.  With carrier watch on both
// ends, a carrier drop ends a transfer that is still running.
struct Fault {
    const char *name;
    const char *options;
    bool paced;
    bool carrierWatch;
};

const Fault kFaults[] = {
    {"clean", "", false, false},
    {"errors", "errors=3e-4", false, false},
    {"drops", "drop=3e-5", false, false},
    {"noise", "noise=1e-4", false, false},
    {"silence", "silence=15/400", false, false},
    {"carrier", "pace=1&carrier-drop=40/700", true, true},
    {"paced errors", "pace=1&errors=2e-4", true, false},
    {"mixed", "errors=1e-4&drop=1e-5&noise=3e-5&silence=10/900", false, false},
};
constexpr int kFaultCount = sizeof kFaults / sizeof kFaults[0];

// The line of --zmodem, and its files.
const Fault kZmodemLine = {"errors, drops and noise", "errors=1e-4&drop=1e-5&noise=1e-5", false, false};
const Protocol &kZmodem = kProtocols[kProtocolCount - 1];
constexpr std::size_t kZmodemMaxSize = 5000000;

// One transfer of the sequence, all drawn from the seed and its index.
struct Plan {
    std::uint64_t index;
    const Protocol *protocol;
    bool weSend;
    std::size_t size;
    const Fault *fault;
    std::uint64_t cableSeed;
    std::uint64_t dataSeed;
};

std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Sizes where block plans change; drawn now and then beside random ones.
const std::size_t kEdgeSizes[] = {0, 1, 2, 127, 128, 129, 1023, 1024, 1025, 1152, 2048, 2049, 4095, 4096, 32768};

Plan MakePlan(std::uint64_t seed, std::uint64_t index, std::size_t maxSize) {
    std::mt19937_64 random(Mix(seed ^ Mix(index)));
    Plan plan{};
    plan.index = index;
    plan.protocol = &kProtocols[(index % kPerRound) / 2];
    plan.weSend = index % 2 == 0;
    if (random() % 5 == 0) {
        do plan.size = kEdgeSizes[random() % std::size(kEdgeSizes)];
        while (plan.size > maxSize);
    } else {
        // Even over the logarithm: small files as often as large ones.
        double largest = static_cast<double>(std::max<std::size_t>(maxSize, 3));
        std::uniform_real_distribution<double> exponent(std::log(2.0), std::log(largest));
        plan.size = static_cast<std::size_t>(std::exp(exponent(random)));
    }
    plan.fault = &kFaults[random() % kFaultCount];
    plan.cableSeed = random() % 1000000000;
    plan.dataSeed = random();
    return plan;
}

// The ZMODEM mode's transfers: even ones sent from here, odd ones received.
Plan MakeZmodemPlan(std::uint64_t seed, std::uint64_t index, std::size_t maxSize) {
    std::mt19937_64 random(Mix(seed ^ Mix(index)));
    Plan plan{};
    plan.index = index;
    plan.protocol = &kZmodem;
    plan.weSend = index % 2 == 0;
    std::size_t smallest = std::max<std::size_t>(maxSize / 5, 1);
    plan.size = smallest + random() % (maxSize - smallest + 1);
    plan.fault = &kZmodemLine;
    plan.cableSeed = random() % 1000000000;
    plan.dataSeed = random();
    return plan;
}

std::string Describe(const Plan &plan, std::uint64_t seed) {
    std::ostringstream text;
    text << "transfer " << plan.index << " (seed " << seed << "): " << plan.protocol->name << ", "
         << (plan.weSend ? "sent" : "received") << ", " << plan.size << " bytes, line " << plan.fault->name;
    if (*plan.fault->options) text << " (" << plan.fault->options << "&seed=" << plan.cableSeed << ")";
    return text.str();
}

// Random bytes with runs of text and of the bytes ZMODEM escapes.
std::string SourceOf(const Plan &plan) {
    std::mt19937_64 random(plan.dataSeed);
    std::string bytes(plan.size, '\0');
    static const char kEscaped[] = {0x18, 0x10, 0x11, 0x13, char(0x90), char(0x91), char(0x93), 0x0D, char(0x8D)};
    for (std::size_t at = 0; at < plan.size;) {
        std::size_t run = std::min<std::size_t>(plan.size - at, 1 + random() % 600);
        switch (random() % 4) {
        case 0:
            for (std::size_t i = 0; i < run; ++i) bytes[at + i] = static_cast<char>(' ' + random() % 95);
            break;
        case 1:
            for (std::size_t i = 0; i < run; ++i) bytes[at + i] = kEscaped[random() % sizeof kEscaped];
            break;
        default:
            for (std::size_t i = 0; i < run; ++i) bytes[at + i] = static_cast<char>(random());
        }
        at += run;
    }
    return bytes;
}

// What the receiver must hold: XMODEM carries no size, so its receiver
// keeps the fill of the last 128-byte block.
std::string Expected(const Plan &plan, const std::string &source) {
    if (plan.protocol->kind != Kind::Xmodem) return source;
    std::string padded = source;
    padded.resize((source.size() + 127) / 128 * 128, '\0');
    return padded;
}

// ---- The process's own figures ---------------------------------------------

struct Figures {
    long descriptors = 0;
    long blocks = 0;
    long residentKiB = 0;
};

Figures Measure() {
    Figures f;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) ++f.descriptors;
    f.blocks = static_cast<long>(pelion::platform::LiveGlobalBlocks());
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    f.residentKiB = resident * (sysconf(_SC_PAGESIZE) / 1024);
    return f;
}

// ---- The far host ------------------------------------------------------------

// The pelion program on the cable's other end, printing the result of one
// transfer call; its output and its messages go to two logs.
class FarHost {
public:
    FarHost(const std::string &cable, const Plan &plan, const std::string &call, const fs::path &log,
            const fs::path &messages)
        : program_(CommandLine(cable, plan, call), ChildSetup{.outputs = {{1, log.string()}, {2, messages.string()}}}),
          log_(log) {}

    pid_t pid() const { return program_.pid(); }

    // The exit status, or nothing when it has not ended within the limit
    // (then it is killed when this FarHost goes).
    std::optional<int> wait(double limitSeconds) { return program_.wait(limitSeconds); }

    // The number on the last line it printed.
    std::optional<std::int32_t> result() const {
        std::optional<std::string> output = Contents(log_);
        if (!output) return std::nullopt;
        std::istringstream lines(*output);
        std::string line, last;
        while (std::getline(lines, line))
            if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
        char *end = nullptr;
        long value = std::strtol(last.c_str(), &end, 10);
        if (end == last.c_str() || std::string(end).find_first_not_of(" \t\r") != std::string::npos)
            return std::nullopt;
        return static_cast<std::int32_t>(value);
    }

private:
    static std::vector<std::string> CommandLine(const std::string &cable, const Plan &plan, const std::string &call) {
        std::vector<std::string> words = {PELION_PROGRAM_FILE, "--lib", PELION_LIBRARY_FILE, "--port",
                                          "COM1=" + cable, "-e", "= PLOPENCOM(0, 16384, 16384, 0)",
                                          "-e", "= PLSETTRANS(3, 0)"};
        if (plan.fault->paced) words.insert(words.end(), {"-e", "= PLSETBAUD(0, " + std::to_string(kPacedRate) + ")"});
        if (plan.fault->carrierWatch) words.insert(words.end(), {"-e", "= PLSETTRANS(1, .T.)"});
        words.insert(words.end(), {"-e", "? " + call});
        return words;
    }

    ChildProcess program_;
    fs::path log_;
};

// Ends the process when a transfer of ours does not come back.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              while (!stop_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  std::lock_guard<std::mutex> hold(mutex_);
                  if (deadline_ != 0 && Clock::now().time_since_epoch().count() > deadline_) {
                      std::fprintf(stderr, "soak: VIOLATION: %s: no end after %.0f s\n", what_.c_str(),
                                   kTransferLimitSeconds);
                      if (far_ > 0) kill(far_, SIGKILL);
                      std::_Exit(1);
                  }
              }
          }) {}
    ~Watchdog() {
        stop_.store(true);
        thread_.join();
    }
    void arm(const std::string &what) {
        std::lock_guard<std::mutex> hold(mutex_);
        what_ = what;
        deadline_ = (Clock::now() + std::chrono::seconds(static_cast<int>(kTransferLimitSeconds)))
                        .time_since_epoch()
                        .count();
    }
    void far(pid_t pid) {
        std::lock_guard<std::mutex> hold(mutex_);
        far_ = pid;
    }
    void disarm() {
        std::lock_guard<std::mutex> hold(mutex_);
        deadline_ = 0;
        far_ = 0;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Clock::rep deadline_ = 0;  // 0: no transfer running
    pid_t far_ = 0;
    std::string what_;
    std::thread thread_;
};

// ---- The soak --------------------------------------------------------------

// The last line of a soak's output: transfers, delivered, violations,
// bytes delivered, the seconds spent in transfers and the longest one's.
constexpr const char *kTotalsTag = "totals:";

struct Tally {
    int transfers = 0;
    int delivered = 0;
    int errors = 0;
    int mismatches = 0;
    int violations = 0;
    double seconds = 0;
    double bytesDelivered = 0;
    double slowest = 0;  // the longest transfer's seconds
    std::map<std::int32_t, int> codes;  // the receivers' error results
};

// Megabytes delivered per second of transfer.
double Rate(const Tally &t) { return t.seconds > 0 ? t.bytesDelivered / t.seconds / 1e6 : 0; }

// The last lines of text.
std::string Tail(const std::string &text, int lines) {
    std::size_t at = text.size();
    if (at > 0 && text[at - 1] == '\n') --at;
    while (at > 0 && lines > 0)
        if (text[--at] == '\n') --lines;
    return text.substr(lines == 0 ? at + 1 : 0);
}

std::string Indented(const std::string &text, const std::string &indent) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) out += indent + line + '\n';
    return out;
}

bool IsResultCode(std::int32_t code) { return code == 0 || code == -1 || (code >= -500 && code <= -463); }

class Soak {
public:
    // strict: every transfer must deliver (the ZMODEM mode); keep: the
    // cable's faults stay for every transfer, not only for a violation's.
    Soak(std::uint64_t seed, std::size_t maxSize, fs::path root, bool strict, bool verbose, bool keep)
        : seed_(seed),
          maxSize_(maxSize),
          root_(std::move(root)),
          strict_(strict),
          verbose_(verbose),
          keep_(keep),
          host_(QuietHostOptions(PELION_LIBRARY_FILE)) {
        if (host_.load().failed()) Fail("the library does not load");
        setenv("PELION_CABLE_DIR", (root_ / "c").c_str(), 1);
        fs::create_directories(root_ / "c");
        // Both ends write down their faults there, the far host's too.
        setenv("PELION_CABLE_FAULTS", (root_ / "faults").c_str(), 1);
        fs::create_directories(root_ / "faults");
        Call("PLSETTRANS", {Arg::integer(3), Arg::integer(0)});  // no status window
    }
    ~Soak() { host_.unload(); }

    // Runs one transfer; false on a violation.
    bool Run(const Plan &plan) {
        std::string what = Describe(plan, seed_);
        watchdog_.arm(what);
        Outcome outcome = Transfer(plan);
        watchdog_.disarm();
        Tally &tally = tallies_[plan.protocol - kProtocols][plan.weSend ? 0 : 1];
        ++tally.transfers;
        tally.seconds += outcome.seconds;
        tally.slowest = std::max(tally.slowest, outcome.seconds);
        bool good = outcome.problem.empty();
        if (good && outcome.delivered) {
            ++tally.delivered;
            tally.bytesDelivered += static_cast<double>(plan.size);
        }
        if (good && !outcome.delivered) {
            ++tally.errors;
            ++tally.codes[outcome.receiver];
        }
        if (outcome.mismatch) ++tally.mismatches;
        if (!good) {
            ++tally.violations;
            outcome.ended = WhatEnded(plan, outcome);
            // The far host's logs stay for a look (the next transfer writes new ones).
            std::string prefix = "transfer-" + std::to_string(plan.index);
            std::error_code ignored;
            fs::copy_file(root_ / "far.log", root_ / (prefix + ".far.log"), fs::copy_options::overwrite_existing,
                          ignored);
            fs::copy_file(root_ / "far.messages", root_ / (prefix + ".far.messages"),
                          fs::copy_options::overwrite_existing, ignored);
            std::printf("VIOLATION: %s: %s\n%s  (again: soak%s --seed %llu --max-size %zu --transfer %llu --keep)\n",
                        what.c_str(), outcome.problem.c_str(), outcome.ended.c_str(), strict_ ? " --zmodem" : "",
                        static_cast<unsigned long long>(seed_), maxSize_, static_cast<unsigned long long>(plan.index));
        } else if (!keep_) {
            // A good transfer's faults are of no more use.
            for (const char *end : {".a", ".b"}) {
                std::error_code ignored;
                fs::remove(root_ / "faults" / (CableName(plan) + end), ignored);
            }
        }
        if (good && verbose_) {
            std::printf("%s: %s (sender %d, receiver %d) in %.2f s\n", what.c_str(),
                        outcome.delivered ? "delivered" : "ended with an error", outcome.sender, outcome.receiver,
                        outcome.seconds);
        }
        std::fflush(stdout);
        return good;
    }

    // Checks this process's figures after a transfer; false on a violation.
    // warm: the first round is over (its end sets the marks).
    bool CheckGrowth(const Plan &plan, bool warm) {
        Figures now = Measure();
        if (!warm) {
            first_ = mark_ = last_ = now;
            return true;
        }
        bool good = true;
        // Each growth past a bound is told once: the figure that grew
        // becomes the new mark.
        auto check = [&](const char *figure, long value, long &mark, long bound, const char *unit) {
            if (value <= mark + bound) return;
            std::printf("VIOLATION: %s: %s %ld%s, %ld%s over the mark (bound %ld%s)\n", Describe(plan, seed_).c_str(),
                        figure, value, unit, value - mark, unit, bound, unit);
            mark = value;
            good = false;
        };
        check("descriptors", now.descriptors, mark_.descriptors, kDescriptorBound, "");
        check("platform blocks", now.blocks, mark_.blocks, kBlockBound, "");
        check("resident memory", now.residentKiB, mark_.residentKiB, kResidentBoundKiB, " KiB");
        long stepKiB = now.residentKiB - last_.residentKiB;
        if (stepKiB > kResidentStepKiB) {
            std::printf("VIOLATION: %s: resident memory grew %ld KiB in one transfer (bound %ld KiB)\n",
                        Describe(plan, seed_).c_str(), stepKiB, kResidentStepKiB);
            good = false;
        }
        highest_.descriptors = std::max(highest_.descriptors, now.descriptors);
        highest_.blocks = std::max(highest_.blocks, now.blocks);
        highest_.residentKiB = std::max(highest_.residentKiB, now.residentKiB);
        largestStepKiB_ = std::max(largestStepKiB_, stepKiB);
        measured_ = true;
        last_ = now;
        growthViolations_ += good ? 0 : 1;
        return good;
    }

    // Prints the summary; true when nothing was violated.
    bool Summary(double seconds) const {
        std::printf("\n%-13s %-9s %9s %9s %9s %10s %10s %8s %8s  %s\n", "protocol", "direction", "transfers",
                    "delivered", "error", "mismatches", "seconds", "slowest", "MB/s",
                    "receivers' errors (code x count)");
        int violations = growthViolations_;
        Tally all;
        for (int p = 0; p < kProtocolCount; ++p) {
            for (int d = 0; d < 2; ++d) {
                const Tally &t = tallies_[p][d];
                if (t.transfers == 0) continue;
                std::string codes;
                for (auto [code, count] : t.codes) {
                    codes += ' ';
                    codes += std::to_string(code);
                    codes += 'x';
                    codes += std::to_string(count);
                }
                std::printf("%-13s %-9s %9d %9d %9d %10d %10.1f %8.1f %8.2f %s\n", kProtocols[p].name,
                            d == 0 ? "sent" : "received", t.transfers, t.delivered, t.errors, t.mismatches, t.seconds,
                            t.slowest, Rate(t), codes.c_str());
                violations += t.violations;
                all.transfers += t.transfers;
                all.delivered += t.delivered;
                all.seconds += t.seconds;
                all.bytesDelivered += t.bytesDelivered;
                all.slowest = std::max(all.slowest, t.slowest);
            }
        }
        if (measured_) {
            std::printf("\ndescriptors:     %ld after the first round, at most %ld after it (bound +%ld)\n",
                        first_.descriptors, highest_.descriptors, kDescriptorBound);
            std::printf("platform blocks: %ld after the first round, at most %ld after it (bound +%ld)\n",
                        first_.blocks, highest_.blocks, kBlockBound);
            std::printf("resident memory: %ld KiB after the first round, at most %ld KiB after it (bound +%ld KiB); "
                        "largest growth in one transfer %ld KiB (bound %ld KiB)\n",
                        first_.residentKiB, highest_.residentKiB, kResidentBoundKiB, largestStepKiB_,
                        kResidentStepKiB);
        }
        std::printf("\nseed %llu, %.0f s, %d violation%s\n", static_cast<unsigned long long>(seed_), seconds,
                    violations, violations == 1 ? "" : "s");
        // For a load run's count.
        std::printf("%s %d %d %d %.0f %.3f %.3f\n", kTotalsTag, all.transfers, all.delivered, violations,
                    all.bytesDelivered, all.seconds, all.slowest);
        return violations == 0;
    }

private:
    struct Outcome {
        bool delivered = false;
        bool mismatch = false;
        std::int32_t sender = 0;
        std::int32_t receiver = 0;
        double seconds = 0;
        bool farEnded = false;  // the far host printed its result
        std::string problem;    // empty unless a check failed
        std::string ended;      // after a problem: what ended the transfer
    };

    std::int32_t Call(const std::string &name, const std::vector<Arg> &args) { return CallNumber(host_, name, args); }

    Outcome Transfer(const Plan &plan) {
        Outcome outcome;
        fs::path src = root_ / "src", dst = root_ / "dst";
        Fresh(src);
        Fresh(dst);
        const std::string source = SourceOf(plan);
        Write(src / kFileName, source);

        // A cable of its own, with this transfer's faults; this end opens
        // first, so its options hold.
        std::string cable = "cable:" + CableName(plan);
        std::string line = cable;
        if (*plan.fault->options)
            line += "?" + std::string(plan.fault->options) + "&seed=" + std::to_string(plan.cableSeed);
        if (OpenPort(host_, line) != 0) {
            outcome.problem = "the port does not open on " + line;
            return outcome;
        }
        if (plan.fault->paced) Call("PLSETBAUD", {Arg::integer(kPort), Arg::integer(kPacedRate)});
        Call("PLSETTRANS", {Arg::integer(1), Arg::logical(plan.fault->carrierWatch)});

        const Protocol &p = *plan.protocol;
        std::string sourcePath = (src / kFileName).string();
        std::string target = p.kind == Kind::Xmodem ? (dst / kFileName).string() : dst.string();
        std::string farCall = plan.weSend ? std::string(p.receive) + "(0, '" + target + "')"
                                          : std::string(p.send) + "(0, '" + sourcePath + "')";
        Clock::time_point start = Clock::now();
        FarHost far(cable, plan, farCall, root_ / "far.log", root_ / "far.messages");
        watchdog_.far(far.pid());
        if (!plan.weSend) {
            WaitForFarPort();
            // A sender starts by emptying its receive queue: a moment for
            // the far one to begin before the receiver here asks.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        } else if (plan.fault->carrierWatch) {
            // A sender that watches carrier starts on a line that has it.
            WaitForFarPort();
        }
        std::int32_t ours = Call(plan.weSend ? p.send : p.receive,
                                 {Arg::integer(kPort), Arg::text(plan.weSend ? sourcePath : target)});
        std::optional<int> status = far.wait(kFarLimitSeconds);
        outcome.seconds = Since(start);
        ClosePort(host_);
        (plan.weSend ? outcome.sender : outcome.receiver) = ours;
        if (!status) {
            outcome.problem = "the far host did not end within " + std::to_string(int(kFarLimitSeconds)) +
                              " s of our side's result " + std::to_string(ours);
            return outcome;
        }
        std::optional<std::int32_t> theirs = far.result();
        if (*status != 0 || !theirs) {
            outcome.problem = "the far host failed (exit status " + std::to_string(*status) + "): " +
                              Contents(root_ / "far.log").value_or("") + Contents(root_ / "far.messages").value_or("");
            return outcome;
        }
        (plan.weSend ? outcome.receiver : outcome.sender) = *theirs;
        outcome.farEnded = true;
        for (auto [who, code] : {std::pair{"sender", outcome.sender}, std::pair{"receiver", outcome.receiver}}) {
            if (!IsResultCode(code)) {
                outcome.problem = std::string("the ") + who + " returned " + std::to_string(code) +
                                  ", which is no result code";
                return outcome;
            }
        }
        // A ZMODEM sender refuses to send only empty files: the receiver,
        // offered nothing, ends when its waits run out.
        if (p.kind == Kind::Zmodem && plan.size == 0) {
            if (outcome.sender != kUnableToOpenFile)
                outcome.problem = "the sender of an empty file returned " + std::to_string(outcome.sender) +
                                  " where " + std::to_string(kUnableToOpenFile) + " was due";
            else if (outcome.receiver == 0)
                outcome.problem = "the receiver reported a file received, but none was offered";
            return outcome;
        }
        if (strict_ && (outcome.sender != 0 || outcome.receiver != 0)) {
            outcome.problem = "the transfer ended with an error";
            return outcome;
        }
        if (outcome.receiver != 0) {
            if (*plan.fault->options == '\0')
                outcome.problem = "a clean line, and the receiver ended with " + std::to_string(outcome.receiver) +
                                  " (sender " + std::to_string(outcome.sender) + ")";
            return outcome;
        }
        // The receiver reports the file received: it must be the source.
        std::string problem = CheckReceived(plan, source, dst);
        if (!problem.empty()) {
            outcome.mismatch = true;
            outcome.problem = "the receiver reported the file received (sender " + std::to_string(outcome.sender) +
                              "), but " + problem;
            return outcome;
        }
        outcome.delivered = true;
        return outcome;
    }

    static std::string CableName(const Plan &plan) { return "s" + std::to_string(plan.index); }

    // What ended a transfer that failed a check: each side's result, how
    // much the receiver held, what the far host printed, and the faults
    // injected into each end.  Each line begins with two spaces.
    std::string WhatEnded(const Plan &plan, const Outcome &outcome) const {
        std::ostringstream text;
        auto side = [&](const char *role, bool ours, std::int32_t code, bool known) {
            text << "  " << role << (ours ? " (here): " : " (the far host): ");
            if (!known) text << "no result";
            else text << code << ' ' << pelion::ResultCodeName(static_cast<std::int16_t>(code));
            text << '\n';
        };
        side("sender", plan.weSend, outcome.sender, plan.weSend || outcome.farEnded);
        side("receiver", !plan.weSend, outcome.receiver, !plan.weSend || outcome.farEnded);
        std::uintmax_t held = 0;
        std::error_code ignored;
        for (const auto &entry : fs::directory_iterator(root_ / "dst", ignored))
            held += fs::file_size(entry.path(), ignored);
        text << "  after " << std::fixed;
        text.precision(1);
        text << outcome.seconds << " s, the receiving directory holds " << held << " of " << plan.size << " bytes\n";
        for (const char *log : {"far.log", "far.messages"}) {
            std::string printed = Contents(root_ / log).value_or("");
            if (printed.find_first_not_of(" \t\r\n") == std::string::npos) continue;
            text << "  the far host's " << (log == std::string("far.log") ? "output" : "messages") << ":\n"
                 << Indented(Tail(printed, 10), "    ");
        }
        // This end opened first: it is end A.
        text << CableFaults(plan, ".a", "here") << CableFaults(plan, ".b", "at the far host");
        return text.str();
    }

    // The faults injected into one end: counted by kind, and the last few.
    std::string CableFaults(const Plan &plan, const char *end, const char *where) const {
        std::optional<std::string> log = Contents(root_ / "faults" / (CableName(plan) + end));
        if (!log) return "  no record of the cable's faults " + std::string(where) + "\n";
        std::map<std::string, int> kinds;
        std::istringstream lines(*log);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string ms, byte, kind;
            if (words >> ms >> byte >> kind) ++kinds[kind];
        }
        std::ostringstream text;
        text << "  faults " << where << ":";
        if (kinds.empty()) text << " none";
        for (const auto &[kind, count] : kinds) text << ' ' << count << ' ' << kind;
        text << "; the last (ms since the ends met, byte received, fault):\n" << Indented(Tail(*log, 5), "    ");
        return text.str();
    }

    // The receiving directory must hold one file, the source under its name.
    static std::string CheckReceived(const Plan &plan, const std::string &source, const fs::path &dst) {
        std::vector<fs::path> files;
        for (const auto &entry : fs::directory_iterator(dst)) files.push_back(entry.path());
        if (files.size() != 1) return "the receiving directory holds " + std::to_string(files.size()) + " files";
        std::string name = files[0].filename().string();
        if (!std::equal(name.begin(), name.end(), kFileName, kFileName + std::strlen(kFileName),
                        [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }))
            return "the file arrived as " + name;
        std::optional<std::string> got = Contents(files[0]);
        std::string want = Expected(plan, source);
        if (!got) return "the file cannot be read";
        if (*got == want) return "";
        std::size_t at = 0;
        while (at < got->size() && at < want.size() && (*got)[at] == want[at]) ++at;
        return "it holds " + std::to_string(got->size()) + " bytes where " + std::to_string(want.size()) +
               " were due, the first difference at byte " + std::to_string(at);
    }

    // Until the far host's port is open: its DTR is our DSR.
    void WaitForFarPort() {
        Clock::time_point start = Clock::now();
        while (!Call("PLGETDSR", {Arg::integer(kPort)}) && Since(start) < 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::uint64_t seed_;
    std::size_t maxSize_;
    fs::path root_;
    bool strict_;
    bool verbose_;
    bool keep_;
    pelion::hostkit::Host host_;
    Watchdog watchdog_;
    Tally tallies_[kProtocolCount][2];
    Figures first_, mark_, last_, highest_;
    long largestStepKiB_ = 0;
    bool measured_ = false;
    int growthViolations_ = 0;
};

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: soak [--zmodem] [--count N] [--seed N] [--max-size BYTES] [--pairs N] [--transfer I] "
                 "[--verbose] [--keep]\n");
    std::exit(2);
}

struct Settings {
    bool zmodem = false;
    std::uint64_t count = 200;
    std::uint64_t seed = std::random_device{}() ^ (std::uint64_t(std::random_device{}()) << 32);
    std::size_t maxSize = 0;  // 0: the mode's own
    std::uint64_t pairs = 1;
    std::optional<std::uint64_t> only;
    // One pair of a load run runs the transfers n where n % of == share.
    std::uint64_t share = 0, of = 1;
    bool verbose = false, keep = false;

    std::uint64_t perRound() const { return zmodem ? 2 : kPerRound; }
    std::uint64_t total() const { return only ? 1 : zmodem ? count : count * kPerRound; }
};

Settings Parse(int argc, char **argv) {
    Settings s;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string option = argv[i];
            if (option == "--verbose") s.verbose = true;
            else if (option == "--keep") s.keep = true;
            else if (option == "--zmodem") s.zmodem = true;
            else if (i + 1 >= argc) Usage();
            else if (option == "--count") s.count = std::stoull(argv[++i]);
            else if (option == "--seed") s.seed = std::stoull(argv[++i]);
            else if (option == "--max-size") s.maxSize = std::stoull(argv[++i]);
            else if (option == "--pairs") s.pairs = std::stoull(argv[++i]);
            else if (option == "--transfer") s.only = std::stoull(argv[++i]);
            // A pair of a load run: "K/N".
            else if (option == "--share") {
                std::string value = argv[++i];
                std::size_t slash = value.find('/');
                if (slash == std::string::npos) Usage();
                s.share = std::stoull(value.substr(0, slash));
                s.of = std::stoull(value.substr(slash + 1));
            } else Usage();
        }
    } catch (const std::exception &) {
        Usage();
    }
    if (s.pairs == 0 || s.of == 0 || s.share >= s.of || (s.only && s.pairs > 1)) Usage();
    if (s.maxSize == 0) s.maxSize = s.zmodem ? kZmodemMaxSize : 128 * 1024;
    return s;
}

// The pairs of a load run, each a soak of its own started from this
// program with the same settings and its share of the transfers.
int RunPairs(const Settings &s) {
    TemporaryDirectory temporary("pelion-load");
    if (s.keep) temporary.keep();
    const fs::path &root = temporary.path();
    std::printf("soak: a load run of %llu pairs at once, seed %llu, %llu transfers, files up to %zu bytes, in %s\n",
                static_cast<unsigned long long>(s.pairs), static_cast<unsigned long long>(s.seed),
                static_cast<unsigned long long>(s.total()), s.maxSize, root.c_str());
    std::fflush(stdout);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    Clock::time_point start = Clock::now();
    std::vector<std::unique_ptr<ChildProcess>> pairs;
    for (std::uint64_t k = 0; k < s.pairs; ++k) {
        std::vector<std::string> argv = {self,
                                         "--seed",
                                         std::to_string(s.seed),
                                         "--count",
                                         std::to_string(s.count),
                                         "--max-size",
                                         std::to_string(s.maxSize),
                                         "--share",
                                         std::to_string(k) + "/" + std::to_string(s.pairs)};
        if (s.zmodem) argv.push_back("--zmodem");
        if (s.verbose) argv.push_back("--verbose");
        if (s.keep) argv.push_back("--keep");
        std::string name = "pair-" + std::to_string(k);
        pairs.push_back(std::make_unique<ChildProcess>(
            argv, ChildSetup{.outputs = {{1, (root / (name + ".out")).string()}, {2, (root / (name + ".err")).string()}}}));
    }
    Tally all;
    int violations = 0;
    bool failed = false;
    for (std::uint64_t k = 0; k < s.pairs; ++k) {
        // Each pair's own watchdog ends a transfer that hangs.
        int status = pairs[k]->finish(1e9);
        std::string name = "pair-" + std::to_string(k);
        std::string output = Contents(root / (name + ".out")).value_or("");
        std::istringstream lines(output);
        std::string line;
        bool telling = false, counted = false;
        while (std::getline(lines, line)) {
            // A violation's line and the indented ones after it.
            telling = line.rfind("VIOLATION", 0) == 0 || (telling && line.rfind("  ", 0) == 0);
            if (telling) std::printf("%s: %s\n", name.c_str(), line.c_str());
            Tally t;
            int v = 0;
            if (std::sscanf(line.c_str(), (std::string(kTotalsTag) + " %d %d %d %lf %lf %lf").c_str(), &t.transfers, &t.delivered, &v,
                            &t.bytesDelivered, &t.seconds, &t.slowest) == 6) {
                all.transfers += t.transfers;
                all.delivered += t.delivered;
                all.bytesDelivered += t.bytesDelivered;
                all.seconds += t.seconds;
                all.slowest = std::max(all.slowest, t.slowest);
                violations += v;
                counted = true;
            }
        }
        if (status == 2 || !counted) {
            failed = true;
            std::printf("%s: did not run to its end (exit status %d): %s\n", name.c_str(), status,
                        Tail(Contents(root / (name + ".err")).value_or("") + output, 10).c_str());
        }
    }
    double seconds = Since(start);
    std::printf("\nload run: %llu pairs, %d transfers, %d delivered, %d violation%s; %.1f s; %.1f MB delivered, "
                "%.2f MB/s in all, %.2f MB/s a transfer, the slowest %.1f s\n",
                static_cast<unsigned long long>(s.pairs), all.transfers, all.delivered, violations,
                violations == 1 ? "" : "s", seconds, all.bytesDelivered / 1e6, all.bytesDelivered / seconds / 1e6,
                Rate(all), all.slowest);
    if (violations != 0 || failed) {
        temporary.keep();
        std::printf("the pairs' outputs are in %s\n", root.c_str());
    }
    return failed ? 2 : violations != 0 ? 1 : 0;
}

int Run(int argc, char **argv) {
    Settings s = Parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    // The soak's own copies of a file (megabytes with --zmodem) go back to
    // the system when freed, so that resident memory shows the library's
    // growth alone: the allocator's moving threshold would keep them on
    // its heap after the first.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    if (s.pairs > 1) return RunPairs(s);
    TemporaryDirectory temporary("pelion-soak");
    if (s.keep) temporary.keep();
    const fs::path &root = temporary.path();
    std::uint64_t total = s.total();
    std::uint64_t mine = s.only ? 1 : (total + s.of - 1 - s.share) / s.of;
    std::printf("soak: %sseed %llu, %llu transfer%s, files up to %zu bytes, in %s\n", s.zmodem ? "ZMODEM, " : "",
                static_cast<unsigned long long>(s.seed), static_cast<unsigned long long>(mine), mine == 1 ? "" : "s",
                s.maxSize, root.c_str());
    std::fflush(stdout);
    bool good = true;
    Clock::time_point start = Clock::now();
    {
        Soak soak(s.seed, s.maxSize, root, s.zmodem, s.verbose, s.keep);
        std::uint64_t done = 0;
        for (std::uint64_t n = s.share; n < total; n += s.of) {
            std::uint64_t index = s.only.value_or(n);
            Plan plan = s.zmodem ? MakeZmodemPlan(s.seed, index, s.maxSize) : MakePlan(s.seed, index, s.maxSize);
            good &= soak.Run(plan);
            ++done;
            if (!s.only) good &= soak.CheckGrowth(plan, done > s.perRound());
            if (!s.only && !s.verbose && done % (10 * s.perRound()) == 0)
                std::printf("  %llu of %llu transfers, %.0f s\n", static_cast<unsigned long long>(done),
                            static_cast<unsigned long long>(mine), Since(start)),
                    std::fflush(stdout);
        }
        good &= soak.Summary(Since(start));
    }
    if (!good || s.keep) {
        temporary.keep();
        std::printf("the far hosts' logs are in %s\n", root.c_str());
    }
    return good ? 0 : 1;
}

}  // namespace

// A failure to run (the library does not load, a host error, the pelion
// program does not start) ends with 2; a violation found ends with 1.
int main(int argc, char **argv) {
    return pelion::bench::RunReportingFailure("soak", [&] { return Run(argc, argv); }, 2);
}
