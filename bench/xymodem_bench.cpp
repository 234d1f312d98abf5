// XMODEM, XMODEM-1K and YMODEM side by side with lrzsz, in one run, over
// the same kind of pseudo-terminal pair (two linked by socat, a fresh pair
// for each transfer): the peer's sender into the peer's receiver, our
// sender into the peer's receiver, the peer's sender into our receiver,
// for random files of 2 MB and 20 MB (plain XMODEM, a block of 128 bytes
// and a wait for its ACK, only up to 2 MB: it runs at a tenth of
// XMODEM-1K's speed), with the processor time of each side per megabyte;
// then the first size again with our side on a host whose service calls
// take 5 us each and the status window on.
// Then the line efficiency (payload over line capacity) of our XMODEM-1K
// and XMODEM-1K-G senders over a cable paced at 115200 bit/s into the
// pelion program, beside what the framing allows.
//
// usage: xymodem_bench [--sizes BYTES,BYTES...] [--runs N] [--paced-size BYTES]
//
// The peer's programs run on socket pairs that socat joins to their
// pseudo-terminal (their last bytes are not lost to the flush they make on
// exit); the library sits on its pseudo-terminal directly.  Times are wall
// times from the start of the transfer until both sides have finished, the
// median of --runs runs (3 unless given).  A peer's processor time is its
// own (not its relay's); the library's is this process's, its driver
// threads included; both are those of the median run.
// The paced efficiency is marginal: the time of a small transfer is taken
// from that of a large one, so that the start handshake and the programs'
// start-up do not count, only the blocks and their turnaround.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pelion/hostkit/host.h"
#include "pelion/platform/comm.h"
#include "pelion/platform/messages.h"
#include "support/bench_host.h"
#include "support/child_process.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/line_peer.h"
#include "support/pty_pair.h"
#include "support/timing.h"

namespace {

namespace fs = std::filesystem;
using namespace pelion::bench;
using pelion::hostkit::Arg;

constexpr std::int32_t kPacedRate = 115200;
constexpr int kBitsPerByte = 10;
constexpr std::size_t kPlainXmodemLimit = 2 * 1024 * 1024;
// What a service call costs a host in a scripting language.
constexpr double kSlowServiceMicroseconds = 5;
// A peer program or the pelion program that runs this long has hung.
constexpr double kProgramLimitSeconds = 300;

// A peer's command line as its words (no word holds a space).
std::vector<std::string> Words(const std::string &command) {
    std::istringstream text(command);
    std::vector<std::string> words;
    for (std::string word; text >> word;) words.push_back(word);
    return words;
}

// A peer's command on one end of the pair, through socat (see Attachment).
LinePeer Relayed(const std::string &line, const std::string &command, const fs::path &directory) {
    return LinePeer(line, Words(command), Attachment::Relayed, directory.string());
}

class Bench {
public:
    Bench(fs::path root, int runs) : root_(std::move(root)), runs_(runs), host_(QuietHostOptions(PELION_LIBRARY_FILE)) {
        if (host_.load().failed()) Fail("the library does not load");
        Call("PLSETTRANS", {Arg::integer(3), Arg::integer(0)});  // no status window
        Call("PLSETTRANS", {Arg::integer(10), Arg::integer(0)});
    }

    // slowHost: our side on a host whose service calls take
    // kSlowServiceMicroseconds, with the status window on.
    void SideBySide(std::size_t size, bool slowHost = false) {
        std::string bytes = Random(size, static_cast<unsigned>(size));
        Write(root_ / "file.bin", bytes);
        SlowServices(host_, slowHost ? kSlowServiceMicroseconds : 0);
        Call("PLSETTRANS", {Arg::integer(3), Arg::integer(slowHost ? 1 : 0)});
        std::printf("\n%s%zu bytes (%.1f MB)\n", slowHost ? "slow host, window on: " : "", size, size / 1e6);
        std::printf("  %-30s %9s %9s   %s\n", "", "seconds", "MB/s", "processor time per megabyte");

        if (size <= kPlainXmodemLimit) {
            Report("sx -> rx -c", Median([&] { return PeerToPeer("sx -q ", "rx -q -c ", bytes); }), size);
            Report("PLTXMODEM -> rx -c",
                   Median([&] { return OursToPeer("PLTXMODEM", "rx -q -c got.bin", bytes); }), size);
            Report("sx -> PLRXMODEM",
                   Median([&] { return PeerToOurs("PLRXMODEM", "sx -q ", bytes, false); }), size);
        }
        Report("sx -k -> rx -c", Median([&] { return PeerToPeer("sx -q -k ", "rx -q -c ", bytes); }), size);
        Report("PLTXMOD1K -> rx -c",
               Median([&] { return OursToPeer("PLTXMOD1K", "rx -q -c got.bin", bytes); }), size);
        Report("sx -k -> PLRXMOD1K",
               Median([&] { return PeerToOurs("PLRXMOD1K", "sx -q -k ", bytes, false); }), size);
        Report("sb -k -> rb", Median([&] { return PeerToPeer("sb -q -k ", "rb -q", bytes); }), size);
        Report("PLTYMODEMB -> rb", Median([&] { return OursToPeer("PLTYMODEMB", "rb -q", bytes); }), size);
        Report("sb -k -> PLRYMODEMB",
               Median([&] { return PeerToOurs("PLRYMODEMB", "sb -q -k ", bytes, true); }), size);
        SlowServices(host_, 0);
        Call("PLSETTRANS", {Arg::integer(3), Arg::integer(0)});
    }

