/*
 * Starts a program with posix_spawnp on chosen descriptors, then waits for it or ends it. Only
 * reap() sets status_, so a set status_ means that the pid has been given back to the system and
 * must not be signalled or waited for again; wait(), end() and the destructor test it first.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "comm/unique_fd.h"
#include "support/failure.h"
#include "support/timing.h"

extern char **environ;

namespace pelion::bench {

namespace {

bool Sets(const ChildSetup &setup, int descriptor) {
    auto is = [descriptor](const auto &entry) { return entry.first == descriptor; };
    return std::any_of(setup.descriptors.begin(), setup.descriptors.end(), is) ||
           std::any_of(setup.outputs.begin(), setup.outputs.end(), is);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const ChildSetup &setup) : name_(argv.at(0)) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order added, so a pair such as {3, 1} copies the
    // benchmark's output before 1 is replaced below.
    for (auto [child, parent] : setup.descriptors) posix_spawn_file_actions_adddup2(&actions, parent, child);
    for (const auto &[child, path] : setup.outputs)
        posix_spawn_file_actions_addopen(&actions, child, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (!Sets(setup, standard))
            posix_spawn_file_actions_addopen(&actions, standard, "/dev/null",
                                             standard == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    // Added after the opens, so a relative output path starts from the benchmark's directory, not
    // the child's.
    if (!setup.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.directory.c_str());
    // posix_spawn copies the words and writes none of them.
    std::vector<char *> words;
    for (const std::string &word : argv) words.push_back(const_cast<char *>(word.c_str()));
    words.push_back(nullptr);
    // The error number is returned, not left in errno. When the constructor throws, the destructor
    // does not run, so no signal goes to pid -1.
    int error = posix_spawnp(&pid_, name_.c_str(), &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) Fail("cannot start " + name_ + ": " + std::strerror(error));
}

ChildProcess::~ChildProcess() {
    if (!status_) end(SIGKILL);
}

std::optional<int> ChildProcess::wait(double limitSeconds) {
    if (status_) return status_;
    // A process descriptor turns readable when the child ends: the wait
    // wakes at that moment, not at the next step of a polling loop.
    platform::comm::UniqueFd watch(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
    if (!watch.Valid()) Fail("cannot watch " + name_ + ": " + std::strerror(errno));
    Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limitSeconds));
    for (;;) {
        // Worked out afresh on each round, so interruptions do not extend the limit; a negative
        // timeout would make poll wait forever.
        double left = std::max(0.0, Seconds(deadline - Clock::now()));
        pollfd ended{watch.Get(), POLLIN, 0};
        // Rounded up, so that 0.4 ms left waits 1 ms instead of giving up early.
        int ready = poll(&ended, 1, static_cast<int>(std::ceil(left * 1000)));
        if (ready > 0) break;
        if (ready == 0) return std::nullopt;
        if (errno != EINTR) Fail("cannot wait for " + name_ + ": " + std::strerror(errno));
    }
    reap();
    return status_;
}

int ChildProcess::finish(double limitSeconds) {
    if (std::optional<int> status = wait(limitSeconds)) return *status;
    Fail(name_ + " did not end within " + std::to_string(static_cast<int>(limitSeconds)) + " s");
}

int ChildProcess::end(int signal) {
    if (!status_) {
        // A child that has ended but is not reaped still holds its pid, so the signal cannot reach
        // another process.
        kill(pid_, signal);
        reap();
    }
    return *status_;
}

double ChildProcess::cpu() const { return CpuOf(usage_); }

void ChildProcess::reap() {
    int status = 0;
    while (wait4(pid_, &status, 0, &usage_) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace pelion::bench
