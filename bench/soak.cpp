// The soak: many transfers of every protocol (XMODEM, XMODEM-1K, YMODEM
// batch, ZMODEM), both ways, between this process's host of the library and
// the pelion program's on the other end of a cable that injects faults.
// Each round runs one transfer of every protocol each way; file sizes,
// contents and the cable's faults are drawn from one seed.
//
// It checks that
//   - every transfer delivers a file identical to its source (XMODEM: the
//     source and the zero bytes that fill its last block) or ends with a
//     result code; a clean line always delivers (but ZMODEM sends no
//     empty file: its sender refuses one, and the receiver times out);
//   - no file that a receiver reports as received differs from its source;
//   - from one transfer to the next, this process's descriptors, its
//     platform memory blocks and its resident memory do not grow past the
//     bounds below (set after a first round, which warms up what is made
//     once);
// then prints a summary, and exits with 1 on any violation.
//
// usage: soak [--count ROUNDS] [--seed N] [--max-size BYTES] [--transfer I] [--verbose] [--keep]
//   --count      rounds of 8 transfers (200 unless given)
//   --seed       the seed (a random one unless given; printed either way)
//   --max-size   the largest file drawn (131072 unless given)
//   --transfer   runs only transfer I of the seed's sequence (to look again
//                at one that failed; its description names I)
//   --verbose    a line for every transfer
//   --keep       keeps the temporary directory (the far hosts' logs), which
//                also stays after a violation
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

struct Tally {
    int transfers = 0;
    int delivered = 0;
    int errors = 0;
    int mismatches = 0;
    int violations = 0;
    double seconds = 0;
    std::map<std::int32_t, int> codes;  // the receivers' error results
};

bool IsResultCode(std::int32_t code) { return code == 0 || code == -1 || (code >= -500 && code <= -463); }

class Soak {
public:
    Soak(std::uint64_t seed, std::size_t maxSize, fs::path root, bool verbose)
        : seed_(seed),
          maxSize_(maxSize),
          root_(std::move(root)),
          verbose_(verbose),
          host_(QuietHostOptions(PELION_LIBRARY_FILE)) {
        if (host_.load().failed()) Fail("the library does not load");
        setenv("PELION_CABLE_DIR", (root_ / "c").c_str(), 1);
        fs::create_directories(root_ / "c");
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
        bool good = outcome.problem.empty();
        if (good && outcome.delivered) ++tally.delivered;
        if (good && !outcome.delivered) {
            ++tally.errors;
            ++tally.codes[outcome.receiver];
        }
        if (outcome.mismatch) ++tally.mismatches;
        if (!good) {
            ++tally.violations;
            // The far host's logs stay for a look (the next transfer writes new ones).
            std::string prefix = "transfer-" + std::to_string(plan.index);
            std::error_code ignored;
            fs::copy_file(root_ / "far.log", root_ / (prefix + ".far.log"), fs::copy_options::overwrite_existing,
                          ignored);
            fs::copy_file(root_ / "far.messages", root_ / (prefix + ".far.messages"),
                          fs::copy_options::overwrite_existing, ignored);
            std::printf("VIOLATION: %s: %s\n  (again: soak --seed %llu --max-size %zu --transfer %llu --keep)\n",
                        what.c_str(), outcome.problem.c_str(), static_cast<unsigned long long>(seed_), maxSize_,
                        static_cast<unsigned long long>(plan.index));
        } else if (verbose_) {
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
        std::printf("\n%-13s %-9s %9s %9s %9s %10s %10s  %s\n", "protocol", "direction", "transfers", "delivered",
                    "error", "mismatches", "seconds", "receivers' errors (code x count)");
        int violations = growthViolations_;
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
                std::printf("%-13s %-9s %9d %9d %9d %10d %10.1f %s\n", kProtocols[p].name, d == 0 ? "sent" : "received",
                            t.transfers, t.delivered, t.errors, t.mismatches, t.seconds, codes.c_str());
                violations += t.violations;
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
        return violations == 0;
    }

private:
    struct Outcome {
        bool delivered = false;
        bool mismatch = false;
        std::int32_t sender = 0;
        std::int32_t receiver = 0;
        double seconds = 0;
        std::string problem;  // empty unless a check failed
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
        std::string cable = "cable:s" + std::to_string(plan.index);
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
        outcome.sender = plan.weSend ? ours : *theirs;
        outcome.receiver = plan.weSend ? *theirs : ours;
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
    bool verbose_;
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
                 "usage: soak [--count ROUNDS] [--seed N] [--max-size BYTES] [--transfer I] [--verbose] [--keep]\n");
    std::exit(2);
}

int Run(int argc, char **argv) {
    std::uint64_t rounds = 200;
    std::uint64_t seed = std::random_device{}() ^ (std::uint64_t(std::random_device{}()) << 32);
    std::size_t maxSize = 128 * 1024;
    std::optional<std::uint64_t> only;
    bool verbose = false, keep = false;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string option = argv[i];
            if (option == "--verbose") verbose = true;
            else if (option == "--keep") keep = true;
            else if (i + 1 >= argc) Usage();
            else if (option == "--count") rounds = std::stoull(argv[++i]);
            else if (option == "--seed") seed = std::stoull(argv[++i]);
            else if (option == "--max-size") maxSize = std::stoull(argv[++i]);
            else if (option == "--transfer") only = std::stoull(argv[++i]);
            else Usage();
        }
    } catch (const std::exception &) {
        Usage();
    }
    signal(SIGPIPE, SIG_IGN);
    TemporaryDirectory temporary("pelion-soak");
    if (keep) temporary.keep();
    const fs::path &root = temporary.path();
    std::uint64_t total = only ? 1 : rounds * kPerRound;
    std::printf("soak: seed %llu, %llu transfer%s, files up to %zu bytes, in %s\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(total), total == 1 ? "" : "s",
                maxSize, root.c_str());
    std::fflush(stdout);
    bool good = true;
    Clock::time_point start = Clock::now();
    {
        Soak soak(seed, maxSize, root, verbose);
        for (std::uint64_t n = 0; n < total; ++n) {
            Plan plan = MakePlan(seed, only.value_or(n), maxSize);
            good &= soak.Run(plan);
            if (!only) good &= soak.CheckGrowth(plan, n >= kPerRound);
            if (!only && !verbose && (n + 1) % (10 * kPerRound) == 0)
                std::printf("  %llu of %llu transfers, %.0f s\n", static_cast<unsigned long long>(n + 1),
                            static_cast<unsigned long long>(total), Since(start)),
                    std::fflush(stdout);
        }
        good &= soak.Summary(Since(start));
    }
    if (!good || keep) {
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
