/*
 * Checks that the current task is 1 until another is set, and that TerminateApp either tells an
 * installed handler or ends the process. Task and handler outlive a test, so whoever sets one puts
 * the default back.
 */
#include <gtest/gtest.h>

#include "pelion/platform/tasks.h"

namespace {

using pelion::platform::SetCurrentTask;
using pelion::platform::SetTerminateHandler;

TEST(Tasks, CurrentTaskIsOneUnlessSet) {
    EXPECT_EQ(GetCurrentTask(), 1);
    SetCurrentTask(7);
    EXPECT_EQ(GetCurrentTask(), 7);
    SetCurrentTask(0);  // back to the default
    EXPECT_EQ(GetCurrentTask(), 1);
}

TEST(Tasks, TerminateAppGoesToTheHandler) {
    Task ended = 0;
    unsigned endedFlags = 0;
    SetTerminateHandler([&](Task task, unsigned flags) {
        ended = task;
        endedFlags = flags;
    });
    EXPECT_TRUE(TerminateApp(3, 0x55));
    EXPECT_EQ(ended, 3);
    EXPECT_EQ(endedFlags, 0x55u);
    // The handler refers to this test's locals, so it must go before they do.
    SetTerminateHandler({});
}

TEST(TasksDeathTest, TerminateAppExitsWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TerminateApp(1, 0), ::testing::ExitedWithCode(1), "");
}

}  // namespace
