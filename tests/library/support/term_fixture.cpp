/*
 * Runs library calls over an in-process cable and plays the other end from inside the call.
 * host->call keeps the test's thread busy, so a script advances in a service hook: at a keyboard
 * poll the hook performs the next step, and the called loop goes on to see its effect. SetUp sets
 * the environment variables and starts the clock before the ports open, and TearDown closes the
 * ports before it takes these away. Waits are timed by the virtual clock, and the window helpers
 * read what the host recorded.
 */
#include "support/term_fixture.h"

#include <unistd.h>

#include <ostream>

#include "pelion/platform/clock.h"
#include "pelion/platform/comm.h"
#include "pelion/platform/messages.h"

namespace pelion::testing {
namespace {

constexpr std::uint32_t kPatienceMs = 5000;
// Limit for one script step, or for the loop to end after the last one; kPatienceMs above limits
// the waits for the line.
constexpr std::uint32_t kStuckMs = 60000;

std::uint16_t ReceiveCount(int id) {
    COMSTAT status{};
    // Asking for the queue figures also clears the driver's error flags for this port.
    GetCommError(id, &status);
    return status.cbInQue;
}

std::uint16_t TransmitCount(int id) {
    COMSTAT status{};
    GetCommError(id, &status);
    return status.cbOutQue;
}

}  // namespace

std::ostream &operator<<(std::ostream &out, const Scroll &s) {
    return out << "{" << s.top << ", " << s.left << ", " << s.bottom << ", " << s.right << ", dy "
               << s.dy << ", dx " << s.dx << "}";
}

std::ostream &operator<<(std::ostream &out, const CellPosition &p) {
    return out << "(" << p.row << ", " << p.column << ")";
}

namespace {

Step Of(Step::Kind kind) {
    Step step;
    step.kind = kind;
    return step;
}

}  // namespace

Step Receive(std::string bytes) {
    Step step = Of(Step::kReceive);
    step.bytes = std::move(bytes);
    return step;
}

Step Key(int code) {
    Step step = Of(Step::kKey);
    step.key = code;
    return step;
}

Step Pause(std::uint32_t ms) {
    Step step = Of(Step::kPause);
    step.ms = ms;
    return step;
}

Step Do(std::function<void()> action) {
    Step step = Of(Step::kDo);
    step.action = std::move(action);
    return step;
}

Step Until(std::function<bool()> condition) {
    Step step = Of(Step::kUntil);
    step.condition = std::move(condition);
    return step;
}

void TermTest::SetUp() {
    static int cables = 0;
    // Both ports get the same cable name, which joins them. The process id and the counter keep it
    // unique between processes and between tests, as in cable:term-1234-1 and then
    // cable:term-1234-2.
    std::string cable = "cable:term-" + std::to_string(getpid()) + "-" + std::to_string(++cables);
    com1_ = std::make_unique<ScopedEnv>("PELION_COM1", cable);
    com2_ = std::make_unique<ScopedEnv>("PELION_COM2", cable);
    platform::SetTestClock(true, 100000, {12, 0, 0, 0});
    LibraryTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(kPort), Arg::integer(kQueueSize),
                                Arg::integer(kQueueSize), Arg::integer(0)}),
              0);
    far_ = OpenComm("COM2", kQueueSize, kQueueSize);
    ASSERT_GE(far_, 0);
    FarCarrier(true);
}

void TermTest::TearDown() {
    // The hook goes first, so that no script runs while the library is being unloaded.
    if (host) host->setServiceHook({});
    if (far_ >= 0) CloseComm(far_);
    LibraryTest::TearDown();
    platform::SetTestClock(false);
    com1_.reset();
    com2_.reset();
}

