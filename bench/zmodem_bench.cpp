// ZMODEM side by side with lrzsz, in one run: over one kind of
// pseudo-terminal pair (two linked by socat), sz into rz, our PLTZMODEM
// into rz and sz into our PLRZMODEM, with a random and a text file;
// throughput and processor time per megabyte of each side.  Then the line
// efficiency (payload over line capacity) of PLTZMODEM over a cable paced
// at 128000 bit/s into the pelion program, beside what the escaping and
// framing of that file allow.
//
// usage: zmodem_bench [--size BYTES] [--paced-size BYTES]
//
// sz runs on a socket pair that socat joins to its pseudo-terminal, so
// that the "OO" it sends last is not thrown away when it flushes its
// terminal; its processor time is its own.  rz and this library sit on
// their pseudo-terminals directly.  The library's processor time is this
// process's, its driver threads included.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pelion/hostkit/host.h"
#include "transfer/zmodem_crc32.h"
#include "transfer/zmodem_frames.h"

extern char **environ;

namespace {

// The speed of the paced cable, in bits per second.
constexpr int kPacedRate = 128000;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pelion::hostkit::Arg;

// Ends the bench: main reports it, once the destructors have ended the
// peers it started (socat, sz, rz), which would outlive it otherwise.
[[noreturn]] void Fail(const std::string &message) { throw std::runtime_error(message); }

double Seconds(const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }
double CpuOf(const rusage &usage) { return Seconds(usage.ru_utime) + Seconds(usage.ru_stime); }

double OwnCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuOf(usage);
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A child process; fds maps the child's descriptors to the parent's.
struct Child {
    pid_t pid = -1;
    rusage usage{};
    int status = -1;

    Child(const std::vector<std::string> &argv, const std::string &directory,
          const std::vector<std::pair<int, int>> &fds) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        for (auto [child, parent] : fds) posix_spawn_file_actions_adddup2(&actions, parent, child);
        if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        std::vector<std::string> words = argv;
        std::vector<char *> pointers;
        for (std::string &word : words) pointers.push_back(word.data());
        pointers.push_back(nullptr);
        if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0)
            Fail("cannot start " + argv[0]);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid > 0 && status < 0) {
            kill(pid, SIGKILL);
            Wait();
        }
    }
    void Wait() {
        if (status >= 0) return;
        wait4(pid, &status, 0, &usage);
    }
    // Waits up to the limit, then ends it.
    void WaitOrEnd(double limitSeconds) {
        auto start = Clock::now();
        while (status < 0 && Since(start) < limitSeconds) {
            if (wait4(pid, &status, WNOHANG, &usage) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (status < 0) {
            kill(pid, SIGTERM);
            Wait();
        }
    }
};

// Two pseudo-terminals linked by socat, fresh for each transfer.
class PtyPair {
public:
    explicit PtyPair(const fs::path &directory)
        : a_((directory / "a").string()),
          b_((directory / "b").string()),
          socat_({"socat", "-b", "65536", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_}, "", {}) {
        auto start = Clock::now();
        while (!(fs::exists(a_) && fs::exists(b_)))
            if (Since(start) > 5) Fail("socat made no pseudo-terminals");
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string &a() const { return a_; }
    const std::string &b() const { return b_; }

private:
    std::string a_, b_;
    Child socat_;
};

// rz on a pseudo-terminal, receiving into directory.
std::unique_ptr<Child> StartRz(const std::string &line, const fs::path &directory) {
    int fd = open(line.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) Fail("cannot open " + line);
    auto rz = std::make_unique<Child>(std::vector<std::string>{"rz", "-q"}, directory.string(),
                                      std::vector<std::pair<int, int>>{{0, fd}, {1, fd}});
    close(fd);
    return rz;
}

// sz on a socket pair that socat joins to the pseudo-terminal.
struct SzOnLine {
    std::unique_ptr<Child> relay;
    std::unique_ptr<Child> sz;
};
SzOnLine StartSz(const std::string &line, const fs::path &file) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) Fail("no socket pair");
    SzOnLine started;
    started.relay = std::make_unique<Child>(
        std::vector<std::string>{"socat", "-b", "65536", "FD:3", line + ",raw,echo=0"}, "",
        std::vector<std::pair<int, int>>{{3, pair[0]}});
    started.sz = std::make_unique<Child>(std::vector<std::string>{"sz", "-q", file.string()}, "",
                                         std::vector<std::pair<int, int>>{{0, pair[1]}, {1, pair[1]}});
    close(pair[0]);
    close(pair[1]);
    return started;
}

std::string Contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Check(const fs::path &sent, const fs::path &received, const char *what) {
    if (Contents(sent) != Contents(received)) Fail(std::string(what) + ": the received file differs");
}

struct Figures {
    double seconds = 0;
    double senderCpu = 0;
    double receiverCpu = 0;
};

