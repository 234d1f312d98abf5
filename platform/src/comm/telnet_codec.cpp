/*
 * Separates a received Telnet stream into data and commands, and builds the sequences to send.
 * Decode keeps its place in the decoder's members between calls, and leaves the byte after an IAC
 * to Command, both in plain data and where a command breaks off a subnegotiation. The handler is
 * called in stream order while Decode is still running, before its caller has the data of that
 * chunk.
 */
#include "comm/telnet_codec.h"

namespace pelion::platform::comm::telnet {

std::size_t TelnetDecoder::Decode(std::span<const std::uint8_t> in, std::uint8_t *data, Handler &handler) {
    std::size_t n = 0;
    // The bytes 41 FF FF 42 give the data 41 FF 42, while FF FD 03 gives no data but
    // Negotiate(kDo, 3). No input byte yields more than one data byte.
    for (std::uint8_t byte : in) {
        switch (state_) {
        case State::kData:
            if (byte == kIac)
                state_ = State::kCommand;
            else
                data[n++] = byte;
            break;
        case State::kCommand:
            if (Command(byte)) data[n++] = kIac;
            break;
        case State::kOption:
            state_ = State::kData;
            handler.Negotiate(verb_, byte);
            break;
        case State::kSubOption:
            if (byte == kIac) {  // no option: what follows is a command
                state_ = State::kCommand;
                break;
            }
            subOption_ = byte;
            subBody_.clear();
            subTooLong_ = false;
            state_ = State::kSubBody;
            break;
        case State::kSubBody:
            if (byte == kIac)
                state_ = State::kSubCommand;
            else if (subBody_.size() < kMaxSubnegotiation)
                subBody_.push_back(byte);
            else
                subTooLong_ = true;
            break;
        case State::kSubCommand:
            if (byte == kSe) {
                state_ = State::kData;
                // The handler sees subBody_ itself, which the next subnegotiation clears, so it
                // must copy what it wants to keep.
                if (!subTooLong_) handler.Subnegotiation(subOption_, subBody_);
            } else if (byte == kIac) {
                state_ = State::kSubBody;
                // A doubled 0xFF counts once towards the limit, as it is stored once.
                if (subBody_.size() < kMaxSubnegotiation)
                    subBody_.push_back(kIac);
                else
                    subTooLong_ = true;
            } else {
                // Any other command breaks the subnegotiation off, which is
                // dropped, and is taken as the command it is.
                Command(byte);
            }
            break;
        }
    }
    return n;
}

bool TelnetDecoder::Command(std::uint8_t byte) {
    state_ = State::kData;
    switch (byte) {
    case kIac:
        return true;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
        verb_ = byte;
        state_ = State::kOption;
        return false;
    case kSb:
        state_ = State::kSubOption;
        return false;
    default:  // NOP, go-ahead, data mark and the rest carry nothing here
        return false;
    }
}

void AppendEscaped(std::span<const std::uint8_t> data, std::vector<std::uint8_t> &out) {
    out.reserve(out.size() + data.size());
    for (std::uint8_t byte : data) {
        out.push_back(byte);
        if (byte == kIac) out.push_back(kIac);
    }
}

void AppendNegotiation(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t> &out) {
    out.insert(out.end(), {kIac, verb, option});
}

void AppendSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> body, std::vector<std::uint8_t> &out) {
    out.insert(out.end(), {kIac, kSb, option});
    // Doubling keeps the body from ending the sequence early: FF F0 inside it goes out as FF FF F0
    // and does not read as IAC SE.
    AppendEscaped(body, out);
    out.insert(out.end(), {kIac, kSe});
}

}  // namespace pelion::platform::comm::telnet
