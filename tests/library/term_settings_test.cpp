// The terminal settings (PLSETTERM) and the exit-key list (PLTERMEXIT):
// their values, and how terminal windows take them when they are created.
#include <string>
#include <vector>

#include "support/term_fixture.h"

namespace pelion::testing {
namespace {

using hostkit::HookResult;
using hostkit::ServiceCall;

// PLSETTERM both reads and writes the settings: with an option number alone it answers the current
// value, and with a value as well it stores that and answers the one before. Most tests change
// settings and then run key loops in an old or a new window, because a window takes its settings
// when it is created.
class TermSettingsTest : public TermTest {
protected:
    CallResult Get(int option) { return host->call("PLSETTERM", {Arg::integer(option)}); }
    CallResult Set(int option, Arg value) { return host->call("PLSETTERM", {Arg::integer(option), value}); }

    // An array of keys for PLTERMEXIT.
    void Keys(const std::vector<int> &keys) {
        // Array elements count from 1, so keys[0] goes into element 1. The array is dimensioned to
        // the exact number of keys, and that size decides how many PLTERMEXIT tries to load.
        host->dimension("keys", keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i)
            host->variables().setElement("keys", i + 1, Value::integer(keys[i]));
    }
    // The array goes by reference, so the library fetches its elements through the host's load
    // service, which a test below hooks to make one element fail.
    CallResult TermExit() { return host->call("PLTERMEXIT", {Arg::ref("keys")}); }

