// A line with buffers and damage between two programs: two pseudo-terminal
// pairs whose slaves are linked at --a and --b, joined by this process,
// which holds up to --depth bytes in flight each way (as a USB adapter, a
// network serial server or a modem with its buffers does), and which can
// flip one bit of a byte, drop a byte, and hold every byte back for a
// while.  A full queue stops the reading of its side, so a slow reader
// holds its writer back as a real line does.
//
// usage: line_relay --a PATH --b PATH [--depth BYTES] [--flip P] [--drop P]
//                   [--direction both|ab|ba] [--delay MS] [--seed N]
//                   [--trace FILE]
//   --flip, --drop  probability per byte (default 0)
//   --direction     which way the damage goes (default both); "ab" is from
//                   the program on --a to the program on --b
//   --delay         milliseconds every byte waits in the relay
//   --trace         writes each ZMODEM header that passes, as it arrives
//                   (damage included), with its direction and the byte
//                   count of that direction at its start
//
// It runs until SIGTERM or SIGINT, then removes its links and prints one
// line per direction on standard output:
//   ab carried N flipped N dropped N
// where carried counts the bytes delivered.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopping = 0;
void Stop(int) { stopping = 1; }

[[noreturn]] void Die(const std::string &what) {
    std::fprintf(stderr, "line_relay: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

[[noreturn]] void Usage(const std::string &what) {
    std::fprintf(stderr, "line_relay: %s\n", what.c_str());
    std::exit(2);
}

// Reads the ZMODEM headers of one direction out of its bytes, resumable at
// any split, for the trace.
class HeaderTrace {
public:
    HeaderTrace(FILE *out, const char *direction) : out_(out), direction_(direction) {}

    void feed(std::uint8_t c, std::uint64_t offset, double ms) {
        if (out_ == nullptr) return;
        switch (state_) {
        case State::Search:
            if ((c & 0x7F) == '*') state_ = State::Pad;
            return;
        case State::Pad:
            if (c == 0x18) state_ = State::Dle;
            else if ((c & 0x7F) != '*') state_ = State::Search;
            return;
        case State::Dle:
            kind_ = static_cast<char>(c);
            start_ = offset;
            startMs_ = ms;
            count_ = 0;
            escaped_ = false;
            nibble_ = -1;
            state_ = (c == 'A' || c == 'B' || c == 'C') ? State::Body : State::Search;
            return;
        case State::Body:
            if (kind_ == 'B') hexDigit(c);
            else binaryByte(c);
            if (count_ == 5) {
                print();
                state_ = State::Search;
            }
            return;
        }
    }

private:
    enum class State { Search, Pad, Dle, Body };

    void hexDigit(std::uint8_t c) {
        c &= 0x7F;
        int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (value < 0) {
            fields_[count_++] = 0xFF;  // shown as it came: damaged
            return;
        }
        if (nibble_ < 0) {
            nibble_ = value;
            return;
        }
        fields_[count_++] = static_cast<std::uint8_t>(nibble_ * 16 + value);
        nibble_ = -1;
    }

    void binaryByte(std::uint8_t c) {
        if (!escaped_ && c == 0x18) {
            escaped_ = true;
            return;
        }
        if (escaped_) c = c == 'l' ? 0x7F : c == 'm' ? 0xFF : static_cast<std::uint8_t>(c ^ 0x40);
        escaped_ = false;
        fields_[count_++] = c;
    }

    void print() {
        static const char *const kNames[] = {"ZRQINIT", "ZRINIT", "ZSINIT", "ZACK",   "ZFILE",      "ZSKIP",
                                             "ZNAK",    "ZABORT", "ZFIN",   "ZRPOS",  "ZDATA",      "ZEOF",
                                             "ZFERR",   "ZCRC",   "ZCHALLENGE", "ZCOMPL", "ZCAN",  "ZFREECNT",
                                             "ZCOMMAND"};
        std::uint32_t position = fields_[1] | fields_[2] << 8 | fields_[3] << 16 |
                                 static_cast<std::uint32_t>(fields_[4]) << 24;
        const char *name = fields_[0] < std::size(kNames) ? kNames[fields_[0]] : "?";
        std::fprintf(out_, "%10.3f %s %10llu %c %-10s %u\n", startMs_, direction_,
                     static_cast<unsigned long long>(start_), kind_, name, position);
        std::fflush(out_);
    }

    FILE *out_;
    const char *direction_;
    State state_ = State::Search;
    char kind_ = 0;
    std::uint64_t start_ = 0;
    double startMs_ = 0;
    std::uint8_t fields_[5]{};
    int count_ = 0;
    bool escaped_ = false;
    int nibble_ = -1;
};

struct Byte {
    std::uint8_t value;
    Clock::time_point due;
};

// One way through the relay: read from one master, damaged, held, written
// to the other.
class Direction {
public:
    Direction(const char *name, int from, int to, std::size_t depth, double flip, double drop,
              std::chrono::milliseconds delay, std::uint64_t seed, FILE *trace, Clock::time_point epoch)
        : name_(name),
          from_(from),
          to_(to),
          depth_(depth),
          flip_(flip),
          drop_(drop),
          delay_(delay),
          random_(seed),
          trace_(trace, name),
          epoch_(epoch) {}

    bool wantsInput() const { return queue_.size() < depth_; }
    bool hasDue(Clock::time_point now) const { return !queue_.empty() && queue_.front().due <= now; }
    // How long until the first byte is due, when one waits.
    int msUntilDue(Clock::time_point now) const {
        if (queue_.empty()) return -1;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(queue_.front().due - now).count();
        return wait < 0 ? 0 : static_cast<int>(wait);
    }
    int from() const { return from_; }
    int to() const { return to_; }

    void read(Clock::time_point now) {
        std::uint8_t buffer[65536];
        std::size_t room = std::min(sizeof buffer, depth_ - queue_.size());
        ssize_t n = ::read(from_, buffer, room);
        if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) Die(std::string(name_) + " read");
        for (ssize_t i = 0; i < n; ++i) {
            std::uint8_t c = buffer[i];
            if (drop_ > 0 && chance_(random_) < drop_) {
                ++dropped_;
                continue;
            }
            if (flip_ > 0 && chance_(random_) < flip_) {
                c ^= static_cast<std::uint8_t>(1u << bit_(random_));
                ++flipped_;
            }
            queue_.push_back({c, now + delay_});
        }
    }

    void write(Clock::time_point now) {
        std::uint8_t buffer[65536];
        std::size_t n = 0;
        for (auto it = queue_.begin(); it != queue_.end() && n < sizeof buffer && it->due <= now; ++it)
            buffer[n++] = it->value;
        if (n == 0) return;
        ssize_t written = ::write(to_, buffer, n);
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR || errno == EIO) return;
            Die(std::string(name_) + " write");
        }
        double ms = std::chrono::duration<double, std::milli>(now - epoch_).count();
        for (ssize_t i = 0; i < written; ++i) trace_.feed(buffer[i], carried_ + static_cast<std::uint64_t>(i), ms);
        carried_ += static_cast<std::uint64_t>(written);
        queue_.erase(queue_.begin(), queue_.begin() + written);
    }

    void report() const {
        std::printf("%s carried %llu flipped %llu dropped %llu\n", name_, static_cast<unsigned long long>(carried_),
                    static_cast<unsigned long long>(flipped_), static_cast<unsigned long long>(dropped_));
    }

