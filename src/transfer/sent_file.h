// The file an XMODEM or YMODEM sender is sending, on its way to the blocks:
// read ahead in chunks of up to kChunk bytes, so that a transfer pays one
// file read per chunk rather than one per block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pelion/platform/files.h"

namespace pelion {

class SentFile {
public:
    static constexpr std::size_t kChunk = 16 * 1024;

    explicit SentFile(HFILE file) : file_(file) {}
    SentFile(const SentFile &) = delete;
    SentFile &operator=(const SentFile &) = delete;

    // Copies the file's next bytes, up to count, to data: the number copied,
    // fewer than count only where the file ends, or a negative value when
    // the file could not be read.
    std::int32_t Read(std::uint8_t *data, std::size_t count);

private:
    HFILE file_;
    std::size_t next_ = 0;  // the first byte of chunk_ not yet handed out
    std::size_t held_ = 0;  // bytes of chunk_ read from the file
    std::uint8_t chunk_[kChunk];
};

}  // namespace pelion
