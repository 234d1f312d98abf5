// Handing a function's result back to the host, and storing values into
// variables passed by reference.
#pragma once

#include <cstdint>
#include <string_view>

#include "pelion/lck.h"

namespace pelion {

// Every function of the library returns its integers with width 10.
constexpr std::uint16_t kIntWidth = 10;

void HostRetInt(std::int32_t value, std::uint16_t width = kIntWidth);
void HostRetLogical(bool flag);
// A zero-terminated string as a character result; nothing is handed back
// when no block can be had.
void HostRetString(const char *text);

// Stores an integer into a variable.
void StoreInt(const HostLocator &locator, std::int32_t value);
// Stores character data into a variable through a temporary block; false
// (nothing stored) when no block can be had.
bool StoreChars(const HostLocator &locator, std::string_view data);

}  // namespace pelion