    void Paced(std::size_t size) {
        std::size_t small = size / 8;
        double capacity = static_cast<double>(kPacedRate) / kBitsPerByte;
        double byteTime = 1 / capacity;
        double turnaround = CableTurnaround();
        std::printf("\nCable paced at %d bit/s (%.0f bytes/s), %zu and %zu bytes\n", kPacedRate, capacity,
                    small, size);
        std::printf(
            "  the cable's own cost of a change of direction: %.3f ms (a byte each way takes %.3f ms)\n",
            1000 * turnaround, 2000 * byteTime);
        std::printf("  %-14s %10s %10s %10s %10s %12s\n", "sender", "small s", "large s", "efficiency",
                    "framing", "less line");
        for (const char *function : {"PLTXMOD1K", "PLTXMOD1KG"}) {
            bool streaming = std::string(function) == "PLTXMOD1KG";
            double t1 = PacedRun(function, streaming ? "PLRXMOD1KG" : "PLRXMOD1K", small);
            double t2 = PacedRun(function, streaming ? "PLRXMOD1KG" : "PLRXMOD1K", size);
            double efficiency = static_cast<double>(size - small) / ((t2 - t1) * capacity);
            // What the framing allows: 1024 payload bytes of 1029 on the
            // line, and, acknowledged, an ACK and the line's own turnaround.
            double framing = 1024.0 / 1029;
            double perBlock = 1029 * byteTime + (streaming ? 0 : byteTime + turnaround);
            double allowed = 1024 * byteTime / perBlock;
            std::printf("  %-14s %10.3f %10.3f %9.2f%% %9.2f%% %11.2f%%\n", function, t1, t2,
                        100 * efficiency, 100 * framing, 100 * allowed);
        }
    }

private:
    std::int32_t Call(const std::string &name, const std::vector<Arg> &args) { return CallNumber(host_, name, args); }

    static std::string Random(std::size_t size, unsigned seed) {
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        for (char &byte : bytes) byte = static_cast<char>(random());
        return bytes;
    }

    template <class Run>
    TransferFigures Median(Run run) {
        return MedianOf(runs_, run);
    }

    static void Report(const char *what, const TransferFigures &f, std::size_t size) {
        double mb = static_cast<double>(size) / 1e6;
        std::printf("  %-30s %9.3f %9.2f   sender %6.2f ms/MB   receiver %6.2f ms/MB\n", what, f.seconds,
                    mb / f.seconds, f.senderCpu * 1000 / mb, f.receiverCpu * 1000 / mb);
        std::fflush(stdout);
    }

    void Open(const std::string &line) {
        if (OpenPort(host_, line) != 0) Fail("the port does not open on " + line);
    }
    void Close() { ClosePort(host_); }

    void Check(const fs::path &got, const std::string &bytes, const char *what) {
        if (Contents(got) != bytes) Fail(std::string(what) + ": the file arrived damaged");
    }

    TransferFigures PeerToPeer(const std::string &sender, const std::string &receiver, const std::string &bytes) {
        PtyPair pair(Fresh(root_ / "pair"));
        fs::path in = Fresh(root_ / "in");
        Clock::time_point start = Clock::now();
        LinePeer receiving = Relayed(pair.b(), receiver + (receiver.starts_with("rx") ? "got.bin" : ""), in);
        LinePeer sending = Relayed(pair.a(), sender + (root_ / "file.bin").string(), root_);
        int a = sending.program().finish(kProgramLimitSeconds);
        int b = receiving.program().finish(kProgramLimitSeconds);
        double seconds = Since(start);
        if (a != 0 || b != 0) Fail(sender + "into " + receiver + " failed");
        Check(in / (receiver.starts_with("rx") ? "got.bin" : "file.bin"), bytes, sender.c_str());
        return {seconds, sending.program().cpu(), receiving.program().cpu()};
    }

    TransferFigures OursToPeer(const std::string &function, const std::string &receiver, const std::string &bytes) {
        PtyPair pair(Fresh(root_ / "pair"));
        fs::path in = Fresh(root_ / "in");
        Open(pair.a());
        Clock::time_point start = Clock::now();
        LinePeer receiving = Relayed(pair.b(), receiver, in);
        double cpu = OwnCpu();
        std::int32_t result = Call(function, {Arg::integer(kPort), Arg::text((root_ / "file.bin").string())});
        cpu = OwnCpu() - cpu;
        int status = receiving.program().finish(kProgramLimitSeconds);
        double seconds = Since(start);
        Close();
        if (result != 0 || status != 0) Fail(function + " into " + receiver + " failed");
        Check(in / (receiver.starts_with("rx") ? "got.bin" : "file.bin"), bytes, function.c_str());
        return {seconds, cpu, receiving.program().cpu()};
    }

