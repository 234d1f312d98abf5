// The COM-PORT-OPTION client on its own: the negotiation, every command as
// it goes on the wire, and the server's answers and notifications.
#include "comm/rfc2217_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelion::platform::comm::rfc2217 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using telnet::kDo;
using telnet::kDont;
using telnet::kIac;
using telnet::kSb;
using telnet::kSe;
using telnet::kWill;

// The first bytes ser2net sends on a telnet(rfc2217) accepter, as seen on
// this project's machine: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY,
// WILL BINARY, DO COM-PORT-OPTION.
const Bytes kSer2netGreeting = {kIac, kWill, 3, kIac, kDo, 3, kIac, kWill, 1, kIac, kDont, 1, kIac, kDo, 0,
                                kIac, kWill, 0, kIac, kDo, 44};

// Builds a report as the server sends it: the client's command code raised by kServer, the value,
// then IAC SE. A 0xFF in the value is doubled, since a single one would be read as the start of a
// Telnet command. A modem-state value of 0xFF therefore travels as FF FA 2C 6B FF FF FF F0.
Bytes Report(std::uint8_t command, Bytes value) {
    Bytes bytes = {kIac, kSb, 44, static_cast<std::uint8_t>(kServer + command)};
    for (std::uint8_t byte : value) {
        bytes.push_back(byte);
        if (byte == kIac) bytes.push_back(kIac);
    }
    bytes.insert(bytes.end(), {kIac, kSe});
    return bytes;
}

// Feeds bytes to the client; returns the data among them.
Bytes Feed(Rfc2217Client &client, const Bytes &bytes) {
    // Receive gets a bare pointer and no capacity, so the buffer is made as long as the input.
    // Taking out the Telnet layer only shortens a stream, so that is enough; the returned count
    // then trims it.
    Bytes data(bytes.size());
    data.resize(client.Receive(bytes, data.data()));
    return data;
}

// Takes whatever the client has queued for the server. The bytes are handed over once, so a test
// that compares output exactly has to drain earlier output first.
Bytes Output(Rfc2217Client &client) {
    Bytes out;
    client.TakeOutput(out);
    return out;
}

// A client whose negotiation with ser2net is over.
Rfc2217Client Negotiated() {
    // The greeting has to be fed before the output is dropped: this discards both the opening
    // requests and the refusal of echo. Left in the queue, they would stand in front of the
    // command a test compares.
    Rfc2217Client client;
    Feed(client, kSer2netGreeting);
    Output(client);
    return client;
}

TEST(Rfc2217Client, NegotiatesWithSer2net) {
    Rfc2217Client client;
    // The requests are queued by construction alone, before any byte from the server: WILL for
    // binary, SGA and COM-PORT-OPTION, DO for binary and SGA.
    EXPECT_EQ(Output(client), (Bytes{kIac, kWill, 0, kIac, kWill, 3, kIac, kWill, 44, kIac, kDo, 0, kIac, kDo, 3}));
    EXPECT_EQ(client.State(), Rfc2217Client::Negotiation::kPending);
    EXPECT_TRUE(Feed(client, kSer2netGreeting).empty());
    EXPECT_EQ(client.State(), Rfc2217Client::Negotiation::kAccepted);
    // The greeting's DO 0, 3 and 44 and WILL 0 and 3 answer the five requests, so they draw no
    // reply; replying to an answer could set both ends answering each other forever. WILL ECHO was
    // not asked for and gets DONT. The server's DONT ECHO matches what is already so and needs
    // nothing.
    EXPECT_EQ(Output(client), (Bytes{kIac, kDont, 1})) << "only the server's echo is refused";
}

TEST(Rfc2217Client, NegotiationStates) {
    // A refusal of option 44 decides at once, whatever else is open. Acceptance waits for an
    // answer to each of the five requests, but binary may be answered with a no: in the last case
    // DONT 0 and WONT 0 still end in kAccepted.
    struct Case {
        const char *what;
        Bytes answers;
        Rfc2217Client::Negotiation state;
    } cases[] = {
        {"nothing yet", {}, Rfc2217Client::Negotiation::kPending},
        {"the option refused", {kIac, kDont, 44}, Rfc2217Client::Negotiation::kRefused},
        {"the option refused, the rest unanswered", {kIac, kDo, 0, kIac, kDont, 44},
         Rfc2217Client::Negotiation::kRefused},
        {"the option agreed, binary unanswered", {kIac, kDo, 44, kIac, kDo, 3, kIac, kWill, 3},
         Rfc2217Client::Negotiation::kPending},
        {"everything answered, binary refused",
         {kIac, kDo, 44, kIac, kDo, 3, kIac, kWill, 3, kIac, kDont, 0, kIac, telnet::kWont, 0},
         Rfc2217Client::Negotiation::kAccepted},
    };
    for (const Case &c : cases) {
        Rfc2217Client client;
        Feed(client, c.answers);
        EXPECT_EQ(client.State(), c.state) << c.what;
    }
}

