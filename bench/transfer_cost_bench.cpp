// What a transfer costs the machine, ours beside lrzsz's program in the same
// role: XMODEM, XMODEM-1K, YMODEM batch and ZMODEM, each direction, the
// status window off, on two set-ups:
//   - socat: two pseudo-terminals joined by socat; lrzsz's programs sit on a
//     socket pair that socat joins to theirs (see Attachment::Relayed), the
//     library on its pseudo-terminal directly;
//   - pty: no relay.  The library holds a pseudo-terminal's master (a
//     pty:LINK port) and lrzsz's program has its slave; lrzsz against
//     lrzsz has one program on a master and the other on its slave.
// A transfer is timed from its start until the file is complete at the
// receiving end and compared, whichever side receives (not until the
// receiver exits or returns: on a pseudo-terminal it may wait for the last
// answer of a sender that flushed it away as it exited).
// For each side: MB/s, processor milliseconds per MB and context switches
// per MB, from the rusage of the process (all its threads: the library's
// driver threads too; ours when the file is complete), and system calls per
// MB from a second, untimed run of the same transfer under strace -f -c.
// lrzsz's figures come from a run of its own sender into its own receiver.
//
// usage: transfer_cost_bench [--size BYTES] [--xmodem-size BYTES] [--runs N]
//   --runs   timed runs of each transfer (default 3), of which the one of
//            median time is printed: lrzsz's programs flush their own line
//            after an ACK and as they exit, which on a pseudo-terminal can
//            delete bytes already written and stall a run for seconds
//
// Prints one line per protocol, direction and set-up:
//   cost SETUP PROTOCOL DIRECTION | ours MB/s ms/MB calls/MB switches/MB | peer ...
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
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

namespace {

namespace fs = std::filesystem;
using namespace pelion::bench;
using pelion::hostkit::Arg;

// A program that runs this long has hung.
constexpr double kProgramLimitSeconds = 300;
// How long an lrzsz program may go on after its file is complete before it
// is ended (its figures then include that wait).
constexpr double kLingerSeconds = 5;
// How often a file is looked at to see it complete.
constexpr auto kCompletionPoll = std::chrono::microseconds(200);

struct Protocol {
    const char *name;
    const char *ourSend;
    const char *ourReceive;
    std::vector<std::string> peerSend;     // the file's path follows
    std::vector<std::string> peerReceive;  // into its current directory
    const char *received;                  // the name the peer's receiver writes
    bool batch;                            // our receiver takes a directory
    std::vector<std::string> socatOptions;
};

const std::vector<Protocol> &Protocols() {
    static const std::vector<Protocol> protocols = {
        {"XMODEM", "PLTXMODEM", "PLRXMODEM", {"sx", "-q"}, {"rx", "-q", "-c", "got.bin"}, "got.bin", false, {}},
        {"XMODEM-1K", "PLTXMOD1K", "PLRXMOD1K", {"sx", "-q", "-k"}, {"rx", "-q", "-c", "got.bin"}, "got.bin", false,
         {}},
        {"YMODEM-batch", "PLTYMODEMB", "PLRYMODEMB", {"sb", "-q", "-k"}, {"rb", "-q"}, "file.bin", true, {}},
        {"ZMODEM", "PLTZMODEM", "PLRZMODEM", {"sz", "-q"}, {"rz", "-q"}, "file.bin", true, {"-b", "65536"}},
    };
    return protocols;
}

enum class Setup { kSocat, kPty };
const char *NameOf(Setup setup) { return setup == Setup::kSocat ? "socat" : "pty"; }

// One side's figures for one transfer.
struct Side {
    double seconds = 0;
    double cpu = 0;
    long switches = 0;
    long calls = 0;
};

long SwitchesOf(const rusage &usage) { return usage.ru_nvcsw + usage.ru_nivcsw; }

rusage OwnUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

// The system calls strace -c counted, from the total line of its table.
long StraceCalls(const fs::path &table) {
    std::ifstream in(table);
    std::string line, last;
    while (std::getline(in, line))
        if (line.find("total") != std::string::npos) last = line;
    std::istringstream fields(last);
    std::string percent, seconds, perCall;
    long calls = 0;
    if (!(fields >> percent >> seconds >> perCall >> calls)) Fail("no totals in " + table.string());
    return calls;
}

std::vector<std::string> Traced(const std::vector<std::string> &argv, const fs::path &table) {
    std::vector<std::string> words = {"strace", "-f", "-c", "-o", table.string()};
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

std::vector<std::string> With(std::vector<std::string> words, const std::string &last) {
    words.push_back(last);
    return words;
}

// A pseudo-terminal pair of this process, raw, for lrzsz against lrzsz
// without a relay.
struct RawPty {
    RawPty() {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) Fail("no pseudo-terminal");
    }
    ~RawPty() {
        close(master);
        close(slave);
    }
    int master = -1, slave = -1;
};

class Bench {
public:
    Bench(fs::path root, int runs)
        : root_(std::move(root)), runs_(std::max(runs, 1)), host_(QuietHostOptions(PELION_LIBRARY_FILE)) {
        if (host_.load().failed()) Fail("the library does not load");
        Call("PLSETTRANS", {Arg::integer(3), Arg::integer(0)});  // no status window
        Call("PLSETTRANS", {Arg::integer(10), Arg::integer(0)});
    }

