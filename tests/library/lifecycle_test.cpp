// Loading and unloading the library, and what it says about itself.
#include "pelion/platform/comm.h"
#include "pelion/platform/memory.h"
#include "pelion/platform/tasks.h"
#include "support/library_fixture.h"

namespace pelion::testing {
namespace {

using LifecycleTest = LibraryTest;

TEST_F(LifecycleTest, VersionAndRevision) {
    const std::string full = "Pelion KELM (Windows) Version 4.00  [Mar 24 1994 14:30:39]";
    // Without an argument the answer is the version number. Any argument, whatever its type or
    // value, selects the full text instead.
    EXPECT_EQ(host->call("PLASYNCVER"), Value::integer(4));
    for (const Arg &any : {Arg::integer(0), Arg::text(""), Arg::logical(false)})
        EXPECT_EQ(host->call("PLASYNCVER", {any}), Value::text(full));
    EXPECT_EQ(host->call("PLASYNCREV"), Value::integer(0));
}

TEST_F(LifecycleTest, ThePortTableHasOneRecordPerDriverPort) {
    // The highest port is one less than the number of ports, so "256" gives 255. The texts 0, 257
    // and x are not accepted as counts and give the same result, 8, which means nine ports.
    struct Case {
        const char *ports;
        int highest;
    } cases[] = {{"4", 3}, {"1", 0}, {"256", 255}, {"0", 8}, {"257", 8}, {"x", 8}};
    ScopedEnv com1("PELION_COM1", "loop");
    for (const Case &c : cases) {
        // The number of ports is taken up when the library loads, so each case unloads first, sets
        // the variable and loads again.
        host->unload();
        ScopedEnv ports("PELION_PORTS", c.ports);
        ASSERT_FALSE(host->load().failed());
        EXPECT_EQ(Int("PLGMAXCOM"), c.highest) << c.ports;
        // The last port has a record; the one past it has none.
        std::string name = "PELION_COM" + std::to_string(c.highest + 1);
        // Makes the highest port one that can be opened. The name counts from 1, so port 3 needs
        // PELION_COM4.
        ScopedEnv last(name, "loop");
        EXPECT_EQ(Int("PLOPENCOM", {Arg::integer(c.highest), Arg::integer(64), Arg::integer(64),
                                    Arg::integer(0)}),
                  0)
            << c.ports;
        EXPECT_EQ(Int("PLOPENCOM", {Arg::integer(c.highest + 1), Arg::integer(64),
                                    Arg::integer(64), Arg::integer(0)}),
                  -497)
            << c.ports;
        // Closes the port again, so that the next case starts with none open.
        EXPECT_EQ(Int("PLCLOSECOM", {Arg::integer(c.highest), Arg::integer(0)}), 0);
    }
}

TEST_F(LifecycleTest, ASecondLoadIsRefusedAndEndsTheLoadingTask) {
    std::vector<std::pair<Task, unsigned>> ended;
    // Records each request to end a task, so the test can check which task was named and with
    // which flags.
    platform::SetTerminateHandler([&](Task t, unsigned flags) { ended.emplace_back(t, flags); });
    Host second(TestHostOptions());
    CallResult r = second.load();
    platform::SetTerminateHandler({});
    // The call itself succeeds. The refusal shows only in the alert and in the request to end the
    // task.
    EXPECT_FALSE(r.failed());
    ASSERT_EQ(second.alerts().size(), 1u);
    EXPECT_EQ(second.alerts()[0].text,
              "\r\nSecond Instance Of Pelion\r\nIs not Supported\r\nDue to LCK Restrictions\r\n");
    EXPECT_EQ(second.alerts()[0].caption, "OK");
    EXPECT_EQ(ended, (std::vector<std::pair<Task, unsigned>>{{GetCurrentTask(), 1}}));
    // The first load stands.
    EXPECT_EQ(Int("PLGMAXCOM"), 8);
}

TEST_F(LifecycleTest, NoMemoryForThePortTableRaisesAHostErrorAndLeavesItUnloaded) {
    // The fixture has already loaded the library. Without this step the load below would be turned
    // away as a second instance and never reach the allocation.
    host->unload();
    platform::SetAllocationFailHook([](std::uint64_t, std::uint32_t) { return true; });
    CallResult r = host->load();
    // Removed before the assertion, because a failing ASSERT leaves the test at once and the hook
    // would stay in place for later tests.
    platform::SetAllocationFailHook({});
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(r.error->kind, hostkit::HostError::Kind::User);
    EXPECT_EQ(r.error->text, "Unable To Allocate Memory");
    // The load count stayed 0: loading again works.
    EXPECT_FALSE(host->load().failed());
    EXPECT_EQ(Int("PLGMAXCOM"), 8);
}

TEST_F(LifecycleTest, UnloadClosesThePortsOfTheUnloadingTaskOnly) {
    ScopedEnv com1("PELION_COM1", "loop");
    ScopedEnv com2("PELION_COM2", "loop");
    ScopedEnv com3("PELION_COM3", "loop");
    // Opens a port for whichever task is current at the time of the call, and that is how the
    // ports get different owners below.
    auto open = [&](int port) {
        return Int("PLOPENCOM", {Arg::integer(port), Arg::integer(256), Arg::integer(256),
                                 Arg::integer(0)});
    };
    ASSERT_EQ(open(0), 0);
    ASSERT_EQ(open(1), 0);
    // Port 2 is opened as task 2. The switch back to task 1 has to come before the unload, since
    // the unloading task decides which ports are closed.
    platform::SetCurrentTask(2);
    ASSERT_EQ(open(2), 0);
    platform::SetCurrentTask(1);

    ASSERT_FALSE(host->unload().failed());
    // COM1 and COM2 are free in the driver again; COM3, of the other task,
    // is still open.
    EXPECT_EQ(OpenComm("COM1", 16, 16), 0);
    // A successful open returns the port's number in the driver, so 1 is success here and not an
    // error.
    EXPECT_EQ(OpenComm("COM2", 16, 16), 1);
    EXPECT_EQ(OpenComm("COM3", 16, 16), IE_OPEN);
    // Number 2 is the port that task 2 left open. Closing all three gives the driver back with no
    // port in use.
    for (int id : {0, 1, 2}) CloseComm(id);
    // Shows that unloading with a foreign port still open does not prevent another load.
    EXPECT_FALSE(host->load().failed());
}

}  // namespace
}  // namespace pelion::testing
