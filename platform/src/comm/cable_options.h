// The options of a virtual cable (cable:NAME?OPTION&OPTION...): pacing at
// the DCB speed and the faults it injects.  The options of the end that
// opened first apply to both ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comm/backend.h"

namespace pelion::platform::comm {

inline constexpr std::string_view kCableForm =
    "cable:NAME[?pace=1&errors=RATE&drop=RATE&noise=RATE&silence=MS/PERIOD&carrier-drop=MS/PERIOD&seed=N]";

// A fault that comes back every period: the last ms milliseconds of each
// period, counted from the moment the ends met.
struct FaultWindow {
    std::uint32_t ms = 0;
    std::uint32_t period = 0;  // 0: never

    bool Active() const { return period != 0; }
    // Whether the moment `since` milliseconds after the ends met lies in it.
    bool Contains(std::uint32_t since) const;
    // Milliseconds after the ends met when Contains next changes (from since).
    std::uint32_t NextEdge(std::uint32_t since) const;
};

struct CableOptions {
    // Bytes take 10 bit times each at the sender's speed.
    bool pace = false;
    // Probabilities per byte received: a bit flipped, the byte lost, a
    // burst of 1 to 8 random bytes arriving before it.
    double errors = 0;
    double drop = 0;
    double noise = 0;
    // The line carries nothing (bytes on it are lost) / carrier is lost.
    FaultWindow silence;
    FaultWindow carrierDrop;
    // The faults' random numbers; chosen at random unless given.
    std::uint64_t seed = 0;
    bool seeded = false;
};

// Reads the options; false with message (naming the expected form) for an
// unknown option or a value out of range.
bool ParseCableOptions(const std::vector<LineOption> &options, CableOptions &parsed, std::string &message);

}  // namespace pelion::platform::comm
