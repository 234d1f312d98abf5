// Clock readings, the wait, and the countdown timers, on the platform's
// virtual clock: no test waits for real time.
#include <climits>
#include <string>
#include <vector>

#include "pelion/platform/clock.h"
#include "pelion/platform/tasks.h"
#include "support/library_fixture.h"

namespace pelion::testing {
namespace {

constexpr std::int32_t kNoMemory = -493;
constexpr std::int32_t kInvalidParameter = -500;
constexpr Task kFirstTask = 1;
constexpr Task kOtherTask = 2;

class TimersTest : public LibraryTest {
protected:
    void SetUp() override {
        platform::SetTestClock(true, kStart, {12, 0, 58, 0});
        LibraryTest::SetUp();
    }
    void TearDown() override {
        platform::SetCurrentTask(0);
        LibraryTest::TearDown();
        platform::SetTestClock(false);
    }

    std::int32_t Create(int slot, std::int32_t ticks) {
        return Int("PLCRTTIMER", {Arg::integer(slot), Arg::integer(ticks)});
    }
    std::int32_t Read(int slot) { return Int("PLGTIMER", {Arg::integer(slot)}); }
    std::int32_t Stop(int slot) { return Int("PLSTOPTM", {Arg::integer(slot)}); }
    std::int32_t Resume(int slot) { return Int("PLRESUMETM", {Arg::integer(slot)}); }
    std::int32_t Restart(int slot, std::int32_t ticks) {
        return Int("PLRESTRTTM", {Arg::integer(slot), Arg::integer(ticks)});
    }
    std::int32_t Destroy(int slot) { return Int("PLDSYTIMER", {Arg::integer(slot)}); }
    void As(Task task) { platform::SetCurrentTask(task); }
    static void Advance(std::uint32_t ms) { platform::AdvanceTestClock(ms); }

