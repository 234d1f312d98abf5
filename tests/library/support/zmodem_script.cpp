/*
 * Plays the far side of a ZMODEM transfer: it builds the headers and subpackets a test sends, and
 * cuts the bytes that arrive into ZFrames. ZmodemScript::step feeds what the far end received to
 * FrameReader and hands each complete frame to the handler, together with the script. The reader's
 * inData_ decides whether a header or a subpacket is expected next. A frame still incomplete stays
 * in the buffer and is parsed again from its start at a later step.
 */
#include "support/zmodem_script.h"

namespace pelion::testing {
namespace {

constexpr char kZdle = 0x18;
constexpr char kHex[] = "0123456789abcdef";

// The two CRCs written out bit by bit, independently of the library's
// tables.
std::uint16_t Crc16Of(std::string_view data) {
    std::uint16_t crc = 0;
    for (unsigned char byte : data) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Works from the low bit up and inverts the result; the readers compare it with the received bytes
// one by one, low byte first.
std::uint32_t Crc32Of(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::string Escaped(std::string_view data) {
    std::string out;
    for (char c : data) {
        // True for 0x00 to 0x1F and 0x80 to 0x9F, which takes in ZDLE itself and the flow control
        // bytes: 0x18 goes out as 0x18 0x58.
        if ((c & 0x60) == 0) {
            out += kZdle;
            c ^= 0x40;
        }
        out += c;
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsFlowControl(unsigned char c) { return c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93; }

// Reads one escaped byte at at; none when the buffer ends first.  A
// subpacket end comes back as 0x100 + its letter.
std::optional<int> Unescape(const std::string &buffer, std::size_t &at) {
    while (at < buffer.size()) {
        auto c = static_cast<unsigned char>(buffer[at]);
        if (c != kZdle) {
            ++at;
            // A bare flow control byte is not data, since one that belongs to the data comes
            // escaped.
            if (IsFlowControl(c)) continue;
            return c;
        }
        // The byte after ZDLE has not come yet. The callers then give up without erasing anything,
        // so the pair is read whole next time.
        if (at + 1 >= buffer.size()) return std::nullopt;
        auto e = static_cast<unsigned char>(buffer[at + 1]);
        at += 2;
        // Setting bit 8 keeps an end apart from every data byte: 'h' (0x68) comes back as 0x168.
        if (e >= 'h' && e <= 'k') return 0x100 | e;
        if (e == 'l') return 0x7F;
        if (e == 'm') return 0xFF;
        return e ^ 0x40;
    }
    return std::nullopt;
}

}  // namespace

std::string HexHeader(int type, std::array<std::uint8_t, 4> data) {
    std::string fields{static_cast<char>(type), static_cast<char>(data[0]), static_cast<char>(data[1]),
                       static_cast<char>(data[2]), static_cast<char>(data[3])};
    // Type, four data bytes and two CRC bytes make seven, hence the 14 hex digits that the reader
    // waits for.
    std::uint16_t crc = Crc16Of(fields);
    fields += static_cast<char>(crc >> 8);
    fields += static_cast<char>(crc);
    // The literal is split because "\x18B" would be read as one longer hex escape.
    std::string header = "**\x18" "B";
    for (unsigned char b : fields) {
        header += kHex[b >> 4];
        header += kHex[b & 0x0F];
    }
    header += "\r\x8a";
    if (type != kZfin && type != kZack) header += '\x11';
    return header;
}

std::string HexHeaderAt(int type, std::uint32_t position) {
    // The position travels low byte first: 1024 (0x400) becomes 00 04 00 00.
    return HexHeader(type, {static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(position >> 8),
                            static_cast<std::uint8_t>(position >> 16), static_cast<std::uint8_t>(position >> 24)});
}

std::string Subpacket(std::string_view data, char end) {
    std::string covered(data);
    // The CRC covers the unescaped data and the end letter, but not the ZDLE before that letter.
    covered += end;
    std::uint16_t crc = Crc16Of(covered);
    return Escaped(data) + kZdle + end + Escaped(std::string{static_cast<char>(crc >> 8), static_cast<char>(crc)});
}

std::optional<ZFrame> FrameReader::next() { return inData_ ? subpacket() : header(); }

std::optional<ZFrame> FrameReader::header() {
    for (;;) {
        std::size_t start = buffer_.find("*\x18");
        if (start == std::string::npos || start + 2 >= buffer_.size()) {
            // Keep what could still begin a header.
            if (buffer_.size() > 2) buffer_.erase(0, buffer_.size() - 2);
            return std::nullopt;
        }
        char kind = buffer_[start + 2];
        if (kind != 'A' && kind != 'B' && kind != 'C') {
            buffer_.erase(0, start + 2);
            continue;
        }
        ZFrame frame;
        frame.kind = kind;
        std::string fields;
        std::size_t at = start + 3;
        if (kind == 'B') {
            // Nothing has been erased from the header's start on, so returning here only postpones
            // it.
            if (buffer_.size() < at + 14) return std::nullopt;
            for (int i = 0; i < 7; ++i) {
                int high = HexDigit(buffer_[at + 2 * i]), low = HexDigit(buffer_[at + 2 * i + 1]);
                fields += static_cast<char>(high * 16 + low);
                // A character that is no hex digit spoils the frame, but its 14 places are still
                // consumed, so reading goes on behind it.
                if (high < 0 || low < 0) frame.good = false;
            }
            at += 14;
            while (at < buffer_.size() && (buffer_[at] == '\r' || buffer_[at] == '\x8a' || buffer_[at] == '\x11'))
                ++at;
            frame.good = frame.good && Crc16Of(fields) == 0;
        } else {
            // Type and four data bytes, plus two CRC bytes for 'A' or four for 'C'.
            std::size_t count = kind == 'A' ? 7 : 9;
            if (kind == 'A') {
                if (at >= buffer_.size()) return std::nullopt;
                fields += buffer_[at++];  // the type travels raw
            }
            while (fields.size() < count) {
                std::optional<int> c = Unescape(buffer_, at);
                if (!c) return std::nullopt;
                fields += static_cast<char>(*c);
            }
            if (kind == 'A') {
                frame.good = Crc16Of(fields) == 0;
            } else {
                std::uint32_t crc = Crc32Of(fields.substr(0, 5));
                for (int i = 0; i < 4; ++i)
                    if (static_cast<unsigned char>(fields[5 + i]) != ((crc >> (8 * i)) & 0xFF)) frame.good = false;
            }
        }
        frame.type = static_cast<unsigned char>(fields[0]);
        for (int i = 0; i < 4; ++i) frame.data[i] = static_cast<std::uint8_t>(fields[1 + i]);
        buffer_.erase(0, at);
        if (frame.type == kZfile || frame.type == kZdata) {
            // Subpackets do not name their own kind, so the header's is kept to tell which CRC
            // follows them.
            inData_ = true;
            dataKind_ = kind;
        }
        return frame;
    }
}

std::optional<ZFrame> FrameReader::subpacket() {
    ZFrame frame;
    frame.header = false;
    frame.kind = dataKind_;
    std::size_t at = 0;
    for (;;) {
        std::optional<int> c = Unescape(buffer_, at);
        if (!c) return std::nullopt;
        // Only a subpacket end exceeds 0xFF; masking gives the letter back, 0x16B becoming 'k'.
        if (*c > 0xFF) {
            frame.end = static_cast<char>(*c & 0xFF);
            break;
        }
        frame.payload += static_cast<char>(*c);
    }
    // The CRC bytes: as many as the header's kind says.
    std::string covered = frame.payload + frame.end;
    // The CRC bytes are escaped like the data, so they are counted after unescaping, not by their
    // length in the buffer.
    std::string crc;
    for (int i = 0; i < (dataKind_ == 'C' ? 4 : 2); ++i) {
        std::optional<int> c = Unescape(buffer_, at);
        if (!c) return std::nullopt;
        crc += static_cast<char>(*c);
    }
    if (dataKind_ == 'C') {
        std::uint32_t expected = Crc32Of(covered);
        for (int i = 0; i < 4; ++i)
            if (static_cast<unsigned char>(crc[i]) != ((expected >> (8 * i)) & 0xFF)) frame.good = false;
    } else {
        frame.good = Crc16Of(covered + crc) == 0;
    }
    buffer_.erase(0, at);
    // These two ends close the frame and a header comes next; after the others the reader stays in
    // the data for another subpacket.
    if (frame.end == kZcrce || frame.end == kZcrcw) inData_ = false;
    return frame;
}

void ZmodemScript::step() {
    std::string bytes = end_.take();
    if (bytes.empty()) return;
    heard_ += bytes;
    reader_.feed(bytes);
    // One take can bring several frames, such as a header with its subpackets. Each is recorded
    // before the handler runs, so headers() already includes it.
    while (std::optional<ZFrame> frame = reader_.next()) {
        frames_.push_back(*frame);
        handler_(*frame, *this);
    }
}

// Frames whose check failed are included; the caller tells them by good.
std::vector<ZFrame> ZmodemScript::headers(int type) const {
    std::vector<ZFrame> found;
    for (const ZFrame &frame : frames_)
        if (frame.header && frame.type == type) found.push_back(frame);
    return found;
}

}  // namespace pelion::testing
