// A rule every run of a fuzz target keeps: a broken one stops the process,
// which the fuzzer reports as a failing input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace pelion::fuzz {

inline void Require(bool condition, const char *rule) {
    if (condition) return;
    std::fprintf(stderr, "pelion fuzz: broken rule: %s\n", rule);
    std::abort();
}

}  // namespace pelion::fuzz
