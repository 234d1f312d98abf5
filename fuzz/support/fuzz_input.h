// Reading a fuzz input: the leading bytes that choose what a target does,
// then the rest, which is what the target parses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pelion::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t *data, std::size_t size) : rest_(data, size) {}

    // The next byte, 0 once the input has ended.
    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        std::uint8_t b = rest_.front();
        rest_ = rest_.subspan(1);
        return b;
    }
    // The next count bytes, fewer when the input ends first.
    std::span<const std::uint8_t> take(std::size_t count) {
        std::span<const std::uint8_t> part = rest_.first(count < rest_.size() ? count : rest_.size());
        rest_ = rest_.subspan(part.size());
        return part;
    }
    std::span<const std::uint8_t> rest() const { return rest_; }
    bool empty() const { return rest_.empty(); }

private:
    std::span<const std::uint8_t> rest_;
};

}  // namespace pelion::fuzz
