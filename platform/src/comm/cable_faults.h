// The faults a cable injects into the bytes an end receives: bits
// flipped, bytes lost, bursts of noise, each at its rate per byte, from a
// seeded generator, so that a seed gives the same faults for the same
// bytes however they are cut into blocks.
//
// To see what a long run met, an end can write down every fault it
// injects: when PELION_CABLE_FAULTS names a directory, the ends of cable
// NAME write DIR/NAME.a (end A) and DIR/NAME.b, a line a fault:
//   MS BYTE flip BIT     byte BYTE of those this end received, bit BIT flipped
//   MS BYTE drop         byte BYTE lost
//   MS BYTE noise COUNT  COUNT random bytes arrived before byte BYTE
// MS counts milliseconds from the moment the ends met; BYTE counts from 0
// at the port's opening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "comm/cable_options.h"

namespace pelion::platform::comm {

class FaultFilter {
public:
    static constexpr int kLongestBurst = 8;

    // stream tells apart the two ends of one cable; the faults are written
    // to logPath unless it is empty (or cannot be opened).
    FaultFilter(const CableOptions &options, std::uint64_t stream, const std::string &logPath = "");

    // Whether any byte can be changed.
    bool Active() const { return errors_ > 0 || drop_ > 0 || noise_ > 0; }
    // Appends to out what arrives when the n bytes were sent, sinceMs after
    // the ends met.
    void Apply(const std::uint8_t *data, std::size_t n, std::vector<std::uint8_t> &out, std::uint32_t sinceMs = 0);

private:
    // True with probability p.
    bool Chance(double p);

    struct Closer {
        void operator()(std::FILE *file) const { std::fclose(file); }
    };

    double errors_, drop_, noise_;
    std::mt19937_64 random_;
    std::uint64_t received_ = 0;
    std::unique_ptr<std::FILE, Closer> log_;
};

// Where the faults of end a (or b) of cable name go: empty unless
// PELION_CABLE_FAULTS is set.
std::string FaultLogPath(const std::string &name, bool endA);

}  // namespace pelion::platform::comm
