// Running out of memory at every allocation an operation makes.  Each
// operation runs once with memory to spare, counting the blocks the library
// asks for; then once for each of those blocks with exactly that one
// refused.  Every such run must end with PLCNOMEMORY, leave no block behind,
// leave the port's control block as it was and the port working, and the
// next run with memory to spare must succeed again.
//
// The operations run on port 0, one end of a cable.  The transfers have the
// pelion program on the other end, so that our sender meets our receiver
// (on the real clock: two processes); the receive functions and the
// terminal have the other end in this process, as port 1, on the virtual
// clock.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelion/platform/clock.h"
#include "pelion/platform/comm.h"
#include "pelion/platform/memory.h"
#include "pelion/platform/messages.h"
#include "support/child_process.h"
#include "support/library_fixture.h"
#include "support/temp_tree.h"
#include "support/test_data.h"
#include "support/zmodem_support.h"

namespace pelion::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr int kPort = 0;
constexpr int kFarPort = 1;
constexpr std::uint16_t kQueueSize = 16384;
constexpr std::int32_t kNoMemory = -493;
constexpr std::int32_t kTerminatorReached = -478;
constexpr std::int32_t kQueueWentEmpty = -477;
constexpr std::int32_t kExitKey = 45;
// Patience for what must come at once, in milliseconds of the clock in use.
constexpr std::uint32_t kPatienceMs = 5000;

enum class FarSide {
    kHost,    // the pelion program, in a process of its own
    kNearby,  // port 1, held by the test
};

class AllocationSweepTest;

struct Operation {
    std::string name;
    FarSide far;
    // What the operation gives when it has the memory it needs.
    std::int32_t success;
    // Before each run, with memory to spare: the far side, the data.
    std::function<void(AllocationSweepTest &)> prepare;
    // The operation itself; its result.
    std::function<std::int32_t(AllocationSweepTest &)> run;
    // After a successful run: everything arrived where it should.
    std::function<::testing::AssertionResult(AllocationSweepTest &)> delivered;
    // After a run that had no memory: what must be as it was before.
    std::function<::testing::AssertionResult(AllocationSweepTest &)> untouched;
};

void PrintTo(const Operation &operation, std::ostream *out) { *out << operation.name; }

class AllocationSweepTest : public LibraryTest, public ::testing::WithParamInterface<Operation> {
public:
    using LibraryTest::host;
    using LibraryTest::Int;

    // What one run of the operation gave.
    struct Outcome {
        std::int32_t result = 0;
        std::uint64_t allocations = 0;
    };

    // Calls a function of the library.  The host's blocks for the text
    // arguments are made first, before the library runs: they are not the
    // library's, and no run refuses them.
    std::int32_t Call(std::string_view name, const std::vector<Arg> &args) {
        hostBlocks_ = 0;
        for (const Arg &arg : args)
            if (!arg.isReference() && arg.byValue().isText()) ++hostBlocks_;
        CallResult r = host->call(name, args);
        EXPECT_FALSE(r.failed()) << name << ": " << *r.error;
        EXPECT_TRUE(r.isInteger()) << name << " returned " << static_cast<const Value &>(r);
        return r.isInteger() ? r.asInteger() : INT32_MIN;
    }

    // ---- The far side ----------------------------------------------

