/*
 * Fail throws a std::runtime_error; RunReportingFailure catches it, or another std::exception,
 * once the destructors inside body have run, and turns it into an exit status.
 */
#include "support/failure.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace pelion::bench {

void Fail(const std::string &message) { throw std::runtime_error(message); }

int RunReportingFailure(const char *program, const std::function<int()> &body, int failureStatus) {
    try {
        return body();
    } catch (const std::exception &failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", program, failure.what());
        return failureStatus;
    }
}

}  // namespace pelion::bench
