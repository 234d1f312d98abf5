// The Host against the library's dispatch: its request record, blocks of
// character data, character values through services, argument checks, and
// services reaching the Host whose call made them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pelion/hostkit/host.h"
#include "pelion/platform/memory.h"
#include "service_request.h"

namespace pelion::hostkit {
namespace {

using testing::serviceRequest;

HostOptions testOptions()
{
    HostOptions options;
    options.libraryPath = PELION_LIBRARY_FILE;
    return options;
}

class RegisteredHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostOptions options = testOptions();
        // Kept small so that a test can use up the whole table.
        options.handleCapacity = 8;
        host = std::make_unique<Host>(options);
        host->registerInstance();
    }

    std::unique_ptr<Host> host;
};

TEST_F(RegisteredHost, TheTableIsMadeAsTheInterfaceWants)
{
    const HandleTable *t = host->handleTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->hint, 1);
    EXPECT_EQ(t->capacity, 8);
    EXPECT_EQ(host->blocksInUse(), 0u);
    // Once the instance is registered the table exists, and its capacity can no longer change.
    EXPECT_THROW(host->setHandleCapacity(16), HostKitError);
    EXPECT_FALSE(host->functions().empty());
}

TEST_F(RegisteredHost, BlocksKeepEveryByteAndAreFreed)
{
    // The length is given because the zero byte would otherwise end the text after "a".
    const std::string bytes("a\0b\xFF", 4);
    const std::uint16_t index = host->allocateBlock(bytes);
    ASSERT_NE(index, 0);
    EXPECT_EQ(host->blockBytes(index, 4), bytes);
    EXPECT_EQ(host->blocksInUse(), 1u);
    // Asking for more bytes than the block holds throws instead of returning a shortened text.
    // After the free below, even the right length throws.
    EXPECT_THROW(host->blockBytes(index, 100), HostKitError);
    host->freeBlock(index);
    EXPECT_EQ(host->blocksInUse(), 0u);
    EXPECT_THROW(host->blockBytes(index, 4), HostKitError);
}

// A nested request through the same record must not disturb the call that
// is running: its ParamBlock stays in the record's ext.
TEST_F(RegisteredHost, ARawRequestLeavesTheRecordAsItWas)
{
    HostRequest *record = host->record();
    // Gives the ext bytes a running pattern, so that a nested request writing there would show up
    // in the comparison.
    for (int k = 0; k < LCK_EXT_SIZE; ++k)
        record->ext[k] = static_cast<unsigned char>(k);
    record->wordA = 11;
    record->wordD = 44;
    HostRequest before = *record;

    // The answer is read from the reply's own copy: A and D come back cleared and B still holds
    // the 8 that was sent. The record itself must still hold 11 and 44.
    RawReply reply = host->send(LCK_REQ_CLEAR, 7, 8, 9, 10);
    EXPECT_EQ(reply.request.wordA, 0);
    EXPECT_EQ(reply.request.wordD, 0);
    EXPECT_EQ(reply.request.wordB, 8);
    EXPECT_EQ(std::memcmp(record, &before, sizeof before), 0);
}

TEST_F(RegisteredHost, CharacterValuesPassThroughBlocks)
{
    // Stored: copied out of the library's block at once.
    const std::string bytes("x\0y", 3);
    const std::uint16_t libraryBlock = host->allocateBlock(bytes);
    host->setVariable("line", Value::integer(0));
    HostLocator line{};
    // A locator names its variable by id, so the variable must exist before one can be filled in.
    line.id = host->variables().find("line")->id;
    HostValue stored{};
    stored.type = 'C';
    stored.length = 3;
    stored.handle = libraryBlock;
    HostRequest store = serviceRequest(LCK_SVC_STORE_REF, lck_word(&line), 0, lck_word(&stored));
    host->serve(store);
    // Freed before the variable is read: the text can only be right if the store copied the bytes
    // and did not keep the handle.
    host->freeBlock(libraryBlock);
    EXPECT_EQ(host->variable("line"), Value::text(bytes));

    // Loaded: a new block of the table, which passes to the library.
    HostValue loaded{};
    HostRequest load = serviceRequest(LCK_SVC_LOAD_REF, lck_word(&line), 0, lck_word(&loaded));
    host->serve(load);
    EXPECT_EQ(load.wordA, 0);
    EXPECT_EQ(loaded.type, 'C');
    EXPECT_EQ(std::uint16_t(loaded.length), 3);
    ASSERT_NE(std::uint16_t(loaded.handle), 0);
    EXPECT_EQ(host->blockBytes(loaded.handle, 3), bytes);
    // The block made by the load is now the caller's to free, a part the library plays outside
    // this test.
    host->freeBlock(loaded.handle);
}

TEST_F(RegisteredHost, ALoadOfTextWithNoBlockLeftFails)
{
    // Holding text in a variable takes no block of the table: all seven can still be allocated
    // below. Only loading it needs one.
    host->setVariable("line", Value::text("abc"));
    std::vector<std::uint16_t> taken;
    // A full table answers index 0, which ends the loop. With a capacity of 8 that leaves indices
    // 1 to 7.
    while (std::uint16_t index = host->allocateBlock("z"))
        taken.push_back(index);
    EXPECT_EQ(taken.size(), 7u); // index 0 never names a block

    HostLocator line{};
    line.id = host->variables().find("line")->id;
    HostValue loaded{};
    HostRequest load = serviceRequest(LCK_SVC_LOAD_REF, lck_word(&line), 0, lck_word(&loaded));
    host->serve(load);
    // The failure comes back as an error code in word A, not as an exception, since the library is
    // the one asking.
    EXPECT_EQ(load.wordA, kErrorNoMemory);
    for (std::uint16_t index : taken)
        host->freeBlock(index);
}

