// Telnet option negotiation: requests, answers, refusals, and two ends
// that want different things settling without a loop.
#include "comm/telnet_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/telnet_codec.h"

namespace pelion::platform::comm::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Side = TelnetOptions::Side;

// This end as the network port's client: binary, suppress go-ahead and
// COM-PORT-OPTION of its own, binary and suppress go-ahead of the server.
TelnetOptions Client() { return TelnetOptions({kBinary, kSuppressGoAhead, kComPort}, {kBinary, kSuppressGoAhead}); }

// Request writes its WILLs for this end's own options before the DOs for the other end's, each
// group in the order given to the constructor. An option asked for stays pending until it is
// answered, so a second Request has nothing to add.
TEST(TelnetOptions, AsksOnceForEveryOptionItWants) {
    TelnetOptions options = Client();
    Bytes out;
    options.Request(out);
    // The option numbers are spelled out here so that the constants are checked against the wire
    // values: binary 0, suppress go-ahead 3, COM-PORT-OPTION 44.
    EXPECT_EQ(out, (Bytes{kIac, kWill, 0, kIac, kWill, 3, kIac, kWill, 44, kIac, kDo, 0, kIac, kDo, 3}));
    EXPECT_FALSE(options.Settled());
    EXPECT_TRUE(options.Asking(Side::kLocal, kComPort));
    out.clear();
    options.Request(out);
    EXPECT_TRUE(out.empty()) << "asked already";
}

// A request of the other end, or its answer, and what this end says back.
struct Step {
    // The verb as this end receives it: DO and DONT speak of this end's own options, WILL and WONT
    // of the other end's.
    std::uint8_t verb, option;
    // Empty when this end must stay silent.
    Bytes reply;
};

struct SequenceCase {
    const char *what;
    // Decides what an incoming DO or WILL means: with a request pending it is the answer and gets
    // no reply, without one it is a request that must be answered.
    bool requestFirst;  // this end has sent its requests before
    std::vector<Step> steps;
    // The side and option looked at after the last step, which need not be those of the last step.
    Side side;
    std::uint8_t option;
    bool enabled;
};

// A reply goes out only for a refusal or a change of state. Binary of the other end shows all of
// it: WILL answers the pending DO silently, the first WONT turns the option off and draws a DONT,
// the second WONT changes nothing and draws nothing.
TEST(TelnetOptions, AnswersOnlyWhatChangesAnOptionsState) {
    const SequenceCase cases[] = {
        {"an agreed request needs no reply", true, {{kDo, kComPort, {}}}, Side::kLocal, kComPort, true},
        {"a refused request needs no reply", true, {{kDont, kComPort, {}}}, Side::kLocal, kComPort, false},
        {"the other end repeats itself", true, {{kDo, 3, {}}, {kDo, 3, {}}}, Side::kLocal, 3, true},
        {"an offer of an unwanted option is refused", true, {{kWill, kEcho, {kIac, kDont, kEcho}}}, Side::kRemote,
         kEcho, false},
        {"a request for an unwanted option is refused", true, {{kDo, 24, {kIac, kWont, 24}}}, Side::kLocal, 24,
         false},
        {"turning off what is off needs no reply", true, {{kDont, kEcho, {}}, {kWont, 24, {}}}, Side::kLocal, kEcho,
         false},
        {"an option turned off is acknowledged once", true,
         {{kWill, kBinary, {}}, {kWont, kBinary, {kIac, kDont, kBinary}}, {kWont, kBinary, {}}}, Side::kRemote,
         kBinary, false},
        {"the other end may ask first", false, {{kWill, 3, {kIac, kDo, 3}}}, Side::kRemote, 3, true},
        {"and may offer again after a refusal", false,
         {{kDo, kComPort, {kIac, kWill, kComPort}}, {kDont, kComPort, {kIac, kWont, kComPort}},
          {kDo, kComPort, {kIac, kWill, kComPort}}},
         Side::kLocal, kComPort, true},
    };
    for (const SequenceCase &c : cases) {
        TelnetOptions options = Client();
        Bytes out;
        if (c.requestFirst) options.Request(out);
        for (const Step &step : c.steps) {
            // Drops the requests or the previous reply, so that the comparison sees this step's
            // reply alone.
            out.clear();
            options.Receive(step.verb, step.option, out);
            // The casts print the verb and option as numbers, since a uint8_t would be streamed as
            // a character.
            EXPECT_EQ(out, step.reply) << c.what << ", after " << int(step.verb) << " " << int(step.option);
        }
        EXPECT_EQ(options.Enabled(c.side, c.option), c.enabled) << c.what;
        // Agreeing to the other end's offer, or refusing it, must not leave a request of this
        // end's own pending.
        EXPECT_FALSE(options.Asking(c.side, c.option)) << c.what;
    }
}