    // A TTY loop in a fresh window, ended by the key pressed after the others.
    std::int32_t LoopInNewWindow(std::vector<Step> script) {
        // The -1 request drops the port's present window, so the loop that follows creates another
        // from the current settings.
        Int("PLWINCTRL", {Arg::integer(kPort), Arg::integer(-1)});
        return Run("PLTTYTERM", std::move(script));
    }
};

TEST_F(TermSettingsTest, OptionsStartAtTheirInitialValuesInTheirOwnTypes) {
    // Options 3 and 4 hold the last line and column, not counts: 24 and 79 give the 25 by 80
    // window.
    const struct {
        int option;
        Value value;
    } initial[] = {
        {0, Value::integer(45)}, {1, Value::logical(false)}, {2, Value::integer(15)},
        {3, Value::integer(24)}, {4, Value::integer(79)},    {5, Value::integer(0)},
        {6, Value::integer(0)},  {7, Value::integer(0)},     {8, Value::integer(0)},
        {9, Value::integer(0)},  {10, Value::integer(-1)},   {11, Value::integer(0)},
        {20, Value::text("")},
    };
    for (const auto &c : initial) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(static_cast<const Value &>(Get(c.option)), c.value);
    }
}

TEST_F(TermSettingsTest, SettingAnswersThePreviousValueAndKeepsSixteenBits) {
    // The rows run in order against the same settings, so a repeated option expects the previous
    // row's result as its old value. Only the low 16 bits stay: 0x1002D becomes 0x2D, or 45, and
    // 70000 becomes 4464. Option 3 reads back unsigned, so -1 gives 65535, while options 9 and 10
    // read back signed, so 40000 gives -25536.
    const struct {
        int option;
        Arg value;
        Value before;
        Value after;  // read back
    } cases[] = {
        {3, Arg::integer(-1), Value::integer(24), Value::integer(65535)},
        {0, Arg::integer(0x1002D), Value::integer(45), Value::integer(45)},
        {7, Arg::integer(70000), Value::integer(0), Value::integer(4464)},
        {9, Arg::integer(40000), Value::integer(0), Value::integer(-25536)},
        {10, Arg::integer(65535), Value::integer(-1), Value::integer(-1)},
        {10, Arg::integer(26), Value::integer(-1), Value::integer(26)},
        {1, Arg::logical(true), Value::logical(false), Value::logical(true)},
        // Carrier watch takes a logical and answers the integer it keeps.
        {11, Arg::logical(true), Value::integer(0), Value::integer(1)},
        {11, Arg::logical(false), Value::integer(1), Value::integer(0)},
        {20, Arg::text("Port one"), Value::text(""), Value::text("Port one")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(static_cast<const Value &>(Set(c.option, c.value)), c.before);
        EXPECT_EQ(static_cast<const Value &>(Get(c.option)), c.after);
    }
}

TEST_F(TermSettingsTest, NumbersThatNameNoOptionAnswerMinusOneAndChangeNothing) {
    // 65536 + 3 would reach option 3 if the option number were cut to 16 bits; the check after the
    // loop shows that option 3 still holds 24.
    for (int option : {12, 19, 21, -1, 65536 + 3}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(static_cast<const Value &>(Set(option, Arg::integer(5))), Value::integer(-1));
        EXPECT_EQ(static_cast<const Value &>(Get(option)), Value::integer(-1));
    }
    EXPECT_EQ(Get(3).asInteger(), 24);
}

TEST_F(TermSettingsTest, TitleKeepsItsFirst64CharactersAndOnlyTakesText) {
    std::string longTitle;
    for (int i = 0; i < 70; ++i) longTitle += static_cast<char>('A' + i % 26);
    Set(20, Arg::text(longTitle));
    EXPECT_EQ(Get(20).asText(), longTitle.substr(0, 64));
    // A number given for the title is not stored, yet the call still answers the present title.
    EXPECT_EQ(Set(20, Arg::integer(7)).asText(), longTitle.substr(0, 64));
    EXPECT_EQ(Get(20).asText(), longTitle.substr(0, 64));
    // The text ends at a zero byte.
    Set(20, Arg::text(std::string("ab\0cd", 5)));
    EXPECT_EQ(Get(20).asText(), "ab");
}

TEST_F(TermSettingsTest, AWindowKeepsTheSettingsItWasCreatedWith) {
    // Printing an empty text creates the window and leaves it blank.
    Say("PLSAYANSI", "");
    const std::uint32_t first = Window().id();
    Title("Later");
    Setting(0, 'q');
    Setting(3, 9);
    Setting(4, 39);
    // The old window still ends on 45, so q goes out as an ordinary character; in the new window
    // below the two keys swap roles.
    EXPECT_EQ(Run("PLTTYTERM", {Key('q'), Key(45)}), 45);
    EXPECT_EQ(FarReceived(), "q");
    EXPECT_EQ(Window().id(), first);
    EXPECT_EQ(Window().rows(), 25);
    EXPECT_EQ(Window().title, "");

    EXPECT_EQ(LoopInNewWindow({Key(45), Key('q')}), 'q');
    EXPECT_EQ(FarReceived(), "-");
    EXPECT_EQ(Window().rows(), 10);
    EXPECT_EQ(Window().columns(), 40);
    EXPECT_EQ(Window().title, "Later");
}

TEST_F(TermSettingsTest, LocalEchoIsTakenWhenTheWindowIsCreated) {
    Say("PLSAYANSI", "");
    Set(1, Arg::logical(true));
    Run("PLTTYTERM", {Key('x'), Key(45)});
    EXPECT_EQ(Row(0), "");  // not echoed: the window was created without echo
    EXPECT_EQ(LoopInNewWindow({Key('y'), Key(45)}), 45);
    EXPECT_EQ(Row(0), "y");
    // Nothing read the far end between the loops, so it holds the output of both.
    EXPECT_EQ(FarReceived(), "xy");
}

// ---- The exit-key list ----------------------------------------------------

TEST_F(TermSettingsTest, TheListHoldsAtMost32Keys) {
    std::vector<int> keys;
    for (int k = 0; k < 40; ++k) keys.push_back(200 + k);
    Keys(keys);
    EXPECT_EQ(TermExit().asInteger(), 32);
    EXPECT_EQ(Get(0).asInteger(), 200);
    // The list takes 200 to 231. Key 232 is therefore sent on, as byte E8, and 231 ends the loop.
    EXPECT_EQ(LoopInNewWindow({Key(232), Key(231)}), 231);  // the 33rd is no exit key
    EXPECT_EQ(FarReceived(), "\xE8");
}

TEST_F(TermSettingsTest, AnyListedKeyEndsALoopInAWindowCreatedAfterTheList) {
    Say("PLSAYANSI", "");  // created before the list: plain key reader
    Keys({'a', 'b', 'c'});
    EXPECT_EQ(TermExit().asInteger(), 3);
    EXPECT_EQ(Get(0).asInteger(), 'a');
    EXPECT_EQ(Run("PLTTYTERM", {Key('b'), Key(45)}), 45);
    EXPECT_EQ(FarReceived(), "b");

    EXPECT_EQ(LoopInNewWindow({Key('x'), Key('b')}), 'b');
    // Every listed key ends the later loops of that window too.
    EXPECT_EQ(Run("PLTTYTERM", {Key('c')}), 'c');
    EXPECT_EQ(FarReceived(), "x");
}

TEST_F(TermSettingsTest, AnUnreadableElementRaisesTheNegatedErrorAndKeepsWhatWasLoaded) {
    Keys({'a', 'b', 'c'});
    TermExit();
    Keys({'x', 'y', 'z'});
    int loads = 0;
    host->setServiceHook([&](Host &, const ServiceCall &call, HostRequest &request) {
        // The count goes up only for load calls, because the code is tested first. The first
        // element loads normally and the second fails with 31, which the caller sees as -31.
        if (call.code != LCK_SVC_LOAD_REF || ++loads != 2) return HookResult::Continue;
        request.wordA = 31;
        return HookResult::Handled;
    });
    CallResult r = TermExit();
    // The hook refers to the local counter, so it must be gone before the test returns.
    host->setServiceHook({});
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(r.error->kind, hostkit::HostError::Kind::Raised);
    EXPECT_EQ(r.error->number, -31);
    EXPECT_EQ(Get(0).asInteger(), 'a');  // the exit-key setting is not changed
    // The list now holds x and two empty entries.
    EXPECT_EQ(LoopInNewWindow({Key('y'), Key('b'), Key('x')}), 'x');
    // Key b was in the first list, and its being sent shows that the failed load did not leave the
    // old entries behind.
    EXPECT_EQ(FarReceived(), "yb");
}

TEST_F(TermSettingsTest, ElementsThatAreNotNumbersLoadAsZeroAndLeaveNoBlock) {
    host->dimension("keys", 2);
    host->variables().setElement("keys", 1, Value::text("abc"));
    host->variables().setElement("keys", 2, Value::integer('k'));
    // Counted after the variables are set, so a difference can come only from the PLTERMEXIT call.
    std::size_t blocks = host->blocksInUse();
    EXPECT_EQ(TermExit().asInteger(), 2);
    EXPECT_EQ(host->blocksInUse(), blocks);
    // The setting takes the first element, here the zero from the text, but k still ends the loop
    // from its place in the list.
    EXPECT_EQ(Get(0).asInteger(), 0);
    EXPECT_EQ(LoopInNewWindow({Key('k')}), 'k');
}

TEST_F(TermSettingsTest, AScalarLoadsNoKeysAndLeavesNoExitKey) {
    // A plain variable has no elements to load; the call succeeds with 0 and also clears the
    // initial exit key, 45.
    host->setVariable("keys", Value::integer('a'));
    EXPECT_EQ(TermExit().asInteger(), 0);
    EXPECT_EQ(Get(0).asInteger(), 0);
}

}  // namespace
}  // namespace pelion::testing
