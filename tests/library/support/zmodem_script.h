// A far end that speaks ZMODEM by script, for the tests of single
// exchanges: hex headers and data subpackets are built here, and the
// frames the library sends are taken apart, with CRCs worked out
// independently of the library's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/xmodem_peer.h"

namespace pelion::testing {

// Frame types and subpacket ends.
enum ZType : int {
    kZrqinit = 0, kZrinit = 1, kZsinit = 2, kZack = 3, kZfile = 4, kZskip = 5, kZnak = 6,
    kZabort = 7, kZfin = 8, kZrpos = 9, kZdata = 10, kZeof = 11, kZferr = 12, kZcrc = 13,
    kZchallenge = 14, kZcompl = 15, kZcan = 16, kZfreecnt = 17, kZcommand = 18,
};
inline constexpr char kZcrce = 'h', kZcrcg = 'i', kZcrcq = 'j', kZcrcw = 'k';

struct ZFrame {
    bool header = true;
    char kind = 0;  // of a header: 'A', 'B' or 'C'; of a subpacket, its header's
    int type = -1;
    std::array<std::uint8_t, 4> data{};  // of a header
    std::string payload;                 // of a subpacket
    char end = 0;                        // of a subpacket
    bool good = true;                    // the CRC held

    std::uint32_t position() const {
        return data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    }
    // ZF0, the flag byte that travels last.
    std::uint8_t flags() const { return data[3]; }
};

// A hex header; data in the order it travels (a position least
// significant byte first, flags ZF3 to ZF0).
std::string HexHeader(int type, std::array<std::uint8_t, 4> data);
std::string HexHeaderAt(int type, std::uint32_t position);
// A data subpacket as it follows a hex header (CRC-16), every control
// character escaped.
std::string Subpacket(std::string_view data, char end);

// Takes the library's bytes apart into headers and subpackets.
class FrameReader {
public:
    void feed(std::string_view bytes) { buffer_ += bytes; }
    // The next whole frame, or none until more bytes come.
    std::optional<ZFrame> next();

private:
    std::optional<ZFrame> header();
    std::optional<ZFrame> subpacket();

    std::string buffer_;
    bool inData_ = false;
    char dataKind_ = 0;
};

// Runs a script against the library: at every step it takes what the
// library sent and hands each frame to the script, which may answer.
class ZmodemScript {
public:
    using Handler = std::function<void(const ZFrame &frame, ZmodemScript &script)>;
    ZmodemScript(FarEnd &end, Handler handler) : end_(end), handler_(std::move(handler)) {}

    void step();
    void send(std::string_view bytes) { end_.put(bytes); }

    const std::vector<ZFrame> &frames() const { return frames_; }
    const std::string &heard() const { return heard_; }
    // The headers of one type the library sent.
    std::vector<ZFrame> headers(int type) const;

private:
    FarEnd &end_;
    Handler handler_;
    FrameReader reader_;
    std::vector<ZFrame> frames_;
    std::string heard_;
};

}  // namespace pelion::testing
