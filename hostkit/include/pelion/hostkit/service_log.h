// The record of one host service call, as the host kit logs it.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pelion/hostkit/value.h"

namespace pelion::hostkit {

struct ServiceCall {
    int code = 0;
    std::int64_t a = 0, b = 0, c = 0, d = 0;
    // The extended words, for the services that have them (41, 44, 47, 48, 82).
    std::vector<std::int64_t> ext;
    // The texts the request points to, in the order of its arguments: the
    // shown text (2), title (47), written text (53), alert text and button
    // caption (82), user error text (84).
    std::vector<std::string> texts;
    // The window a window service names (the two halves joined), else 0.
    std::uint32_t window = 0;
    // The value handed over (11) or stored (29), else none, and the type
    // letter of the HostValue it came in.
    Value value;
    char valueType = 0;
    // The HandleTable index of that value's character data, else 0.
    std::uint16_t block = 0;
    void *context = nullptr;
    // Nesting depth of the host's calls when the service came (1 = a
    // service of a call made from outside any service).
    int depth = 0;
    // The word A written back, for the services that answer.
    std::optional<std::int64_t> result;
    // What the host found wrong with the request, empty when nothing.
    std::string note;
};

// "HostWinOpen" for 41, "service 99" for codes that name no service.
std::string serviceName(int code);
std::ostream &operator<<(std::ostream &out, const ServiceCall &call);

} // namespace pelion::hostkit