void Print(const char *what, const fs::path &file, const Figures &f) {
    double mb = static_cast<double>(fs::file_size(file)) / 1e6;
    std::printf("  %-16s %7.3f s %8.1f MB/s   sender %6.2f ms/MB   receiver %6.2f ms/MB\n", what, f.seconds,
                mb / f.seconds, f.senderCpu * 1000 / mb, f.receiverCpu * 1000 / mb);
}

class Bench {
public:
    explicit Bench(fs::path directory) : directory_(std::move(directory)), host_(HostOptions()) {
        host_.load();
        Call("PLSETTRANS", {Arg::integer(3), Arg::integer(0)});  // no status window
    }

    std::int32_t Call(const std::string &name, const std::vector<Arg> &args) {
        pelion::hostkit::CallResult result = host_.call(name, args);
        if (result.failed()) Fail(name + " raised a host error");
        return result.asInteger();
    }

    void OpenPort(const std::string &line) {
        setenv("PELION_COM1", line.c_str(), 1);
        if (Call("PLOPENCOM", {Arg::integer(0), Arg::integer(16384), Arg::integer(16384), Arg::integer(0)}) != 0)
            Fail("cannot open COM1 on " + line);
    }
    void ClosePort() { Call("PLCLOSECOM", {Arg::integer(0), Arg::integer(0)}); }

    fs::path FreshDirectory(const std::string &name) {
        fs::path out = directory_ / name;
        fs::remove_all(out);
        fs::create_directories(out);
        return out;
    }

    Figures SzIntoRz(const fs::path &file) {
        PtyPair pair(directory_);
        fs::path out = FreshDirectory("sz-rz");
        auto rz = StartRz(pair.b(), out);
        auto start = Clock::now();
        SzOnLine sz = StartSz(pair.a(), file);
        sz.sz->Wait();
        Figures f{Since(start), 0, 0};
        rz->WaitOrEnd(2);
        f.senderCpu = CpuOf(sz.sz->usage);
        f.receiverCpu = CpuOf(rz->usage);
        Check(file, out / file.filename(), "sz into rz");
        return f;
    }

    Figures OursIntoRz(const fs::path &file) {
        PtyPair pair(directory_);
        fs::path out = FreshDirectory("ours-rz");
        OpenPort(pair.a());
        auto rz = StartRz(pair.b(), out);
        double cpu = OwnCpu();
        auto start = Clock::now();
        if (Call("PLTZMODEM", {Arg::integer(0), Arg::text(file.string())}) != 0) Fail("PLTZMODEM failed");
        Figures f{Since(start), OwnCpu() - cpu, 0};
        rz->WaitOrEnd(5);
        f.receiverCpu = CpuOf(rz->usage);
        ClosePort();
        Check(file, out / file.filename(), "ours into rz");
        return f;
    }

    Figures SzIntoOurs(const fs::path &file) {
        PtyPair pair(directory_);
        fs::path out = FreshDirectory("sz-ours");
        OpenPort(pair.a());
        double cpu = OwnCpu();
        auto start = Clock::now();
        SzOnLine sz = StartSz(pair.b(), file);
        if (Call("PLRZMODEM", {Arg::integer(0), Arg::text(out.string())}) != 0) Fail("PLRZMODEM failed");
        Figures f{Since(start), 0, OwnCpu() - cpu};
        sz.sz->WaitOrEnd(5);
        f.senderCpu = CpuOf(sz.sz->usage);
        ClosePort();
        Check(file, out / file.filename(), "sz into ours");
        return f;
    }

    // PLTZMODEM over a cable paced at 128000 bit/s into the pelion program:
    // seconds from the call to its end.
    double PacedSend(const fs::path &file, const std::string &program) {
        static int cables = 0;
        std::string cable = "cable:zmodem-bench-" + std::to_string(getpid()) + "-" + std::to_string(++cables);
        OpenPort(cable + "?pace=1");
        // 128000 is the nearest rate the port's rate codes name to 115200.
        if (Call("PLSETBAUD", {Arg::integer(0), Arg::integer(kPacedRate)}) != 0)
            throw std::runtime_error("PLSETBAUD refused the paced rate");
        fs::path out = FreshDirectory("paced");
        Child far({program, "--port", "COM1=" + cable, "-e", "= PLOPENCOM(0, 16384, 16384, 0)", "-e",
                   "= PLSETBAUD(0, " + std::to_string(kPacedRate) + ")", "-e", "= PLSETTRANS(3, 0)", "-e",
                   "= PLRZMODEM(0, '" + out.string() + "')", "-e", "= PLCLOSECOM(0, 0)"},
                  "", {});
        // The far end's invitation waits on the line before the send starts.
        auto start = Clock::now();
        while (!host_.call("PLGETCD", {Arg::integer(0)}).asLogical())
            if (Since(start) > 10) Fail("the pelion program did not come");
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        start = Clock::now();
        if (Call("PLTZMODEM", {Arg::integer(0), Arg::text(file.string())}) != 0) Fail("paced PLTZMODEM failed");
        double seconds = Since(start);
        far.WaitOrEnd(10);
        ClosePort();
        Check(file, out / file.filename(), "paced send");
        return seconds;
    }

private:
    // A host that keeps no log of the services it serves: a transfer asks
    // for the keyboard twice a subpacket, and the log's growth would count
    // as the library's processor time.
    static pelion::hostkit::HostOptions HostOptions() {
        pelion::hostkit::HostOptions options;
        options.keepServiceLog = false;
        return options;
    }

