// A program started beside a benchmark: a peer on a line, socat, the pelion
// program as the far host.  Started with posix_spawn, never with fork,
// because the benchmark runs the library's driver threads.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelion::bench {

// Where a child starts and what its descriptors are.  Its standard input,
// output and error are /dev/null unless set here.
struct ChildSetup {
    // Its current directory; empty: the benchmark's.
    std::string directory{};
    // Pairs of the child's descriptor and the benchmark's that it takes.
    std::vector<std::pair<int, int>> descriptors{};
    // Pairs of the child's descriptor and a file, made afresh, it writes.
    std::vector<std::pair<int, std::string>> outputs{};
};

class ChildProcess {
public:
    // Starts argv[0], looked up on PATH; fails (Fail) when it cannot.
    explicit ChildProcess(const std::vector<std::string> &argv, const ChildSetup &setup = {});
    // Kills it (SIGKILL) if it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }

    // Its exit status once it has ended, waiting for that up to
    // limitSeconds; nothing when it still runs then.  A child that a
    // signal ended gives 128 + the signal's number.
    std::optional<int> wait(double limitSeconds);
    // Its exit status; fails (Fail) when it has not ended within limitSeconds.
    int finish(double limitSeconds);
    // Sends it signal, unless it has ended, and waits for its end; its exit status.
    int end(int signal);

    // Its processor time (user and system) in seconds, once it has ended
    // (0 before).
    double cpu() const;
    // Its context switches, voluntary and not, once it has ended (0 before).
    long switches() const { return usage_.ru_nvcsw + usage_.ru_nivcsw; }

private:
    // Waits for its end, however long, and keeps its status and usage.
    void reap();

    std::string name_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    rusage usage_{};
};

}  // namespace pelion::bench