private:
    const char *name_;
    int from_;
    int to_;
    std::size_t depth_;
    double flip_;
    double drop_;
    std::chrono::milliseconds delay_;
    std::mt19937_64 random_;
    std::uniform_real_distribution<double> chance_{0.0, 1.0};
    std::uniform_int_distribution<int> bit_{0, 7};
    HeaderTrace trace_;
    Clock::time_point epoch_;
    std::deque<Byte> queue_;
    std::uint64_t carried_ = 0;
    std::uint64_t flipped_ = 0;
    std::uint64_t dropped_ = 0;
};

// One pseudo-terminal pair: the master stays here, the slave (raw, held
// open so the line stays up while programs come and go) is linked at path.
int OpenPair(const std::string &path) {
    int master = -1;
    int slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) Die("openpty");
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Linked under a temporary name first, so the path appears complete.
    std::string temporary = path + ".new";
    unlink(temporary.c_str());
    if (symlink(name, temporary.c_str()) != 0 || rename(temporary.c_str(), path.c_str()) != 0) Die("link " + path);
    return master;  // the slave descriptor stays open until the process ends
}

double Probability(const char *text) {
    char *end = nullptr;
    double p = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(p >= 0 && p <= 1)) Usage(std::string("not a probability: ") + text);
    return p;
}

