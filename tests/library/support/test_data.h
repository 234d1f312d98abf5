// Data for the file transfer tests, and comparing it without printing
// megabytes when it differs.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace pelion::testing {

// size bytes in which each aligned run of 256 holds every byte value once,
// in an order that varies with seed.
std::string Pattern(std::size_t size, unsigned seed = 1);

// bytes filled with fill up to a multiple of size.
std::string Padded(std::string bytes, std::size_t size, char fill);

// Success when both hold the same bytes, else where they first differ.
::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected);

}  // namespace pelion::testing
