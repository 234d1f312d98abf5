#include "comm/modem_interpreter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace pelion::platform::comm {
namespace {

constexpr std::size_t kMaxCommandLine = 255;
constexpr std::uint32_t kRingOnMs = 2000;
constexpr std::uint32_t kRingOffMs = 4000;
constexpr std::uint32_t kPulseMs = 100;       // one pulse of pulse dialling
constexpr std::uint32_t kInterDigitMs = 700;  // between the digits of pulse dialling
constexpr std::uint32_t kFlashMs = 500;
// What ATI answers.
constexpr const char *kIdentification = "Pelion simulated modem";

// S0 to S12 as a Hayes modem leaves the factory (no answering, '+' to
// escape, CR LF BS, 50 s for the carrier, 95 ms tones, a one-second guard
// time); the rest read 0.
constexpr std::array<int, HayesModem::kRegisterCount> kFactoryRegisters = {
    0, 0, 43, 13, 10, 8, 2, 50, 2, 6, 14, 95, 50,
};

// Moments are compared as signed differences, so that they hold across a
// wrap of the tick counter.
bool Reached(std::uint32_t now, std::optional<std::uint32_t> moment) {
    return moment && static_cast<std::int32_t>(now - *moment) >= 0;
}

void Earliest(std::optional<std::uint32_t> &earliest, std::optional<std::uint32_t> moment) {
    if (moment && (!earliest || static_cast<std::int32_t>(*moment - *earliest) < 0)) earliest = moment;
}

// The digits at line[i] as a number (0 when there are none), i moved past
// them; nullopt for more than three digits.
std::optional<int> Number(const std::string &line, std::size_t &i) {
    int value = 0;
    int digits = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
        value = value * 10 + (line[i++] - '0');
        if (++digits > 3) return std::nullopt;
    }
    return value;
}

const char *Word(HayesModem::Result result) {
    switch (result) {
    case HayesModem::Result::kOk:
        return "OK";
    case HayesModem::Result::kConnect:
        return "CONNECT";
    case HayesModem::Result::kRing:
        return "RING";
    case HayesModem::Result::kNoCarrier:
        return "NO CARRIER";
    case HayesModem::Result::kError:
        return "ERROR";
    case HayesModem::Result::kBusy:
        return "BUSY";
    }
    return "ERROR";
}

int Code(HayesModem::Result result) {
    switch (result) {
    case HayesModem::Result::kOk:
        return 0;
    case HayesModem::Result::kConnect:
        return 1;
    case HayesModem::Result::kRing:
        return 2;
    case HayesModem::Result::kNoCarrier:
        return 3;
    case HayesModem::Result::kError:
        return 4;
    case HayesModem::Result::kBusy:
        return 7;
    }
    return 4;
}

// The numeric code of CONNECT at a speed, with the speed reported; plain
// CONNECT (1) for speeds that have no code of their own.
int ConnectCode(std::uint32_t speed) {
    struct Entry {
        std::uint32_t speed;
        int code;
    };
    static constexpr Entry kCodes[] = {{1200, 5},   {2400, 10},  {4800, 11},  {9600, 12},
                                       {14400, 13}, {19200, 14}, {38400, 15}, {57600, 16},
                                       {115200, 17}};
    for (const Entry &entry : kCodes)
        if (entry.speed == speed) return entry.code;
    return 1;
}

}  // namespace

HayesModem::HayesModem(ModemLine &line) : line_(line) { Reset(); }

void HayesModem::Reset() {
    registers_ = kFactoryRegisters;
    echo_ = true;
    verbose_ = true;
    quiet_ = false;
    resultSet_ = 4;
    onlineEcho_ = false;
    offHook_ = false;
}

// ----- The terminal side -----------------------------------------------------

