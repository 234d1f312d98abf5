// A library test with a port open on the loop-back plug (what is sent is
// received; DTR is the port's own DSR and carrier, RTS its CTS) and the
// platform's virtual clock running, so that time-outs of seconds take
// milliseconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pelion/platform/comm.h"
#include "support/library_fixture.h"

namespace pelion::testing {

class LoopPortTest : public LibraryTest {
protected:
    static constexpr int kPort = 0;
    // A port with a record in the table that is never opened.
    static constexpr int kClosedPort = 1;
    // A port number outside the table.
    static constexpr int kNoSuchPort = 300;
    static constexpr std::uint16_t kQueueSize = 1024;

    void SetUp() override;
    void TearDown() override;

    // Closes the port and opens it again with these queue sizes.
    void Reopen(std::uint16_t rxSize, std::uint16_t txSize);

    // Puts bytes on the line straight through the driver and waits until
    // they are all in the receive queue.
    void Arrive(std::string_view bytes);
    // Waits until the line is quiet, then takes everything in the receive
    // queue straight from the driver.
    std::string Drain();
    // Waits until everything queued for sending has gone out.
    void Settle();
    // Waits until the line is quiet without asking the driver for its
    // queue figures, which would clear its error flags.
    void Quiesce();
    // Sends one byte more than the receive queue holds, so that it
    // overflows; the transmit queue must be the larger one.
    void Overflow();

    // The port's device control block, read and written straight through
    // the driver.
    DCB Dcb(int port = kPort);
    void SetDcb(const DCB &dcb);

    // Milliseconds of the virtual clock.
    static std::uint32_t Now();
    // Alerts the host has shown so far.
    std::size_t AlertCount() const { return host->alerts().size(); }

private:
    std::uint16_t rxSize_ = kQueueSize;
    ScopedEnv com1_{"PELION_COM1", "loop"};
    ScopedEnv com2_{"PELION_COM2", "loop"};
};

}  // namespace pelion::testing
