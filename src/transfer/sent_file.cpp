/*
 * Serves reads of any size from a chunk buffer that is refilled only once wholly handed out.
 */
#include "transfer/sent_file.h"

#include <algorithm>
#include <cstring>

namespace pelion {

std::int32_t SentFile::Read(std::uint8_t *data, std::size_t count) {
    std::size_t copied = 0;
    while (copied < count) {
        if (next_ == held_) {
            std::int32_t got = _lread(file_, chunk_, static_cast<std::uint32_t>(kChunk));
            if (got < 0) return got;
            if (got == 0) break;
            next_ = 0;
            held_ = static_cast<std::size_t>(got);
        }
        // With 100 bytes left in the chunk and 128 asked for, this pass copies 100 and the next
        // refills for 28.
        std::size_t n = std::min(count - copied, held_ - next_);
        std::memcpy(data + copied, chunk_ + next_, n);
        next_ += n;
        copied += n;
    }
    return static_cast<std::int32_t>(copied);
}

}  // namespace pelion
