// What the backend tests share: ports opened on a line named in the test,
// a private directory for cables and links, pseudo-terminal pairs, and a
// second process running the driver.
#pragma once

#include <string>
#include <vector>

#include "../comm_fixture.h"

namespace backends {

// A pseudo-terminal pair made by the test, both sides raw.
struct PtyPair {
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;
    void CloseMaster();

    int master = -1;
    int slave = -1;
    std::string slaveName;
};

// A second process running the helper program (backend_child.cpp) with
// the given arguments and environment additions.  Its standard output
// comes back through Line(); closing its input (Release) tells it to end.
class Child {
public:
    Child(const std::vector<std::string> &args, const std::vector<std::string> &environment);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // The next line it printed, without its newline; "" at its end or
    // after ten seconds.
    std::string Line();
    void Release();
    // Its exit status (waits for it).
    int Wait();

private:
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

class BackendTest : public DriverTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens COM n on line (PELION_COMn): the identifier or the IE_ code.
    static int Open(int comNumber, const std::string &line, std::uint16_t rxSize = 4096,
                    std::uint16_t txSize = 4096);
    // Queues all of data, idling while the transmit queue is full; false
    // after ten seconds.
    static bool WriteAll(int id, const std::string &data);
    // Reads n bytes, idling while fewer have come; what came after ten
    // seconds.
    static std::string ReadCount(int id, std::size_t n);
    // Sends each way at once, reading as it goes: what b and a received.
    static std::pair<std::string, std::string> Exchange(int a, int b, const std::string &toB, const std::string &toA);
    // Bytes of every value, in a pattern that does not repeat with short
    // periods.
    static std::string Pattern(std::size_t n, unsigned seed = 1);
    // The port's modem status (MS_ bits), as SetCommEventMask shows it.
    static std::uint8_t ModemStatus(int id);
    // Writes rounds short messages to port id, emptying its transmit queue
    // (FlushComm 0) the moment each WriteComm returns, then reads what the
    // line's far end (far, a descriptor) received: the messages the line had
    // taken before their flush that the far end never saw.
    static std::vector<std::string> LostToTransmitFlushes(int id, int far, int rounds);

    // A private directory: the cable directory, and room for links.
    std::string directory;
};

}  // namespace backends
