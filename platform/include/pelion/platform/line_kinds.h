// The kinds of line a PELION_COMn value can name, as the driver knows
// them, for a host's help and messages.
#pragma once

#include <string_view>
#include <vector>

namespace pelion::platform {

struct LineKind {
    std::string_view scheme;   // "" for a terminal device named by its path
    std::string_view form;     // how the value is written: "pty:LINK"
    std::string_view meaning;  // what the line is, in a few words
};

// In the driver's order, the device path first.
std::vector<LineKind> LineKinds();

}  // namespace pelion::platform