TEST(TelnetOptions, SettledOnceEveryRequestIsAnswered) {
    TelnetOptions options = Client();
    Bytes out;
    options.Request(out);
    // Four of the five requests are agreed to here. The first pair is written out because the
    // list's element type is deduced from it.
    for (auto [verb, option] : {std::pair{kDo, kBinary}, {kDo, kSuppressGoAhead}, {kDo, kComPort}, {kWill, kBinary}}) {
        EXPECT_FALSE(options.Settled());
        options.Receive(verb, option, out);
    }
    EXPECT_FALSE(options.Settled()) << "the server's suppress go-ahead is still asked for";
    // A refusal answers a request as well as an agreement does, so this last one settles the end
    // while the option stays off.
    options.Receive(kWont, kSuppressGoAhead, out);
    EXPECT_TRUE(options.Settled());
    EXPECT_FALSE(options.Enabled(Side::kRemote, kSuppressGoAhead));
}

// Two ends, each with its own wishes, both asking at once: they settle,
// agree on every option, and stop talking.
TEST(TelnetOptions, TwoEndsSettleOnTheSameState) {
    TelnetOptions client = Client();
    // The wishes overlap in binary both ways and COM-PORT-OPTION on the client's side. Echo,
    // option 24 and suppress go-ahead are each wanted by one end only and must end up off.
    TelnetOptions server({kBinary, kEcho}, {kBinary, kComPort, 24});
    // Joins a decoder to one end: each command decoded goes to that end's options, and the answer
    // is added to the bytes bound for the opposite end.
    class Feed : public TelnetDecoder::Handler {
    public:
        Feed(TelnetOptions &options, Bytes &replies) : options_(options), replies_(replies) {}
        void Negotiate(std::uint8_t verb, std::uint8_t option) override { options_.Receive(verb, option, replies_); }
        void Subnegotiation(std::uint8_t, std::span<const std::uint8_t>) override {}

    private:
        TelnetOptions &options_;
        Bytes &replies_;
    };
    Bytes toServer, toClient;
    client.Request(toServer);
    server.Request(toClient);
    TelnetDecoder atServer, atClient;
    int rounds = 0;
    while (!toServer.empty() || !toClient.empty()) {
        // By the rules tested above two rounds are enough: the requests cross in the first, the
        // refusals they cause in the second.
        ASSERT_LT(++rounds, 10) << "the ends keep negotiating";
        // Both streams are taken before either end reads, so answers written in this round wait
        // for the next, and no buffer grows while it is being decoded.
        Bytes forServer = std::exchange(toServer, {}), forClient = std::exchange(toClient, {});
        Bytes data(std::max(forServer.size(), forClient.size()));
        Feed serverFeed(server, toClient), clientFeed(client, toServer);
        // The streams hold nothing but commands, so no data bytes may come out.
        EXPECT_EQ(atServer.Decode(forServer, data.data(), serverFeed), 0u);
        EXPECT_EQ(atClient.Decode(forClient, data.data(), clientFeed), 0u);
    }
    EXPECT_TRUE(client.Settled());
    EXPECT_TRUE(server.Settled());
    // Counts in an int because a uint8_t would wrap before reaching 256.
    for (int option = 0; option < 256; ++option) {
        auto o = static_cast<std::uint8_t>(option);
        EXPECT_EQ(client.Enabled(Side::kLocal, o), server.Enabled(Side::kRemote, o)) << option;
        EXPECT_EQ(client.Enabled(Side::kRemote, o), server.Enabled(Side::kLocal, o)) << option;
    }
    // Two ends with everything off would also match, so the options both wanted are checked to be
    // on.
    EXPECT_TRUE(client.Enabled(Side::kLocal, kComPort));
    EXPECT_TRUE(client.Enabled(Side::kLocal, kBinary));
    EXPECT_TRUE(client.Enabled(Side::kRemote, kBinary));
    EXPECT_FALSE(client.Enabled(Side::kRemote, kEcho)) << "the client never wanted the server's echo";
    EXPECT_FALSE(client.Enabled(Side::kRemote, kSuppressGoAhead)) << "the server never offered it";
}

}  // namespace
}  // namespace pelion::platform::comm::telnet