    // The pelion program on the cable's other end: sets its transfer
    // options, then runs call on its port 0.  It raises DTR (the carrier
    // here) only when it comes to call, and closes its port right after
    // call: the close must not lose the last answer of the transfer.
    void StartFarHost(const std::vector<std::string> &settings, const std::string &call) {
        std::vector<std::string> program = {"= PLOPENCOM(0, 16384, 16384, 1)", "= PLSETTRANS(3, 0)"};
        program.insert(program.end(), settings.begin(), settings.end());
        program.insert(program.end(), {"= PLCTRLDTR(0, .T.)", "? " + call, "= PLCLOSECOM(0, 0)"});
        farHost_ = StartPelion(cable_, program, tree.path("far.log"));
    }
    // The same, returning once the far host has come to call: a receiver
    // here then sends its first invitation after the far sender has
    // cleared its line, not into the clearing (a lost invitation costs
    // seconds of the real clock).
    void StartFarHostAndWait(const std::vector<std::string> &settings, const std::string &call) {
        ASSERT_TRUE(WaitForCarrier(false)) << "the carrier stays from the far end before";
        StartFarHost(settings, call);
        ASSERT_TRUE(WaitForCarrier(true)) << "the far host does not come to " << call << ":\n"
                                          << farHost_->output();
    }
    // Runs action at the first keyboard poll of the function called next:
    // a sender here has then cleared its line and waits for the receiver.
    void AtFirstKeyPoll(std::function<void()> action) {
        host->setServiceHook([action, done = false](Host &, const hostkit::ServiceCall &call,
                                                    HostRequest &) mutable {
            if (call.code == LCK_SVC_READ_KEY && !done) {
                done = true;
                action();
            }
            return hostkit::HookResult::Continue;
        });
    }
    std::optional<std::int32_t> FarHostResult() const { return farResult_; }

    // Bytes from port 1, waited for until they are in port 0's receive queue.
    void NearbySends(std::string_view bytes) {
        std::uint16_t before = ReceiveCount(kPort);
        ASSERT_EQ(WriteComm(nearby_, bytes.data(), static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
        std::uint32_t start = GetTickCount();
        while (ReceiveCount(kPort) < before + bytes.size()) {
            ASSERT_LT(GetTickCount() - start, kPatienceMs) << "the cable kept the bytes";
            platform::IdleWait();
        }
    }

    // ---- Terminal ---------------------------------------------------

    // A terminal loop that shows what has arrived, then ends on the exit
    // key, pressed once nothing waits in the receive queue any more.
    std::int32_t RunTerminal(std::string_view function) {
        std::uint32_t start = GetTickCount();
        bool pressed = false;
        host->setServiceHook([&](Host &h, const hostkit::ServiceCall &call, HostRequest &) {
            if (call.code == LCK_SVC_READ_KEY && !pressed &&
                (ReceiveCount(kPort) == 0 || GetTickCount() - start >= kPatienceMs)) {
                pressed = true;
                h.pushKey(kExitKey);
            }
            return hostkit::HookResult::Continue;
        });
        std::int32_t result = Call(function, {Arg::integer(kPort)});
        host->setServiceHook({});
        EXPECT_LT(GetTickCount() - start, kPatienceMs) << function << " did not take what arrived";
        return result;
    }

    // Takes the first row of the port's terminal window, then closes the
    // window; the first row, or none when there was no window.
    std::optional<std::string> CloseTerminalWindow() {
        std::optional<std::string> row;
        for (const hostkit::HostWindow &window : host->windows().all())
            if (!window.released && window.flags == LCK_WIN_FLAGS_TERMINAL) row = window.row(0);
        EXPECT_EQ(Call("PLWINCTRL", {Arg::integer(kPort), Arg::integer(-1)}), 0);
        return row;
    }

    // ---- The sweep --------------------------------------------------

    // Runs the operation once, refusing the refuse-th block the library
    // asks for (0: none), and checks that the run left nothing behind.
    Outcome RunOnce(const Operation &operation, std::uint64_t refuse) {
        ClearPort();
        farResult_.reset();
        operation.prepare(*this);
        std::size_t blocks = platform::LiveGlobalBlocks();
        std::size_t windows = OpenWindows();
        DCB before = Dcb();

        Outcome outcome;
        refuse_ = refuse;
        made_ = 0;
        platform::SetAllocationFailHook([this](std::uint64_t, std::uint32_t) {
            if (hostBlocks_ > 0) {
                --hostBlocks_;
                return false;
            }
            return ++made_ == refuse_;
        });
        outcome.result = operation.run(*this);
        platform::SetAllocationFailHook({});
        outcome.allocations = made_;
        EndFarHost(outcome.result == operation.success);

        EXPECT_EQ(platform::LiveGlobalBlocks(), blocks) << "blocks left behind";
        EXPECT_EQ(OpenWindows(), windows) << "windows left open";
        DCB after = Dcb();
        EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0) << "the control block was not put back";
        ExpectPortWorks();
        return outcome;
    }

    void ExpectSucceeded(const Operation &operation, const Outcome &outcome) {
        EXPECT_EQ(outcome.result, operation.success);
        EXPECT_TRUE(operation.delivered(*this));
    }

    TempTree tree;

protected:
    void SetUp() override {
        static int cables = 0;
        cable_ = "cable:sweep-" + std::to_string(getpid()) + "-" + std::to_string(++cables);
        com1_ = std::make_unique<ScopedEnv>("PELION_COM1", cable_);
        com2_ = std::make_unique<ScopedEnv>("PELION_COM2", cable_);
        // The virtual clock suits only a far side in this process.
        if (GetParam().far == FarSide::kNearby) platform::SetTestClock(true, 100000, {12, 0, 0, 0});
        LibraryTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(kPort), Arg::integer(kQueueSize), Arg::integer(kQueueSize),
                                    Arg::integer(0)}),
                  0);
        if (GetParam().far == FarSide::kNearby) {
            nearby_ = OpenComm("COM2", kQueueSize, kQueueSize);
            ASSERT_EQ(nearby_, kFarPort);
        }
        // Settings a transfer changes and must put back.
        DCB dcb = Dcb();
        dcb.ByteSize = 7;
        dcb.Parity = ODDPARITY;
        dcb.StopBits = TWOSTOPBITS;
        dcb.fOutX = 1;
        dcb.fInX = 1;
        ASSERT_EQ(SetCommState(&dcb), 0);
        // The transfer windows close as soon as the transfer ends.
        Int("PLSETTRANS", {Arg::integer(10), Arg::integer(0)});
    }

    void TearDown() override {
        platform::SetAllocationFailHook({});
        if (host) host->setServiceHook({});
        farHost_.reset();
        if (nearby_ >= 0) CloseComm(nearby_);
        LibraryTest::TearDown();
        platform::SetTestClock(false);
        com1_.reset();
        com2_.reset();
    }

