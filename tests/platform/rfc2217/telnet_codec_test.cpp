// The Telnet byte stream: data and the Telnet layer taken apart, in chunks
// of any size, and put together again.
#include "comm/telnet_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace pelion::platform::comm::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What a decode produced: the data, and the Telnet layer as text.
struct Decoded {
    Bytes data;
    std::string events;
    bool operator==(const Decoded &) const = default;
};

// Turns the handler calls into text in the order they arrive, so one string comparison checks
// kind, content and order.
class Recorder : public TelnetDecoder::Handler {
public:
    void Negotiate(std::uint8_t verb, std::uint8_t option) override {
        const char *names[] = {"WILL", "WONT", "DO", "DONT"};
        // The names follow the verb values, which run from WILL at 251 to DONT at 254: DO is 253,
        // so index 2.
        events += std::string(names[verb - kWill]) + " " + std::to_string(option) + ";";
    }
    void Subnegotiation(std::uint8_t option, std::span<const std::uint8_t> body) override {
        events += "SB " + std::to_string(option) + ":";
        for (std::uint8_t byte : body) events += " " + std::to_string(byte);
        events += ";";
    }
    std::string events;
};

// Decodes stream in chunks of the given sizes (the rest in one).
Decoded Decode(const Bytes &stream, const std::vector<std::size_t> &chunks = {}) {
    // One decoder serves all chunks, because a sequence cut at a chunk's end is finished from the
    // state it keeps.
    TelnetDecoder decoder;
    Recorder recorder;
    Decoded decoded;
    std::size_t at = 0;
    auto feed = [&](std::size_t n) {
        // Room for n bytes is enough: decoding drops or merges bytes and adds none, which the
        // check below holds it to.
        Bytes data(n);
        std::size_t got = decoder.Decode({stream.data() + at, n}, data.data(), recorder);
        EXPECT_LE(got, n);
        decoded.data.insert(decoded.data.end(), data.begin(), data.begin() + static_cast<long>(got));
        at += n;
    };
    // Chunk sizes may add up to more than the stream; min cuts them to what is left, and the last
    // feed may then be empty.
    for (std::size_t chunk : chunks) feed(std::min(chunk, stream.size() - at));
    feed(stream.size() - at);
    decoded.events = recorder.events;
    return decoded;
}

Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

struct DecodeCase {
    const char *what;
    Bytes stream;
    Bytes data;
    std::string events;
};

const std::vector<DecodeCase> &DecodeCases() {
    // Incomplete sequences produce no event, and neither does a subnegotiation cut short by
    // another command, though that command itself is reported. In the subnegotiation case 0x25 and
    // 0x80 appear as 37 and 128, since the recorder writes decimal.
    static const std::vector<DecodeCase> cases = {
        {"plain data", Text("abc"), Text("abc"), ""},
        {"a doubled 0xFF is one data byte", {'a', kIac, kIac, 'b'}, {'a', 0xFF, 'b'}, ""},
        {"the four verbs",
         {kIac, kWill, 3, kIac, kWont, 1, 'x', kIac, kDo, 0, kIac, kDont, 44},
         Text("x"),
         "WILL 3;WONT 1;DO 0;DONT 44;"},
        {"a subnegotiation", {kIac, kSb, 44, 101, 0, 0, 0x25, 0x80, kIac, kSe, 'z'}, Text("z"),
         "SB 44: 101 0 0 37 128;"},
        {"a doubled 0xFF inside a subnegotiation", {kIac, kSb, 44, 107, kIac, kIac, kIac, kSe}, {},
         "SB 44: 107 255;"},
        {"an empty subnegotiation", {kIac, kSb, 44, kIac, kSe}, {}, "SB 44:;"},
        {"commands without options carry nothing", {'a', kIac, 241, 'b', kIac, 249, 'c', kIac, 242, kIac, kSe},
         Text("abc"), ""},
        {"IAC before a byte that is no command drops both", {'a', kIac, 5, 'b'}, Text("ab"), ""},
        {"a subnegotiation broken off by a command",
         {kIac, kSb, 44, 107, 0x10, kIac, kWill, 1, 'x'}, Text("x"), "WILL 1;"},
        {"a subnegotiation without an option", {kIac, kSb, kIac, kWill, 3, 'y'}, Text("y"), "WILL 3;"},
        {"a subnegotiation that does not end swallows what follows", {kIac, kSb, 44, 'd', 'a', 't', 'a'}, {}, ""},
        {"a stream that ends inside a command", {'a', 'b', kIac}, Text("ab"), ""},
        {"a stream that ends after a verb", {'a', kIac, kDo}, Text("a"), ""},
    };
    return cases;
}

