// Telnet option negotiation for one end of a connection: which options
// this end performs (WILL/WONT, asked for with DO/DONT) and which it has
// the other end perform (DO/DONT, offered with WILL/WONT).
//
// Every option is off until both ends agree.  This end asks once for each
// option it wants and answers a request only when it changes an option's
// state, so two ends that disagree cannot loop; it never turns an option
// off on its own.  Options it does not want are refused.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pelion::platform::comm::telnet {

class TelnetOptions {
public:
    enum class Side : std::uint8_t {
        kLocal,   // this end performs the option
        kRemote,  // the other end does
    };

    TelnetOptions(std::initializer_list<std::uint8_t> local, std::initializer_list<std::uint8_t> remote);

    // Appends the requests for every wanted option (WILL for the local
    // ones, DO for the remote ones).
    void Request(std::vector<std::uint8_t> &out);
    // Takes a WILL, WONT, DO or DONT from the other end and appends the
    // answer it needs, if any.
    void Receive(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t> &out);

    bool Enabled(Side side, std::uint8_t option) const;
    // True while a request of this end for that option has no answer yet.
    bool Asking(Side side, std::uint8_t option) const;
    // No request of this end waits for its answer.
    bool Settled() const;

private:
    enum class State : std::uint8_t { kNo, kYes, kAsked };
    struct Option {
        bool wanted[2] = {false, false};
        State state[2] = {State::kNo, State::kNo};
    };

    // Agreeing to or refusing what the other end asked, or ending it.
    void Answer(Side side, std::uint8_t option, bool on, std::vector<std::uint8_t> &out);

    std::array<Option, 256> options_{};
};

}  // namespace pelion::platform::comm::telnet
