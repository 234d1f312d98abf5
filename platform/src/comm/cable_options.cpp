/*
 * Turns option names and values into CableOptions and works out when a periodic fault is on.
 * ParseCableOptions goes through the list in order and stops at the first bad entry, so parsed may
 * already be changed when it returns false; a repeated name keeps its last value. The limits
 * ParseWindow sets are those the arithmetic in Contains and NextEdge relies on.
 */
#include "comm/cable_options.h"

#include <charconv>

namespace pelion::platform::comm {
namespace {

template <typename Number>
bool ParseNumber(std::string_view text, Number &value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text, so "5x" and an empty text both fail.
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseRate(std::string_view text, double &rate) { return ParseNumber(text, rate) && rate >= 0 && rate <= 1; }

bool ParseWindow(std::string_view text, FaultWindow &window) {
    std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    return ParseNumber(text.substr(0, slash), window.ms) && ParseNumber(text.substr(slash + 1), window.period) &&
           window.ms > 0 && window.ms <= window.period;
}

}  // namespace

bool FaultWindow::Contains(std::uint32_t since) const {
    // Active comes first to avoid dividing by zero. With ms 200 and period 1000, phases 800 to 999
    // are inside.
    return Active() && since % period >= period - ms;
}

// Needs a nonzero period. With 200/1000, since 300 gives 800, where the window opens, and since
// 850 gives 1000, where it closes.
std::uint32_t FaultWindow::NextEdge(std::uint32_t since) const {
    std::uint32_t phase = since % period;
    std::uint32_t start = period - ms;
    return since + (phase < start ? start - phase : period - phase);
}

bool ParseCableOptions(const std::vector<LineOption> &options, CableOptions &parsed, std::string &message) {
    for (const LineOption &option : options) {
        const std::string &name = option.name;
        std::string_view value = option.value;
        bool good = false;
        if (name == "pace") {
            // The name without a value turns pacing on.
            good = value.empty() || value == "1" || value == "0";
            parsed.pace = value != "0";
        } else if (name == "errors") {
            good = ParseRate(value, parsed.errors);
        } else if (name == "drop") {
            good = ParseRate(value, parsed.drop);
        } else if (name == "noise") {
            good = ParseRate(value, parsed.noise);
        } else if (name == "silence") {
            good = ParseWindow(value, parsed.silence);
        } else if (name == "carrier-drop") {
            good = ParseWindow(value, parsed.carrierDrop);
        } else if (name == "seed") {
            good = parsed.seeded = ParseNumber(value, parsed.seed);
        } else {
            message = "unknown option '" + name + "'; write " + std::string(kCableForm);
            return false;
        }
        if (!good) {
            message = "bad value for " + name + ": '" + option.value + "'; write " + std::string(kCableForm) +
                      " (RATE from 0 to 1, 0 < MS <= PERIOD)";
            return false;
        }
    }
    return true;
}

}  // namespace pelion::platform::comm
