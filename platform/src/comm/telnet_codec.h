// The Telnet byte stream: data with 0xFF doubled, option negotiation (IAC
// WILL, WONT, DO, DONT) and subnegotiations (IAC SB option ... IAC SE).
//
// TelnetDecoder is a resumable state machine: it takes the stream in
// chunks of any size (a sequence split across two reads goes on in the
// next call) and separates the data from the Telnet layer, which it hands
// to a Handler.  Whatever it cannot make sense of (a command it does not
// know, a subnegotiation that is too long or broken off by another
// command) is dropped, never passed on as data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pelion::platform::comm::telnet {

constexpr std::uint8_t kSe = 240;    // end of a subnegotiation
constexpr std::uint8_t kSb = 250;    // start of a subnegotiation
constexpr std::uint8_t kWill = 251;  // the sender will perform an option
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kDo = 253;    // the sender asks the other end to perform an option
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kIac = 255;   // "interpret as command"

// Options.
constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kComPort = 44;

class TelnetDecoder {
public:
    // A longer subnegotiation is dropped whole.
    static constexpr std::size_t kMaxSubnegotiation = 64;

    class Handler {
    public:
        // verb is kWill, kWont, kDo or kDont.
        virtual void Negotiate(std::uint8_t verb, std::uint8_t option) = 0;
        // The bytes between IAC SB option and IAC SE, with doubled 0xFF
        // made single again.
        virtual void Subnegotiation(std::uint8_t option, std::span<const std::uint8_t> body) = 0;

    protected:
        ~Handler() = default;
    };

    // Decodes the next bytes of the stream.  The data bytes among them go
    // to data, which has room for in.size() bytes; returns their number.
    std::size_t Decode(std::span<const std::uint8_t> in, std::uint8_t *data, Handler &handler);

private:
    enum class State : std::uint8_t { kData, kCommand, kOption, kSubOption, kSubBody, kSubCommand };

    // A byte after IAC, outside a subnegotiation: true when it is the
    // data byte 0xFF.
    bool Command(std::uint8_t byte);

    State state_ = State::kData;
    std::uint8_t verb_ = 0;
    std::uint8_t subOption_ = 0;
    bool subTooLong_ = false;
    std::vector<std::uint8_t> subBody_;
};

// Appends data to out with every 0xFF doubled.
void AppendEscaped(std::span<const std::uint8_t> data, std::vector<std::uint8_t> &out);
// Appends IAC verb option.
void AppendNegotiation(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t> &out);
// Appends IAC SB option body IAC SE, with every 0xFF of body doubled.
void AppendSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> body, std::vector<std::uint8_t> &out);

}  // namespace pelion::platform::comm::telnet