// Covers an unknown name, too few and too many arguments, and each kind of type mismatch. The name
// is matched without regard to case and reported in capitals, as "plopencom" shows.
TEST_F(RegisteredHost, CallsAreCheckedAgainstTheTypeString)
{
    struct Case {
        const char *function;
        std::vector<Arg> args;
        const char *message;
    };
    const Case cases[] = {
        {"PLNOSUCHFN", {}, "the library has no function PLNOSUCHFN"},
        {"plopencom", {Arg::integer(0)}, "PLOPENCOM needs 4 argument(s), 1 given"},
        {"PLASYNCVER", {Arg::integer(1), Arg::integer(2)},
         "PLASYNCVER takes at most 1 argument(s), 2 given"},
        {"PLSDTRDSRF", {Arg::integer(0), Arg::integer(1)},
         "PLSDTRDSRF: argument 2 must be a logical, not an integer"},
        {"PLTXSTRING", {Arg::integer(0), Arg::ref("x")},
         "PLTXSTRING: argument 2 must be text, not a reference (@variable)"},
        {"PLTERMEXIT", {Arg::integer(0)},
         "PLTERMEXIT: argument 1 must be a reference (@variable), not an integer"},
        {"PLSETTERM", {Arg::integer(0), Arg::ref("x")},
         "PLSETTERM: argument 2 must be a value, not a reference (@variable)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        try {
            host->call(c.function, c.args);
            // Reached only when the call returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const HostKitError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Bad arguments are refused before the library gets to ask for any service.
    EXPECT_TRUE(host->serviceLog().empty());
}

TEST_F(RegisteredHost, CharacterArgumentBlocksAreFreedAfterTheCall)
{
    // The text travels in a block that the Host allocates for the call and must take back, or
    // repeated calls would fill the table.
    host->call("PLCKSUMBUF", {Arg::text(std::string("ab\0c", 4))});
    EXPECT_EQ(host->blocksInUse(), 0u);
}

TEST(SeveralHosts, ServicesReachTheHostWhoseCallMadeThem)
{
    Host a(testOptions());
    Host b(testOptions());
    a.registerInstance();
    b.registerInstance();
    CallResult nested;
    // Calls b while a's own call is still running and about to return its value. The depth test
    // limits this to a's outermost call.
    a.setServiceHook([&](Host &, const ServiceCall &call, HostRequest &) {
        if (call.code == LCK_SVC_RETURN_VALUE && call.depth == 1)
            nested = b.call("PLASYNCVER", {Arg::logical(true)});
        return HookResult::Continue;
    });

    CallResult outer = a.call("PLASYNCVER");
    // The value a was returning survives the nested call through b.
    EXPECT_EQ(outer, Value::integer(4));
    EXPECT_TRUE(nested.isText()) << static_cast<const Value &>(nested);
    // Each Host logs just its own return value, so the nested request was not delivered to a.
    ASSERT_EQ(a.services(LCK_SVC_RETURN_VALUE).size(), 1u);
    ASSERT_EQ(b.services(LCK_SVC_RETURN_VALUE).size(), 1u);
    EXPECT_EQ(a.serviceLog().front().context, &a);
    EXPECT_EQ(b.serviceLog().front().context, &b);
    EXPECT_EQ(a.blocksInUse() + b.blocksInUse(), 0u); // the text result's block was freed
}

TEST(SeveralHosts, AHookThatThrowsFailsTheCallAfterItReturns)
{
    Host host(testOptions());
    host.registerInstance();
    // The exception starts inside a service that the library is waiting on. The Host holds it
    // until the library has returned, then throws it to the caller with its type kept.
    host.setServiceHook([](Host &, const ServiceCall &, HostRequest &) -> HookResult {
        throw std::runtime_error("hook failed");
    });
    EXPECT_THROW(host.call("PLASYNCVER"), std::runtime_error);
    // An empty hook removes the old one. The call that follows shows that the failure left the
    // Host usable.
    host.setServiceHook({});
    EXPECT_EQ(host.call("PLASYNCVER"), Value::integer(4));
}

TEST(HostErrors, AreReportedWhenTheCallReturns)
{
    Host host(testOptions());
    // Makes every allocation fail during the load. It is not tied to one Host, so it is removed
    // straight afterwards, before the checks can end the test early.
    pelion::platform::SetAllocationFailHook([](std::uint64_t, std::uint32_t) { return true; });
    CallResult loaded = host.load();
    pelion::platform::SetAllocationFailHook({});
    ASSERT_TRUE(loaded.failed());
    EXPECT_EQ(loaded.error->kind, HostError::Kind::User);
    EXPECT_EQ(loaded.error->function, "PLLOADLIBRARY");
    EXPECT_EQ(host.lastError(), loaded.error);
    EXPECT_EQ(host.errors().size(), 1u);
    EXPECT_TRUE(loaded.isNone());
    // The failed load is not final: the next call works, and its success clears the last error.
    EXPECT_EQ(host.call("PLASYNCVER"), Value::integer(4));
    EXPECT_FALSE(host.lastError());
}

} // namespace
} // namespace pelion::hostkit
