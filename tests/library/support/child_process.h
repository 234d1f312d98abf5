// A program run beside a test: the far end of a line (a file transfer
// tool, or the pelion program as a second host).  Started with
// posix_spawn, never with fork, because the test process runs driver
// threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pelion::testing {

struct ChildOptions {
    std::string directory;   // the child's current directory; empty = the test's
    std::string outputPath;  // its standard output and error go here; empty = /dev/null
};

class ChildProcess {
public:
    // Starts argv[0] (looked up on PATH) with standard input from /dev/null.
    // Fails the test and holds no process when it cannot be started.
    ChildProcess(const std::vector<std::string> &argv, const ChildOptions &options = {});
    // Kills the process if it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status once the process has ended within the time, else
    // none; a process ended by a signal gives 128 + the signal.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // What it wrote, when its output went to a file.
    std::string output() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string outputPath_;
};

}  // namespace pelion::testing