    void Measure(const Protocol &protocol, Setup setup, std::size_t size) {
        std::string bytes = Random(size);
        Write(root_ / "file.bin", bytes);
        auto [peerSender, peerReceiver] = PeerToPeer(protocol, setup, bytes);
        Side oursSending = OursToPeer(protocol, setup, bytes);
        Side oursReceiving = PeerToOurs(protocol, setup, bytes);
        Print(protocol, setup, "send", oursSending, peerSender, size);
        Print(protocol, setup, "receive", oursReceiving, peerReceiver, size);
    }

private:
    std::int32_t Call(const std::string &name, const std::vector<Arg> &args) { return CallNumber(host_, name, args); }

    static std::string Random(std::size_t size) {
        std::mt19937 random(static_cast<unsigned>(size));
        std::string bytes(size, '\0');
        for (char &byte : bytes) byte = static_cast<char>(random());
        return bytes;
    }

    static void Print(const Protocol &protocol, Setup setup, const char *direction, const Side &ours,
                      const Side &peer, std::size_t size) {
        double mb = static_cast<double>(size) / 1e6;
        auto figures = [&](const Side &side) {
            char text[160];
            std::snprintf(text, sizeof text, "%.2f MB/s %.2f ms/MB %.0f calls/MB %.0f switches/MB", mb / side.seconds,
                          side.cpu * 1000 / mb, side.calls / mb, side.switches / mb);
            return std::string(text);
        };
        std::printf("cost %s %s %s | ours %s | peer %s\n", NameOf(setup), protocol.name, direction,
                    figures(ours).c_str(), figures(peer).c_str());
        std::fflush(stdout);
    }

    void Check(const fs::path &got, const std::string &bytes, const std::string &what) {
        if (Contents(got) != bytes) Fail(what + ": the file arrived damaged");
    }

    // The file holds size bytes (the receiver writes it as the blocks come).
    static bool Complete(const fs::path &file, std::size_t size) {
        std::error_code error;
        auto now = fs::file_size(file, error);
        return !error && now >= size;
    }

    // Waits until the file is complete; the seconds since start then.
    static double UntilComplete(const fs::path &file, std::size_t size, Clock::time_point start) {
        while (!Complete(file, size)) {
            if (Since(start) > kProgramLimitSeconds) Fail(file.string() + " never became complete");
            std::this_thread::sleep_for(kCompletionPoll);
        }
        return Since(start);
    }

