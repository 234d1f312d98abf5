// ZMODEM side by side with lrzsz, in one run: over one kind of
// pseudo-terminal pair (two linked by socat), sz into rz, our PLTZMODEM
// into rz and sz into our PLRZMODEM, with a random and a text file;
// throughput and processor time per megabyte of each side; the random file
// again with our side on a host whose service calls take 5 us each and the
// status window on (the median of three runs each).  Then the line
// efficiency (payload over line capacity) of PLTZMODEM over a cable paced
// at 115200 bit/s into the pelion program, beside what the escaping and
// framing of that file allow.
//
// usage: zmodem_bench [--size BYTES] [--paced-size BYTES (0: no paced run)]
//
// sz runs on a socket pair that socat joins to its pseudo-terminal, so
// that the "OO" it sends last is not thrown away when it flushes its
// terminal; its processor time is its own.  rz and this library sit on
// their pseudo-terminals directly.  The library's processor time is this
// process's, its driver threads included.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pelion/hostkit/host.h"
#include "support/bench_host.h"
#include "support/child_process.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/line_peer.h"
#include "support/pty_pair.h"
#include "support/timing.h"
#include "transfer/zmodem_crc32.h"
#include "transfer/zmodem_frames.h"

namespace {

// The speed of the paced cable, in bits per second.
constexpr int kPacedRate = 115200;
// What a service call costs a host in a scripting language.
constexpr double kSlowServiceMicroseconds = 5;
// A sender that runs this long has hung.
constexpr double kSenderLimitSeconds = 300;

namespace fs = std::filesystem;
using namespace pelion::bench;
using pelion::hostkit::Arg;

// socat moves up to 64 KiB at a step (not its 8 KiB), so that neither the
// pair nor sz's relay slows a transfer that runs at tens of megabytes a
// second.
const std::vector<std::string> kSocatOptions = {"-b", "65536"};

// rz on its pseudo-terminal, receiving into directory.
LinePeer StartRz(const std::string &line, const fs::path &directory) {
    return LinePeer(line, {"rz", "-q"}, Attachment::Direct, directory.string());
}

// sz on a socket pair that socat joins to the pseudo-terminal.
LinePeer StartSz(const std::string &line, const fs::path &file) {
    return LinePeer(line, {"sz", "-q", file.string()}, Attachment::Relayed, "", kSocatOptions);
}

// Waits up to limitSeconds for a peer (or the far host) to end once our
// side is done, then ends it: the check of the file tells whether the
// transfer went well.
void WaitOrEnd(ChildProcess &child, double limitSeconds) {
    if (!child.wait(limitSeconds)) child.end(SIGTERM);
}

void Check(const fs::path &sent, const fs::path &received, const char *what) {
    if (Contents(received) != Contents(sent)) Fail(std::string(what) + ": the received file differs");
}

void Print(const char *what, const fs::path &file, const TransferFigures &f) {
    double mb = static_cast<double>(fs::file_size(file)) / 1e6;
    std::printf("  %-16s %7.3f s %8.1f MB/s   sender %6.2f ms/MB   receiver %6.2f ms/MB\n", what, f.seconds,
                mb / f.seconds, f.senderCpu * 1000 / mb, f.receiverCpu * 1000 / mb);
}

class Bench {
public:
    explicit Bench(fs::path directory) : directory_(std::move(directory)), host_(QuietHostOptions()) {
        if (host_.load().failed()) Fail("the library does not load");
        Call("PLSETTRANS", {Arg::integer(3), Arg::integer(0)});  // no status window
    }

    std::int32_t Call(const std::string &name, const std::vector<Arg> &args) { return CallNumber(host_, name, args); }

    // Our side on a host whose service calls take microseconds each, with
    // the status window on; 0: the host kit's own speed, no window.
    void SlowHost(double microseconds) {
        SlowServices(host_, microseconds);
        Call("PLSETTRANS", {Arg::integer(3), Arg::integer(microseconds > 0 ? 1 : 0)});
        Call("PLSETTRANS", {Arg::integer(10), Arg::integer(0)});  // no hold at the end
    }

    void OpenPort(const std::string &line) {
        if (pelion::bench::OpenPort(host_, line) != 0) Fail("cannot open COM1 on " + line);
    }
    void ClosePort() { pelion::bench::ClosePort(host_); }

    TransferFigures SzIntoRz(const fs::path &file) {
        PtyPair pair(directory_, kSocatOptions);
        fs::path out = Fresh(directory_ / "sz-rz");
        LinePeer rz = StartRz(pair.b(), out);
        auto start = Clock::now();
        LinePeer sz = StartSz(pair.a(), file);
        sz.program().finish(kSenderLimitSeconds);
        TransferFigures f{Since(start), 0, 0};
        WaitOrEnd(rz.program(), 2);
        f.senderCpu = sz.program().cpu();
        f.receiverCpu = rz.program().cpu();
        Check(file, out / file.filename(), "sz into rz");
        return f;
    }

