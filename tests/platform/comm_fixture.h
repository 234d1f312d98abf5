// What the driver's tests share: a clean port environment and a wait for
// the port's own thread.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "pelion/platform/clock.h"
#include "pelion/platform/comm.h"
#include "pelion/platform/messages.h"

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PELION_PORTS");
        for (int n = 1; n <= 16; ++n) setenv(Variable(n).c_str(), "loop", 1);
    }

    void TearDown() override {
        for (int id = 0; id < 256; ++id) CloseComm(id);
        for (int n = 1; n <= 16; ++n) unsetenv(Variable(n).c_str());
        unsetenv("PELION_PORTS");
    }

    static std::string Variable(int comNumber) { return "PELION_COM" + std::to_string(comNumber); }

    static COMSTAT Status(int id) {
        COMSTAT status{};
        GetCommError(id, &status);
        return status;
    }

    // Idles (as a library wait loop does) until done() holds; false after
    // ten seconds, which only a fault takes.
    template <typename Done>
    static bool IdleUntil(Done done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pelion::platform::IdleWait();
        }
        return true;
    }

    // Idles until a wait finds nothing new: what happened before is taken.
    static void TakeActivity() {
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1))
            pelion::platform::IdleWait();
    }

    // Whether the first idle wait on the virtual clock, once what the test
    // set off on another thread has had time to settle, returns without
    // letting time pass, as it does when that thread noted activity.
    static bool NextIdleWaitIsAtOnce() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pelion::platform::SetTestClock(true, 1000);
        std::uint32_t before = GetTickCount();
        pelion::platform::IdleWait();
        bool atOnce = GetTickCount() == before;
        pelion::platform::SetTestClock(false);
        return atOnce;
    }

    static bool ReceivedCountReaches(int id, int count) {
        return IdleUntil([&] { return Status(id).cbInQue >= count; });
    }

    static std::string ReadAll(int id) {
        std::string text;
        char byte = 0;
        while (ReadComm(id, &byte, 1) == 1) text += byte;
        return text;
    }
};