    // Times the file's completion from a thread of its own while our
    // transfer runs on this one, and takes the process's usage then: our
    // receiver has its file complete before it returns, and may then wait
    // out the sender's finish (on a pseudo-terminal lrzsz's programs flush
    // their last answer away as they exit).  The thread's own processor time
    // and context switches are kept, to be taken off the process's.
    class CompletionWatch {
    public:
        CompletionWatch(const fs::path &file, std::size_t size, Clock::time_point start)
            : thread_([this, file, size, start] { Watch(file, size, start); }) {}
        ~CompletionWatch() { Stop(); }
        CompletionWatch(const CompletionWatch &) = delete;
        CompletionWatch &operator=(const CompletionWatch &) = delete;

        // Ends the watch: the seconds from start until the file was
        // complete, or a negative number when it is not yet.
        double Stop() {
            stop_.store(true);
            if (thread_.joinable()) thread_.join();
            return seconds_;
        }
        // The thread's own use of the machine; valid after Stop.
        const rusage &Usage() const { return usage_; }
        // The process's use of the machine when the file was complete; valid
        // after Stop when it was.
        const rusage &AtComplete() const { return atComplete_; }

    private:
        void Watch(const fs::path &file, std::size_t size, Clock::time_point start) {
            while (!stop_.load()) {
                if (Complete(file, size)) {
                    seconds_ = Since(start);
                    atComplete_ = OwnUsage();
                    break;
                }
                std::this_thread::sleep_for(kCompletionPoll);
            }
            getrusage(RUSAGE_THREAD, &usage_);
        }

        std::atomic<bool> stop_{false};
        double seconds_ = -1;
        rusage usage_{};
        rusage atComplete_{};
        std::thread thread_;  // last: it starts once the rest is made
    };

    static void Linger(ChildProcess &child) {
        if (!child.wait(kLingerSeconds)) child.end(SIGTERM);
    }

    // A peer program on the far end of the line: relayed on a socat pair's
    // end, or straight on a path or on a descriptor.
    static void PeerOn(std::optional<LinePeer> &peer, const std::string &line, const std::vector<std::string> &argv,
                       Setup setup, const fs::path &directory, const Protocol &protocol) {
        peer.emplace(line, argv, setup == Setup::kSocat ? Attachment::Relayed : Attachment::Direct, directory.string(),
                     protocol.socatOptions);
    }

    // lrzsz's sender into its receiver: each side's figures from the timed
    // run of median time, and its calls from one run under strace.
    std::pair<Side, Side> PeerToPeer(const Protocol &protocol, Setup setup, const std::string &bytes) {
        std::vector<std::pair<Side, Side>> timed;
        for (int run = 0; run < runs_; ++run) timed.push_back(PeerRun(protocol, setup, bytes, false));
        auto [sender, receiver] = MedianBy(timed, [](const auto &run) { return run.first.seconds; });
        auto [tracedSender, tracedReceiver] = PeerRun(protocol, setup, bytes, true);
        sender.calls = tracedSender.calls;
        receiver.calls = tracedReceiver.calls;
        return {sender, receiver};
    }

