/*
 * Turns clock spans and usage records into seconds as doubles, so that wall and processor time
 * share one unit.
 */
#include "support/timing.h"

namespace pelion::bench {

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

double Since(Clock::time_point start) { return Seconds(Clock::now() - start); }

double CpuOf(const rusage &usage) {
    // For example, tv_sec 1 and tv_usec 250000 give 1.25.
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double OwnCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuOf(usage);
}

}  // namespace pelion::bench
