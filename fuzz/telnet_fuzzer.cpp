// Fuzzes what a network serial server sends: the Telnet layer and the
// COM-PORT-OPTION reports.  The first input byte picks how the rest is cut
// into reads.  Besides not crashing, the client must decode the stream the
// same whatever the cuts, and data it escapes must decode back unchanged.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/rfc2217_client.h"
#include "comm/telnet_codec.h"

namespace {

using pelion::platform::comm::rfc2217::Rfc2217Client;
using pelion::platform::comm::telnet::TelnetDecoder;

struct Outcome {
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> output;
    std::uint8_t lineState = 0;
};

bool SameState(Rfc2217Client &a, Rfc2217Client &b) {
    const auto &x = a.Answers();
    const auto &y = b.Answers();
    return a.State() == b.State() && a.ModemState() == b.ModemState() && a.Suspended() == b.Suspended() &&
           x.baudRate == y.baudRate && x.dataSize == y.dataSize && x.parity == y.parity &&
           x.stopSize == y.stopSize && x.outboundFlow == y.outboundFlow && x.inboundFlow == y.inboundFlow;
}

// Decodes stream in reads of sizes picked by cut (0: all at once).
Outcome Decode(Rfc2217Client &client, const std::uint8_t *stream, std::size_t size, unsigned cut) {
    Outcome outcome;
    std::vector<std::uint8_t> data(size);
    std::size_t at = 0;
    for (unsigned k = 0; at < size; ++k) {
        std::size_t n = cut == 0 ? size : 1 + (cut + k * 7) % 29;
        if (n > size - at) n = size - at;
        std::size_t got = client.Receive({stream + at, n}, data.data());
        if (got > n) __builtin_trap();
        outcome.data.insert(outcome.data.end(), data.begin(), data.begin() + static_cast<long>(got));
        outcome.lineState |= client.TakeLineState();
        at += n;
    }
    client.TakeOutput(outcome.output);
    return outcome;
}

// Fails on any Telnet command: for a stream that must be data only.
class NoCommands : public TelnetDecoder::Handler {
public:
    void Negotiate(std::uint8_t, std::uint8_t) override { __builtin_trap(); }
    void Subnegotiation(std::uint8_t, std::span<const std::uint8_t>) override { __builtin_trap(); }
};

// Takes every command: for a stream that must hold no data.
class AnyCommands : public TelnetDecoder::Handler {
public:
    void Negotiate(std::uint8_t, std::uint8_t) override {}
    void Subnegotiation(std::uint8_t, std::span<const std::uint8_t>) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size) {
    if (size == 0) return 0;
    const unsigned cut = input[0];
    const std::uint8_t *stream = input + 1;
    const std::size_t length = size - 1;

    Rfc2217Client whole, pieces;
    Outcome a = Decode(whole, stream, length, 0);
    Outcome b = Decode(pieces, stream, length, cut);
    if (a.data != b.data || a.output != b.output || a.lineState != b.lineState || !SameState(whole, pieces))
        __builtin_trap();

    // What the client sends after whatever came is Telnet commands only.
    whole.SetBaudRate(static_cast<std::uint32_t>(length) * 0x01010101u);
    whole.SetModemStateMask(0xFF);
    std::vector<std::uint8_t> commands = a.output;
    whole.TakeOutput(commands);
    std::vector<std::uint8_t> none(commands.size());
    TelnetDecoder commandDecoder;
    AnyCommands any;
    if (commandDecoder.Decode(commands, none.data(), any) != 0) __builtin_trap();

    // Data the client escapes decode back unchanged.
    std::vector<std::uint8_t> escaped;
    Rfc2217Client::EncodeData({stream, length}, escaped);
    std::vector<std::uint8_t> back(escaped.size());
    TelnetDecoder dataDecoder;
    NoCommands noCommands;
    back.resize(dataDecoder.Decode(escaped, back.data(), noCommands));
    if (back != std::vector<std::uint8_t>(stream, stream + length)) __builtin_trap();
    return 0;
}
