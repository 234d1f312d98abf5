// The driver's side of the caller's idle wait: the open ports whose line
// the caller reads itself while it waits (see PortLink's caller lease).
#pragma once

#include <poll.h>

#include <cstddef>

namespace pelion::platform::comm {

// Fills fds (and ports, their identifiers) with up to max descriptors the
// wait watches for input, and leases each of those lines to the caller.
std::size_t CallerWatch(pollfd *fds, int *ports, std::size_t max);
// Reads what the ready ones of the n descriptors hold into their ports'
// receive queues.
void CallerServe(const pollfd *fds, const int *ports, std::size_t n);

}  // namespace pelion::platform::comm