private:
    static bool WaitForCarrier(bool on) {
        std::uint32_t start = GetTickCount();
        for (;;) {
            const auto *area = reinterpret_cast<const std::uint8_t *>(SetCommEventMask(kPort, 0));
            if (((area[kModemStatusOffset] & MS_RLSD_ON) != 0) == on) return true;
            if (GetTickCount() - start >= kPatienceMs) return false;
            platform::IdleWait();
        }
    }

    static std::uint16_t ReceiveCount(int id) {
        COMSTAT status{};
        GetCommError(id, &status);
        return status.cbInQue;
    }

    static std::string TakeAll(int id) {
        std::string bytes;
        char buffer[1024];
        int n;
        while ((n = ReadComm(id, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }

    // Nothing left over from the run before: what waits to go out is
    // dropped, what has come in is read.  (A flush of the receive queue
    // might also drop bytes sent just after it, before the line has
    // carried out the flush.)
    void ClearPort() {
        FlushComm(kPort, 0);
        TakeAll(kPort);
        if (nearby_ >= 0) TakeAll(nearby_);
    }

    static DCB Dcb() {
        DCB dcb{};
        EXPECT_EQ(GetCommState(kPort, &dcb), 0);
        return dcb;
    }

    std::size_t OpenWindows() const {
        std::size_t open = 0;
        for (const hostkit::HostWindow &window : host->windows().all())
            if (!window.released) ++open;
        return open;
    }

    // A far host whose partner succeeded is waited for and its result
    // kept; one whose partner gave up is stopped.
    void EndFarHost(bool partnerSucceeded) {
        if (!farHost_) return;
        if (partnerSucceeded) {
            std::optional<int> status = farHost_->wait(30s);
            EXPECT_EQ(status, std::optional<int>(0)) << farHost_->output();
            if (status == 0) farResult_ = LastNumberPrinted(farHost_->output());
        }
        farHost_.reset();
    }

    // A byte the library sends reaches the far end, and one the far end
    // sends reaches the library.  With the far host gone, this process
    // takes its end of the cable for the check.
    void ExpectPortWorks() {
        ClearPort();
        int end = nearby_;
        if (end < 0) {
            end = OpenComm("COM2", kQueueSize, kQueueSize);
            ASSERT_EQ(end, kFarPort) << "no far end for the check";
        }
        TakeAll(end);
        EXPECT_EQ(Int("PLTXCHAR", {Arg::integer(kPort), Arg::integer('Z')}), 0);
        std::string arrived;
        std::uint32_t start = GetTickCount();
        while (arrived.empty() && GetTickCount() - start < kPatienceMs) {
            platform::IdleWait();
            arrived += TakeAll(end);
        }
        EXPECT_EQ(arrived, "Z") << "the port sends no more";
        ASSERT_EQ(WriteComm(end, "Y", 1), 1);
        EXPECT_EQ(Int("PLWAITCHR", {Arg::integer(kPort), Arg::integer(91)}), 'Y') << "the port receives no more";
        if (end != nearby_) CloseComm(end);
    }

    std::string cable_;
    std::unique_ptr<ScopedEnv> com1_;
    std::unique_ptr<ScopedEnv> com2_;
    int nearby_ = -1;
    std::unique_ptr<ChildProcess> farHost_;
    std::optional<std::int32_t> farResult_;
    // The failure hook's state: host blocks still to pass, library blocks
    // asked for so far, and the one to refuse.
    int hostBlocks_ = 0;
    std::uint64_t made_ = 0;
    std::uint64_t refuse_ = 0;
};

TEST_P(AllocationSweepTest, RefusesEachAllocationCleanly) {
    const Operation &operation = GetParam();
    Outcome first = RunOnce(operation, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectSucceeded(operation, first));
    if (HasFailure()) return;
    RecordProperty("allocations", static_cast<int>(first.allocations));
    for (std::uint64_t k = 1; k <= first.allocations; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(first.allocations) +
                     " refused");
        Outcome refused = RunOnce(operation, k);
        EXPECT_EQ(refused.result, kNoMemory);
        EXPECT_TRUE(operation.untouched(*this));
        SCOPED_TRACE("the run after it");
        Outcome again = RunOnce(operation, 0);
        ExpectSucceeded(operation, again);
        EXPECT_EQ(again.allocations, first.allocations);
    }
}

// ---- The operations ------------------------------------------------------

::testing::AssertionResult Nothing(AllocationSweepTest &) { return ::testing::AssertionSuccess(); }

::testing::AssertionResult VariableHolds(AllocationSweepTest &t, const std::string &name, const Value &expected) {
    const Value &actual = t.host->variable(name);
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " holds " << actual << ", not " << expected;
}

// The files a transfer moves, and where they go.
const std::string kSourceFiles[] = {"data.bin", "more.bin"};
std::string SourceContents(const std::string &name) {
    // Whole blocks of every size for the single-file transfers, which fill
    // the last block; a batch carries its sizes.
    return name == "data.bin" ? Pattern(1024, 1) : Pattern(1000, 2);
}

struct Transfer {
    const char *name;
    const char *send;
    const char *receive;
    enum Kind { kSingle, kBatch } kind;
    // PLSETTRANS options both hosts set.
    std::vector<std::pair<int, int>> options;
};

// Our side sends when sending is true (the far host receives), else
// receives from the far host.
Operation TransferCase(const Transfer &transfer, bool sending) {
    const char *here = sending ? transfer.send : transfer.receive;
    const char *there = sending ? transfer.receive : transfer.send;
    bool single = transfer.kind == Transfer::kSingle;
    std::string destination = sending ? "far" : "near";
    auto source = [single](AllocationSweepTest &t) { return t.tree.path(single ? "src/data.bin" : "src/*.bin"); };
    auto target = [single](AllocationSweepTest &t, const std::string &directory) {
        return t.tree.path(single ? directory + "/data.bin" : directory);
    };
    Operation operation;
    operation.name = std::string(transfer.name) + (sending ? "Send" : "Receive");
    operation.far = FarSide::kHost;
    operation.success = 0;
    operation.prepare = [=](AllocationSweepTest &t) {
        for (const std::string &file : kSourceFiles) t.tree.makeFile("src/" + file, SourceContents(file));
        std::filesystem::remove_all(t.tree.path(destination));
        t.tree.makeDirectory(destination);
        std::vector<std::string> settings;
        for (auto [option, value] : transfer.options) {
            t.Int("PLSETTRANS", {Arg::integer(option), Arg::integer(value)});
            settings.push_back("= PLSETTRANS(" + std::to_string(option) + ", " + std::to_string(value) + ")");
        }
        std::string farCall = std::string(there) + "(0, '" + (sending ? target(t, destination) : source(t)) + "')";
        if (sending)
            t.AtFirstKeyPoll([&t, settings, farCall] { t.StartFarHost(settings, farCall); });
        else
            t.StartFarHostAndWait(settings, farCall);
    };
    operation.run = [=](AllocationSweepTest &t) {
        std::int32_t result =
            t.Call(here, {Arg::integer(kPort), Arg::text(sending ? source(t) : target(t, destination))});
        t.host->setServiceHook({});
        return result;
    };
    operation.delivered = [=](AllocationSweepTest &t) -> ::testing::AssertionResult {
        if (t.FarHostResult() != std::optional<std::int32_t>(0))
            return ::testing::AssertionFailure() << "the far host's " << there << " gave "
                                                 << t.FarHostResult().value_or(INT32_MIN);
        for (const std::string &file : kSourceFiles) {
            if (single && file != "data.bin") continue;
            ::testing::AssertionResult same =
                SameBytes(t.tree.contents(destination + "/" + file), SourceContents(file));
            if (!same) return same << " in " << file;
        }
        return ::testing::AssertionSuccess();
    };
    operation.untouched = Nothing;
    return operation;
}

const Transfer kTransfers[] = {
    {"Xmodem", "PLTXMODEM", "PLRXMODEM", Transfer::kSingle, {{9, 1}}},
    {"XmodemCrc", "PLTXMODEM", "PLRXMODEM", Transfer::kSingle, {{9, 2}}},
    {"Xmodem1K", "PLTXMOD1K", "PLRXMOD1K", Transfer::kSingle, {}},
    {"Ymodem", "PLTYMODEM", "PLRYMODEM", Transfer::kSingle, {}},
    {"Xmodem1KG", "PLTXMOD1KG", "PLRXMOD1KG", Transfer::kSingle, {}},
    {"YmodemBatch", "PLTYMODEMB", "PLRYMODEMB", Transfer::kBatch, {}},
    {"YmodemG", "PLTYMODGB", "PLRYMODGB", Transfer::kBatch, {}},
    {"Zmodem", "PLTZMODEM", "PLRZMODEM", Transfer::kBatch, {}},
};

// A receive function on what port 1 sent; the variables start as "old".
Operation ReceiveCase(const char *name, std::string arriving, std::int32_t success,
                      std::function<std::int32_t(AllocationSweepTest &)> run,
                      std::vector<std::pair<std::string, Value>> afterwards) {
    Operation operation;
    operation.name = name;
    operation.far = FarSide::kNearby;
    operation.success = success;
    std::vector<std::string> variables;
    for (const auto &[variable, value] : afterwards) variables.push_back(variable);
    operation.prepare = [=](AllocationSweepTest &t) {
        for (const std::string &variable : variables) t.host->setVariable(variable, Value::text("old"));
        t.NearbySends(arriving);
    };
    operation.run = std::move(run);
    operation.delivered = [=](AllocationSweepTest &t) {
        for (const auto &[variable, value] : afterwards)
            if (auto held = VariableHolds(t, variable, value); !held) return held;
        return ::testing::AssertionSuccess();
    };
    // No variable changes when the text cannot be handed over.
    operation.untouched = [=](AllocationSweepTest &t) {
        for (const std::string &variable : variables)
            if (auto held = VariableHolds(t, variable, Value::text("old")); !held) return held;
        return ::testing::AssertionSuccess();
    };
    return operation;
}

// A terminal operation that shows "HELLO" in the port's terminal window,
// which it opens; the window is closed again as part of the operation.
Operation TerminalCase(const char *name, std::int32_t success,
                       std::function<void(AllocationSweepTest &)> prepare,
                       std::function<std::int32_t(AllocationSweepTest &)> show) {
    auto shown = std::make_shared<std::optional<std::string>>();
    Operation operation;
    operation.name = name;
    operation.far = FarSide::kNearby;
    operation.success = success;
    operation.prepare = std::move(prepare);
    operation.run = [=](AllocationSweepTest &t) {
        std::int32_t result = show(t);
        *shown = t.CloseTerminalWindow();
        return result;
    };
    operation.delivered = [=](AllocationSweepTest &) -> ::testing::AssertionResult {
        if (!*shown) return ::testing::AssertionFailure() << "no terminal window";
        if (shown->value().rfind("HELLO", 0) != 0)
            return ::testing::AssertionFailure() << "the window shows \"" << shown->value() << "\"";
        return ::testing::AssertionSuccess();
    };
    operation.untouched = Nothing;
    return operation;
}

Operation TerminalLoopCase(const char *name, const char *function) {
    return TerminalCase(
        name, kExitKey, [](AllocationSweepTest &t) { t.NearbySends("HELLO"); },
        [function](AllocationSweepTest &t) { return t.RunTerminal(function); });
}

Operation DisplayCase(const char *name, const char *function) {
    return TerminalCase(
        name, 0, [](AllocationSweepTest &) {},
        [function](AllocationSweepTest &t) {
            return t.Call(function, {Arg::integer(kPort), Arg::text("HELLO")});
        });
}

std::vector<Operation> Operations() {
    std::vector<Operation> operations;
    for (const Transfer &transfer : kTransfers)
        for (bool sending : {true, false}) operations.push_back(TransferCase(transfer, sending));
    operations.push_back(ReceiveCase(
        "RxString", "HELLO\r", kTerminatorReached,
        [](AllocationSweepTest &t) {
            return t.Call("PLRXSTRING", {Arg::integer(kPort), Arg::ref("line"), Arg::integer(80),
                                         Arg::integer(13), Arg::integer(5), Arg::logical(false),
                                         Arg::logical(false), Arg::integer(0), Arg::integer(0)});
        },
        {{"line", Value::text("HELLO\r")}}));
    operations.push_back(ReceiveCase(
        "RxBuffer", "AB\0C"s, kQueueWentEmpty,
        [](AllocationSweepTest &t) {
            return t.Call("PLRXBUFFER", {Arg::integer(kPort), Arg::ref("text"), Arg::integer(80), Arg::integer(-1),
                                         Arg::ref("count")});
        },
        {{"text", Value::text("AB\0C"s)}, {"count", Value::integer(4)}}));
    operations.push_back(ReceiveCase(
        "ModemResponse", "\r\nOK\r\n", kTerminatorReached,
        [](AllocationSweepTest &t) {
            return t.Call("PLMGETRESP", {Arg::integer(kPort), Arg::ref("response"), Arg::integer(5)});
        },
        {{"response", Value::text("OK")}}));
    operations.push_back(TerminalLoopCase("TtyTerminal", "PLTTYTERM"));
    operations.push_back(TerminalLoopCase("AnsiTerminal", "PLANSITERM"));
    operations.push_back(TerminalLoopCase("Vt100Terminal", "PLVT100TER"));
    operations.push_back(TerminalLoopCase("Vt52Terminal", "PLVT52TERM"));
    operations.push_back(DisplayCase("SayAnsi", "PLSAYANSI"));
    operations.push_back(DisplayCase("SayVt100", "PLSAYVT100"));
    operations.push_back(DisplayCase("SayVt52", "PLSAYVT52"));
    return operations;
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationSweepTest, ::testing::ValuesIn(Operations()),
                         [](const ::testing::TestParamInfo<Operation> &info) { return info.param.name; });

}  // namespace
}  // namespace pelion::testing