void HayesModem::FromTerminal(std::string_view bytes, std::uint32_t now) {
    // What was due before these bytes came happens first: an escape whose
    // guard time has passed, a dial that has given up.
    Tick(now);
    while (!bytes.empty()) {
        switch (state_) {
        case State::kOnline: {
            // Data up to the end, or until the escape ends it (only a guard
            // time of 0 does that at once).
            std::size_t i = 0;
            while (i < bytes.size() && state_ == State::kOnline) OnlineData(bytes.substr(i++, 1), now);
            bytes.remove_prefix(i);
            break;
        }
        case State::kDialling:
        case State::kAwaitAnswer:
            // Any key abandons the call; the key itself is dropped.
            line_.HangUp();
            state_ = State::kCommand;
            Report(Result::kNoCarrier);
            bytes.remove_prefix(1);
            break;
        case State::kCommand:
        case State::kOnlineCommand:
            CommandChar(bytes.front(), now);
            bytes.remove_prefix(1);
            break;
        }
    }
}

void HayesModem::SetDtr(bool on) {
    if (on == dtr_) return;
    dtr_ = on;
    if (on || state_ == State::kCommand) return;
    line_.HangUp();
    EndCall();
}

void HayesModem::OnlineData(std::string_view byte, std::uint32_t now) {
    char c = byte.front();
    int escapeChar = registers_[kEscapeChar];
    std::uint32_t guard = GuardMs();
    if (escapeChar > 127 || static_cast<unsigned char>(c) != escapeChar) {
        escapeChars_ = 0;
    } else if (escapeChars_ > 0 && escapeChars_ < 3 && (guard == 0 || now - lastEscapeCharAt_ <= guard)) {
        ++escapeChars_;
    } else {
        // A first one needs the guard time of silence before it.
        escapeChars_ = now - lastDataAt_ >= guard ? 1 : 0;
    }
    lastEscapeCharAt_ = now;
    escapeAt_.reset();
    if (escapeChars_ == 3) escapeAt_ = now + guard;
    lastDataAt_ = now;
    // The escape sequence is data too until it takes effect.
    line_.Send(byte);
    if (onlineEcho_) Emit(byte);
    if (escapeAt_ && guard == 0) Tick(now);
}

void HayesModem::CommandChar(char c, std::uint32_t now) {
    if (echo_) Emit(std::string_view(&c, 1));
    auto byte = static_cast<unsigned char>(c);
    if (!inLine_) {
        if (sawA_ && (c == 'T' || c == 't')) {
            inLine_ = true;
            typed_.clear();
        }
        sawA_ = c == 'A' || c == 'a';
        return;
    }
    if (byte == registers_[kLineEnd]) {
        inLine_ = false;
        sawA_ = false;
        Execute(typed_, now);
    } else if (byte == registers_[kBackspace]) {
        if (!typed_.empty()) typed_.pop_back();
    } else if (byte >= 32) {
        if (typed_.size() == kMaxCommandLine) {
            inLine_ = false;
            Report(Result::kError);
            return;
        }
        typed_ += c;
    }
}

// ----- Commands --------------------------------------------------------------

void HayesModem::Execute(const std::string &typed, std::uint32_t now) {
    std::string line;
    for (char c : typed)
        if (c != ' ') line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::size_t i = 0;
    while (i < line.size()) {
        bool finished = false;
        if (!Command(line, i, now, finished)) return Report(Result::kError);
        if (finished) return;
    }
    Report(Result::kOk);
}

