// Debian's ser2net, run beside a test: it serves a device of the test's
// (one end of a pseudo-terminal pair) on 127.0.0.1 as an RFC 2217 port
// and as a raw TCP port, each on a port no one else listens on.  It runs
// in the foreground, without lock files, with its configuration, log and
// pid file in a directory of the test; it is killed and reaped when the
// object goes.
//
// ser2net opens the device only when a client connects, and after a
// client has gone it keeps the device for a moment and refuses the next
// one: use one server for each connection.
#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

namespace pelion::testing {

class Ser2netServer {
public:
    // Starts it and waits (ten seconds at most) until both ports listen.
    Ser2netServer(const std::string &directory, const std::string &device);

    bool Up() const;
    // The port's line (a PELION_COMn value) for each way of reaching it.
    std::string Rfc2217Line() const;
    std::string TcpLine() const;
    // What it wrote.
    std::string Log() const;
    // Kills it and reaps it.
    void Kill() { process_.reset(); }

private:
    const int rfc2217Port_;
    const int tcpPort_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace pelion::testing