void TermTest::FarSend(std::string_view bytes) {
    // Counting from what is already queued lets this work when earlier bytes have not been read
    // yet: with 10 waiting and 5 sent, the loop ends at 15.
    std::uint16_t before = ReceiveCount(kPort);
    ASSERT_EQ(WriteComm(far_, bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    std::uint32_t start = Now();
    while (ReceiveCount(kPort) < before + bytes.size()) {
        ASSERT_LT(Now() - start, kPatienceMs) << "the cable kept the bytes";
        platform::IdleWait();
    }
}

std::string TermTest::FarReceived() {
    std::string bytes;
    auto take = [&] {
        char buffer[1024];
        int n;
        while ((n = ReadComm(far_, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    };
    // The far end reads while it waits, so that a full receive queue of
    // its own does not hold the port's transmit queue up.
    std::uint32_t start = Now();
    while (TransmitCount(kPort) != 0) {
        take();
        EXPECT_LT(Now() - start, kPatienceMs) << "the port's transmit queue does not drain";
        // EXPECT_LT only records the failure and does not leave the function, so the loop needs
        // its own way out.
        if (Now() - start >= kPatienceMs) break;
        platform::IdleWait();
    }
    // Bytes that have left may still be on their way into the far queue.
    start = Now();
    while (Now() - start < 2) platform::IdleWait();
    take();
    return bytes;
}

void TermTest::FarCarrier(bool on) {
    EscapeCommFunction(far_, on ? SETDTR : CLRDTR);
    // The change travels over the cable like the bytes do.
    std::uint32_t start = Now();
    while (Now() - start < 2) platform::IdleWait();
}

void TermTest::Say(std::string_view function, std::string_view text, int port) {
    EXPECT_EQ(Int(function, {Arg::integer(port), Arg::text(std::string(text))}), 0) << function;
}

std::int32_t TermTest::Run(std::string_view function, std::vector<Step> script, int stuckKey) {
    return RunCall(function, {Arg::integer(kPort)}, std::move(script), stuckKey);
}

std::int32_t TermTest::RunCall(std::string_view function, const std::vector<Arg> &args,
                               std::vector<Step> script, int stuckKey) {
    std::size_t next = 0;
    std::uint32_t since = Now();  // when the current step (or the end of the script) began
    bool stuck = false;
    host->setServiceHook([&](Host &h, const hostkit::ServiceCall &call, HostRequest &) {
        // Other services pass through untouched. Once stuck is set the script takes no further
        // steps, and the loop is left to act on stuckKey.
        if (call.code != LCK_SVC_READ_KEY || stuck) return hostkit::HookResult::Continue;
        // This test comes before the step itself, so a pause has to be shorter than kStuckMs or it
        // counts as stuck.
        if (Now() - since >= kStuckMs) {
            stuck = true;
            h.pushKey(stuckKey);
            return hostkit::HookResult::Continue;
        }
        // A step waits until the port has read everything sent before, so a key cannot overtake
        // bytes that are still queued.
        if (next == script.size() || ReceiveCount(kPort) != 0) return hostkit::HookResult::Continue;
        const Step &step = script[next];
        switch (step.kind) {
        case Step::kReceive:
            // A fatal assertion in FarSend returns only from FarSend; the step still counts as
            // taken.
            FarSend(step.bytes);
            break;
        case Step::kKey:
            h.pushKey(step.key);
            break;
        case Step::kPause:
            // The pause runs from the end of the previous step. With since at 1000 and ms at 200,
            // a poll at 1150 leaves the step in place and one at 1200 completes it.
            if (Now() - since < step.ms) return hostkit::HookResult::Continue;
            break;
        case Step::kDo:
            step.action();
            break;
        case Step::kUntil:
            if (!step.condition()) return hostkit::HookResult::Continue;
            break;
        }
        // At most one step is taken for each poll, and the time limit starts afresh for the next.
        ++next;
        since = Now();
        return hostkit::HookResult::Continue;
    });
    CallResult r = host->call(function, args);
    // The hook refers to local variables of this function, so it must be gone before they are.
    host->setServiceHook({});
    EXPECT_FALSE(stuck) << function << (next == script.size() ? " did not end when its script was done"
                                                              : " waited for ever at step " + std::to_string(next));
    EXPECT_EQ(next, script.size()) << function << " ended before its script was done";
    EXPECT_FALSE(r.failed()) << *r.error;
    EXPECT_TRUE(r.isInteger());
    return r.isInteger() ? r.asInteger() : INT32_MIN;
}

void TermTest::Setting(int option, std::int32_t value) {
    host->call("PLSETTERM", {Arg::integer(option), Arg::integer(value)});
}

void TermTest::Title(const std::string &title) {
    host->call("PLSETTERM", {Arg::integer(20), Arg::text(title)});
}

bool TermTest::HasWindow() const {
    const auto &all = host->windows().all();
    // Searching from the back finds the terminal window opened last; released windows stay in the
    // list and are passed over.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (!it->released && it->flags == LCK_WIN_FLAGS_TERMINAL) return true;
    return false;
}

const hostkit::HostWindow &TermTest::Window() const {
    const auto &all = host->windows().all();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (!it->released && it->flags == LCK_WIN_FLAGS_TERMINAL) return *it;
    throw hostkit::HostKitError("no terminal window is open");
}

std::vector<std::string> TermTest::Rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < Window().rows(); ++r) rows.push_back(Row(r));
    return rows;
}

std::string TermTest::Row(int row) const {
    std::string text = Window().row(row);
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

CellPosition TermTest::Cursor() const { return {Window().positionRow(), Window().positionColumn()}; }

CellPosition TermTest::Caret() const {
    auto caret = Window().caret();
    if (!caret) {
        ADD_FAILURE() << "the window has no caret";
        return {-1, -1};
    }
    EXPECT_TRUE(caret->shown);
    EXPECT_EQ(caret->height, Window().cellHeight());
    return {caret->row, caret->column};
}

std::vector<Scroll> TermTest::Scrolls() const {
    std::vector<Scroll> scrolls;
    // The rectangle is taken from ext[1] to ext[4] and the shift from c and d, each converted to a
    // signed 16-bit number so that shifts up or left come out negative.
    for (const hostkit::ServiceCall &call : host->services(LCK_SVC_WIN_SCROLL))
        scrolls.push_back({lck_s16(call.ext[1]), lck_s16(call.ext[2]), lck_s16(call.ext[3]),
                           lck_s16(call.ext[4]), lck_s16(call.c), lck_s16(call.d)});
    return scrolls;
}

std::uint32_t TermTest::Now() { return GetTickCount(); }

}  // namespace pelion::testing
