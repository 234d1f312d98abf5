// The transfer options block as PLSETTRANS reads and sets it: every option
// answers its value before the call, the kinds of option store what they
// are given in their own way, and the block starts afresh at each load.
#include <optional>

#include "support/library_fixture.h"

namespace pelion::testing {
namespace {

// Checks PLSETTRANS through single calls: with an option number alone it reads, and with a value
// it stores and still answers the previous setting. Answer turns both result kinds into a number,
// so logical and integer options share the same comparisons, while AnswersLogical checks the kind
// by itself. The kInitial table is the common expectation: one test reads it on a fresh library,
// one after numbers that name no option, and one after an unload and load. The remaining tests pin
// down how values are cut, refused or compared as a whole.
class TransferSettingsTest : public LibraryTest {
protected:
    // The answer of PLSETTRANS as a number (a logical as 0 or 1).
    std::int32_t Answer(std::int32_t option, std::optional<Arg> value = std::nullopt) {
        // Without a value the list holds just the option number, which makes the call a pure read.
        std::vector<Arg> args{Arg::integer(option)};
        if (value) args.push_back(*value);
        CallResult r = host->call("PLSETTRANS", args);
        EXPECT_FALSE(r.failed()) << *r.error;
        // Logicals are sorted out first; otherwise options 1 and 2 would trip the integer
        // expectation below.
        if (r.isLogical()) return r.asLogical() ? 1 : 0;
        EXPECT_TRUE(r.isInteger()) << "option " << option << " answered " << static_cast<const Value &>(r);
        // INT32_MIN lies outside the sixteen-bit answers, so a result of the wrong kind also fails
        // the caller's comparison.
        return r.isInteger() ? r.asInteger() : INT32_MIN;
    }
    bool AnswersLogical(std::int32_t option) {
        return host->call("PLSETTRANS", {Arg::integer(option)}).isLogical();
    }
    std::int32_t Set(std::int32_t option, std::int32_t value) { return Answer(option, Arg::integer(value)); }
};

struct Initial {
    std::int32_t option;
    std::int32_t answer;
    bool logical;
};

// Option 9 answers 1 only when checksum blocks are selected: the automatic
// start answers 0.
constexpr Initial kInitial[] = {
    {0, 10, false}, {1, 0, true},   {2, 0, true},   {3, 1, false},    {4, 0, false},
    {5, 0, false},  {6, 0, false},  {7, 5, false},  {8, 5, false},    {9, 0, false},
    {10, 4, false}, {30, 0, false}, {31, 1, false}, {32, 200, false}, {33, 0, false},
};

TEST_F(TransferSettingsTest, EveryOptionStartsAtItsInitialValue) {
    for (const Initial &entry : kInitial) {
        EXPECT_EQ(Answer(entry.option), entry.answer) << "option " << entry.option;
        EXPECT_EQ(AnswersLogical(entry.option), entry.logical) << "option " << entry.option;
    }
}

TEST_F(TransferSettingsTest, NumbersThatNameNoOptionAnswerMinusOneAndChangeNothing) {
    // The numbers 11, 12, 29 and 34 border the used ranges 0 to 10 and 30 to 33; -65536 + 12 has
    // the low sixteen bits 12, which is unused too.
    for (std::int32_t option : {11, 12, 29, 34, 1000, -1, -65536 + 12}) {
        EXPECT_EQ(Set(option, 3), -1) << "option " << option;
    }
    for (const Initial &entry : kInitial) EXPECT_EQ(Answer(entry.option), entry.answer) << entry.option;
}

TEST_F(TransferSettingsTest, TheOptionNumberIsItsLowSixteenBits) {
    // 0x10007 is cut to 7, so the answer is option 7's initial 5, and the 9 lands there.
    EXPECT_EQ(Set(0x10000 + 7, 9), 5);
    EXPECT_EQ(Answer(7), 9);
}

TEST_F(TransferSettingsTest, IntegerOptionsStoreSixteenBitsAndAnswerThemSignExtended) {
    // Options 1 and 2 are logicals, and 3 and 9 filter their values, so these four are left out.
    for (std::int32_t option : {0, 4, 5, 6, 7, 8, 10, 30, 31, 32, 33}) {
        std::int32_t before = Answer(option);
        // 0x18000 keeps 0x8000, which reads back as -32768; 70000 keeps 4464, whose sign bit is
        // clear.
        EXPECT_EQ(Set(option, 0x18000), before) << "option " << option;
        EXPECT_EQ(Answer(option), -32768) << "option " << option;
        EXPECT_EQ(Set(option, 70000), -32768) << "option " << option;
        EXPECT_EQ(Answer(option), 70000 - 65536) << "option " << option;
        EXPECT_EQ(Set(option, -5), 70000 - 65536);
        EXPECT_EQ(Answer(option), -5) << "option " << option;
    }
}

TEST_F(TransferSettingsTest, AnAnswerComesBeforeTheValueIsStored) {
    EXPECT_EQ(Set(31, 5), 1);
    EXPECT_EQ(Set(31, 0), 5);
    EXPECT_EQ(Answer(31), 0);
}

TEST_F(TransferSettingsTest, CarrierWatchAndKeyboardCancelAreIndependentLogicals) {
    EXPECT_EQ(Answer(1, Arg::logical(true)), 0);
    EXPECT_EQ(Answer(2), 0);
    EXPECT_EQ(Answer(2, Arg::logical(true)), 0);
    EXPECT_EQ(Answer(1, Arg::logical(false)), 1);
    EXPECT_EQ(Answer(1), 0);
    EXPECT_EQ(Answer(2), 1);
}

TEST_F(TransferSettingsTest, StatusWindowTakesOnlyZeroAndOne) {
    EXPECT_EQ(Set(3, 5), 1);
    EXPECT_EQ(Answer(3), 1);
    EXPECT_EQ(Set(3, 0), 1);
    // Tried while the option holds 0: storing any nonzero value as 1 would show up here.
    EXPECT_EQ(Set(3, -1), 0);
    EXPECT_EQ(Answer(3), 0);
    EXPECT_EQ(Set(3, 1), 0);
    EXPECT_EQ(Answer(3), 1);
}

TEST_F(TransferSettingsTest, BlockCheckStoresChecksumOnlyForExactlyOne) {
    EXPECT_EQ(Set(9, 1), 0);
    EXPECT_EQ(Answer(9), 1);
    EXPECT_EQ(Set(9, 0x10001), 1);  // not 1 as a whole: automatic
    EXPECT_EQ(Answer(9), 0);
    EXPECT_EQ(Set(9, 1), 0);
    EXPECT_EQ(Set(9, 0), 1);
    EXPECT_EQ(Answer(9), 0);
}

TEST_F(TransferSettingsTest, AReloadPutsEveryOptionBack) {
    // Option 3 would refuse a 2, so it is moved off its initial 1 with a 0.
    for (const Initial &entry : kInitial)
        Answer(entry.option, entry.logical ? Arg::logical(true) : Arg::integer(entry.option == 3 ? 0 : 2));
    ASSERT_FALSE(host->unload().failed());
    ASSERT_FALSE(host->load().failed());
    for (const Initial &entry : kInitial) EXPECT_EQ(Answer(entry.option), entry.answer) << entry.option;
}

}  // namespace
}  // namespace pelion::testing