TEST(TelnetDecoder, SeparatesDataFromTheTelnetLayer) {
    for (const DecodeCase &c : DecodeCases()) {
        Decoded decoded = Decode(c.stream);
        EXPECT_EQ(decoded.data, c.data) << c.what;
        EXPECT_EQ(decoded.events, c.events) << c.what;
    }
}

TEST(TelnetDecoder, ASequenceSplitAnywhereDecodesAsAWhole) {
    for (const DecodeCase &c : DecodeCases()) {
        Decoded whole = Decode(c.stream);
        // Splitting at 0 and at the full size is included, so an empty chunk is tried at either
        // end.
        for (std::size_t split = 0; split <= c.stream.size(); ++split)
            EXPECT_EQ(Decode(c.stream, {split}), whole) << c.what << ", split at " << split;
        EXPECT_EQ(Decode(c.stream, std::vector<std::size_t>(c.stream.size(), 1)), whole) << c.what << ", bytewise";
    }
}

TEST(TelnetDecoder, SubnegotiationsLongerThanTheLimitAreDropped) {
    for (std::size_t length : {TelnetDecoder::kMaxSubnegotiation, TelnetDecoder::kMaxSubnegotiation + 1}) {
        Bytes stream = {kIac, kSb, 44};
        // The body has length decoded bytes: length - 1 sevens and one 0xFF, which takes two bytes
        // in the stream but counts once against the limit. The option is not counted.
        stream.insert(stream.end(), length - 1, 7);
        stream.insert(stream.end(), {kIac, kIac, kIac, kSe, 'k'});  // the last body byte is a doubled 0xFF
        Decoded decoded = Decode(stream);
        EXPECT_EQ(decoded.data, Text("k")) << length;
        // A body of exactly the limit is reported and one byte more is dropped; the k after it
        // comes through in both cases.
        EXPECT_EQ(decoded.events.empty(), length > TelnetDecoder::kMaxSubnegotiation) << length;
    }
    // The decoder is usable again afterwards.
    Bytes next(200, 1);
    // The first body, 200 bytes long, is over the limit and leaves no event; its IAC SE still ends
    // it, so the short one behind it is read normally.
    next.insert(next.begin(), {kIac, kSb, 44});
    next.insert(next.end(), {kIac, kSe, kIac, kSb, 44, 2, kIac, kSe});
    EXPECT_EQ(Decode(next).events, "SB 44: 2;");
}

TEST(TelnetDecoder, GarbageDecodesTheSameInAnyChunks) {
    // A fixed seed gives the same streams in each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        // Mostly Telnet bytes, so that sequences of every kind occur.
        Bytes stream(5000);
        for (std::uint8_t &byte : stream) {
            unsigned pick = random() % 4;
            // Three bytes in four come from 240 to 255, where IAC and the command codes lie; the
            // rest can be anything.
            byte = pick == 0 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(240 + random() % 16);
        }
        std::vector<std::size_t> chunks;
        for (std::size_t total = 0; total < stream.size();) {
            chunks.push_back(1 + random() % 37);
            total += chunks.back();
        }
        EXPECT_EQ(Decode(stream, chunks), Decode(stream)) << "round " << round;
    }
}

TEST(TelnetEncoding, DataRoundTripsWithEveryByteValue) {
    Bytes data;
    for (int value = 0; value < 256; ++value) data.push_back(static_cast<std::uint8_t>(value));
    data.insert(data.end(), {kIac, kIac, kIac});
    Bytes escaped;
    AppendEscaped(data, escaped);
    // 259 bytes go in, four of them 0xFF, so 263 come out.
    EXPECT_EQ(escaped.size(), data.size() + 4);
    // The value 255 and the three 0xFF after it, each doubled.
    EXPECT_EQ(Bytes(escaped.end() - 9, escaped.end()), (Bytes{254, kIac, kIac, kIac, kIac, kIac, kIac, kIac, kIac}));
    Decoded decoded = Decode(escaped);
    EXPECT_EQ(decoded.data, data);
    EXPECT_EQ(decoded.events, "");
}

TEST(TelnetEncoding, CommandsAreWrittenWhole) {
    Bytes out;
    AppendNegotiation(kWill, kComPort, out);
    EXPECT_EQ(out, (Bytes{kIac, kWill, 44}));
    out.clear();
    const Bytes body = {11, 0xFF, 0};
    // Only the body is escaped: its 0xFF goes out twice, while the framing IACs stay single.
    AppendSubnegotiation(kComPort, body, out);
    EXPECT_EQ(out, (Bytes{kIac, kSb, 44, 11, kIac, kIac, 0, kIac, kSe}));
    EXPECT_EQ(Decode(out).events, "SB 44: 11 255 0;");
}

}  // namespace
}  // namespace pelion::platform::comm::telnet
