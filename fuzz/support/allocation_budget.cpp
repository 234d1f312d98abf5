/*
 * Replaces the global new and delete so that the heap bytes they hand out are counted in one
 * shared total; while a budget object lives, a request that would pass its limit fails as if
 * memory had run out. Counting goes on without a budget too, so a block made before one can be
 * freed during it.
 */
#include "support/allocation_budget.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> limit{0};  // 0: none

void *Allocate(std::size_t size) {
    std::size_t bound = limit.load(std::memory_order_relaxed);
    if (bound != 0 && inUse.load(std::memory_order_relaxed) + size > bound) return nullptr;
    // malloc(0) may return null, which operator new would take for failure.
    void *memory = std::malloc(size != 0 ? size : 1);
    // Charges the usable size, not the request, since Release can ask for the same figure again.
    if (memory != nullptr) inUse.fetch_add(malloc_usable_size(memory), std::memory_order_relaxed);
    return memory;
}

void Release(void *memory) noexcept {
    if (memory == nullptr) return;
    inUse.fetch_sub(malloc_usable_size(memory), std::memory_order_relaxed);
    std::free(memory);
}

}  // namespace

namespace pelion::fuzz {

// With 3 MB already in use, a budget of 16 MB puts the limit at 19 MB.
AllocationBudget::AllocationBudget(std::size_t bytes) { limit.store(inUse.load() + bytes); }
AllocationBudget::~AllocationBudget() { limit.store(0); }

}  // namespace pelion::fuzz

void *operator new(std::size_t size) {
    if (void *memory = Allocate(size)) return memory;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void operator delete(void *memory) noexcept { Release(memory); }
void operator delete[](void *memory) noexcept { Release(memory); }
void operator delete(void *memory, std::size_t) noexcept { Release(memory); }
void operator delete[](void *memory, std::size_t) noexcept { Release(memory); }
void operator delete(void *memory, const std::nothrow_t &) noexcept { Release(memory); }
void operator delete[](void *memory, const std::nothrow_t &) noexcept { Release(memory); }