    fs::path directory_;
    pelion::hostkit::Host host_;
};

// The bytes a send of data puts on the line in its data subpackets and
// their ZDATA and ZEOF headers: the least the line must carry for it.
double FramedBytes(const std::string &data) {
    constexpr std::size_t kBlock = 1024;
    constexpr double kHeaders = 2 * 14;  // ZDATA and ZEOF: ZPAD ZDLE 'C', type, 4 bytes, CRC-32, a few escapes
    double bytes = kHeaders;
    std::uint8_t last = 0;
    auto put = [&](std::uint8_t b) {
        bool escaped = pelion::MustEscape(b, last, false);
        bytes += escaped ? 2 : 1;
        last = escaped ? static_cast<std::uint8_t>(b ^ 0x40) : b;
    };
    for (std::size_t at = 0; at <= data.size(); at += kBlock) {
        std::size_t n = std::min(kBlock, data.size() - std::min(at, data.size()));
        const auto *block = reinterpret_cast<const std::uint8_t *>(data.data() + at);
        for (std::size_t i = 0; i < n; ++i) put(block[i]);
        std::uint8_t end = n < kBlock ? pelion::ZCRCE : pelion::ZCRCG;
        bytes += 2;  // ZDLE and the end
        std::uint32_t crc = ~pelion::Crc32Step(pelion::Crc32Update(pelion::kCrc32Preset, block, n), end);
        for (int i = 0; i < 4; ++i) put(static_cast<std::uint8_t>(crc >> (8 * i)));
        if (n < kBlock) break;
    }
    return bytes;
}

std::string RandomData(std::size_t size) {
    std::mt19937_64 generator(20250101);
    std::string data(size, '\0');
    for (char &c : data) c = static_cast<char>(generator());
    return data;
}

std::string TextData(std::size_t size) {
    static const char *words[] = {"the", "serial", "line", "carries", "a", "file", "of", "text,", "and",
                                  "ZMODEM", "escapes", "only", "what", "it", "must.", "Every", "block"};
    std::mt19937 generator(7);
    std::string data;
    while (data.size() < size) {
        for (int w = 0; w < 12; ++w) {
            data += words[generator() % (sizeof words / sizeof words[0])];
            data += ' ';
        }
        data += "\r\n";
    }
    data.resize(size);
    return data;
}

fs::path Write(const fs::path &path, const std::string &data) {
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

int Run(int argc, char **argv) {
    std::size_t size = 20 * 1024 * 1024;
    std::size_t pacedSize = 100 * 1024;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0) size = std::stoul(argv[i + 1]);
        else if (std::strcmp(argv[i], "--paced-size") == 0) pacedSize = std::stoul(argv[i + 1]);
        else Fail("usage: zmodem_bench [--size BYTES] [--paced-size BYTES]");
    }
    fs::path program = fs::canonical("/proc/self/exe").parent_path() / "pelion";
    char pattern[] = "/tmp/zmodem-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("no temporary directory");
    fs::path directory = pattern;
    setenv("PELION_CABLE_DIR", directory.c_str(), 1);
    struct Removed {
        fs::path path;
        ~Removed() { fs::remove_all(path); }
    } removed{directory};
    {
        Bench bench(directory);
        struct Sample {
            const char *name;
            std::string data;
        } samples[] = {{"random", RandomData(size)}, {"text", TextData(size)}};
        std::printf("Over a socat pseudo-terminal pair, %zu bytes:\n", size);
        for (const Sample &s : samples) {
            fs::path file = Write(directory / s.name, s.data);
            std::printf(" %s\n", s.name);
            Print("sz into rz", file, bench.SzIntoRz(file));
            Print("ours into rz", file, bench.OursIntoRz(file));
            Print("sz into ours", file, bench.SzIntoOurs(file));
        }
        std::printf("PLTZMODEM over a cable paced at 128000 bit/s, %zu bytes:\n", pacedSize);
        for (const Sample &s : samples) {
            std::string data = s.data.substr(0, pacedSize);
            fs::path file = Write(directory / (std::string("paced-") + s.name), data);
            double seconds = bench.PacedSend(file, program.string());
            double capacity = kPacedRate / 10.0 * seconds;
            std::printf("  %-8s %7.2f s   efficiency %5.2f %%   escaping and framing allow %5.2f %%\n", s.name,
                        seconds, 100.0 * static_cast<double>(data.size()) / capacity,
                        100.0 * static_cast<double>(data.size()) / FramedBytes(data));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception &failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "zmodem_bench: %s\n", failure.what());
        return 1;
    }
}