    TransferFigures OursIntoRz(const fs::path &file) {
        PtyPair pair(directory_, kSocatOptions);
        fs::path out = Fresh(directory_ / "ours-rz");
        OpenPort(pair.a());
        LinePeer rz = StartRz(pair.b(), out);
        double cpu = OwnCpu();
        auto start = Clock::now();
        if (Call("PLTZMODEM", {Arg::integer(0), Arg::text(file.string())}) != 0) Fail("PLTZMODEM failed");
        TransferFigures f{Since(start), OwnCpu() - cpu, 0};
        WaitOrEnd(rz.program(), 5);
        f.receiverCpu = rz.program().cpu();
        ClosePort();
        Check(file, out / file.filename(), "ours into rz");
        return f;
    }

    TransferFigures SzIntoOurs(const fs::path &file) {
        PtyPair pair(directory_, kSocatOptions);
        fs::path out = Fresh(directory_ / "sz-ours");
        OpenPort(pair.a());
        double cpu = OwnCpu();
        auto start = Clock::now();
        LinePeer sz = StartSz(pair.b(), file);
        if (Call("PLRZMODEM", {Arg::integer(0), Arg::text(out.string())}) != 0) Fail("PLRZMODEM failed");
        TransferFigures f{Since(start), 0, OwnCpu() - cpu};
        WaitOrEnd(sz.program(), 5);
        f.senderCpu = sz.program().cpu();
        ClosePort();
        Check(file, out / file.filename(), "sz into ours");
        return f;
    }

    // PLTZMODEM over a cable paced at 115200 bit/s into the pelion program:
    // seconds from the call to its end.
    double PacedSend(const fs::path &file) {
        static int cables = 0;
        std::string cable = "cable:zmodem-bench-" + std::to_string(getpid()) + "-" + std::to_string(++cables);
        OpenPort(cable + "?pace=1");
        if (Call("PLSETBAUD", {Arg::integer(0), Arg::integer(kPacedRate)}) != 0)
            Fail("PLSETBAUD refused the paced rate");
        fs::path out = Fresh(directory_ / "paced");
        ChildProcess far({PELION_PROGRAM_FILE, "--port", "COM1=" + cable, "-e", "= PLOPENCOM(0, 16384, 16384, 0)", "-e",
                          "= PLSETBAUD(0, " + std::to_string(kPacedRate) + ")", "-e", "= PLSETTRANS(3, 0)", "-e",
                          "= PLRZMODEM(0, '" + out.string() + "')", "-e", "= PLCLOSECOM(0, 0)"});
        // The far end's invitation waits on the line before the send starts.
        auto start = Clock::now();
        while (!host_.call("PLGETCD", {Arg::integer(0)}).asLogical())
            if (Since(start) > 10) Fail("the pelion program did not come");
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        start = Clock::now();
        if (Call("PLTZMODEM", {Arg::integer(0), Arg::text(file.string())}) != 0) Fail("paced PLTZMODEM failed");
        double seconds = Since(start);
        WaitOrEnd(far, 10);
        ClosePort();
        Check(file, out / file.filename(), "paced send");
        return seconds;
    }

private:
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

// The slow-host rows take the median of this many runs: the ratio of a row
// to its peer's must not hang on one run of a fraction of a second.
constexpr int kSlowHostRuns = 3;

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

int Run(int argc, char **argv) {
    std::size_t size = 20 * 1024 * 1024;
    std::size_t pacedSize = 100 * 1024;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0) size = std::stoul(argv[i + 1]);
        else if (std::strcmp(argv[i], "--paced-size") == 0) pacedSize = std::stoul(argv[i + 1]);
        else Fail("usage: zmodem_bench [--size BYTES] [--paced-size BYTES]");
    }
    TemporaryDirectory temporary("zmodem-bench");
    const fs::path &directory = temporary.path();
    setenv("PELION_CABLE_DIR", directory.c_str(), 1);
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
        std::printf("With a slow host (%.0f us a service call) and the status window on, %zu bytes:\n",
                    kSlowServiceMicroseconds, size);
        {
            const Sample &s = samples[0];
            fs::path file = directory / s.name;
            std::printf(" %s\n", s.name);
            bench.SlowHost(kSlowServiceMicroseconds);
            Print("sz into rz", file, MedianOf(kSlowHostRuns, [&] { return bench.SzIntoRz(file); }));
            Print("ours into rz", file, MedianOf(kSlowHostRuns, [&] { return bench.OursIntoRz(file); }));
            Print("sz into ours", file, MedianOf(kSlowHostRuns, [&] { return bench.SzIntoOurs(file); }));
            bench.SlowHost(0);
        }
        if (pacedSize == 0) return 0;  // an empty file is nothing to send
        std::printf("PLTZMODEM over a cable paced at %d bit/s, %zu bytes:\n", kPacedRate, pacedSize);
        for (const Sample &s : samples) {
            std::string data = s.data.substr(0, pacedSize);
            fs::path file = Write(directory / (std::string("paced-") + s.name), data);
            double seconds = bench.PacedSend(file);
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
    return pelion::bench::RunReportingFailure("zmodem_bench", [&] { return Run(argc, argv); });
}
