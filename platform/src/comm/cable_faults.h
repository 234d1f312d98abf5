// The faults a cable injects into the bytes an end receives: bits
// flipped, bytes lost, bursts of noise, each at its rate per byte, from a
// seeded generator, so that a seed gives the same faults for the same
// bytes however they are cut into blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "comm/cable_options.h"

namespace pelion::platform::comm {

class FaultFilter {
public:
    static constexpr int kLongestBurst = 8;

    // stream tells apart the two ends of one cable.
    FaultFilter(const CableOptions &options, std::uint64_t stream);

    // Whether any byte can be changed.
    bool Active() const { return errors_ > 0 || drop_ > 0 || noise_ > 0; }
    // Appends to out what arrives when the n bytes were sent.
    void Apply(const std::uint8_t *data, std::size_t n, std::vector<std::uint8_t> &out);

private:
    // True with probability p.
    bool Chance(double p);

    double errors_, drop_, noise_;
    std::mt19937_64 random_;
};

}  // namespace pelion::platform::comm
