// A library test of the terminal: port 0 on an in-process cable whose other
// end (port 1) the test holds itself, the virtual clock running, and tools
// to read the terminal window and to drive terminal loops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pelion/hostkit/host.h"
#include "support/library_fixture.h"

namespace pelion::testing {

// Pixel rectangle and shift of one HostWinScroll.
struct Scroll {
    int top, left, bottom, right, dy, dx;
    friend bool operator==(const Scroll &, const Scroll &) = default;
};
std::ostream &operator<<(std::ostream &out, const Scroll &scroll);

struct CellPosition {
    int row, column;
    friend bool operator==(const CellPosition &, const CellPosition &) = default;
};
std::ostream &operator<<(std::ostream &out, const CellPosition &position);

// One step of a script that drives a terminal loop (or a transfer): the far
// end sends bytes, a key is pressed, the line stays quiet for a while, or
// the test does something.  Each step is taken at a keyboard poll once
// everything received so far has been taken from the port's receive queue.
struct Step {
    enum Kind { kReceive, kKey, kPause, kDo, kUntil } kind = kReceive;
    std::string bytes;
    int key = 0;
    std::uint32_t ms = 0;
    std::function<void()> action;
    std::function<bool()> condition;
};
Step Receive(std::string bytes);
Step Key(int code);
Step Pause(std::uint32_t ms);
Step Do(std::function<void()> action);
// Waits until the condition holds (a real peer's output has come).
Step Until(std::function<bool()> condition);

class TermTest : public LibraryTest {
protected:
    static constexpr int kPort = 0;
    static constexpr int kFarPort = 1;
    static constexpr std::uint16_t kQueueSize = 4096;

    void SetUp() override;
    void TearDown() override;

    // Puts bytes on the line from the far end and waits until they are in
    // the port's receive queue.
    void FarSend(std::string_view bytes);
    // Waits until the line is quiet, then takes what reached the far end.
    std::string FarReceived();
    // Raises (true) or drops the far end's DTR, which is the port's carrier.
    void FarCarrier(bool on);

    // A display function (PLSAYANSI, PLSAYVT100, PLSAYVT52) with the text.
    void Say(std::string_view function, std::string_view text, int port = kPort);
    // Runs a function of the port (a terminal loop) while script drives it;
    // answers its integer result.  When a step waits, or the loop runs on
    // after the script, for a minute of the clock, presses stuckKey and
    // fails.
    std::int32_t Run(std::string_view function, std::vector<Step> script, int stuckKey = 45);
    // The same for a function with more arguments (a transfer).
    std::int32_t RunCall(std::string_view function, const std::vector<Arg> &args,
                         std::vector<Step> script, int stuckKey = 45);
    // Sets a PLSETTERM option, and the title.
    void Setting(int option, std::int32_t value);
    void Title(const std::string &title);

    // The port's terminal window: the open terminal window opened last.
    const hostkit::HostWindow &Window() const;
    bool HasWindow() const;
    // The window's rows with trailing blanks removed.
    std::vector<std::string> Rows() const;
    std::string Row(int row) const;
    // The cell of the host's output position, and of the caret (which must
    // show and agree in height with the cell).
    CellPosition Cursor() const;
    CellPosition Caret() const;
    // The scrolls logged since the log was last cleared.
    std::vector<Scroll> Scrolls() const;

    static std::uint32_t Now();

private:
    int far_ = -1;
    std::unique_ptr<ScopedEnv> com1_;
    std::unique_ptr<ScopedEnv> com2_;
};

}  // namespace pelion::testing