    // One run of lrzsz's sender into its receiver: timed, or under strace
    // for the calls alone.
    std::pair<Side, Side> PeerRun(const Protocol &protocol, Setup setup, const std::string &bytes, bool traced) {
        Side sender, receiver;
        fs::path in = Fresh(root_ / "in");
        fs::path sendTable = root_ / "send.strace", receiveTable = root_ / "receive.strace";
        std::vector<std::string> send = With(protocol.peerSend, (root_ / "file.bin").string());
        std::vector<std::string> receive = protocol.peerReceive;
        if (traced) {
            send = Traced(send, sendTable);
            receive = Traced(receive, receiveTable);
        }
        std::optional<PtyPair> pair;
        std::optional<RawPty> pty;
        std::optional<LinePeer> relayedReceiver, relayedSender;
        std::optional<ChildProcess> directReceiver, directSender;
        Clock::time_point start = Clock::now();
        if (setup == Setup::kSocat) {
            pair.emplace(Fresh(root_ / "pair"), protocol.socatOptions);
            start = Clock::now();
            relayedReceiver.emplace(pair->b(), receive, Attachment::Relayed, in.string(), protocol.socatOptions);
            relayedSender.emplace(pair->a(), send, Attachment::Relayed, root_.string(), protocol.socatOptions);
        } else {
            pty.emplace();
            start = Clock::now();
            directReceiver.emplace(receive, ChildSetup{.directory = in.string(),
                                                       .descriptors = {{0, pty->slave}, {1, pty->slave}}});
            directSender.emplace(send, ChildSetup{.directory = root_.string(),
                                                  .descriptors = {{0, pty->master}, {1, pty->master}}});
        }
        ChildProcess &sending = relayedSender ? relayedSender->program() : *directSender;
        ChildProcess &receiving = relayedReceiver ? relayedReceiver->program() : *directReceiver;
        double seconds = UntilComplete(in / protocol.received, bytes.size(), start);
        Linger(receiving);
        Linger(sending);
        Check(in / protocol.received, bytes, std::string(protocol.name) + " lrzsz into lrzsz");
        if (traced) {
            sender.calls = StraceCalls(sendTable);
            receiver.calls = StraceCalls(receiveTable);
        } else {
            sender = {seconds, sending.cpu(), sending.switches(), 0};
            receiver = {seconds, receiving.cpu(), receiving.switches(), 0};
        }
        return {sender, receiver};
    }

    // Our end of the line for the set-up: the library's port, and the path
    // the peer opens.
    struct Line {
        std::optional<PtyPair> pair;
        std::string ours, peers;
    };

    void MakeLine(Line &line, const Protocol &protocol, Setup setup) {
        if (setup == Setup::kSocat) {
            line.pair.emplace(Fresh(root_ / "pair"), protocol.socatOptions);
            line.ours = line.pair->a();
            line.peers = line.pair->b();
        } else {
            fs::path link = Fresh(root_ / "pair") / "link";
            line.ours = "pty:" + link.string();
            line.peers = link.string();
        }
    }