    static constexpr std::uint32_t kStart = 1000000;
};

// ---- Clock readings and the wait ------------------------------------------

TEST_F(TimersTest, SecondsAreTheTimeOfDaysSecondsField) {
    EXPECT_EQ(Int("PLGETSEC"), 58);
    Advance(1000);
    EXPECT_EQ(Int("PLGETSEC"), 59);
    Advance(1000);
    EXPECT_EQ(Int("PLGETSEC"), 0);
}

TEST_F(TimersTest, TickCountIsTheMillisecondCounterAsA32BitNumber) {
    EXPECT_EQ(Int("PLGETTICK"), static_cast<std::int32_t>(kStart));
    Advance(1234);
    EXPECT_EQ(Int("PLGETTICK"), static_cast<std::int32_t>(kStart + 1234));
    platform::SetTestClock(true, 0xFFFFFFFEu);
    EXPECT_EQ(Int("PLGETTICK"), -2);
}

TEST_F(TimersTest, WaitLastsTheLow16BitsOfItsTicks) {
    struct Case {
        std::int32_t ticks;
        std::uint32_t ms;
    } cases[] = {{0, 0}, {1, 55}, {18, 990}, {65536 + 18, 990}};
    for (const Case &c : cases) {
        std::uint32_t start = GetTickCount();
        EXPECT_EQ(Int("PLWAIT", {Arg::integer(c.ticks)}), 0);
        std::uint32_t waited = GetTickCount() - start;
        EXPECT_GE(waited, c.ms) << c.ticks;
        EXPECT_LE(waited, c.ms + 5) << c.ticks;  // the virtual clock idles a millisecond a step
    }
}

// ---- Countdown ------------------------------------------------------------

TEST_F(TimersTest, ATimerCountsDownToZeroAndStaysThere) {
    EXPECT_EQ(Create(3, 18), 0);
    EXPECT_EQ(Read(3), 990);
    Advance(400);
    EXPECT_EQ(Read(3), 590);
    Advance(589);
    EXPECT_EQ(Read(3), 1);
    Advance(2);
    EXPECT_EQ(Read(3), 0);
    Advance(10000);
    EXPECT_EQ(Read(3), 0);
    // Still running, so it cannot be created again until destroyed.
    EXPECT_EQ(Create(3, 18), kNoMemory);
}

TEST_F(TimersTest, CreatingARunningSlotFailsAndKeepsItsCount) {
    EXPECT_EQ(Create(3, 18), 0);
    Advance(100);
    EXPECT_EQ(Create(3, 1000), kNoMemory);
    EXPECT_EQ(Read(3), 890);
}

TEST_F(TimersTest, TheCounterPassing2To32DoesNotMakeATimerJump) {
    platform::SetTestClock(true, 0xFFFFFFFFu - 99);
    EXPECT_EQ(Create(2, 18), 0);
    Advance(60);
    EXPECT_EQ(Read(2), 930);
    Advance(200);  // past the wrap
    EXPECT_EQ(Read(2), 730);
    Advance(100);
    EXPECT_EQ(Read(2), 630);
}

// ---- Stopping, resuming, restarting ---------------------------------------

TEST_F(TimersTest, AStoppedTimerIsNotChargedAcrossAnUpdate) {
    EXPECT_EQ(Create(3, 182), 0);
    EXPECT_EQ(Read(3), 10010);
    EXPECT_EQ(Stop(3), 0);
    Advance(2000);
    EXPECT_EQ(Read(3), 10010);
    Advance(500);  // passes while stopped; the read below moves lastUpdate on
    EXPECT_EQ(Read(3), 10010);
    EXPECT_EQ(Resume(3), 0);
    Advance(1000);
    EXPECT_EQ(Read(3), 9010);
}

TEST_F(TimersTest, StopAndResumeBetweenTwoUpdatesHaveNoEffect) {
    EXPECT_EQ(Create(3, 182), 0);
    EXPECT_EQ(Read(3), 10010);
    Advance(300);
    Stop(3);
    Advance(400);
    Resume(3);
    Advance(300);
    EXPECT_EQ(Read(3), 9010);  // charged the whole second, the stopped time included
}

TEST_F(TimersTest, ReadingAnyTimerBringsEveryTimerUpToDate) {
    EXPECT_EQ(Create(1, 182), 0);
    EXPECT_EQ(Create(2, 182), 0);
    Advance(300);
    Stop(1);
    EXPECT_EQ(Read(2), 9710);  // the update passes slot 1 by, stopped
    Resume(1);
    Advance(100);
    EXPECT_EQ(Read(1), 9910);  // charged only the last 100 ms
}

TEST_F(TimersTest, RestartChargesTheNewDurationSinceTheTablesLastUpdate) {
    EXPECT_EQ(Create(4, 18), 0);
    EXPECT_EQ(Read(4), 990);
    Advance(300);
    EXPECT_EQ(Restart(4, 36), 0);
    EXPECT_EQ(Read(4), 1980 - 300);

    // A stopped timer restarts running.
    Stop(4);
    Advance(100);
    EXPECT_EQ(Restart(4, 18), 0);
    EXPECT_EQ(Read(4), 990 - 100);
}

// ---- Owners ---------------------------------------------------------------

TEST_F(TimersTest, OnlyTheOwnerRestartsOrDestroys) {
    EXPECT_EQ(Create(5, 18), 0);
    As(kOtherTask);
    EXPECT_EQ(Restart(5, 100), kNoMemory);
    EXPECT_EQ(Destroy(5), 0);
    Advance(90);
    EXPECT_EQ(Read(5), 900);  // any task may read; the timer still runs
    EXPECT_EQ(Create(5, 18), kNoMemory);

    As(kFirstTask);
    EXPECT_EQ(Destroy(5), 0);
    EXPECT_EQ(Read(5), 0);
    EXPECT_EQ(Restart(5, 18), kNoMemory);  // free: nobody owns it
    As(kOtherTask);
    EXPECT_EQ(Create(5, 18), 0);
    EXPECT_EQ(Read(5), 990);
}

TEST_F(TimersTest, AnyTaskCreatesAStoppedSlotAndOwnsItThen) {
    EXPECT_EQ(Create(7, 18), 0);
    EXPECT_EQ(Stop(7), 0);
    As(kOtherTask);
    EXPECT_EQ(Create(7, 36), 0);
    EXPECT_EQ(Read(7), 1980);
    EXPECT_EQ(Restart(7, 18), 0);
    As(kFirstTask);
    EXPECT_EQ(Restart(7, 18), kNoMemory);
    EXPECT_EQ(Destroy(7), 0);
    EXPECT_EQ(Read(7), 990);  // not the owner any more: still there
}

TEST_F(TimersTest, DestroyAllFreesOnlyTheCallersSlots) {
    EXPECT_EQ(Create(0, 18), 0);
    EXPECT_EQ(Create(49, 18), 0);
    As(kOtherTask);
    EXPECT_EQ(Create(20, 18), 0);
    As(kFirstTask);
    EXPECT_EQ(Int("PLDALTIMER"), 0);
    EXPECT_EQ(Read(0), 0);
    EXPECT_EQ(Read(49), 0);
    EXPECT_EQ(Read(20), 990);
    EXPECT_EQ(Restart(0, 18), kNoMemory);
    EXPECT_EQ(Create(0, 18), 0);
}

// ---- Slot numbers and lifetime --------------------------------------------

// A number outside 0 to 49 is refused and touches nothing: not even the
// update that a read of a real slot makes.
TEST_F(TimersTest, SlotNumbersOutsideTheTableAreRefused) {
    EXPECT_EQ(Create(0, 182), 0);
    EXPECT_EQ(Read(0), 10010);
    Advance(300);
    Stop(0);
    for (std::int32_t slot : {-1, 50, 1000, INT_MIN, INT_MAX}) {
        EXPECT_EQ(Create(slot, 18), kInvalidParameter) << slot;
        EXPECT_EQ(Read(slot), kInvalidParameter) << slot;
        EXPECT_EQ(Stop(slot), kInvalidParameter) << slot;
        EXPECT_EQ(Resume(slot), kInvalidParameter) << slot;
        EXPECT_EQ(Restart(slot, 18), kInvalidParameter) << slot;
        EXPECT_EQ(Destroy(slot), kInvalidParameter) << slot;
    }
    Resume(0);
    Advance(100);
    // Charged the whole 400 ms: no update happened while it was stopped.
    EXPECT_EQ(Read(0), 9610);
}

TEST_F(TimersTest, TheTableIsEmptyAfterTheLibraryIsLoadedAgain) {
    EXPECT_EQ(Create(9, 18), 0);
    ASSERT_FALSE(host->unload().failed());
    ASSERT_FALSE(host->load().failed());
    EXPECT_EQ(Read(9), 0);
    EXPECT_EQ(Restart(9, 18), kNoMemory);  // free: nobody owns it
    EXPECT_EQ(Create(9, 18), 0);
}

TEST_F(TimersTest, TimersAreSharedByEveryHostOfTheLibrary) {
    EXPECT_EQ(Create(11, 18), 0);
    Host second(TestHostOptions());
    second.registerInstance();
    Advance(10);
    EXPECT_EQ(second.call("PLGTIMER", {Arg::integer(11)}), Value::integer(980));
}

}  // namespace
}  // namespace pelion::testing