TEST(Rfc2217Client, EveryCommandOnTheWire) {
    // The body holds the client's own command code, without the server's offset, then the value as
    // escaped. A baud rate is four bytes, high byte first: 9600 is 0x2580, sent as 0, 0, 0x25,
    // 0x80. In 0x0001FFFF both low bytes are 0xFF and each is doubled, so four value bytes become
    // six.
    struct Case {
        const char *what;
        std::function<void(Rfc2217Client &)> call;
        Bytes body;  // between IAC SB 44 and IAC SE
    } cases[] = {
        {"baud rate", [](Rfc2217Client &c) { c.SetBaudRate(9600); }, {1, 0, 0, 0x25, 0x80}},
        {"a baud rate with 0xFF bytes", [](Rfc2217Client &c) { c.SetBaudRate(0x0001FFFF); },
         {1, 0, 1, kIac, kIac, kIac, kIac}},
        {"data size", [](Rfc2217Client &c) { c.SetDataSize(7); }, {2, 7}},
        {"parity", [](Rfc2217Client &c) { c.SetParity(3); }, {3, 3}},
        {"stop size", [](Rfc2217Client &c) { c.SetStopSize(2); }, {4, 2}},
        {"DTR on", [](Rfc2217Client &c) { c.SetControl(kDtrOn); }, {5, 8}},
        {"RTS off", [](Rfc2217Client &c) { c.SetControl(kRtsOff); }, {5, 12}},
        {"break on", [](Rfc2217Client &c) { c.SetControl(kBreakOn); }, {5, 5}},
        {"hardware flow control in", [](Rfc2217Client &c) { c.SetControl(kInboundHardware); }, {5, 16}},
        {"line-state mask", [](Rfc2217Client &c) { c.SetLineStateMask(0x1E); }, {10, 0x1E}},
        {"modem-state mask", [](Rfc2217Client &c) { c.SetModemStateMask(0xFF); }, {11, kIac, kIac}},
        {"purge", [](Rfc2217Client &c) { c.PurgeData(kPurgeTransmit); }, {12, 2}},
    };
    for (const Case &c : cases) {
        // A new client for each case, so that no request or answer of an earlier case can affect
        // the output.
        Rfc2217Client client = Negotiated();
        c.call(client);
        Bytes expected = {kIac, kSb, 44};
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        expected.insert(expected.end(), {kIac, kSe});
        EXPECT_EQ(Output(client), expected) << c.what;
        EXPECT_TRUE(Output(client).empty()) << c.what << ": taken once";
    }
}

TEST(Rfc2217Client, DataEscapedForTheServer) {
    Bytes out;
    // Data goes out without subnegotiation framing; only 0xFF is changed, so three bytes become
    // four.
    Rfc2217Client::EncodeData(Bytes{'a', 0xFF, 'b'}, out);
    EXPECT_EQ(out, (Bytes{'a', kIac, kIac, 'b'}));
}

TEST(Rfc2217Client, NotificationsSetTheModemAndLineState) {
    Rfc2217Client client = Negotiated();
    // No value is kept apart from a report of 0, which would mean that the server has said all
    // lines are off.
    EXPECT_FALSE(client.ModemState().has_value());
    Bytes stream = Report(kNotifyModemState, {0xB0});
    stream.push_back('a');
    Bytes more = Report(kNotifyLineState, {0x02});
    stream.insert(stream.end(), more.begin(), more.end());
    more = Report(kNotifyLineState, {0x18});
    stream.insert(stream.end(), more.begin(), more.end());
    stream.push_back('b');
    // The reports lie between the two data bytes and must vanish without splitting or reordering
    // them.
    EXPECT_EQ(Feed(client, stream), (Bytes{'a', 'b'}));
    EXPECT_EQ(client.ModemState(), 0xB0);
    // Modem state holds the latest report, while line state gathers errors until taken: 0x02 |
    // 0x18 is 0x1A. Taking it clears it, so one error is not raised twice.
    EXPECT_EQ(client.TakeLineState(), 0x1A) << "the reports since the last look, together";
    EXPECT_EQ(client.TakeLineState(), 0);
    Feed(client, Report(kNotifyModemState, {0xFF}));
    EXPECT_EQ(client.ModemState(), 0xFF) << "a doubled 0xFF in the value";
}

TEST(Rfc2217Client, SuspendAndResume) {
    Rfc2217Client client = Negotiated();
    EXPECT_FALSE(client.Suspended());
    // Suspend and resume carry no value; a suspend with one is ignored, as the malformed cases
    // below show.
    Feed(client, Report(kFlowControlSuspend, {}));
    EXPECT_TRUE(client.Suspended());
    Feed(client, Report(kFlowControlResume, {}));
    EXPECT_FALSE(client.Suspended());
}

