/*
 * Sets up and drives a host for benchmark runs: options, an artificial service delay, and port
 * calls. OpenPort and ClosePort both go through CallNumber, so a host error or an answer of
 * another kind leaves either of them as a throw from Fail.
 */
#include "support/bench_host.h"

#include <stdlib.h>

#include <chrono>

#include "support/failure.h"

namespace pelion::bench {

hostkit::HostOptions QuietHostOptions(const std::string &libraryPath) {
    hostkit::HostOptions options;
    options.libraryPath = libraryPath;
    options.keepServiceLog = false;
    options.nativeWindows = false;
    return options;
}

void SlowServices(hostkit::Host &host, double microseconds) {
    if (microseconds <= 0) {
        // An empty hook replaces the earlier one, so a delay does not carry over into later runs.
        host.setServiceHook({});
        return;
    }
    auto delay = std::chrono::duration<double, std::micro>(microseconds);
    // The delay is captured by value because the hook runs after this function has returned.
    host.setServiceHook([delay](hostkit::Host &, const hostkit::ServiceCall &, HostRequest &) {
        auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
        }
        return hostkit::HookResult::Continue;
    });
}

std::int32_t OpenPort(hostkit::Host &host, const std::string &line) {
    // Set before the call, since the name PLOPENCOM opens comes from here; the 1 replaces a line
    // left by an earlier open.
    setenv("PELION_COM1", line.c_str(), 1);
    return CallNumber(host, "PLOPENCOM",
                      {hostkit::Arg::integer(kPort), hostkit::Arg::integer(kQueueSize),
                       hostkit::Arg::integer(kQueueSize), hostkit::Arg::integer(0)});
}

void ClosePort(hostkit::Host &host) {
    // The number answered is dropped, so a close that reports an error code passes unnoticed.
    CallNumber(host, "PLCLOSECOM", {hostkit::Arg::integer(kPort), hostkit::Arg::integer(0)});
}

std::int32_t CallNumber(hostkit::Host &host, const std::string &name, const std::vector<hostkit::Arg> &args) {
    hostkit::CallResult result = host.call(name, args);
    if (result.failed()) Fail(name + " raised a host error");
    if (result.isLogical()) return result.asLogical() ? 1 : 0;
    if (!result.isInteger()) Fail(name + " answered neither a number nor a logical");
    return result.asInteger();
}

}  // namespace pelion::bench
