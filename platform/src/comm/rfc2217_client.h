// The client end of a network serial port: Telnet with the COM-PORT-OPTION
// (RFC 2217), as serial device servers and ser2net speak it.  It does no
// I/O: the bytes from the server go in through Receive, what is to be sent
// comes out through TakeOutput (and EncodeData for the data), and what the
// server has reported is read from it.
//
// At the start it asks for binary transmission both ways, suppressed
// go-ahead both ways and the COM-PORT-OPTION (this end as the client);
// every other option is refused.  Commands go out as the caller makes
// them and never wait: the server's answers (the setting it has taken,
// which may differ from the one asked for) are kept as they arrive, each
// until that setting is next sent, and a server that does not answer
// leaves the setting as asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comm/telnet_codec.h"
#include "comm/telnet_options.h"

namespace pelion::platform::comm::rfc2217 {

// Commands of the client; the server's carry the same code plus kServer.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kNotifyLineState = 6;
constexpr std::uint8_t kNotifyModemState = 7;
constexpr std::uint8_t kFlowControlSuspend = 8;
constexpr std::uint8_t kFlowControlResume = 9;
constexpr std::uint8_t kSetLineStateMask = 10;
constexpr std::uint8_t kSetModemStateMask = 11;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServer = 100;

// SET-CONTROL values.
constexpr std::uint8_t kOutboundNone = 1;
constexpr std::uint8_t kOutboundXonXoff = 2;
constexpr std::uint8_t kOutboundHardware = 3;  // CTS
constexpr std::uint8_t kBreakOn = 5;
constexpr std::uint8_t kBreakOff = 6;
constexpr std::uint8_t kDtrOn = 8;
constexpr std::uint8_t kDtrOff = 9;
constexpr std::uint8_t kRtsOn = 11;
constexpr std::uint8_t kRtsOff = 12;
constexpr std::uint8_t kInboundNone = 14;
constexpr std::uint8_t kInboundXonXoff = 15;
constexpr std::uint8_t kInboundHardware = 16;  // RTS
constexpr std::uint8_t kOutboundDcd = 17;
constexpr std::uint8_t kInboundDtr = 18;
constexpr std::uint8_t kOutboundDsr = 19;

// PURGE-DATA values: the server's buffer of what came from the device,
// of what goes to it, or both.
constexpr std::uint8_t kPurgeReceive = 1;
constexpr std::uint8_t kPurgeTransmit = 2;

// The settings the server reported taking (its answers), each as the
// protocol writes it.
struct ServerAnswers {
    std::optional<std::uint32_t> baudRate;
    std::optional<std::uint8_t> dataSize;
    std::optional<std::uint8_t> parity;    // 1 none, 2 odd, 3 even, 4 mark, 5 space
    std::optional<std::uint8_t> stopSize;  // 1, 2, or 3 for one and a half
    std::optional<std::uint8_t> outboundFlow;
    std::optional<std::uint8_t> inboundFlow;
};

class Rfc2217Client : private telnet::TelnetDecoder::Handler {
public:
    enum class Negotiation {
        kPending,   // answers still awaited
        kAccepted,  // every request answered, the COM-PORT-OPTION agreed
        kRefused,   // the server will not take the COM-PORT-OPTION
    };

    // Queues the option requests.
    Rfc2217Client();

    Negotiation State() const;

    // Takes bytes from the server; the data among them go to data, which
    // has room for in.size() bytes; returns their number.
    std::size_t Receive(std::span<const std::uint8_t> in, std::uint8_t *data);

    // Appends to out what is due to go to the server (answers and
    // commands, whole sequences, in order) and forgets it.
    void TakeOutput(std::vector<std::uint8_t> &out);
    // Appends data for the server to out, escaped.
    static void EncodeData(std::span<const std::uint8_t> data, std::vector<std::uint8_t> &out);

    // The commands, once the option is accepted.
    void SetBaudRate(std::uint32_t rate);
    void SetDataSize(std::uint8_t bits);
    void SetParity(std::uint8_t parity);
    void SetStopSize(std::uint8_t size);
    void SetControl(std::uint8_t value);
    void SetLineStateMask(std::uint8_t mask);
    void SetModemStateMask(std::uint8_t mask);
    void PurgeData(std::uint8_t which);

    const ServerAnswers &Answers() const { return answers_; }
    // The last NOTIFY-MODEMSTATE value; none before the first.
    std::optional<std::uint8_t> ModemState() const { return modemState_; }
    // The NOTIFY-LINESTATE bits since the last call, and clears them.
    std::uint8_t TakeLineState();
    // True between the server's FLOWCONTROL-SUSPEND and its RESUME: no data
    // is to go to it meanwhile.
    bool Suspended() const { return suspended_; }

private:
    void Negotiate(std::uint8_t verb, std::uint8_t option) override;
    void Subnegotiation(std::uint8_t option, std::span<const std::uint8_t> body) override;

    void Command(std::uint8_t command, std::span<const std::uint8_t> value);
    void Report(std::uint8_t command, std::span<const std::uint8_t> value);

    telnet::TelnetDecoder decoder_;
    telnet::TelnetOptions options_;
    std::vector<std::uint8_t> output_;
    ServerAnswers answers_;
    // Requests sent and not yet answered, per setting: the server answers
    // each in turn, and only the answer to the last one is what it now has.
    struct Awaited {
        int baudRate = 0, dataSize = 0, parity = 0, stopSize = 0, outboundFlow = 0, inboundFlow = 0;
    } awaited_;
    std::optional<std::uint8_t> modemState_;
    std::uint8_t lineState_ = 0;
    bool suspended_ = false;
};

}  // namespace pelion::platform::comm::rfc2217