TEST(Rfc2217Client, AnswersAreKeptUntilTheSettingIsSentAgain) {
    Rfc2217Client client = Negotiated();
    // No request is outstanding for any of these settings, so each answer shows at once. 0x4B00 is
    // 19200.
    Bytes stream = Report(kSetBaudRate, {0, 0, 0x4B, 0});
    for (Bytes more : {Report(kSetDataSize, {7}), Report(kSetParity, {3}), Report(kSetStopSize, {2}),
                       Report(kSetControl, {kOutboundHardware}), Report(kSetControl, {kInboundXonXoff}),
                       Report(kSetControl, {kDtrOn})})
        stream.insert(stream.end(), more.begin(), more.end());
    Feed(client, stream);
    // The reference is kept across the later calls, so the checks after them see the client's
    // current answers and not a copy.
    const ServerAnswers &answers = client.Answers();
    EXPECT_EQ(answers.baudRate, 19200u);
    EXPECT_EQ(answers.dataSize, 7);
    EXPECT_EQ(answers.parity, 3);
    EXPECT_EQ(answers.stopSize, 2);
    // All three control answers share the kSetControl code; the value alone tells which direction,
    // if either, an answer belongs to.
    EXPECT_EQ(answers.outboundFlow, kOutboundHardware) << "not overwritten by the DTR answer";
    EXPECT_EQ(answers.inboundFlow, kInboundXonXoff);

    // Sending a setting drops its old answer, which no longer describes what was asked for. For
    // controls only the direction being set is cleared.
    client.SetBaudRate(9600);
    client.SetControl(kOutboundNone);
    EXPECT_FALSE(answers.baudRate.has_value());
    EXPECT_FALSE(answers.outboundFlow.has_value());
    EXPECT_EQ(answers.inboundFlow, kInboundXonXoff) << "the other direction stays";
    EXPECT_EQ(answers.dataSize, 7);
}

TEST(Rfc2217Client, AnAnswerToAnEarlierRequestDoesNotShowOverALaterOne) {
    // Two requests go out before either is answered. With stop size, 1 then 2 are sent; the answer
    // 1 arrives while the request for 2 is still open and stays hidden, and the answer 2 then
    // shows. Outbound flow takes the same path through kSetControl, whose requests have to be told
    // apart by direction.
    struct Case {
        const char *name;
        std::function<void(Rfc2217Client &, std::uint8_t)> send;
        std::uint8_t command, first, last;
        std::function<std::optional<std::uint8_t>(const ServerAnswers &)> shown;
    } cases[] = {
        {"stop size", [](Rfc2217Client &c, std::uint8_t v) { c.SetStopSize(v); }, kSetStopSize, 1, 2,
         [](const ServerAnswers &a) { return a.stopSize; }},
        {"outbound flow", [](Rfc2217Client &c, std::uint8_t v) { c.SetControl(v); }, kSetControl, kOutboundNone,
         kOutboundXonXoff, [](const ServerAnswers &a) { return a.outboundFlow; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rfc2217Client client = Negotiated();
        c.send(client, c.first);
        c.send(client, c.last);
        Feed(client, Report(c.command, {c.first}));
        EXPECT_FALSE(c.shown(client.Answers()).has_value()) << "the first answer is not what the server has now";
        Feed(client, Report(c.command, {c.last}));
        // An empty optional is unequal to any value, so this also fails if the last answer was
        // dropped.
        EXPECT_EQ(c.shown(client.Answers()), c.last);
    }
    // Data size answers do not count against parity's requests.
    Rfc2217Client client = Negotiated();
    // One parity request is open when the data size answer comes. If requests were tracked in
    // common, that answer would use up parity's turn; here each setting shows its own value.
    client.SetParity(3);
    Feed(client, Report(kSetDataSize, {7}));
    Feed(client, Report(kSetParity, {3}));
    EXPECT_EQ(client.Answers().parity, 3);
    EXPECT_EQ(client.Answers().dataSize, 7);
}

TEST(Rfc2217Client, MalformedReportsChangeNothing) {
    // Length is checked for each command, and a rate of 0 is rejected even at the right length. A
    // code without kServer added, or a subnegotiation of an option other than 44, is not taken as
    // a report.
    const Bytes cases[] = {
        Report(kSetBaudRate, {0, 0x4B, 0}),     // three bytes for a rate
        Report(kSetBaudRate, {0, 0, 0, 0}),     // rate 0
        Report(kSetDataSize, {7, 7}),           // two bytes
        Report(kSetParity, {}),                 // none
        Report(kNotifyModemState, {}),          //
        Report(kNotifyLineState, {1, 2}),       //
        Report(kFlowControlSuspend, {1}),       //
        {kIac, kSb, 44, kSetDataSize, 7, kIac, kSe},   // a client's code
        {kIac, kSb, 24, kServer + kSetDataSize, 7, kIac, kSe},  // another option
        {kIac, kSb, 44, kIac, kSe},              // an empty one
    };
    for (const Bytes &bytes : cases) {
        Rfc2217Client client = Negotiated();
        // A rejected report is still consumed whole: none of its bytes may turn up as received
        // data.
        EXPECT_TRUE(Feed(client, bytes).empty());
        EXPECT_FALSE(client.Answers().baudRate || client.Answers().dataSize || client.Answers().parity);
        EXPECT_FALSE(client.ModemState().has_value());
        EXPECT_EQ(client.TakeLineState(), 0);
        EXPECT_FALSE(client.Suspended());
        // Nothing is sent back either; a bad report is dropped silently.
        EXPECT_TRUE(Output(client).empty());
    }
}

}  // namespace
}  // namespace pelion::platform::comm::rfc2217
