// Global memory: movable blocks over the C++ heap, with a hook that makes
// chosen allocations fail so that every "no memory" path can be tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "pelion/platform/types.h"

constexpr unsigned GMEM_MOVEABLE = 0x0002;
constexpr unsigned GMEM_ZEROINIT = 0x0040;
constexpr unsigned GMEM_DDESHARE = 0x2000;

// 0 when no memory can be had (or the failure hook says so).
GlobalHandle GlobalAlloc(unsigned flags, std::uint32_t size);
// The block's address, raising its lock count; nullptr for an invalid handle.
void *GlobalLock(GlobalHandle handle);
// Lowers the lock count; true while the block stays locked.
bool GlobalUnlock(GlobalHandle handle);
// 0 on success, the handle itself when it names no block.
GlobalHandle GlobalFree(GlobalHandle handle);
// The block's size in bytes, 0 for an invalid handle.
std::uint32_t GlobalSize(GlobalHandle handle);

namespace pelion::platform {

// Called before every GlobalAlloc with the running count of allocations
// (from 1, since the hook was installed) and the requested size; returning
// true makes that allocation fail.  An empty function removes the hook.
using AllocationFailHook = std::function<bool(std::uint64_t ordinal, std::uint32_t size)>;
void SetAllocationFailHook(AllocationFailHook hook);

// Number of blocks currently allocated (for leak checks in tests).
std::size_t LiveGlobalBlocks();

}  // namespace pelion::platform
