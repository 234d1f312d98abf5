/*
 * Passes bytes one at a time through noise, loss and bit flips, in that order. All three draw on
 * one generator, so the order of the draws decides the result for a seed.
 */
#include "comm/cable_faults.h"

namespace pelion::platform::comm {

FaultFilter::FaultFilter(const CableOptions &options, std::uint64_t stream)
    : errors_(options.errors), drop_(options.drop), noise_(options.noise), random_(options.seed ^ stream) {}

bool FaultFilter::Chance(double p) {
    // A zero rate draws nothing, so it leaves the other faults' sequence alone.
    if (p <= 0) return false;
    // 53 random bits as a fraction in [0, 1), the same on every library.
    return static_cast<double>(random_() >> 11) * 0x1.0p-53 < p;
}

void FaultFilter::Apply(const std::uint8_t *data, std::size_t n, std::vector<std::uint8_t> &out) {
    for (std::size_t i = 0; i < n; ++i) {
        if (Chance(noise_)) {
            int burst = 1 + static_cast<int>(random_() % kLongestBurst);
            for (int k = 0; k < burst; ++k) out.push_back(static_cast<std::uint8_t>(random_()));
        }
        // Noise already put before a lost byte stays in out.
        if (Chance(drop_)) continue;
        std::uint8_t byte = data[i];
        if (Chance(errors_)) byte ^= static_cast<std::uint8_t>(1u << (random_() % 8));
        out.push_back(byte);
    }
}

}  // namespace pelion::platform::comm
