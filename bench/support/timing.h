// Wall time and processor time, the measures of the benchmarks' figures.
#pragma once

#include <sys/resource.h>

#include <chrono>

namespace pelion::bench {

using Clock = std::chrono::steady_clock;

// A span of wall time, in seconds.
double Seconds(Clock::duration span);
// The seconds since start.
double Since(Clock::time_point start);

// The processor time (user and system) of a usage record, in seconds.
double CpuOf(const rusage &usage);
// This process's processor time so far, in seconds: all its threads, the
// library's driver threads among them.
double OwnCpu();

// One transfer's wall time and each side's processor time, in seconds.
struct TransferFigures {
    double seconds = 0;
    double senderCpu = 0;
    double receiverCpu = 0;
};

}  // namespace pelion::bench
