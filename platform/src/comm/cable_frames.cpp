/*
 * Writes frames into a byte buffer and cuts received bytes back into frames. The Append functions
 * add a header and then the payload to the end of out. On the way in, bytes are written where
 * Space points, Filled counts them, and Next hands out frames until too few bytes are left. The
 * payload it gives is a view into the reader's buffer, which ReadHello and ReadAck decode through
 * a Cursor, refusing one that is too short or too long.
 */
#include "comm/cable_frames.h"

#include <bit>
#include <cstring>

namespace pelion::platform::comm {
namespace {

constexpr std::uint8_t kHelloVersion = 1;

// The length must fit 16 bits, as higher bits are cut off; 300 goes out as 2C 01.
void Header(std::vector<std::uint8_t> &out, FrameType type, std::size_t length) {
    out.push_back(static_cast<std::uint8_t>(type));
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
}

template <typename Number>
void Put(std::vector<std::uint8_t> &out, Number value) {
    for (std::size_t i = 0; i < sizeof value; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads little-endian numbers off the front of a payload.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    template <typename Number>
    bool Get(Number &value) {
        if (bytes_.size() < sizeof value) return false;
        value = 0;
        // Widened before the shift, since a byte would otherwise shift as an int, too narrow for
        // the upper half of a 64-bit number.
        for (std::size_t i = 0; i < sizeof value; ++i) value |= Number(bytes_[i]) << (8 * i);
        bytes_ = bytes_.subspan(sizeof value);
        return true;
    }
    bool GetRate(double &rate) {
        std::uint64_t bits = 0;
        if (!Get(bits)) return false;
        rate = std::bit_cast<double>(bits);
        return true;
    }
    bool GetWindow(FaultWindow &window) { return Get(window.ms) && Get(window.period); }
    bool AtEnd() const { return bytes_.empty(); }

private:
    std::span<const std::uint8_t> bytes_;
};

void PutWindow(std::vector<std::uint8_t> &out, const FaultWindow &window) {
    Put(out, window.ms);
    Put(out, window.period);
}

}  // namespace

void AppendHello(std::vector<std::uint8_t> &out, const Hello &hello) {
    // Built apart because the header, which goes first, needs its size. The order of the fields
    // must match ReadHello.
    std::vector<std::uint8_t> payload;
    const CableOptions &options = hello.options;
    payload.push_back(kHelloVersion);
    payload.push_back(hello.lines);
    payload.push_back(options.pace ? 1 : 0);
    Put(payload, std::bit_cast<std::uint64_t>(options.errors));
    Put(payload, std::bit_cast<std::uint64_t>(options.drop));
    Put(payload, std::bit_cast<std::uint64_t>(options.noise));
    PutWindow(payload, options.silence);
    PutWindow(payload, options.carrierDrop);
    Put(payload, options.seed);
    Header(out, FrameType::kHello, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
}

void AppendLines(std::vector<std::uint8_t> &out, std::uint8_t lines) {
    Header(out, FrameType::kLines, 1);
    out.push_back(lines);
}

void AppendAck(std::vector<std::uint8_t> &out, std::uint32_t count) {
    Header(out, FrameType::kAck, sizeof count);
    Put(out, count);
}

void AppendData(std::vector<std::uint8_t> &out, const std::uint8_t *data, std::size_t n) {
    Header(out, FrameType::kData, n);
    out.insert(out.end(), data, data + n);
}

// May move or reallocate the buffer, which ends the life of earlier payload views. With 100 bytes,
// begin_ 60 and end_ 90, asking for 40 moves the 30 held bytes to the front, and the 70 then free
// are enough without growing.
std::uint8_t *FrameReader::Space(std::size_t n) {
    if (begin_ > 0 && begin_ == end_) begin_ = end_ = 0;
    if (buffer_.size() - end_ < n) {
        // Move what is left to the front before growing.
        if (begin_ > 0) std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        if (buffer_.size() - end_ < n) buffer_.resize(end_ + n);
    }
    return buffer_.data() + end_;
}

bool FrameReader::Next(Frame &frame) {
    std::size_t held = end_ - begin_;
    if (held < kFrameHeader) return false;
    const std::uint8_t *header = buffer_.data() + begin_;
    std::size_t length = header[1] | std::size_t(header[2]) << 8;
    // Nothing is consumed for a partial frame, so a later call starts again from the same header.
    if (held < kFrameHeader + length) return false;
    frame.type = static_cast<FrameType>(header[0]);
    frame.payload = {header + kFrameHeader, length};
    // Only the index moves; the bytes stay where they are, which keeps the payload readable.
    begin_ += kFrameHeader + length;
    return true;
}

// Fields are stored as they are read, so hello may be partly overwritten when this returns false.
bool ReadHello(std::span<const std::uint8_t> payload, Hello &hello) {
    Cursor in(payload);
    std::uint8_t version = 0, pace = 0;
    CableOptions &options = hello.options;
    bool read = in.Get(version) && version == kHelloVersion && in.Get(hello.lines) && in.Get(pace) &&
                in.GetRate(options.errors) && in.GetRate(options.drop) && in.GetRate(options.noise) &&
                in.GetWindow(options.silence) && in.GetWindow(options.carrierDrop) && in.Get(options.seed) &&
                in.AtEnd();
    options.pace = pace != 0;
    options.seeded = true;
    // NaN fails both comparisons and is refused too.
    auto rate = [](double value) { return value >= 0 && value <= 1; };
    // Keeps ms from exceeding a nonzero period, as FaultWindow subtracts one from the other
    // unsigned.
    auto window = [](const FaultWindow &w) { return w.period == 0 || (w.ms > 0 && w.ms <= w.period); };
    return read && rate(options.errors) && rate(options.drop) && rate(options.noise) && window(options.silence) &&
           window(options.carrierDrop);
}

bool ReadAck(std::span<const std::uint8_t> payload, std::uint32_t &count) {
    Cursor in(payload);
    return in.Get(count) && in.AtEnd();
}

}  // namespace pelion::platform::comm
