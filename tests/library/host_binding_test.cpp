// Registration, instance selection, the request codes and the HandleTable
// rules, as any host sees them.
#include <cstring>
#include <deque>

#include "pelion/platform/memory.h"
#include "support/library_fixture.h"

namespace pelion::testing {
namespace {

using hostkit::RawReply;

// Creates no host of its own, because the tests differ in how many instances they need, how large
// the tables are, and whether a request is sent before registration.
class HostBindingTest : public ::testing::Test {
protected:
    // The host is returned unregistered, and the caller decides when to register it. The capacity
    // counts entry 0, which is never a valid index, so a capacity of 8 leaves indexes 1 to 7.
    std::unique_ptr<Host> NewHost(std::uint16_t capacity = 256) {
        HostOptions options = TestHostOptions();
        options.handleCapacity = capacity;
        return std::make_unique<Host>(options);
    }
    // Collects the texts of message boxes in order over the whole test, so later checks must count
    // the earlier boxes too.
    CaughtMessageBoxes boxes;
};

TEST_F(HostBindingTest, RegisteringAnswersTheTableAndATableRequestNeedsNoRegistration) {
    auto host = NewHost();
    // Sent before registerInstance on purpose. The address in the reply is kept and compared below
    // with the table that registration hands out.
    RawReply table = host->send(LCK_REQ_TABLE);
    ASSERT_NE(table.returned, 0);
    EXPECT_TRUE(boxes.texts().empty()) << "request 14 selects no instance";
    host->registerInstance();
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(host->functionTable()), table.returned);
}

TEST_F(HostBindingTest, SeventeenthInstanceIsRefusedButStillGetsTheTable) {
    // Keeps all sixteen hosts alive and registered until the end of the test, so that the slots
    // stay taken.
    std::deque<std::unique_ptr<Host>> hosts;
    for (int i = 0; i < 16; ++i) {
        hosts.push_back(NewHost());
        hosts.back()->registerInstance();
    }
    EXPECT_TRUE(boxes.texts().empty());
    // All slots are full now, so this registration adds the first message box yet still delivers
    // the function table.
    auto extra = NewHost();
    extra->registerInstance();
    EXPECT_NE(extra->functionTable(), nullptr);
    ASSERT_EQ(boxes.texts(), std::vector<std::string>{"Too many instances"});

    // Not registered: its requests are not recognised.
    extra->send(LCK_REQ_CLEAR);
    EXPECT_EQ(boxes.texts().back(), "Cannot find instance");

    // A freed slot is taken by the next instance.
    hosts[5]->unregisterInstance();
    auto late = NewHost();
    late->registerInstance();
    // Still the two boxes from the refused host: registering this one added none.
    EXPECT_EQ(boxes.texts().size(), 2u);
    // A successful allocation proves that the host really holds a slot, because a request from an
    // unknown instance ends in a message box.
    std::uint16_t block = late->allocateBlock("x");
    EXPECT_NE(block, 0);
    EXPECT_EQ(boxes.texts().size(), 2u) << "the new instance is recognised";
}

TEST_F(HostBindingTest, RequestsWorkOnTheHandleTableOfTheInstanceThatSentThem) {
    auto a = NewHost();
    auto b = NewHost();
    a->registerInstance();
    b->registerInstance();
    // Both tables start empty, so both hosts get index 1. The index alone cannot tell the blocks
    // apart, and only the choice of instance can.
    std::uint16_t ia = a->allocateBlock("alpha");
    std::uint16_t ib = b->allocateBlock("beta");
    EXPECT_EQ(a->blockBytes(ia, 5), "alpha");
    EXPECT_EQ(b->blockBytes(ib, 4), "beta");
    // A count of 1 on each side shows that neither allocation went into the other host's table.
    EXPECT_EQ(a->blocksInUse(), 1u);
    EXPECT_EQ(b->blocksInUse(), 1u);
    // Request 6 of each host names its own block.
    RawReply pa = a->send(LCK_REQ_BLOCK_PTR, ia);
    RawReply pb = b->send(LCK_REQ_BLOCK_PTR, ib);
    EXPECT_EQ(std::memcmp(lck_ptr(pa.request.wordA), "alpha", 5), 0);
    EXPECT_EQ(std::memcmp(lck_ptr(pb.request.wordA), "beta", 4), 0);
}

TEST_F(HostBindingTest, RequestCodesWithoutActionReturnZeroAndLeaveTheWords) {
    auto host = NewHost();
    host->registerInstance();
    for (int code : {3, 5, 8, 13, 16, 17, 99, 1000}) {
        // Four different values are sent, so a word that was cleared, overwritten or swapped with
        // another would be noticed.
        RawReply r = host->send(code, 11, 22, 33, 44);
        EXPECT_EQ(r.returned, 0) << code;
        EXPECT_EQ(r.request.wordA, 11) << code;
        EXPECT_EQ(r.request.wordB, 22) << code;
        EXPECT_EQ(r.request.wordC, 33) << code;
        EXPECT_EQ(r.request.wordD, 44) << code;
    }
    RawReply clear = host->send(LCK_REQ_CLEAR, 11, 22, 33, 44);
    EXPECT_EQ(clear.returned, 0);
    EXPECT_EQ(clear.request.wordA, 0);
    // Only the first and the last word are cleared. The two in between must come back as they were
    // sent.
    EXPECT_EQ(clear.request.wordB, 22);
    EXPECT_EQ(clear.request.wordC, 33);
    EXPECT_EQ(clear.request.wordD, 0);
    // Codes without an action are no error: the instance is recognised and no box appears.
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(HostBindingTest, BlockRequestsFollowTheTableRules) {
    auto host = NewHost(8);
    host->registerInstance();
    // Size D:A, tag B; the index comes back in A.
    RawReply alloc = host->send(LCK_REQ_ALLOC, 0x0010, 77, 0, 0x0001);
    // The size is D * 0x10000 + A, here 0x10000 + 0x10 = 0x10010 bytes, which is more than one
    // 16-bit word could express.
    std::uint16_t big = lck_u16(alloc.request.wordA);
    ASSERT_EQ(big, 1);
    // The two extra bytes hold the 16-bit tag in front of the data.
    EXPECT_EQ(GlobalSize(host->handleTable()->entries[big]), 0x10010u + 2);
    EXPECT_EQ(host->send(LCK_REQ_GET_TAG, big).request.wordA, 77);
    // The new tag travels in the last word, while reading a tag answers in the first.
    host->send(LCK_REQ_SET_TAG, big, 0, 0, 0x1234);
    EXPECT_EQ(host->send(LCK_REQ_GET_TAG, big).request.wordA, 0x1234);

    // The block's data address lies just past the tag.
    RawReply ptr = host->send(LCK_REQ_BLOCK_PTR, big, 5, 5, 5);
    // The return value is 1 even for an invalid index, as the loop below shows, so a host has to
    // look at the words to tell success from failure.
    EXPECT_EQ(ptr.returned, 1);
    // The request was sent with 5 in this word, so the 0 shows that the reply wrote it.
    EXPECT_EQ(ptr.request.wordD, 0);
    // The lock is taken only to learn the address and is released at once. The test compares the
    // pointer and does not read through it.
    auto *base = static_cast<std::uint8_t *>(GlobalLock(host->handleTable()->entries[big]));
    GlobalUnlock(host->handleTable()->entries[big]);
    EXPECT_EQ(lck_ptr(ptr.request.wordA), base + 2);

    // Invalid indexes: 0, the capacity and beyond, a free entry.
    for (int index : {0, 8, 9, 300, 3}) {
        // The words are sent as 5, so the zeros below must come from the reply. Index 3 is within
        // the capacity but has never been allocated, and it is treated like one out of range.
        RawReply p = host->send(LCK_REQ_BLOCK_PTR, index, 5, 5, 5);
        EXPECT_EQ(p.returned, 1) << index;
        EXPECT_EQ(p.request.wordA, 0) << index;
        EXPECT_EQ(p.request.wordD, 0) << index;
        EXPECT_EQ(host->send(LCK_REQ_GET_TAG, index).request.wordA, 0) << index;
        // Setting a tag and freeing must also tolerate a bad index. The count after the loop shows
        // that the one real block survived.
        host->send(LCK_REQ_SET_TAG, index, 0, 0, 9);
        host->send(LCK_REQ_FREE, index);
    }
    EXPECT_EQ(host->blocksInUse(), 1u);
}

TEST_F(HostBindingTest, FreedIndexesAreReusedAndAFullTableAllocatesNothing) {
    auto host = NewHost(4);  // indexes 1 to 3
    host->registerInstance();
    std::uint16_t i1 = host->allocateBlock("a");
    std::uint16_t i2 = host->allocateBlock("b");
    std::uint16_t i3 = host->allocateBlock("c");
    EXPECT_EQ((std::vector<int>{i1, i2, i3}), (std::vector<int>{1, 2, 3}));
    host->freeBlock(i2);
    // Freeing moves the hint back to the freed index, and the next allocation takes that entry.
    EXPECT_EQ(host->handleTable()->hint, 2);
    EXPECT_EQ(host->allocateBlock("d"), 2);

    int allocations = 0;
    // Returning false lets an allocation go ahead, so this hook only counts. The count separates
    // refusing early from allocating a block and then giving it up.
    platform::SetAllocationFailHook([&](std::uint64_t, std::uint32_t) {
        ++allocations;
        return false;
    });
    EXPECT_EQ(host->allocateBlock("e"), 0);
    platform::SetAllocationFailHook({});
    EXPECT_EQ(allocations, 0) << "a full table must not allocate";
}

TEST_F(HostBindingTest, NoMemoryForABlockAnswersIndexZero) {
    auto host = NewHost();
    host->registerInstance();
    // Returning true makes every allocation fail until the hook is removed.
    platform::SetAllocationFailHook([](std::uint64_t, std::uint32_t) { return true; });
    RawReply r = host->send(LCK_REQ_ALLOC, 10, 14, 0, 0);
    // Must come before the last check, which needs an allocation that succeeds.
    platform::SetAllocationFailHook({});
    EXPECT_EQ(r.request.wordA, 0);
    EXPECT_EQ(host->blocksInUse(), 0u);
    EXPECT_EQ(host->allocateBlock("ok"), 1) << "the failed allocation took no entry";
}

// Entries the tests give requests 10 and 11.
std::int32_t seenFirst, seenSecond;
// The entry is passed as a bare address and returns nothing, so what it received is left in
// variables at namespace scope.
void TwoNumbers(std::int32_t first, std::int32_t second) {
    seenFirst = first;
    seenSecond = second;
}
// The weights keep the operands apart: 3, -7 and a count of 2 give 300 - 7 + 2 = 295, and swapped
// words would give another number.
std::int16_t TwoWords(std::int16_t a, std::int16_t d, ParamBlock *ext) {
    return static_cast<std::int16_t>(a * 100 + d + ext->count);
}

TEST_F(HostBindingTest, CallsWithTwoNumbersAndWithTwoWords) {
    auto host = NewHost();
    host->registerInstance();
    // The words are listed as A, B, C, D. The first number is D:A, 0x1234 and 0x5678, and the
    // second is C:B, 0x9ABC and 0xBCDE.
    HostRequest ten = host->newRequest(LCK_REQ_CALL_TWO_NUMBERS, 0x5678, 0xBCDE, 0x9ABC, 0x1234);
    ten.entry = reinterpret_cast<void *>(&TwoNumbers);
    EXPECT_EQ(host->send(ten).returned, 0);
    EXPECT_EQ(seenFirst, 0x12345678);
    EXPECT_EQ(seenSecond, static_cast<std::int32_t>(0x9ABCBCDE));

    HostRequest eleven = host->newRequest(LCK_REQ_CALL_TWO_WORDS, 3, 0, 0, -7);
    eleven.entry = reinterpret_cast<void *>(&TwoWords);
    ParamBlock block{};
    block.count = 2;
    // The parameter block has to be in the request before it is sent, as the entry reads its count
    // through the pointer it is given.
    std::memcpy(eleven.ext, &block, sizeof block);
    RawReply r = host->send(eleven);
    // The entry's result comes back in the first word. The return value stays 0.
    EXPECT_EQ(r.returned, 0);
    EXPECT_EQ(r.request.wordA, 3 * 100 - 7 + 2);
}

TEST_F(HostBindingTest, AnInstanceThatRegistersAgainGetsTheLowestFreeSlot) {
    auto a = NewHost();
    auto b = NewHost();
    // Registration order fixes the slots: a takes 0 and b takes 1.
    a->registerInstance();
    b->registerInstance();
    a->unregisterInstance();
    // a's old slot 0 is free again; a second registration of b takes it and
    // selection (which finds the first slot) still recognises b.
    b->registerInstance();
    b->unregisterInstance();  // frees slot 0
    // Unregistering released only the first slot that matched b, so its older registration in slot
    // 1 still serves this request.
    EXPECT_NE(b->allocateBlock("still registered in slot 1"), 0);
    EXPECT_TRUE(boxes.texts().empty());
    // A request from an unknown record changes nothing but the box.
    a->send(LCK_REQ_UNREGISTER);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Cannot find instance"});
    EXPECT_NE(b->allocateBlock("b is untouched"), 0);
    EXPECT_EQ(boxes.texts().size(), 1u);
}

}  // namespace
}  // namespace pelion::testing
