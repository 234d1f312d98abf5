/*
 * Opens ports of the driver under test on chosen lines and pushes bytes through them, with a
 * pseudo-terminal or a spawned helper process as the far end. A test normally names a line through
 * Open, then hands the returned id to the transfer helpers. Those retry partial writes and short
 * reads inside IdleUntil, so a stalled line shows up as a false or short result. The helper
 * process is steered by its pipes: a line on its output reports progress, and closing its input
 * lets it end.
 */
#include "backend_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <random>

extern char **environ;

namespace backends {

PtyPair::PtyPair() {
    char name[128] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) throw std::runtime_error("no pseudo-terminal");
    // Only the master is non-blocking, so a test reading it directly gets an error at once when no
    // bytes wait.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    slaveName = name;
}

PtyPair::~PtyPair() {
    CloseMaster();
    if (slave >= 0) close(slave);
}

// Setting the descriptor to -1 lets the destructor call this again after a test has hung up early.
void PtyPair::CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
}

Child::Child(const std::vector<std::string> &args, const std::vector<std::string> &environment) {
    int in[2], out[2];
    // Close-on-exec keeps the child from inheriting the write end of its own input, which would
    // stop it from ever seeing end of file. The copies made onto 0 and 1 lose the flag and
    // survive.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> all = {PELION_BACKEND_CHILD};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The given variables go in front of the inherited ones because a lookup takes the first
    // match, so they override a variable of the same name.
    std::vector<std::string> variables = environment;
    for (char **variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
    std::vector<char *> envp;
    for (std::string &variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, PELION_BACKEND_CHILD, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (failed != 0) throw std::runtime_error("cannot start the helper program");
    pid_ = pid;
}

Child::~Child() {
    // The input must close before the wait: the helper holds its port until end of file, and
    // waiting first would hang.
    Release();
    Wait();
    if (output_ >= 0) close(output_);
}

// Returns the next line without its newline, keeping whatever arrived after it for the next call.
// One ten-second deadline covers the whole call; time-out, end of file and a blank line all give
// an empty string.
std::string Child::Line() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{output_, POLLIN, 0};
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) return {};
        char buffer[256];
        ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) return {};
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void Child::Release() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

// Reaps the child once. A second call, or a child ended by a signal, gives -1.
int Child::Wait() {
    if (pid_ < 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BackendTest::SetUp() {
    DriverTest::SetUp();
    char pattern[] = "/tmp/pelion-backends-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    setenv("PELION_CABLE_DIR", directory.c_str(), 1);
}

void BackendTest::TearDown() {
    // The base class finishes before the cable directory is removed.
    DriverTest::TearDown();
    unsetenv("PELION_CABLE_DIR");
    std::filesystem::remove_all(directory);
}

int BackendTest::Open(int comNumber, const std::string &line, std::uint16_t rxSize, std::uint16_t txSize) {
    // The variable must be set before OpenComm, which is given only the port's name.
    setenv(Variable(comNumber).c_str(), line.c_str(), 1);
    return OpenComm(("COM" + std::to_string(comNumber)).c_str(), rxSize, txSize);
}

bool BackendTest::WriteAll(int id, const std::string &data) {
    std::size_t sent = 0;
    bool done = IdleUntil([&] {
        // Offers at most 30000 bytes at a time and advances by what was taken: 70000 bytes go as
        // 30000, 30000 and 10000 if each call takes all.
        int n = WriteComm(id, data.data() + sent, static_cast<int>(std::min<std::size_t>(data.size() - sent, 30000)));
        if (n > 0) sent += static_cast<std::size_t>(n);
        return sent == data.size();
    });
    return done;
}

std::string BackendTest::ReadCount(int id, std::size_t n) {
    std::string got;
    IdleUntil([&] {
        char buffer[4096];
        // Never asks for more than is still missing, so bytes beyond n stay in the port for the
        // next read.
        int read = ReadComm(id, buffer, static_cast<int>(std::min(sizeof buffer, n - got.size())));
        if (read > 0) got.append(buffer, static_cast<std::size_t>(read));
        return got.size() == n;
    });
    return got;
}

std::pair<std::string, std::string> BackendTest::Exchange(int a, int b, const std::string &toB,
                                                          const std::string &toA) {
    std::string atB, atA;
    std::size_t sentToB = 0, sentToA = 0;
    // Each step writes a little one way and then reads that same way, so both directions keep
    // draining and data larger than the queues cannot block the exchange. Reads are not capped at
    // the expected size, so surplus bytes show in the result.
    auto step = [](int from, int to, const std::string &data, std::size_t &sent, std::string &received) {
        if (sent < data.size()) {
            int n = WriteComm(from, data.data() + sent, static_cast<int>(std::min<std::size_t>(data.size() - sent, 8192)));
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        char buffer[8192];
        int n = ReadComm(to, buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    };
    IdleUntil([&] {
        step(a, b, toB, sentToB, atB);
        step(b, a, toA, sentToA, atA);
        return atB.size() >= toB.size() && atA.size() >= toA.size();
    });
    return {atB, atA};
}

// The same seed repeats the same bytes, but it matters only from byte 256 on: shorter patterns are
// alike for every seed.
std::string BackendTest::Pattern(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i < 256 ? i : random());  // every value first
    return bytes;
}

std::vector<std::string> BackendTest::LostToTransmitFlushes(int id, int far, int rounds) {
    std::vector<std::string> taken;
    for (int round = 0; round < rounds; ++round) {
        // The brackets keep the search below exact: "<1>" is not found inside "<10>".
        std::string message = "<" + std::to_string(round) + ">";
        int length = static_cast<int>(message.size());
        EXPECT_EQ(WriteComm(id, message.data(), length), length);
        // Only what left the queue before the flush is owed to the far end.
        bool handed = Status(id).cbOutQue == 0;
        EXPECT_EQ(FlushComm(id, 0), 0);
        if (handed) taken.push_back(message);
    }
    std::string got;
    pollfd wait{far, POLLIN, 0};
    // A tenth of a second of silence counts as the end of what the far end will receive.
    while (poll(&wait, 1, 100) > 0) {
        char buffer[4096];
        ssize_t n = read(far, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> lost;
    for (const std::string &message : taken)
        if (got.find(message) == std::string::npos) lost.push_back(message);
    // Without this check, a run where every message was still queued would report no losses and
    // prove nothing.
    EXPECT_GT(taken.size(), 0u) << "no message left the queue before its flush";
    return lost;
}

std::uint8_t BackendTest::ModemStatus(int id) {
    // The call that yields the area also sets the event mask to 0, so a test using its own mask
    // must set it again afterwards.
    auto *area = reinterpret_cast<std::uint8_t *>(SetCommEventMask(id, 0));
    return area[kModemStatusOffset];
}

}  // namespace backends
