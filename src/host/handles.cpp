#include "host/handles.h"

#include <cstring>

#include "host/instances.h"
#include "pelion/lck.h"
#include "pelion/platform/memory.h"

namespace pelion {
namespace {

HandleTable *Table() { return Current().handleTable; }

// The block handle of a valid index, or 0.
// HandleMalloc's memory starts kMallocOffset bytes into a block's data, so
// that, with the tag word before the data, it lies a multiple of
// alignof(std::max_align_t) from the start of the block.
constexpr std::size_t kMallocOffset = alignof(std::max_align_t) - LCK_BLOCK_TAG_SIZE;

GlobalHandle EntryOf(std::uint16_t index) {
    HandleTable *table = Table();
    if (table == nullptr || index == 0 || index >= table->capacity) return 0;
    return table->entries[index];
}

std::uint8_t *BlockBase(std::uint16_t index) {
    GlobalHandle handle = EntryOf(index);
    if (handle == 0) return nullptr;
    void *base = GlobalLock(handle);
    GlobalUnlock(handle);
    return static_cast<std::uint8_t *>(base);
}

}  // namespace

std::uint16_t HandleAlloc(std::uint32_t size, std::uint16_t tag) {
    HandleTable *table = Table();
    if (table == nullptr) return 0;
    // Index 0 never names a block, whatever hint the table's creator set.
    if (table->hint == 0) table->hint = 1;
    while (table->hint < table->capacity && table->entries[table->hint] != 0) ++table->hint;
    if (table->hint >= table->capacity) return 0;
    if (size > UINT32_MAX - LCK_BLOCK_TAG_SIZE) return 0;
    GlobalHandle handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + LCK_BLOCK_TAG_SIZE);
    if (handle == 0) return 0;
    std::uint16_t index = table->hint;
    table->entries[index] = handle;
    // Locked once for good, so the block never moves while it exists.
    auto *base = static_cast<std::uint8_t *>(GlobalLock(handle));
    std::memcpy(base, &tag, sizeof tag);
    return index;
}

void HandleFree(std::uint16_t index) {
    GlobalHandle handle = EntryOf(index);
    if (handle == 0) return;
    HandleTable *table = Table();
    GlobalUnlock(handle);
    GlobalFree(handle);
    table->entries[index] = 0;
    if (index < table->hint) table->hint = index;
}

void *HandlePtr(std::uint16_t index) {
    std::uint8_t *base = BlockBase(index);
    return base == nullptr ? nullptr : base + LCK_BLOCK_TAG_SIZE;
}

std::uint16_t HandleSetTag(std::uint16_t index, std::uint16_t value) {
    std::uint8_t *base = BlockBase(index);
    if (base == nullptr) return 0;
    std::memcpy(base, &value, sizeof value);
    return value;
}

std::uint16_t HandleGetTag(std::uint16_t index) {
    std::uint8_t *base = BlockBase(index);
    if (base == nullptr) return 0;
    std::uint16_t tag;
    std::memcpy(&tag, base, sizeof tag);
    return tag;
}

std::uint16_t CopyCharParam(std::uint16_t handle, std::uint16_t length) {
    const void *source = HandlePtr(handle);
    std::uint16_t copy = HandleAlloc(std::uint32_t{length} + 1, kLibraryBlockTag);
    if (copy == 0) return 0;
    char *target = static_cast<char *>(HandlePtr(copy));
    if (source != nullptr) std::memcpy(target, source, length);
    target[source != nullptr ? length : 0] = '\0';
    return copy;
}

void *HandleMalloc(std::uint16_t size) {
    // The block's index sits in the word just before the returned address,
    // which is placed kMallocOffset bytes into the data so that it is aligned
    // for any record the caller builds there.
    std::uint16_t index = HandleAlloc(std::uint32_t{size} + kMallocOffset, kLibraryBlockTag);
    if (index == 0) return nullptr;
    auto *data = static_cast<std::uint8_t *>(HandlePtr(index));
    std::memcpy(data + kMallocOffset - sizeof index, &index, sizeof index);
    return data + kMallocOffset;
}

void *HandleCalloc(std::uint16_t count, std::uint16_t size) {
    std::uint32_t bytes = std::uint32_t{count} * size;
    if (bytes > UINT16_MAX) return nullptr;
    return HandleMalloc(static_cast<std::uint16_t>(bytes));
}

void HandleMallocFree(void *address) {
    if (address == nullptr) return;
    std::uint16_t index;
    std::memcpy(&index, static_cast<std::uint8_t *>(address) - sizeof index, sizeof index);
    HandleFree(index);
}

}  // namespace pelion
