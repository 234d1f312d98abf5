// What the two ends of a cable say to each other over their socket: frames
// of a type byte, a 16-bit little-endian length and the payload.
//
//   Hello  end A to end B once they meet: A's options and control lines
//   Lines  the sender's DTR, RTS and break (a break that began since the
//          last Lines frame is flagged, so that a short one is not lost)
//   Data   bytes on the line
//   Ack    how many Data bytes the receiver has taken off the line, so the
//          sender counts bytes in its transmit queue until they have left
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "comm/cable_options.h"

namespace pelion::platform::comm {

enum class FrameType : std::uint8_t { kHello = 1, kLines = 2, kData = 3, kAck = 4 };

inline constexpr std::size_t kFrameHeader = 3;
inline constexpr std::size_t kMaxPayload = 0xFFFF;

// Bits of a Lines frame (and of Hello's lines).
inline constexpr std::uint8_t kLineDtr = 0x01;
inline constexpr std::uint8_t kLineRts = 0x02;
inline constexpr std::uint8_t kLineBreak = 0x04;
inline constexpr std::uint8_t kBreakBegan = 0x08;

struct Hello {
    CableOptions options;
    std::uint8_t lines = 0;
};

// Appending frames to a buffer that goes out as it is.
void AppendHello(std::vector<std::uint8_t> &out, const Hello &hello);
void AppendLines(std::vector<std::uint8_t> &out, std::uint8_t lines);
void AppendAck(std::vector<std::uint8_t> &out, std::uint32_t count);
// At most kMaxPayload bytes.
void AppendData(std::vector<std::uint8_t> &out, const std::uint8_t *data, std::size_t n);

struct Frame {
    FrameType type;
    std::span<const std::uint8_t> payload;
};

// Cuts what arrives, in pieces of any size, into frames.
class FrameReader {
public:
    // Room for n more bytes; Filled(n) after writing them there.
    std::uint8_t *Space(std::size_t n);
    void Filled(std::size_t n) { end_ += n; }
    // The next whole frame; its payload stays valid until the next Space.
    // False when no whole frame is there.
    bool Next(Frame &frame);
    void Clear() { begin_ = end_ = 0; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The contents of a Hello or an Ack; false when the payload is not one.
bool ReadHello(std::span<const std::uint8_t> payload, Hello &hello);
bool ReadAck(std::span<const std::uint8_t> payload, std::uint32_t &count);

}  // namespace pelion::platform::comm