    // Runs function on our side of the line under strace, in the pelion
    // program (this process cannot trace itself), with peer on the far
    // end; the calls counted.  The program's own start counts too (some
    // hundred calls, next to the transfer's tens of thousands).
    long TracedOurs(const Protocol &protocol, Setup setup, const std::string &function, const std::string &argument,
                    const std::vector<std::string> &peer, const fs::path &peerDirectory, const fs::path &check,
                    const std::string &bytes) {
        Line line;
        MakeLine(line, protocol, setup);
        fs::path table = root_ / "ours.strace";
        ChildProcess ours(Traced({PELION_PROGRAM_FILE, "--lib", PELION_LIBRARY_FILE, "--port", "COM1=" + line.ours, "-e",
                                  "PLSETTRANS(3, 0)", "-e", "PLSETTRANS(10, 0)", "-e", "PLOPENCOM(0, 16384, 16384, 0)",
                                  "-e", "= " + function + "(0, '" + argument + "')", "-e", "= PLCLOSECOM(0, 0)"},
                                 table));
        // A pty: port's link appears once the program has opened it.
        while (setup == Setup::kPty && !fs::exists(fs::symlink_status(line.peers))) {
            if (ours.wait(0)) Fail("the pelion program ended before it opened " + line.ours);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::optional<LinePeer> far;
        PeerOn(far, line.peers, peer, setup, peerDirectory, protocol);
        int status = ours.finish(kProgramLimitSeconds);
        Linger(far->program());
        if (status != 0) Fail(function + " under strace failed");
        Check(check, bytes, function + " under strace");
        return StraceCalls(table);
    }

    void Open(const std::string &line) {
        if (OpenPort(host_, line) != 0) Fail("the port does not open on " + line);
    }

    // function(argument) on our end of the line, with peer (in
    // peerDirectory) on the far end: the figures of the timed run of median
    // time, and the calls of one run under strace.
    Side Ours(const Protocol &protocol, Setup setup, const std::string &function, const std::string &argument,
              const std::vector<std::string> &peer, const fs::path &peerDirectory, const fs::path &received,
              const std::string &bytes) {
        std::vector<Side> timed;
        for (int run = 0; run < runs_; ++run) {
            timed.push_back(OursRun(protocol, setup, function, argument, peer, peerDirectory, received, bytes));
            Fresh(received.parent_path());
        }
        Side side = MedianBy(timed, [](const Side &run) { return run.seconds; });
        side.calls = TracedOurs(protocol, setup, function, argument, peer, peerDirectory, received, bytes);
        return side;
    }

    // One run of function(argument) on our end of the line, timed until the
    // file received is complete.
    Side OursRun(const Protocol &protocol, Setup setup, const std::string &function, const std::string &argument,
                 const std::vector<std::string> &peer, const fs::path &peerDirectory, const fs::path &received,
                 const std::string &bytes) {
        Line line;
        MakeLine(line, protocol, setup);
        Open(line.ours);
        Clock::time_point start = Clock::now();
        std::optional<LinePeer> far;
        PeerOn(far, line.peers, peer, setup, peerDirectory, protocol);
        rusage before = OwnUsage();
        CompletionWatch watch(received, bytes.size(), start);
        std::int32_t result = Call(function, {Arg::integer(kPort), Arg::text(argument)});
        double watched = watch.Stop();
        rusage after = watched >= 0 ? watch.AtComplete() : OwnUsage();
        double seconds = watched >= 0 ? watched : UntilComplete(received, bytes.size(), start);
        Linger(far->program());
        ClosePort(host_);
        if (result != 0) Fail(function + " failed");
        Check(received, bytes, function);
        return {seconds, CpuOf(after) - CpuOf(before) - CpuOf(watch.Usage()),
                SwitchesOf(after) - SwitchesOf(before) - SwitchesOf(watch.Usage()), 0};
    }

    Side OursToPeer(const Protocol &protocol, Setup setup, const std::string &bytes) {
        fs::path in = Fresh(root_ / "in");
        return Ours(protocol, setup, protocol.ourSend, (root_ / "file.bin").string(), protocol.peerReceive, in,
                    in / protocol.received, bytes);
    }

    Side PeerToOurs(const Protocol &protocol, Setup setup, const std::string &bytes) {
        fs::path in = Fresh(root_ / "in");
        std::string target = protocol.batch ? in.string() : (in / "file.bin").string();
        return Ours(protocol, setup, protocol.ourReceive, target,
                    With(protocol.peerSend, (root_ / "file.bin").string()), root_, in / "file.bin", bytes);
    }

    fs::path root_;
    int runs_;
    pelion::hostkit::Host host_;
};

int Run(int argc, char **argv) {
    std::size_t size = 8 * 1024 * 1024;
    std::size_t xmodemSize = 2 * 1024 * 1024;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--size")
            size = std::stoul(argv[i + 1]);
        else if (option == "--xmodem-size")
            xmodemSize = std::stoul(argv[i + 1]);
        else if (option == "--runs")
            runs = std::stoi(argv[i + 1]);
        else
            Fail("usage: transfer_cost_bench [--size BYTES] [--xmodem-size BYTES] [--runs N]");
    }
    TemporaryDirectory root("transfer-cost-bench");
    Bench bench(root.path(), runs);
    for (Setup setup : {Setup::kSocat, Setup::kPty})
        for (const Protocol &protocol : Protocols())
            bench.Measure(protocol, setup, std::string(protocol.name) == "XMODEM" ? xmodemSize : size);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    return pelion::bench::RunReportingFailure("transfer_cost_bench", [&] { return Run(argc, argv); });
}
