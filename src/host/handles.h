// Blocks of the current instance's HandleTable, which carry character data
// between the host and the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelion {

constexpr std::uint16_t kLibraryBlockTag = 14;

// Index of a new zero-filled block of size data bytes, or 0.
std::uint16_t HandleAlloc(std::uint32_t size, std::uint16_t tag);
void HandleFree(std::uint16_t index);
// Address of the block's data, or nullptr for an invalid index.
void *HandlePtr(std::uint16_t index);
std::uint16_t HandleSetTag(std::uint16_t index, std::uint16_t value);
std::uint16_t HandleGetTag(std::uint16_t index);

// A zero-terminated copy of character data in a new block; 0 when no block
// can be had.  The caller frees it with HandleFree.
std::uint16_t CopyCharParam(std::uint16_t handle, std::uint16_t length);
// size bytes of zeroed memory, aligned for any type, in a block that records
// its own index just before the returned address; nullptr when no block can
// be had.
void *HandleMalloc(std::uint16_t size);
// HandleMalloc(count * size); nullptr also when the product exceeds 16 bits.
void *HandleCalloc(std::uint16_t count, std::uint16_t size);
void HandleMallocFree(void *address);

// A block freed when the owner leaves scope (0 = none).
class ScopedBlock {
public:
    explicit ScopedBlock(std::uint16_t index) : index_(index) {}
    ScopedBlock(const ScopedBlock &) = delete;
    ScopedBlock &operator=(const ScopedBlock &) = delete;
    ~ScopedBlock() { HandleFree(index_); }
    std::uint16_t index() const { return index_; }
    char *data() const { return static_cast<char *>(HandlePtr(index_)); }
    explicit operator bool() const { return index_ != 0; }

private:
    std::uint16_t index_;
};

}  // namespace pelion
