// Global memory: numbered blocks over the C++ heap.  A handle names a block
// until it is freed; handles are never reused, so a stale handle stays
// invalid instead of naming someone else's block.
#include "pelion/platform/memory.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct Block {
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t size = 0;
    std::uint32_t locks = 0;
};

struct Heap {
    std::mutex mutex;
    std::unordered_map<GlobalHandle, Block> blocks;
    GlobalHandle lastHandle = 0;
    std::shared_ptr<const pelion::platform::AllocationFailHook> failHook;
    std::uint64_t allocationsSinceHook = 0;
};

// Never destroyed: hosts and driver threads may free blocks during exit.
Heap &TheHeap() {
    static Heap *heap = new Heap;
    return *heap;
}

// Asks the failure hook, outside the heap's lock so that the hook may
// itself use the heap.
bool HookRefuses(std::uint32_t size) {
    Heap &heap = TheHeap();
    std::shared_ptr<const pelion::platform::AllocationFailHook> hook;
    std::uint64_t ordinal = 0;
    {
        std::lock_guard lock(heap.mutex);
        if (!heap.failHook) return false;
        hook = heap.failHook;
        ordinal = ++heap.allocationsSinceHook;
    }
    return (*hook)(ordinal, size);
}

}  // namespace

GlobalHandle GlobalAlloc(unsigned flags, std::uint32_t size) {
    if (HookRefuses(size)) return 0;
    // A block of zero bytes still gets a valid address.
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    if (!data) return 0;
    if (flags & GMEM_ZEROINIT) std::memset(data.get(), 0, size);
    Heap &heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    GlobalHandle handle = ++heap.lastHandle;
    heap.blocks.emplace(handle, Block{std::move(data), size, 0});
    return handle;
}

void *GlobalLock(GlobalHandle handle) {
    Heap &heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    auto found = heap.blocks.find(handle);
    if (found == heap.blocks.end()) return nullptr;
    ++found->second.locks;
    return found->second.data.get();
}

bool GlobalUnlock(GlobalHandle handle) {
    Heap &heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    auto found = heap.blocks.find(handle);
    if (found == heap.blocks.end() || found->second.locks == 0) return false;
    return --found->second.locks > 0;
}

GlobalHandle GlobalFree(GlobalHandle handle) {
    std::unique_ptr<std::uint8_t[]> data;  // released after the lock
    Heap &heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    auto found = heap.blocks.find(handle);
    if (found == heap.blocks.end()) return handle;
    data = std::move(found->second.data);
    heap.blocks.erase(found);
    return 0;
}

std::uint32_t GlobalSize(GlobalHandle handle) {
    Heap &heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    auto found = heap.blocks.find(handle);
    return found == heap.blocks.end() ? 0 : found->second.size;
}

namespace pelion::platform {

void SetAllocationFailHook(AllocationFailHook hook) {
    Heap &heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    heap.failHook = hook ? std::make_shared<const AllocationFailHook>(std::move(hook)) : nullptr;
    heap.allocationsSinceHook = 0;
}

std::size_t LiveGlobalBlocks() {
    Heap &heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    return heap.blocks.size();
}

}  // namespace pelion::platform
