// What a run did, written to standard error when PELION_FUZZ_TRACE is set:
// for seeing that a seed input does what it was made for.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace pelion::fuzz {

inline bool Tracing() {
    static const bool tracing = std::getenv("PELION_FUZZ_TRACE") != nullptr;
    return tracing;
}

__attribute__((format(printf, 1, 2))) inline void Trace(const char *format, ...) {
    if (!Tracing()) return;
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

// A line with what and the first bytes in hexadecimal.
inline void TraceBytes(const char *what, const void *bytes, std::size_t count) {
    if (!Tracing()) return;
    constexpr std::size_t kShown = 32;
    std::fprintf(stderr, "%s %zu:", what, count);
    for (std::size_t i = 0; i < count && i < kShown; ++i)
        std::fprintf(stderr, " %02x", static_cast<const std::uint8_t *>(bytes)[i]);
    std::fprintf(stderr, count > kShown ? " ...\n" : "\n");
}

}  // namespace pelion::fuzz
