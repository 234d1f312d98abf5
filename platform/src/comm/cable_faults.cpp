/*
 * Runs received bytes through a seeded random generator that may put noise before a byte, lose it
 * or flip one of its bits. Apply makes its draws for each byte in the order noise, drop, flip, and
 * logs what it did when a log is open. The generator and the byte count carry over from call to
 * call, so block boundaries do not alter the faults.
 */
#include "comm/cable_faults.h"

#include <cstdlib>

namespace pelion::platform::comm {

FaultFilter::FaultFilter(const CableOptions &options, std::uint64_t stream, const std::string &logPath)
    : errors_(options.errors), drop_(options.drop), noise_(options.noise), random_(options.seed ^ stream) {
    if (logPath.empty() || !Active()) return;
    log_.reset(std::fopen(logPath.c_str(), "w"));
    // A line at a time, so that the log is whole however the process ends.
    if (log_) std::setvbuf(log_.get(), nullptr, _IOLBF, 0);
}

bool FaultFilter::Chance(double p) {
    // A zero rate draws nothing from the generator, so switching one fault on shifts the numbers
    // the others get.
    if (p <= 0) return false;
    // 53 random bits as a fraction in [0, 1), the same on every library.
    return static_cast<double>(random_() >> 11) * 0x1.0p-53 < p;
}

void FaultFilter::Apply(const std::uint8_t *data, std::size_t n, std::vector<std::uint8_t> &out,
                        std::uint32_t sinceMs) {
    std::FILE *log = log_.get();
    for (std::size_t i = 0; i < n; ++i, ++received_) {
        if (Chance(noise_)) {
            int burst = 1 + static_cast<int>(random_() % kLongestBurst);
            for (int k = 0; k < burst; ++k) out.push_back(static_cast<std::uint8_t>(random_()));
            if (log) std::fprintf(log, "%u %llu noise %d\n", sinceMs, static_cast<unsigned long long>(received_), burst);
        }
        if (Chance(drop_)) {
            if (log) std::fprintf(log, "%u %llu drop\n", sinceMs, static_cast<unsigned long long>(received_));
            // The lost byte still counts in received_, as the loop's step runs, and noise already
            // put before it stays in out.
            continue;
        }
        std::uint8_t byte = data[i];
        if (Chance(errors_)) {
            int bit = static_cast<int>(random_() % 8);
            // With bit 3, for example, 0x41 becomes 0x49.
            byte ^= static_cast<std::uint8_t>(1u << bit);
            if (log) std::fprintf(log, "%u %llu flip %d\n", sinceMs, static_cast<unsigned long long>(received_), bit);
        }
        out.push_back(byte);
    }
}

std::string FaultLogPath(const std::string &name, bool endA) {
    const char *dir = std::getenv("PELION_CABLE_FAULTS");
    if (dir == nullptr || *dir == '\0') return "";
    return std::string(dir) + "/" + name + (endA ? ".a" : ".b");
}

}  // namespace pelion::platform::comm