    TransferFigures PeerToOurs(const std::string &function, const std::string &sender, const std::string &bytes,
                       bool batch) {
        PtyPair pair(Fresh(root_ / "pair"));
        fs::path in = Fresh(root_ / "in");
        Open(pair.a());
        Clock::time_point start = Clock::now();
        LinePeer sending = Relayed(pair.b(), sender + (root_ / "file.bin").string(), root_);
        std::string target = batch ? in.string() : (in / "file.bin").string();
        double cpu = OwnCpu();
        std::int32_t result = Call(function, {Arg::integer(kPort), Arg::text(target)});
        cpu = OwnCpu() - cpu;
        int status = sending.program().finish(kProgramLimitSeconds);
        double seconds = Since(start);
        Close();
        if (result != 0 || status != 0) Fail(sender + "into " + function + " failed");
        Check(in / "file.bin", bytes, function.c_str());
        return {seconds, sending.program().cpu(), cpu};
    }

    // The seconds a change of direction costs on the paced cable beyond
    // the bytes' own time: one byte sent each way, answered at once, two
    // ends in this process driven straight through the driver.
    static double CableTurnaround() {
        std::string cable = "cable:xyprobe-" + std::to_string(getpid()) + "?pace=1";
        setenv("PELION_COM8", cable.c_str(), 1);
        setenv("PELION_COM9", cable.c_str(), 1);
        int a = OpenComm("COM8", 1024, 1024), b = OpenComm("COM9", 1024, 1024);
        if (a < 0 || b < 0) Fail("the probe cable does not open");
        for (int id : {a, b}) {
            DCB dcb{};
            GetCommState(id, &dcb);
            dcb.BaudRate = CBR_115200;
            SetCommState(&dcb);
        }
        auto pass = [](int from, int to) {
            char byte = 'x';
            WriteComm(from, &byte, 1);
            while (ReadComm(to, &byte, 1) != 1) pelion::platform::IdleWait();
        };
        pass(a, b);  // the ends have met
        constexpr int kRounds = 100;
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            pass(a, b);
            pass(b, a);
        }
        double round = Since(start) / kRounds;
        CloseComm(a);
        CloseComm(b);
        return round - 2 * kBitsPerByte / static_cast<double>(kPacedRate);
    }

    // Seconds of one transfer of size bytes from us to the pelion program
    // over a paced cable.
    double PacedRun(const std::string &send, const std::string &receive, std::size_t size) {
        std::string bytes = Random(size, 7);
        Write(root_ / "paced.bin", bytes);
        fs::path in = Fresh(root_ / "in");
        static int cables = 0;
        std::string cable =
            "cable:xybench-" + std::to_string(getpid()) + "-" + std::to_string(++cables) + "?pace=1";
        Open(cable);
        Call("PLSETBAUD", {Arg::integer(kPort), Arg::integer(kPacedRate)});
        std::string rate = std::to_string(kPacedRate);
        ChildProcess far({PELION_PROGRAM_FILE, "--lib", PELION_LIBRARY_FILE, "--port", "COM1=" + cable, "-e",
                   "PLOPENCOM(0, 16384, 16384, 0)", "-e", "PLSETBAUD(0, " + rate + ")", "-e",
                   "PLSETTRANS(3, 0)", "-e", receive + "(0, '" + (in / "paced.bin").string() + "')"});
        Clock::time_point start = Clock::now();
        std::int32_t result = Call(send, {Arg::integer(kPort), Arg::text((root_ / "paced.bin").string())});
        double seconds = Since(start);
        int status = far.finish(kProgramLimitSeconds);
        Close();
        if (result != 0 || status != 0) Fail(send + " over the paced cable failed");
        if (Contents(in / "paced.bin").value_or("").substr(0, size) != bytes) Fail(send + ": the file arrived damaged");
        return seconds;
    }

    fs::path root_;
    int runs_;
    pelion::hostkit::Host host_;
};

std::vector<std::size_t> Sizes(const std::string &text) {
    std::vector<std::size_t> sizes;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) sizes.push_back(std::stoul(item));
    return sizes;
}

int Run(int argc, char **argv) {
    std::vector<std::size_t> sizes = {2 * 1024 * 1024, 20 * 1024 * 1024};
    std::size_t paced = 256 * 1024;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--sizes")
            sizes = Sizes(argv[i + 1]);
        else if (option == "--paced-size")
            paced = std::stoul(argv[i + 1]);
        else if (option == "--runs")
            runs = std::max(1, std::stoi(argv[i + 1]));
        else
            Fail("usage: xymodem_bench [--sizes BYTES,BYTES...] [--runs N] [--paced-size BYTES]");
    }
    TemporaryDirectory root("xymodem-bench");
    Bench bench(root.path(), runs);
    for (std::size_t size : sizes) bench.SideBySide(size);
    if (!sizes.empty()) bench.SideBySide(sizes.front(), true);
    if (paced != 0) bench.Paced(paced);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    return pelion::bench::RunReportingFailure("xymodem_bench", [&] { return Run(argc, argv); });
}
