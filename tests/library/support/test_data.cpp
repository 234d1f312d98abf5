/*
 * Makes repeatable test bytes, pads them to whole blocks and reports a difference by its position,
 * not by printing the data.
 */
#include "support/test_data.h"

#include <algorithm>

namespace pelion::testing {

std::string Pattern(std::size_t size, unsigned seed) {
    // The i / 256 term shifts each run, so neighbouring blocks of 256 differ. With seed 1, offsets
    // 0, 1 and 256 hold 31, 198 and 44.
    std::string data(size, '\0');
    // 167 is odd, so i * 167 runs through every value in 256 steps.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 167 + i / 256 * 13 + seed * 31) & 0xFF);
    return data;
}

std::string Padded(std::string bytes, std::size_t size, char fill) {
    // Rounds up to whole blocks: for size 128, 130 bytes become 256, 128 stay 128 and none stay
    // none. size must not be zero.
    bytes.resize((bytes.size() + size - 1) / size * size, fill);
    return bytes;
}

::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // This form of mismatch stops at the end of the shorter input, so either iterator may be at
    // its end and must be checked before it is read.
    auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    std::size_t at = static_cast<std::size_t>(a - actual.begin());
    auto result = ::testing::AssertionFailure();
    result << actual.size() << " bytes where " << expected.size() << " were expected";
    if (a != actual.end() && e != expected.end())
        result << "; first difference at offset " << at << ": " << int(static_cast<unsigned char>(*a))
               << " for " << int(static_cast<unsigned char>(*e));
    else
        result << "; the same up to offset " << at;
    return result;
}

}  // namespace pelion::testing
