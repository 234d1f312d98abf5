/*
 * Tracks, for each of the 256 option numbers, whether it is on, off or asked for on either side,
 * and writes the messages that follow. The constructor marks what is wanted, Request asks for it,
 * and Receive turns each incoming verb into a side and an on or off for Answer to decide. State
 * changes as soon as a message is appended to out, so the caller must send what it finds there.
 */
#include "comm/telnet_options.h"

#include <algorithm>

#include "comm/telnet_codec.h"

namespace pelion::platform::comm::telnet {
namespace {

using Side = TelnetOptions::Side;

constexpr std::size_t Index(Side side) { return side == Side::kLocal ? 0 : 1; }

// The verb that tells the other end about this end's state (local) or
// asks it about its own (remote).
std::uint8_t VerbFor(Side side, bool on) {
    if (side == Side::kLocal) return on ? kWill : kWont;
    return on ? kDo : kDont;
}

}  // namespace

TelnetOptions::TelnetOptions(std::initializer_list<std::uint8_t> local, std::initializer_list<std::uint8_t> remote) {
    for (std::uint8_t option : local) options_[option].wanted[Index(Side::kLocal)] = true;
    for (std::uint8_t option : remote) options_[option].wanted[Index(Side::kRemote)] = true;
}

void TelnetOptions::Request(std::vector<std::uint8_t> &out) {
    for (Side side : {Side::kLocal, Side::kRemote}) {
        for (std::size_t option = 0; option < options_.size(); ++option) {
            Option &entry = options_[option];
            std::size_t i = Index(side);
            // An option already on or still waiting is passed over, so calling again asks only for
            // wanted options that are off, among them those the other end has refused.
            if (!entry.wanted[i] || entry.state[i] != State::kNo) continue;
            entry.state[i] = State::kAsked;
            AppendNegotiation(VerbFor(side, true), static_cast<std::uint8_t>(option), out);
        }
    }
}

void TelnetOptions::Receive(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t> &out) {
    switch (verb) {
    case kDo:
        Answer(Side::kLocal, option, true, out);
        break;
    case kDont:
        Answer(Side::kLocal, option, false, out);
        break;
    case kWill:
        Answer(Side::kRemote, option, true, out);
        break;
    case kWont:
        Answer(Side::kRemote, option, false, out);
        break;
    default:
        break;
    }
}

void TelnetOptions::Answer(Side side, std::uint8_t option, bool on, std::vector<std::uint8_t> &out) {
    Option &entry = options_[option];
    std::size_t i = Index(side);
    State &state = entry.state[i];
    // After WILL 0 has been requested, a DO 0 makes the state kYes and a DONT 0 makes it kNo, both
    // silently. A request from the other end that crosses this one on the way counts as the answer
    // too.
    if (state == State::kAsked) {
        // The answer to this end's own request: no reply.
        state = on ? State::kYes : State::kNo;
        return;
    }
    // Answering a repeat could set two ends confirming the same state to each other without end.
    if (on == (state == State::kYes)) return;  // no change: no reply
    if (!on) {
        state = State::kNo;
        AppendNegotiation(VerbFor(side, false), option, out);
        return;
    }
    // The option is off here and the other end wants it on. A wanted one is agreed to, even before
    // Request, which then skips it; an unwanted one stays kNo and is refused.
    state = entry.wanted[i] ? State::kYes : State::kNo;
    AppendNegotiation(VerbFor(side, state == State::kYes), option, out);
}

bool TelnetOptions::Enabled(Side side, std::uint8_t option) const {
    return options_[option].state[Index(side)] == State::kYes;
}

bool TelnetOptions::Asking(Side side, std::uint8_t option) const {
    return options_[option].state[Index(side)] == State::kAsked;
}

// Also true before Request has been called, and true after a refusal, so Enabled must be asked for
// the outcome.
bool TelnetOptions::Settled() const {
    return std::none_of(options_.begin(), options_.end(), [](const Option &entry) {
        return entry.state[0] == State::kAsked || entry.state[1] == State::kAsked;
    });
}

}  // namespace pelion::platform::comm::telnet
