// A network serial port (rfc2217:HOST:PORT) that cannot be had, as a host
// sees it: the open fails with the hardware result within the driver's
// five seconds, and the port stays closed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "support/library_fixture.h"

namespace pelion::testing {
namespace {

using namespace std::chrono_literals;

// A socket on 127.0.0.1 that listens but is never accepted from: the
// kernel completes connections to it, and nothing ever answers.
class SilentListener {
public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { Close(); }
    int port() const { return port_; }
    // Stops listening: the port then has no server at all.
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class Rfc2217OpenTest : public LibraryTest {
protected:
    std::int32_t Open() {
        return Int("PLOPENCOM", {Arg::integer(0), Arg::integer(1024), Arg::integer(1024), Arg::integer(0)});
    }
};

TEST_F(Rfc2217OpenTest, AServerThatCannotBeHadFailsTheOpenWithinFiveSeconds) {
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "a server that never answers" : "no server");
        SilentListener listener;
        if (!running) listener.Close();
        ScopedEnv com1("PELION_COM1", "rfc2217:127.0.0.1:" + std::to_string(listener.port()));
        ::testing::internal::CaptureStderr();
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Open(), -496);
        auto took = std::chrono::steady_clock::now() - start;
        std::string messages = ::testing::internal::GetCapturedStderr();
        EXPECT_LT(took, 5500ms);
        EXPECT_NE(messages.find("COM1"), std::string::npos) << messages;
        EXPECT_EQ(Int("PLCLOSECOM", {Arg::integer(0), Arg::integer(0)}), -497) << "the port stayed closed";
    }
}

}  // namespace
}  // namespace pelion::testing