unsigned long long Number(const char *text) {
    char *end = nullptr;
    unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') Usage(std::string("not a number: ") + text);
    return n;
}

}  // namespace

int main(int argc, char **argv) {
    std::string pathA, pathB, direction = "both", tracePath;
    std::size_t depth = 65536;
    double flip = 0, drop = 0;
    unsigned long long delayMs = 0, seed = 1;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        if (i + 1 >= argc) Usage("missing value for " + std::string(option));
        const char *value = argv[++i];
        if (option == "--a") pathA = value;
        else if (option == "--b") pathB = value;
        else if (option == "--depth") depth = Number(value);
        else if (option == "--flip") flip = Probability(value);
        else if (option == "--drop") drop = Probability(value);
        else if (option == "--direction") direction = value;
        else if (option == "--delay") delayMs = Number(value);
        else if (option == "--seed") seed = Number(value);
        else if (option == "--trace") tracePath = value;
        else Usage("unknown option " + std::string(option));
    }
    if (pathA.empty() || pathB.empty()) Usage("--a and --b are needed");
    if (depth == 0) Usage("--depth must be at least 1");
    if (direction != "both" && direction != "ab" && direction != "ba") Usage("--direction is both, ab or ba");

    signal(SIGTERM, Stop);
    signal(SIGINT, Stop);
    signal(SIGPIPE, SIG_IGN);
    FILE *trace = nullptr;
    if (!tracePath.empty() && (trace = std::fopen(tracePath.c_str(), "w")) == nullptr) Die(tracePath);

    int masterA = OpenPair(pathA);
    int masterB = OpenPair(pathB);
    auto epoch = Clock::now();
    auto delay = std::chrono::milliseconds(delayMs);
    bool damageAb = direction != "ba", damageBa = direction != "ab";
    // Each direction draws from a seed of its own, so one direction's
    // damage does not depend on how the other's traffic was split.
    Direction ways[2] = {
        {"ab", masterA, masterB, depth, damageAb ? flip : 0, damageAb ? drop : 0, delay, seed * 2 + 1, trace, epoch},
        {"ba", masterB, masterA, depth, damageBa ? flip : 0, damageBa ? drop : 0, delay, seed * 2 + 2, trace, epoch},
    };

    while (stopping == 0) {
        auto now = Clock::now();
        pollfd fds[2] = {{masterA, 0, 0}, {masterB, 0, 0}};
        int timeout = -1;
        for (Direction &way : ways) {
            pollfd &in = way.from() == masterA ? fds[0] : fds[1];
            pollfd &out = way.to() == masterA ? fds[0] : fds[1];
            if (way.wantsInput()) in.events |= POLLIN;
            if (way.hasDue(now)) out.events |= POLLOUT;
            else if (int wait = way.msUntilDue(now); wait >= 0 && (timeout < 0 || wait < timeout)) timeout = wait;
        }
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) Die("poll");
        now = Clock::now();
        for (Direction &way : ways) {
            const pollfd &in = way.from() == masterA ? fds[0] : fds[1];
            const pollfd &out = way.to() == masterA ? fds[0] : fds[1];
            if ((in.revents & POLLIN) != 0 && way.wantsInput()) way.read(now);
            if ((out.revents & POLLOUT) != 0) way.write(now);
        }
    }
    unlink(pathA.c_str());
    unlink(pathB.c_str());
    for (const Direction &way : ways) way.report();
    std::fflush(stdout);
    return 0;
}
