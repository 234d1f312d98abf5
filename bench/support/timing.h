// Wall time and processor time, the measures of the benchmarks' figures.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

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

// Of a transfer's runs (at least one), the one of median time(run): its
// figures stay together.
template <class Figures, class Time>
Figures MedianBy(std::vector<Figures> runs, Time time) {
    std::sort(runs.begin(), runs.end(), [&](const Figures &a, const Figures &b) { return time(a) < time(b); });
    return runs[runs.size() / 2];
}

// Of runs runs of a transfer (at least one), the one of median time.
template <class Run>
TransferFigures MedianOf(int runs, Run run) {
    std::vector<TransferFigures> done;
    for (int i = 0; i < std::max(runs, 1); ++i) done.push_back(run());
    return MedianBy(std::move(done), [](const TransferFigures &figures) { return figures.seconds; });
}

}  // namespace pelion::bench
