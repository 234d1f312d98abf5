/*
 * Accepted blocks gather in memory until one does not fit; destruction writes nothing, so the last
 * batch needs an explicit Flush.
 */
#include "transfer/received_blocks.h"

#include <cstring>

namespace pelion {

bool ReceivedBlocks::Add(const std::uint8_t *data, std::size_t count, std::int32_t counted) {
    if (kBatch - held_ < count && !Flush()) return false;
    std::memcpy(batch_ + held_, data, count);
    held_ += count;
    ++unwrittenBlocks_;
    unwrittenBytes_ += counted;
    return true;
}

bool ReceivedBlocks::Flush() {
    std::size_t held = held_;
    // Emptied before the write, so a failed batch is dropped, not retried; the unwritten counts
    // still include it.
    held_ = 0;
    if (held > 0 && _lwrite(file_, batch_, static_cast<std::uint32_t>(held)) != static_cast<std::int32_t>(held))
        return false;
    unwrittenBlocks_ = 0;
    unwrittenBytes_ = 0;
    return true;
}

}  // namespace pelion
