// The callback path seen from inside the library: a host error ends the
// running function at once, character results are handed over whole, and
// every service call carries the context of the call that made it, also
// after a nested call from inside a service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "host/handles.h"
#include "host/returns.h"
#include "host/services.h"
#include "pelion/lck.h"

namespace pelion {
namespace {

struct Seen {
    std::int64_t code;
    void *context;
    HostValue value;
};

std::vector<Seen> seen;
// Run by the host's callback on the first service of the outer call.
void (*onFirstService)() = nullptr;

void Callback(HostRequest *r) {
    Seen s{r->code, r->context, {}};
    if (r->code == LCK_SVC_RETURN_VALUE) std::memcpy(&s.value, lck_ptr(r->wordA), sizeof s.value);
    seen.push_back(s);
    if (onFirstService != nullptr) {
        auto run = onFirstService;
        onFirstService = nullptr;
        run();
    }
    r->wordA = 0;
}

class CallbackPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        table_ = static_cast<HandleTable *>(std::calloc(1, sizeof(HandleTable) + 32 * 8));
        table_->hint = 1;
        table_->capacity = 32;
        request_ = HostRequest{};
        request_.code = LCK_REQ_REGISTER;
        HostCallback cb = Callback;
        std::memcpy(&request_.wordA, &cb, sizeof cb);
        request_.wordB = lck_word(table_);
        DISPATCHAPI(&request_);
    }
    void TearDown() override {
        request_.code = LCK_REQ_UNREGISTER;
        DISPATCHAPI(&request_);
        std::free(table_);
    }
    static intptr_t Call(HostRequest &request, LckFunction f, void *context) {
        request.code = LCK_REQ_CALL;
        request.entry = reinterpret_cast<void *>(f);
        request.context = context;
        std::memset(request.ext, 0, sizeof request.ext);
        return DISPATCHAPI(&request);
    }

    HandleTable *table_ = nullptr;
    HostRequest request_{};
};

int afterRaise = 0;
void RaiseInALoop(ParamBlock *) {
    for (int i = 1; i <= 5; ++i) {
        HostRaiseError(i);
        ++afterRaise;
    }
}

TEST_F(CallbackPathTest, AHostErrorEndsTheFunctionAtTheFirstRaise) {
    afterRaise = 0;
    EXPECT_EQ(Call(request_, RaiseInALoop, nullptr), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, LCK_SVC_RAISE_ERROR);
    EXPECT_EQ(afterRaise, 0);
}

void UserErrorThenReturn(ParamBlock *) {
    HostUserError("stop here");
    HostRetInt(1);
}

TEST_F(CallbackPathTest, AUserErrorEndsTheFunctionToo) {
    EXPECT_EQ(Call(request_, UserErrorThenReturn, nullptr), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, LCK_SVC_USER_ERROR);
}

void ReturnEmptyString(ParamBlock *) { HostRetString(""); }

TEST_F(CallbackPathTest, AnEmptyStringResultIsABlockHoldingOnlyTheZero) {
    Call(request_, ReturnEmptyString, nullptr);
    ASSERT_EQ(seen.size(), 1u);
    const HostValue v = seen[0].value;
    EXPECT_EQ(v.type, 'H');
    EXPECT_EQ(std::uint16_t(v.length), 0);
    ASSERT_NE(std::uint16_t(v.handle), 0);
    EXPECT_EQ(static_cast<const char *>(HandlePtr(v.handle))[0], '\0');
    // The block passed to the host: the library keeps it.
    HandleFree(v.handle);
}

void ShowTwice(ParamBlock *) {
    HostShowText("first");
    HostShowText("second");
}
void ShowOnce(ParamBlock *) { HostShowText("nested"); }

HostRequest *nestedRecord = nullptr;

TEST_F(CallbackPathTest, AServiceAfterANestedCallCarriesItsOwnCallsContext) {
    int outer = 1;
    HostRequest nested = request_;
    nestedRecord = &nested;
    // A nested call through another record of the same host: register it.
    nested.code = LCK_REQ_REGISTER;
    DISPATCHAPI(&nested);
    onFirstService = [] { Call(*nestedRecord, ShowOnce, reinterpret_cast<void *>(0x2)); };
    Call(request_, ShowTwice, &outer);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].context, &outer);
    EXPECT_EQ(seen[1].context, reinterpret_cast<void *>(0x2));
    EXPECT_EQ(seen[2].context, &outer) << "the outer call's context is put back";
    nested.code = LCK_REQ_UNREGISTER;
    DISPATCHAPI(&nested);
}

using HandleBlocksTest = CallbackPathTest;

TEST_F(HandleBlocksTest, MallocBlocksAreZeroedAlignedAndFreedByTheirAddress) {
    struct Record {
        double value;
        std::int64_t count;
    };
    void *a = HandleMalloc(sizeof(Record));
    void *b = HandleCalloc(3, sizeof(Record));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (void *p : {a, b}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
        auto *bytes = static_cast<unsigned char *>(p);
        EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(Record), [](unsigned char c) { return c == 0; }));
    }
    new (b) Record{1.5, 7};
    EXPECT_EQ(table_->entries[1] != 0 && table_->entries[2] != 0, true);
    HandleMallocFree(a);
    EXPECT_EQ(table_->entries[1], 0u);
    EXPECT_NE(table_->entries[2], 0u);
    HandleMallocFree(b);
    EXPECT_EQ(table_->entries[2], 0u);
    // A product that does not fit 16 bits is refused, not truncated.
    EXPECT_EQ(HandleCalloc(300, 300), nullptr);
}

}  // namespace
}  // namespace pelion