bool HayesModem::Command(const std::string &line, std::size_t &i, std::uint32_t now, bool &finished) {
    char command = line[i++];
    // A flag takes 0 or 1, a level 0 to its highest value; no digits is 0.
    auto value = [&](int highest) -> std::optional<int> {
        std::optional<int> n = Number(line, i);
        if (!n || *n > highest) return std::nullopt;
        return n;
    };
    std::optional<int> n;
    switch (command) {
    case 'A':
        if (Carrier()) return false;
        finished = true;
        Answer(now);
        return true;
    case 'D':
        finished = true;
        if (Carrier()) return false;
        Dial(std::string_view(line).substr(i), now);
        return true;
    case 'E':
        if (!(n = value(1))) return false;
        echo_ = *n == 1;
        return true;
    case 'F':
        if (!(n = value(1))) return false;
        onlineEcho_ = *n == 0;
        return true;
    case 'H':
        if (!(n = value(1))) return false;
        if (*n == 0 && Carrier()) {
            line_.HangUp();
            state_ = State::kCommand;
        }
        offHook_ = *n == 1;
        return true;
    case 'I':
        if (!value(0)) return false;
        Info(kIdentification);
        return true;
    case 'L':
    case 'M':
        // The speaker's volume and when it sounds: this modem has none to
        // set, but takes the values a real one does.
        return value(3).has_value();
    case 'O':
        if (!value(0) || state_ != State::kOnlineCommand) return false;
        finished = true;
        Connect(now);
        return true;
    case 'Q':
        if (!(n = value(1))) return false;
        quiet_ = *n == 1;
        return true;
    case 'V':
        if (!(n = value(1))) return false;
        verbose_ = *n == 1;
        return true;
    case 'X':
        if (!(n = value(4))) return false;
        resultSet_ = *n;
        return true;
    case 'Z':
        // Ends the line: what follows is not read.
        if (!value(0)) return false;
        if (Carrier() || ringing_) line_.HangUp();
        if (Carrier()) state_ = State::kCommand;
        ringing_ = false;
        Reset();
        finished = true;
        Report(Result::kOk);
        return true;
    case 'S':
        return RegisterCommand(line, i);
    case '&':
        if (i >= line.size() || line[i++] != 'F' || !value(0)) return false;
        Reset();
        return true;
    default:
        return false;
    }
}

bool HayesModem::RegisterCommand(const std::string &line, std::size_t &i) {
    std::optional<int> n = Number(line, i);
    if (!n || *n >= kRegisterCount || i >= line.size()) return false;
    int &value = registers_[static_cast<std::size_t>(*n)];
    if (line[i] == '?') {
        ++i;
        char text[4];
        std::snprintf(text, sizeof text, "%03d", value);
        Info(text);
        return true;
    }
    if (line[i] != '=') return false;
    ++i;
    std::optional<int> v = Number(line, i);
    if (!v || *v > 255) return false;
    value = *v;
    return true;
}

void HayesModem::Dial(std::string_view dialString, std::uint32_t now) {
    std::string number;
    std::uint32_t dialling = 0;
    bool pulse = false;
    for (char c : dialString) {
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#' || (c >= 'A' && c <= 'D')) {
            number += c;
            if (!pulse)
                dialling += 2 * static_cast<std::uint32_t>(registers_[kToneDuration]);
            else if (std::isdigit(static_cast<unsigned char>(c)))
                dialling += (c == '0' ? 10u : static_cast<std::uint32_t>(c - '0')) * kPulseMs + kInterDigitMs;
        } else if (c == 'T' || c == 'P') {
            pulse = c == 'P';
        } else if (c == ',') {
            dialling += static_cast<std::uint32_t>(registers_[kCommaPause]) * 1000;
        } else if (c == '!') {
            dialling += kFlashMs;
        } else if (c == ';') {
            // Dial and stay in command state: no call is awaited.
            return Report(Result::kOk);
        }
        // W, @, R, spaces and punctuation change nothing here.
    }
    if (ringing_) {
        line_.HangUp();
        ringing_ = false;
    }
    number_ = number;
    state_ = State::kDialling;
    dialledAt_ = now + dialling;
    carrierUntil_ = now + static_cast<std::uint32_t>(registers_[kCarrierWait]) * 1000;
}

void HayesModem::Answer(std::uint32_t now) {
    if (!ringing_) return Report(Result::kNoCarrier);
    line_.Answer();
    Connect(now);
}

void HayesModem::Connect(std::uint32_t now) {
    state_ = State::kOnline;
    ringing_ = false;
    ringOn_ = false;
    nextRingEvent_.reset();
    registers_[kRingCount] = 0;
    dialledAt_.reset();
    carrierUntil_.reset();
    escapeChars_ = 0;
    escapeAt_.reset();
    lastDataAt_ = now;
    Report(Result::kConnect);
}

void HayesModem::EndCall() {
    state_ = State::kCommand;
    dialledAt_.reset();
    carrierUntil_.reset();
    escapeAt_.reset();
    Report(Result::kNoCarrier);
}

// ----- The line side ---------------------------------------------------------

