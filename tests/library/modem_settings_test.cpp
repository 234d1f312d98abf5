// The modem settings table: reading and setting every option by number, the
// dial-mode switch, and the table's life from load to unload.
#include <climits>
#include <string>
#include <vector>

#include "support/library_fixture.h"

namespace pelion::testing {
namespace {

using namespace std::string_literals;

// Exercises PLSETSMOPT, which reads an option when given its number alone and, given a value too,
// stores it and answers with the value it replaced. Get() and Set() wrap those two forms, and many
// checks pair them: a Set() for the old value, then a Get() for what was really kept.
// InitialValues() serves both as the expected starting state and as the list of options to walk.
// PLMDIALMOD is checked through the same table, since it writes option 3.
class ModemSettingsTest : public LibraryTest {
protected:
    CallResult Get(std::int32_t option) { return host->call("PLSETSMOPT", {Arg::integer(option)}); }
    CallResult Set(std::int32_t option, Arg value) {
        return host->call("PLSETSMOPT", {Arg::integer(option), std::move(value)});
    }
};

struct Initial {
    int option;
    Value value;
};

// Built once on first use and kept, so the reference stays valid. The kind of each value, text or
// integer, is also how the tests decide what to store in that option.
const std::vector<Initial> &InitialValues() {
    static const std::vector<Initial> values = {
        {0, Value::integer(20)},        {1, Value::integer(1)},        {2, Value::integer(18)},
        {3, Value::text("ATDT")},       {4, Value::text("+++")},       {5, Value::text("ATS0=")},
        {6, Value::text("ATS")},        {7, Value::text("ATF")},       {8, Value::text("ATQ")},
        {9, Value::text("ATZ")},        {10, Value::text("ATH")},      {11, Value::text("ATV")},
        {12, Value::text("ATM")},       {13, Value::text("ATE")},      {14, Value::text("ATX")},
        {15, Value::text("ATS11=")},    {16, Value::integer(13)},
    };
    return values;
}

TEST_F(ModemSettingsTest, EveryOptionStartsAtItsInitialValue) {
    for (const Initial &initial : InitialValues()) {
        CallResult r = Get(initial.option);
        EXPECT_FALSE(r.failed());
        EXPECT_EQ(static_cast<const Value &>(r), initial.value) << "option " << initial.option;
        if (r.isInteger()) {
            EXPECT_EQ(r.width(), 10);
        }
    }
}

TEST_F(ModemSettingsTest, SettingReturnsThePreviousValueAndKeepsTheNewOne) {
    // Each option gets a value of its own, so that a setting landing in the
    // wrong slot shows.
    for (const Initial &initial : InitialValues()) {
        // Option 3 gets AT*3 and option 16 gets 116, which still fits the single byte kept for it;
        // 256 or more would come back cut down.
        Value next = initial.value.isText() ? Value::text("AT*" + std::to_string(initial.option))
                                            : Value::integer(100 + initial.option);
        CallResult r = Set(initial.option, Arg::value(next));
        EXPECT_EQ(static_cast<const Value &>(r), initial.value) << "option " << initial.option;
    }
    // Read back only after all are set, so a write that spilled into an option set earlier is
    // seen.
    for (const Initial &initial : InitialValues()) {
        Value next = initial.value.isText() ? Value::text("AT*" + std::to_string(initial.option))
                                            : Value::integer(100 + initial.option);
        EXPECT_EQ(static_cast<const Value &>(Get(initial.option)), next) << "option " << initial.option;
    }
}

TEST_F(ModemSettingsTest, IntegerOptionsKeepTheirWidthOfBits) {
    // Options 0 to 2 keep 16 bits and read back without a sign: 70000 becomes 4464 and -1 becomes
    // 65535. Option 16 keeps 8 bits, so -1 becomes 255.
    struct Case {
        int option;
        std::int32_t value;
        std::int32_t kept;
    } cases[] = {
        {0, 70000, 70000 - 65536}, {1, -1, 65535}, {2, 65535, 65535},
        {16, 65, 65},              {16, -1, 255},  {0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("option " + std::to_string(c.option) + " set to " + std::to_string(c.value));
        Set(c.option, Arg::integer(c.value));
        EXPECT_EQ(Get(c.option), Value::integer(c.kept));
    }
}

TEST_F(ModemSettingsTest, TerminatorTakesTheLowByteAndReturnsTheOldOne) {
    EXPECT_EQ(Set(16, Arg::integer(266)), Value::integer(13));
    EXPECT_EQ(Get(16), Value::integer(10));
}

TEST_F(ModemSettingsTest, OptionsOutsideTheTableAnswerMinusOneAndChangeNothing) {
    // 17 is the first number past the table. Both kinds of value are tried, since neither may be
    // stored under such a number.
    for (std::int32_t option : {17, -1, 1000, INT32_MIN}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(Get(option), Value::integer(-1));
        EXPECT_EQ(Set(option, Arg::integer(5)), Value::integer(-1));
        EXPECT_EQ(Set(option, Arg::text("ATX")), Value::integer(-1));
    }
    for (const Initial &initial : InitialValues())
        EXPECT_EQ(static_cast<const Value &>(Get(initial.option)), initial.value);
}

TEST_F(ModemSettingsTest, TextIsTheLibrarysOwnCopyUpToItsFirstZero) {
    // The host frees its argument blocks after each call: the setting must
    // outlive them.
    Set(3, Arg::text("ATD\0" "junk"s));
    Set(9, Arg::text("AT&F"));
    host->call("PLASYNCVER", {Arg::integer(1)});  // other blocks come and go
    EXPECT_EQ(Get(3), Value::text("ATD"));
    EXPECT_EQ(Get(9), Value::text("AT&F"));
    // An empty text is a value like any other and does not count as a missing argument.
    EXPECT_EQ(Set(9, Arg::text("")), Value::text("AT&F"));
    EXPECT_EQ(Get(9), Value::text(""));
}

TEST_F(ModemSettingsTest, ValueOfTheWrongKindChangesNothing) {
    // The answer is the current value, just as after a successful change, so only a second read
    // tells the two apart.
    EXPECT_EQ(Set(3, Arg::integer(7)), Value::text("ATDT"));
    EXPECT_EQ(Get(3), Value::text("ATDT"));
    EXPECT_EQ(Set(2, Arg::text("7")), Value::integer(18));
    EXPECT_EQ(Get(2), Value::integer(18));
}

TEST_F(ModemSettingsTest, DialModeChoosesPulseOnlyForZeroAndReturnsNothing) {
    struct Case {
        std::int32_t mode;
        const char *prefix;
    } cases[] = {{0, "ATDP"}, {2, "ATDT"}, {0, "ATDP"}, {-1, "ATDT"}, {1, "ATDT"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        CallResult r = host->call("PLMDIALMOD", {Arg::integer(c.mode)});
        EXPECT_FALSE(r.failed());
        EXPECT_TRUE(r.isNone()) << static_cast<const Value &>(r);
        EXPECT_EQ(Get(3), Value::text(c.prefix));
    }
}

TEST_F(ModemSettingsTest, DialModeReplacesAPrefixSetByOption) {
    Set(3, Arg::text("ATX4DT"));
    host->call("PLMDIALMOD", {Arg::integer(0)});
    // The whole prefix is replaced; the X4 does not survive.
    EXPECT_EQ(Get(3), Value::text("ATDP"));
}

TEST_F(ModemSettingsTest, SettingsLastUntilUnloadAndStartAgainAtTheNextLoad) {
    // One option of each storage kind: text, 16 bits and 8 bits.
    Set(3, Arg::text("ATD"));
    Set(1, Arg::integer(9));
    Set(16, Arg::integer(10));
    ASSERT_FALSE(host->unload().failed());
    ASSERT_FALSE(host->load().failed());
    for (const Initial &initial : InitialValues())
        EXPECT_EQ(static_cast<const Value &>(Get(initial.option)), initial.value) << initial.option;
}

}  // namespace
}  // namespace pelion::testing
