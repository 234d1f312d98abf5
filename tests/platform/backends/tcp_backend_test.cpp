// tcp:HOST:PORT against a listening socket of the test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "backend_fixture.h"

namespace backends {
namespace {

// Runs the driver's TCP client against a loopback socket that the test owns, so both ends of the
// connection are in one process. SetUp starts the listener and records its port number, a test
// opens COM1 on that address, and AcceptPeer then yields the far end as a plain descriptor. Bulk
// tests drive that descriptor from a second thread while the main thread uses the comm calls, and
// compare the bytes only after joining it.
class TcpTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port field is still zero here, so the kernel picks a free port; getsockname below
        // reads back which one.
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
    }
    void TearDown() override {
        if (listener >= 0) close(listener);
        BackendTest::TearDown();
    }

    // Waits at most ten seconds, so a connection that never comes gives -1 instead of a hang. The
    // caller owns the returned descriptor and closes it.
    int AcceptPeer() {
        pollfd wait{listener, POLLIN, 0};
        if (poll(&wait, 1, 10000) != 1) return -1;
        return accept(listener, nullptr, nullptr);
    }

    int listener = -1;
    int port = 0;
};

TEST_F(TcpTest, BytesPassBothWaysUntilThePeerCloses) {
    for (const char *host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        int id = Open(1, "tcp:" + std::string(host) + ":" + std::to_string(port));
        ASSERT_EQ(id, 0);
        int peer = AcceptPeer();
        ASSERT_GE(peer, 0);
        EXPECT_EQ(ModemStatus(id), MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
        const std::string out = Pattern(200000, 11), in = Pattern(200000, 12);
        std::string received;
        std::thread far([&] {
            std::size_t written = 0;
            while (received.size() < out.size() || written < in.size()) {
                // POLLOUT is asked for only while bytes remain to be sent: a socket with room is
                // always writable, and poll would otherwise return at once on every turn.
                pollfd wait{peer, static_cast<short>(POLLIN | (written < in.size() ? POLLOUT : 0)), 0};
                if (poll(&wait, 1, 10000) <= 0) return;
                if (wait.revents & POLLIN) {
                    char buffer[8192];
                    ssize_t n = read(peer, buffer, sizeof buffer);
                    if (n <= 0) return;
                    received.append(buffer, static_cast<std::size_t>(n));
                }
                if (wait.revents & POLLOUT) {
                    ssize_t n = write(peer, in.data() + written, std::min<std::size_t>(in.size() - written, 8192));
                    if (n > 0) written += static_cast<std::size_t>(n);
                }
            }
        });
        // All of out is written before any of in is read, so the peer has to be reading at the
        // same time, hence the thread.
        EXPECT_TRUE(WriteAll(id, out));
        std::string got = ReadCount(id, in.size());
        far.join();
        EXPECT_TRUE(received == out) << received.size() << " of " << out.size();
        EXPECT_TRUE(got == in) << got.size() << " of " << in.size();

        ASSERT_EQ(write(peer, "bye", 3), 3);
        close(peer);
        // The lines drop while "bye" is still unread; the next read shows that bytes received
        // before the close outlive the connection.
        EXPECT_TRUE(IdleUntil([&] { return ModemStatus(id) == 0; }));
        EXPECT_EQ(ReadCount(id, 3), "bye");
        char byte = 0;
        EXPECT_EQ(ReadComm(id, &byte, 1), IE_HARDWARE);
        // The result is the negated count of the block, here one byte.
        EXPECT_EQ(WriteComm(id, "x", 1), -1);
        EXPECT_EQ(CloseComm(id), 0);
    }
}

// Blocks written while the socket still holds earlier ones unsent go
// after them: the peer reads late and slowly, so the writer meets a line
// that holds bytes, one that takes more at once, and a full queue.
TEST_F(TcpTest, BlocksWrittenWhileTheLineStillHoldsSomeGoOutInOrderAndTheCountEmpties) {
    int id = Open(1, "tcp:127.0.0.1:" + std::to_string(port), 4096, 4096);
    ASSERT_EQ(id, 0);
    int peer = AcceptPeer();
    ASSERT_GE(peer, 0);
    const std::string out = Pattern(3000000, 13);
    std::string received;
    std::thread far([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (received.size() < out.size()) {
            pollfd wait{peer, POLLIN, 0};
            if (poll(&wait, 1, 10000) <= 0) return;
            char buffer[4096];
            ssize_t n = read(peer, buffer, sizeof buffer);
            if (n <= 0) return;
            received.append(buffer, static_cast<std::size_t>(n));
            // After full 4096-byte reads the total is a multiple of 7 at every seventh read, as
            // 4096 leaves remainder 1; shorter reads shift the pauses.
            if (received.size() % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // 3000000 bytes make 4285 blocks of 700 and a last one of 500, which substr cuts to what is
    // left.
    for (std::size_t at = 0; at < out.size(); at += 700) ASSERT_TRUE(WriteAll(id, out.substr(at, 700)));
    EXPECT_TRUE(IdleUntil([&] { return Status(id).cbOutQue == 0; }));
    far.join();
    EXPECT_TRUE(received == out) << received.size() << " of " << out.size();
    close(peer);
}

TEST_F(TcpTest, NoListenerAndBadFormsAreRefused) {
    close(listener);
    // Keeps TearDown from closing the same descriptor number twice.
    listener = -1;
    ::testing::internal::CaptureStderr();
    // A well-formed address that cannot be reached gives IE_HARDWARE, while the malformed ones
    // below give IE_DEFAULT.
    EXPECT_EQ(Open(1, "tcp:127.0.0.1:" + std::to_string(port)), IE_HARDWARE);
    EXPECT_EQ(Open(1, "tcp:127.0.0.1"), IE_DEFAULT);
    EXPECT_EQ(Open(1, "tcp::80"), IE_DEFAULT);
    EXPECT_EQ(Open(1, "tcp:127.0.0.1:80?x=1"), IE_DEFAULT);
    // The .invalid domain is reserved and never resolves, so this fails at the name lookup.
    EXPECT_EQ(Open(1, "tcp:no-such-host.invalid:80"), IE_HARDWARE);
    std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("cannot connect"), std::string::npos) << messages;
    EXPECT_NE(messages.find("write tcp:HOST:PORT"), std::string::npos) << messages;
}

}  // namespace
}  // namespace backends
