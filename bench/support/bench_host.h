// The host kit as the benchmarks drive the library with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pelion/hostkit/host.h"

namespace pelion::bench {

// A host for runs of many transfers, loading libraryPath (empty: the host
// kit's own choice).  It keeps no log of the services it serves: a
// transfer asks for the keyboard twice a subpacket, and the log's growth
// would count as the library's processor time.  No platform window stands
// behind its windows.
hostkit::HostOptions QuietHostOptions(const std::string &libraryPath = "");

// Makes every service call the host serves take at least microseconds
// more, spent busy as a host in a slower language spends it; 0 takes the
// delay away.
void SlowServices(hostkit::Host &host, double microseconds);

// The port a benchmark opens: COM1, with queues of 16384 bytes each way.
constexpr int kPort = 0;
constexpr int kQueueSize = 16384;

// Opens the port on line (what PELION_COM1 names: a pseudo-terminal, a
// cable); PLOPENCOM's answer.
std::int32_t OpenPort(hostkit::Host &host, const std::string &line);
void ClosePort(hostkit::Host &host);

// Calls a library function that answers a number or a logical (as 1 or
// 0); fails on a host error or an answer of another kind.
std::int32_t CallNumber(hostkit::Host &host, const std::string &name, const std::vector<hostkit::Arg> &args);

}  // namespace pelion::bench
