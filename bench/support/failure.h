// How a benchmark fails: by a throw, so that the destructors on the way out
// end and reap the programs it started (socat, the peers, the pelion
// program), which would outlive it otherwise; its main reports the failure.
#pragma once

#include <functional>
#include <string>

namespace pelion::bench {

// Ends the benchmark with message.
[[noreturn]] void Fail(const std::string &message);

// Runs body and returns its exit status.  When it fails (throws), prints
// "program: message" on standard error, after what standard output holds,
// and returns failureStatus.
int RunReportingFailure(const char *program, const std::function<int()> &body, int failureStatus = 1);

}  // namespace pelion::bench
