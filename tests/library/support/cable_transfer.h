// A library test for the file transfers: port 0 on an in-process cable
// whose other end (port 1) the test drives by hand as the far end, the
// virtual clock running, and a temporary directory for the files.
#pragma once

#include <memory>
#include <string>

#include "pelion/platform/comm.h"
#include "support/library_fixture.h"
#include "support/temp_tree.h"
#include "support/test_data.h"
#include "support/xmodem_peer.h"

namespace pelion::testing {

class CableTransferTest : public LibraryTest {
protected:
    static constexpr int kPort = 0;
    static constexpr std::uint16_t kQueueSize = 4096;

    void SetUp() override;
    void TearDown() override;

    // Runs a transfer function on port 0 with its text argument.
    std::int32_t Transfer(const std::string &function, const std::string &text);
    // The same with no second argument (the batch receivers).
    std::int32_t Transfer(const std::string &function);
    // Sets a PLSETTRANS option.
    void Option(int option, std::int32_t value);

    // The control block of port 0, read straight through the driver.
    DCB Dcb();
    // Milliseconds of the virtual clock.
    static std::uint32_t Now();
    // The options of port 0's end of the cable (its faults, its pacing).
    virtual std::string CableOptions() const { return ""; }

    TempTree tree;
    std::unique_ptr<FarEnd> far;

private:
    std::string cable_;
    std::unique_ptr<ScopedEnv> com1_;
    std::unique_ptr<ScopedEnv> com2_;
};

}  // namespace pelion::testing
