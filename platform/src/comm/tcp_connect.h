// Reaching HOST:PORT for the network lines (tcp:, rfc2217:).
#pragma once

#include <chrono>

#include "comm/backend.h"
#include "comm/unique_fd.h"

namespace pelion::platform::comm {

// How long OpenComm may wait for a network line: connecting and whatever
// the line's protocol must settle before the port is usable.
constexpr int kConnectSeconds = 5;

// Connects to spec.target (HOST:PORT, HOST a name, an IPv4 address or an
// IPv6 address in brackets) before deadline: 0 with socket set (non-
// blocking, bytes sent as they come), or the refusal: IE_DEFAULT for a
// target not written so or options given, IE_HARDWARE for a host that
// cannot be found or a connection not made in time.
int ConnectTcp(const LineSpec &spec, std::chrono::steady_clock::time_point deadline, UniqueFd &socket);

}  // namespace pelion::platform::comm
