// Requests as the library sends them to its host, for tests that serve a
// Host directly.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "pelion/lck.h"

namespace pelion::hostkit::testing {

HostRequest serviceRequest(int code, std::int64_t a = 0, std::int64_t b = 0, std::int64_t c = 0,
                           std::int64_t d = 0, std::initializer_list<std::int64_t> ext = {});

// The two halves of a window identifier, as the library passes them.
inline std::int64_t high(std::uint32_t id) { return lck_high16(id); }
inline std::int64_t low(std::uint32_t id) { return lck_low16(id); }

} // namespace pelion::hostkit::testing