bool HayesModem::Ring(std::uint32_t now) {
    if (state_ != State::kCommand || offHook_ || ringing_) return false;
    StartRinging(now);
    return true;
}

void HayesModem::Answered(std::uint32_t now) {
    if (state_ == State::kAwaitAnswer) Connect(now);
}

void HayesModem::Refused() {
    if (state_ != State::kAwaitAnswer) return;
    state_ = State::kCommand;
    dialledAt_.reset();
    carrierUntil_.reset();
    Report(Result::kBusy);
}

void HayesModem::Ended() {
    if (ringing_) {
        ringing_ = false;
        ringOn_ = false;
        nextRingEvent_.reset();
        registers_[kRingCount] = 0;
    }
    if (state_ != State::kCommand) EndCall();
}

void HayesModem::FromLine(std::string_view bytes) {
    // In a command state what arrives is lost.
    if (state_ == State::kOnline) Emit(bytes);
}

void HayesModem::StartRinging(std::uint32_t now) {
    ringing_ = true;
    ringOn_ = false;
    registers_[kRingCount] = 0;
    RingEvent(now);
}

void HayesModem::RingEvent(std::uint32_t now) {
    ringOn_ = !ringOn_;
    nextRingEvent_ = now + (ringOn_ ? kRingOnMs : kRingOffMs);
    if (!ringOn_) return;
    registers_[kRingCount] = std::min(registers_[kRingCount] + 1, 255);
    Report(Result::kRing);
    int rings = registers_[kRingsToAnswer];
    if (dtr_ && rings > 0 && registers_[kRingCount] >= rings) Answer(now);
}

// ----- Time ------------------------------------------------------------------

void HayesModem::Tick(std::uint32_t now) {
    switch (state_) {
    case State::kOnline:
        if (Reached(now, escapeAt_)) {
            escapeAt_.reset();
            escapeChars_ = 0;
            state_ = State::kOnlineCommand;
            Report(Result::kOk);
        }
        break;
    case State::kDialling:
    case State::kAwaitAnswer:
        // Giving up comes first when both are due.
        if (Reached(now, carrierUntil_)) {
            if (state_ == State::kAwaitAnswer) line_.HangUp();
            EndCall();
        } else if (state_ == State::kDialling && Reached(now, dialledAt_)) {
            dialledAt_.reset();
            state_ = State::kAwaitAnswer;
            line_.Call(number_);
        }
        break;
    default:
        break;
    }
    // Late looks catch up ring by ring.
    while (ringing_ && Reached(now, nextRingEvent_)) RingEvent(*nextRingEvent_);
}

std::optional<std::uint32_t> HayesModem::NextDeadline() const {
    std::optional<std::uint32_t> earliest;
    if (state_ == State::kOnline) Earliest(earliest, escapeAt_);
    if (state_ == State::kDialling) Earliest(earliest, dialledAt_);
    if (state_ == State::kDialling || state_ == State::kAwaitAnswer) Earliest(earliest, carrierUntil_);
    if (ringing_) Earliest(earliest, nextRingEvent_);
    return earliest;
}

// ----- Results ---------------------------------------------------------------

void HayesModem::Report(Result result) {
    if (quiet_) return;
    // Busy is told apart only in the larger result sets.
    if (result == Result::kBusy && resultSet_ < 3) result = Result::kNoCarrier;
    std::string word = Word(result);
    int code = Code(result);
    if (result == Result::kConnect && resultSet_ > 0) {
        word += ' ';
        word += std::to_string(speed_);
        code = ConnectCode(speed_);
    }
    if (verbose_)
        Emit(EndOfLine() + word + EndOfLine());
    else
        Emit(std::to_string(code) + static_cast<char>(registers_[kLineEnd]));
}

void HayesModem::Info(std::string_view text) {
    if (verbose_) Emit(EndOfLine());
    Emit(text);
    Emit(EndOfLine());
}

std::string HayesModem::EndOfLine() const {
    return {static_cast<char>(registers_[kLineEnd]), static_cast<char>(registers_[kLineFeed])};
}

}  // namespace pelion::platform::comm
