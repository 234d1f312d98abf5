// Whether a value is one of the library's result codes: 0, the error codes
// from -500 to -463 (there is no -464), and -1.
#pragma once

#include <cstdint>

namespace pelion::fuzz {

constexpr bool IsResultCode(std::int32_t value) {
    return value == 0 || value == -1 || (value >= -500 && value <= -463 && value != -464);
}

}  // namespace pelion::fuzz
