// The blocks an XMODEM or YMODEM receiver has accepted, on their way to the
// file: held and written in batches of up to kBatch bytes, so that a
// transfer pays one file write per batch rather than one per block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pelion/platform/files.h"

namespace pelion {

class ReceivedBlocks {
public:
    static constexpr std::size_t kBatch = 16 * 1024;

    explicit ReceivedBlocks(HFILE file) : file_(file) {}
    ReceivedBlocks(const ReceivedBlocks &) = delete;
    ReceivedBlocks &operator=(const ReceivedBlocks &) = delete;

    // Adds an accepted block, counted as counted bytes, of which the count
    // bytes at data (at most kBatch) go to the file; writes the batch held
    // first when they do not fit.  False when that write failed.
    bool Add(const std::uint8_t *data, std::size_t count, std::int32_t counted);
    // Writes what is held; false when the file did not take it all.
    bool Flush();
    // The blocks added since the last write that succeeded, and the bytes
    // they were counted as: what a failed write left out of the file.
    std::int32_t UnwrittenBlocks() const { return unwrittenBlocks_; }
    std::int32_t UnwrittenBytes() const { return unwrittenBytes_; }

private:
    HFILE file_;
    std::size_t held_ = 0;
    std::int32_t unwrittenBlocks_ = 0;
    std::int32_t unwrittenBytes_ = 0;
    std::uint8_t batch_[kBatch];
};

}  // namespace pelion
