// The brain of a simulated Hayes modem: the AT command interpreter, its S
// registers and result codes, the escape to command state with its guard
// times, and the states of a call (dialling, ringing, connected).
//
// It does no I/O and keeps no clock of its own: the terminal's bytes and
// the line's events come in with the moment they happen (milliseconds of
// the platform's tick counter), the bytes for the terminal collect in
// Output(), and the telephone side is driven through a ModemLine.  Tick
// runs what is due at a moment; NextDeadline says when to call it next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelion::platform::comm {

// The telephone side, as the interpreter drives it.
class ModemLine {
public:
    virtual ~ModemLine() = default;
    // Calls a number.  The line reports later: Answered, Refused (engaged)
    // or Ended (nobody there any more); or nothing, when nobody answers.
    virtual void Call(const std::string &number) = 0;
    // Takes the call that rings.
    virtual void Answer() = 0;
    // Ends the call, the call being placed, or the call that rings.
    virtual void HangUp() = 0;
    // Data for the other side of a connected call.
    virtual void Send(std::string_view data) = 0;
};

class HayesModem {
public:
    static constexpr int kRegisterCount = 28;  // S0 to S27
    // S registers the interpreter itself uses.
    enum Register : int {
        kRingsToAnswer = 0,
        kRingCount = 1,
        kEscapeChar = 2,
        kLineEnd = 3,        // ends a command line and every result
        kLineFeed = 4,
        kBackspace = 5,
        kCommaPause = 8,     // seconds
        kCarrierWait = 7,    // seconds from the dial to giving up
        kToneDuration = 11,  // milliseconds of each tone (and of each pause)
        kGuardTime = 12,     // fiftieths of a second
    };
    enum class Result { kOk, kConnect, kRing, kNoCarrier, kError, kBusy };

    explicit HayesModem(ModemLine &line);

    // ----- The terminal side

    // What the terminal sent, at now.
    void FromTerminal(std::string_view bytes, std::uint32_t now);
    // DTR from the terminal: dropping it ends a call; while it is down the
    // modem does not answer by itself.
    void SetDtr(bool on);
    // The port's speed, reported on CONNECT.
    void SetSpeed(std::uint32_t bitsPerSecond) { speed_ = bitsPerSecond; }
    // Bytes for the terminal; the caller takes them out.
    std::string &Output() { return output_; }
    const std::string &Output() const { return output_; }

    // ----- The line side

    // Someone calls; false when the modem cannot take it (engaged).
    bool Ring(std::uint32_t now);
    // The number called took the call, or is engaged.
    void Answered(std::uint32_t now);
    void Refused();
    // The other side has gone: it hung up, or the caller stopped ringing.
    void Ended();
    // Data from the other side of a connected call.
    void FromLine(std::string_view bytes);

    // ----- Time

    void Tick(std::uint32_t now);
    std::optional<std::uint32_t> NextDeadline() const;

    // ----- What the port's status lines show

    bool Carrier() const { return state_ == State::kOnline || state_ == State::kOnlineCommand; }
    bool RingIndicator() const { return ringing_ && ringOn_; }
    // Data from the line reaches the terminal (the modem is not in a
    // command state).
    bool Online() const { return state_ == State::kOnline; }
    int RegisterValue(int n) const { return registers_[static_cast<std::size_t>(n)]; }

private:
    enum class State {
        kCommand,        // no call
        kDialling,       // the number is being dialled
        kAwaitAnswer,    // the number rings
        kOnline,         // connected, data passes
        kOnlineCommand,  // connected, after the escape
    };

    void Reset();
    void CommandChar(char c, std::uint32_t now);
    void Execute(const std::string &line, std::uint32_t now);
    // Runs one command at line[i] (i moves past it); false on an error.
    // finished is set when the command ends the line and gives its own
    // result (or none yet).
    bool Command(const std::string &line, std::size_t &i, std::uint32_t now, bool &finished);
    bool RegisterCommand(const std::string &line, std::size_t &i);
    void Dial(std::string_view dialString, std::uint32_t now);
    void Answer(std::uint32_t now);
    void Connect(std::uint32_t now);
    void EndCall();
    void OnlineData(std::string_view bytes, std::uint32_t now);
    void StartRinging(std::uint32_t now);
    void RingEvent(std::uint32_t now);

    void Emit(std::string_view text) { output_ += text; }
    void Report(Result result);
    void Info(std::string_view text);
    // S3 and S4, which frame results and information.
    std::string EndOfLine() const;
    std::uint32_t GuardMs() const { return registers_[kGuardTime] * 20u; }

    ModemLine &line_;
    std::string output_;
    std::uint32_t speed_ = 9600;
    bool dtr_ = false;

    std::array<int, kRegisterCount> registers_{};
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
    int resultSet_ = 4;
    bool onlineEcho_ = false;  // half duplex: data is also shown to the terminal
    bool offHook_ = false;     // H1: engaged for callers

    State state_ = State::kCommand;

    // The command line being typed.
    bool sawA_ = false;
    bool inLine_ = false;
    std::string typed_;

    // Dialling.
    std::string number_;
    std::optional<std::uint32_t> dialledAt_;     // when the last digit has gone
    std::optional<std::uint32_t> carrierUntil_;  // when to give up

    // Ringing: a burst of 2 s every 6 s, RING at the start of each.
    bool ringing_ = false;
    bool ringOn_ = false;
    std::optional<std::uint32_t> nextRingEvent_;

    // The escape sequence while connected.
    std::uint32_t lastDataAt_ = 0;
    std::uint32_t lastEscapeCharAt_ = 0;
    int escapeChars_ = 0;
    std::optional<std::uint32_t> escapeAt_;
};

}  // namespace pelion::platform::comm
