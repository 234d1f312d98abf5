// Interoperation with Debian's ser2net serving one end of a pseudo-terminal
// pair of the test as an RFC 2217 port (and as a raw TCP port, for tcp:);
// the test is the device on the other end.  On a pseudo-terminal ser2net
// keeps 8N1, reports no modem lines and answers no DTR or RTS request.
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "backends/backend_fixture.h"
#include "support/ser2net_server.h"

namespace rfc2217_tests {
namespace {

using namespace std::chrono_literals;

class Ser2netTest : public backends::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        server = std::make_unique<pelion::testing::Ser2netServer>(directory, pty.slaveName);
        ASSERT_TRUE(server->Up()) << server->Log();
    }
    void TearDown() override {
        server.reset();  // killed and reaped before its directory goes
        BackendTest::TearDown();
    }

    // Sends toDevice through the port and fromDevice from the device at
    // once: what the device and the port received.
    std::pair<std::string, std::string> Exchange(int id, const std::string &toDevice, const std::string &fromDevice) {
        std::string atDevice, atPort;
        std::size_t sentToDevice = 0, sentFromDevice = 0;
        IdleUntil([&] {
            if (sentToDevice < toDevice.size()) {
                int n = WriteComm(id, toDevice.data() + sentToDevice,
                                  static_cast<int>(std::min<std::size_t>(toDevice.size() - sentToDevice, 4096)));
                if (n > 0) sentToDevice += static_cast<std::size_t>(n);
            }
            if (sentFromDevice < fromDevice.size()) {
                ssize_t n = write(pty.master, fromDevice.data() + sentFromDevice,
                                  std::min<std::size_t>(fromDevice.size() - sentFromDevice, 4096));
                if (n > 0) sentFromDevice += static_cast<std::size_t>(n);
            }
            char buffer[4096];
            ssize_t n = read(pty.master, buffer, sizeof buffer);
            if (n > 0) atDevice.append(buffer, static_cast<std::size_t>(n));
            int got = ReadComm(id, buffer, sizeof buffer);
            if (got > 0) atPort.append(buffer, static_cast<std::size_t>(got));
            return atDevice.size() >= toDevice.size() && atPort.size() >= fromDevice.size();
        });
        return {atDevice, atPort};
    }

    void ExpectDataBothWays(int id) {
        const std::string out = Pattern(60000, 21), in = Pattern(60000, 22);
        auto [atDevice, atPort] = Exchange(id, out, in);
        EXPECT_TRUE(atDevice == out) << atDevice.size() << " of " << out.size();
        EXPECT_TRUE(atPort == in) << atPort.size() << " of " << in.size();
    }

    // What the device received, once it has n bytes (or after ten seconds).
    std::string DeviceRead(std::size_t n) {
        std::string got;
        IdleUntil([&] {
            char buffer[4096];
            ssize_t read = ::read(pty.master, buffer, std::min(sizeof buffer, n - got.size()));
            if (read > 0) got.append(buffer, static_cast<std::size_t>(read));
            return got.size() >= n;
        });
        return got;
    }

    // The device's line settings, as ser2net made them.
    termios Device() const {
        termios settings{};
        tcgetattr(pty.slave, &settings);
        return settings;
    }

    backends::PtyPair pty;
    std::unique_ptr<pelion::testing::Ser2netServer> server;
};

// One connection per server: ser2net keeps the device for a moment after a
// client has gone, and refuses the next one meanwhile.
TEST_F(Ser2netTest, DataPassBothWaysWithEveryByteValue) {
    int id = Open(1, server->Rfc2217Line());
    ASSERT_EQ(id, 0);
    ExpectDataBothWays(id);
}

TEST_F(Ser2netTest, DataPassBothWaysOnTheRawTcpPort) {
    int id = Open(1, server->TcpLine());
    ASSERT_EQ(id, 0);
    ExpectDataBothWays(id);
}

TEST_F(Ser2netTest, SpeedAndStopBitsReachTheDevice) {
    int id = Open(1, server->Rfc2217Line());
    ASSERT_EQ(id, 0);
    // Opening applies the port's own block: 9600 baud, one stop bit.
    EXPECT_TRUE(IdleUntil([&] {
        termios device = Device();
        return cfgetospeed(&device) == B9600 && (device.c_cflag & CSTOPB) == 0;
    }));
    struct Case {
        std::uint16_t baudRate;
        std::uint8_t stopBits;
        speed_t speed;
        bool twoStopBits;
    } cases[] = {{CBR_19200, TWOSTOPBITS, B19200, true}, {2400, ONESTOPBIT, B2400, false},
                 {CBR_38400, TWOSTOPBITS, B38400, true}};
    for (const Case &c : cases) {
        DCB dcb{};
        ASSERT_EQ(GetCommState(id, &dcb), 0);
        dcb.BaudRate = c.baudRate;
        dcb.StopBits = c.stopBits;
        ASSERT_EQ(SetCommState(&dcb), 0);
        EXPECT_TRUE(IdleUntil([&] {
            termios device = Device();
            return cfgetospeed(&device) == c.speed && ((device.c_cflag & CSTOPB) != 0) == c.twoStopBits;
        })) << c.baudRate;
        // ser2net's answers agree with what was asked.
        EXPECT_TRUE(IdleUntil([&] {
            GetCommState(id, &dcb);
            return dcb.BaudRate == c.baudRate && dcb.StopBits == c.stopBits;
        })) << c.baudRate;
    }
}

TEST_F(Ser2netTest, ControlLinesAndBreakDoNotWaitForAnswers) {
    int id = Open(1, server->Rfc2217Line());
    ASSERT_EQ(id, 0);
    // ser2net reports the lines of a pseudo-terminal as all off.
    EXPECT_TRUE(IdleUntil([&] { return ModemStatus(id) == 0; }));
    auto start = std::chrono::steady_clock::now();
    for (int function : {CLRDTR, SETDTR, CLRRTS, SETRTS}) EXPECT_EQ(EscapeCommFunction(id, function), 0) << function;
    EXPECT_EQ(SetCommBreak(id), 0);
    EXPECT_EQ(ClearCommBreak(id), 0);
    EXPECT_EQ(FlushComm(id, 0), 0);
    EXPECT_EQ(FlushComm(id, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the calls return at once";
    // The line still works afterwards.  The device answers only once the
    // port's bytes have come, so that its answer cannot be lost to the
    // purge, which goes to ser2net before them.
    ASSERT_TRUE(WriteAll(id, "after"));
    EXPECT_EQ(DeviceRead(5), "after");
    ASSERT_EQ(write(pty.master, "reply", 5), 5);
    EXPECT_EQ(ReadCount(id, 5), "reply");
}

TEST_F(Ser2netTest, KillingTheServerFailsReadsAndWritesAndDropsCarrier) {
    int id = Open(1, server->Rfc2217Line());
    ASSERT_EQ(id, 0);
    auto [atDevice, atPort] = Exchange(id, "ping", "pong");
    ASSERT_EQ(atPort, "pong");
    server->Kill();
    char byte = 0;
    EXPECT_TRUE(IdleUntil([&] { return ReadComm(id, &byte, 1) == IE_HARDWARE; }));
    EXPECT_EQ(WriteComm(id, "x", 1), -1);
    EXPECT_EQ(ModemStatus(id) & MS_RLSD_ON, 0);
    EXPECT_EQ(CloseComm(id), 0);
}

}  // namespace
}  // namespace rfc2217_tests
