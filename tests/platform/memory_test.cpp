/*
 * Exercises the global memory calls: handles, nested locks, sizes, zero filling, refused
 * allocations and use from several threads. A block is reached by locking its handle, and the
 * tests unlock before they free. The count of live blocks and the fail hook are shared by the
 * whole process, so the tests compare the count with a value taken beforehand, and the fixture
 * removes the hook after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "pelion/platform/memory.h"

namespace {

using pelion::platform::LiveGlobalBlocks;
using pelion::platform::SetAllocationFailHook;

class Memory : public ::testing::Test {
protected:
    void TearDown() override { SetAllocationFailHook({}); }
};

TEST_F(Memory, BlockKeepsItsSizeAndCountsItsLocks) {
    GlobalHandle handle = GlobalAlloc(GMEM_MOVEABLE, 100);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(GlobalSize(handle), 100u);
    void *first = GlobalLock(handle);
    ASSERT_NE(first, nullptr);
    // A second lock gives the same address and adds to the count, so it takes two unlocks to
    // release the block. Unlock returns true while locks remain, which makes false the normal
    // answer of the last one.
    EXPECT_EQ(GlobalLock(handle), first);
    EXPECT_TRUE(GlobalUnlock(handle));   // one lock left
    EXPECT_FALSE(GlobalUnlock(handle));  // now unlocked
    EXPECT_FALSE(GlobalUnlock(handle));  // not locked at all
    EXPECT_EQ(GlobalFree(handle), 0u);
}

TEST_F(Memory, FreedAndUnknownHandlesNameNoBlock) {
    GlobalHandle freed = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_EQ(GlobalFree(freed), 0u);
    // A new block never takes the freed block's handle.
    GlobalHandle next = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(next, freed);
    // Null, a freed handle and a number not handed out here must all fail the same way. GlobalFree
    // reports failure by returning the handle itself and success by returning 0, so for the null
    // handle both answers look alike.
    for (GlobalHandle handle : {GlobalHandle{0}, freed, GlobalHandle{0x7654321}}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(GlobalLock(handle), nullptr);
        EXPECT_FALSE(GlobalUnlock(handle));
        EXPECT_EQ(GlobalSize(handle), 0u);
        EXPECT_EQ(GlobalFree(handle), handle);
    }
    GlobalFree(next);
}

TEST_F(Memory, ZeroInitClearsMemoryThatWasUsedBefore) {
    constexpr std::uint32_t kSize = 4096;
    // Fills and frees blocks of the same size first, so that the allocator is likely to hand back
    // memory full of 0xA5. Without this, fresh pages from the system could be zero anyway and hide
    // a missing clear.
    for (int i = 0; i < 4; ++i) {
        GlobalHandle dirty = GlobalAlloc(GMEM_MOVEABLE, kSize);
        std::memset(GlobalLock(dirty), 0xA5, kSize);
        GlobalUnlock(dirty);
        GlobalFree(dirty);
    }
    GlobalHandle handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kSize);
    auto *bytes = static_cast<const std::uint8_t *>(GlobalLock(handle));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::count(bytes, bytes + kSize, 0), kSize);
    GlobalUnlock(handle);
    GlobalFree(handle);
}

TEST_F(Memory, ZeroSizedBlockIsValid) {
    GlobalHandle handle = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(handle, 0u);
    // A size of 0 still gives an address that is not null, so callers can keep treating null as
    // failure.
    EXPECT_NE(GlobalLock(handle), nullptr);
    EXPECT_EQ(GlobalSize(handle), 0u);
    GlobalUnlock(handle);
    EXPECT_EQ(GlobalFree(handle), 0u);
}

TEST_F(Memory, FailHookRefusesChosenAllocations) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> asked;
    // The hook sees the running number and the size of an allocation and refuses it by returning
    // true. It refers to the local list, so it has to be replaced before this test ends; the
    // second hook below does that.
    SetAllocationFailHook([&](std::uint64_t ordinal, std::uint32_t size) {
        asked.emplace_back(ordinal, size);
        return ordinal == 2;
    });
    std::size_t before = LiveGlobalBlocks();
    GlobalHandle first = GlobalAlloc(GMEM_MOVEABLE, 10);
    GlobalHandle second = GlobalAlloc(GMEM_MOVEABLE, 20);
    GlobalHandle third = GlobalAlloc(GMEM_MOVEABLE, 30);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(second, 0u);
    EXPECT_NE(third, 0u);
    // The refused allocation leaves no block behind: three were asked for and two are counted.
    EXPECT_EQ(LiveGlobalBlocks(), before + 2);
    using Ask = std::pair<std::uint64_t, std::uint32_t>;
    EXPECT_EQ(asked, (std::vector<Ask>{{1, 10}, {2, 20}, {3, 30}}));

    // A new hook counts from 1 again; an empty one lets everything through.
    SetAllocationFailHook([](std::uint64_t ordinal, std::uint32_t) { return ordinal == 1; });
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), 0u);
    SetAllocationFailHook({});
    GlobalHandle fourth = GlobalAlloc(GMEM_MOVEABLE, 1);
    EXPECT_NE(fourth, 0u);
    for (GlobalHandle handle : {first, third, fourth}) GlobalFree(handle);
    EXPECT_EQ(LiveGlobalBlocks(), before);
}

// Eight threads make 2000 rounds each, 16000 allocations in all. Since each round frees its block,
// the count must return to where it began; a lost update in the bookkeeping would leave it off.
TEST_F(Memory, ThreadsAllocateAndFreeTogether) {
    std::size_t before = LiveGlobalBlocks();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                GlobalHandle handle = GlobalAlloc(GMEM_ZEROINIT, 16);
                auto *bytes = static_cast<std::uint8_t *>(GlobalLock(handle));
                bytes[0] = static_cast<std::uint8_t>(t);
                GlobalUnlock(handle);
                GlobalFree(handle);
            }
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(LiveGlobalBlocks(), before);
}

}  // namespace
