// Sending characters, buffers and strings, and the urgent character.
#include <string>

#include "pelion/platform/memory.h"
#include "support/loop_port.h"

namespace pelion::testing {
namespace {

using namespace std::string_literals;

using TransmitTest = LoopPortTest;

TEST_F(TransmitTest, BuffersSendEveryByteStringsStopAtTheFirstZero) {
    struct Case {
        const char *function;
        std::string data;
        int expected;
        std::string sent;
    } cases[] = {
        {"PLTXBUFFER", "AB\0C"s, 4, "AB\0C"s},
        {"PLTXSTRING", "AB\0C"s, 2, "AB"},
        {"PLTXSTRING", "", 0, ""},
        {"PLTXBUFFER", "", 0, ""},
        {"PLTXSTRING", "\xFF\x80 hello", 8, "\xFF\x80 hello"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function + (": " + c.data));
        EXPECT_EQ(Int(c.function, {Arg::integer(kPort), Arg::text(c.data)}), c.expected);
        EXPECT_EQ(Drain(), c.sent);
    }
}

TEST_F(TransmitTest, CharacterSendsTheLowByteOfItsCode) {
    EXPECT_EQ(Int("PLTXCHAR", {Arg::integer(kPort), Arg::integer(321)}), 0);
    EXPECT_EQ(Int("PLTXCHAR", {Arg::integer(kPort), Arg::integer(-1)}), 0);
    EXPECT_EQ(Drain(), "A\xFF");
}

TEST_F(TransmitTest, UrgentCharacterIsSent) {
    EXPECT_EQ(Int("PLTXNOW", {Arg::integer(kPort), Arg::integer(0x15A)}), 0);
    EXPECT_EQ(Drain(), "Z");
}

TEST_F(TransmitTest, StringWithoutABlockForItsCopySendsNothing) {
    // The host's own block for the argument is made first; only the
    // library's zero-terminated copy (one byte longer) fails.
    const std::string text = "seven!!";
    platform::SetAllocationFailHook([&](std::uint64_t, std::uint32_t size) {
        return size == text.size() + 1 + LCK_BLOCK_TAG_SIZE;
    });
    std::int32_t result = Int("PLTXSTRING", {Arg::integer(kPort), Arg::text(text)});
    platform::SetAllocationFailHook({});
    EXPECT_EQ(result, -493);
    EXPECT_EQ(Drain(), "");
}

TEST_F(TransmitTest, UrgentCharacterIsRefusedWhileThePreviousOneWaits) {
    // A held transmitter keeps the first one waiting.
    ASSERT_EQ(EscapeCommFunction(kPort, SETXOFF), 0);
    EXPECT_EQ(Int("PLTXNOW", {Arg::integer(kPort), Arg::integer('1')}), 0);
    EXPECT_EQ(Int("PLTXNOW", {Arg::integer(kPort), Arg::integer('2')}), -497);
    ASSERT_EQ(Int("PLTXBUFFER", {Arg::integer(kPort), Arg::text("queued")}), 6);
    ASSERT_EQ(EscapeCommFunction(kPort, SETXON), 0);
    // It goes ahead of what was queued.
    EXPECT_EQ(Drain(), "1queued");
}

}  // namespace
}  // namespace pelion::testing
