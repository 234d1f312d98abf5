// A DCB's settings in COM-PORT-OPTION terms and the server's answers back
// in the block.
#include "comm/rfc2217_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "comm/dcb_rules.h"

namespace pelion::platform::comm::rfc2217 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the table below: a change made to a fresh default block and what must come of it. The
// expected values stand in the order baud rate, data size, parity, stop size, outbound flow,
// inbound flow, the last four as the protocol's codes and not as the block's constants.
struct SettingsCase {
    const char *what;
    std::function<void(DCB &)> change;
    PortSettings expected;
};

// Each row changes only the fields it is about, so the rest of its expected values are those of
// the first row. The parity codes run from 1 for none through odd, even and mark to 5 for space;
// 7E2 therefore becomes 7, 3, 2.
TEST(Rfc2217Settings, WhatTheBlockAsksFor) {
    const SettingsCase cases[] = {
        {"the default block", [](DCB &) {}, {9600, 8, 1, 1, kOutboundNone, kInboundNone}},
        {"a rate code", [](DCB &d) { d.BaudRate = CBR_19200; }, {19200, 8, 1, 1, kOutboundNone, kInboundNone}},
        {"a rate itself", [](DCB &d) { d.BaudRate = 2400; }, {2400, 8, 1, 1, kOutboundNone, kInboundNone}},
        {"57600, itself", [](DCB &d) { d.BaudRate = 57600; }, {57600, 8, 1, 1, kOutboundNone, kInboundNone}},
        {"115200", [](DCB &d) { d.BaudRate = CBR_115200; }, {115200, 8, 1, 1, kOutboundNone, kInboundNone}},
        {"921600", [](DCB &d) { d.BaudRate = CBR_921600; }, {921600, 8, 1, 1, kOutboundNone, kInboundNone}},
        {"7E2",
         [](DCB &d) {
             d.ByteSize = 7;
             d.Parity = EVENPARITY;
             d.StopBits = TWOSTOPBITS;
         },
         {9600, 7, 3, 2, kOutboundNone, kInboundNone}},
        {"odd, one and a half",
         [](DCB &d) {
             d.ByteSize = 5;
             d.Parity = ODDPARITY;
             // The stop codes do not rise with the length: one and a half bits is 3, while two
             // bits is 2.
             d.StopBits = ONE5STOPBITS;
         },
         {9600, 5, 2, 3, kOutboundNone, kInboundNone}},
        {"mark", [](DCB &d) { d.Parity = MARKPARITY; }, {9600, 8, 4, 1, kOutboundNone, kInboundNone}},
        {"space", [](DCB &d) { d.Parity = SPACEPARITY; }, {9600, 8, 5, 1, kOutboundNone, kInboundNone}},
        {"RTS/CTS",
         [](DCB &d) {
             // Each direction has its own field: CTS holds back what is sent, RTS what the other
             // side sends, so one pair of wires gives two separate values.
             d.fOutxCtsFlow = 1;
             d.fRtsflow = 1;
         },
         {9600, 8, 1, 1, kOutboundHardware, kInboundHardware}},
        {"DTR/DSR",
         [](DCB &d) {
             d.fOutxDsrFlow = 1;
             d.fDtrflow = 1;
         },
         {9600, 8, 1, 1, kOutboundDsr, kInboundDtr}},
        {"XON/XOFF",
         [](DCB &d) {
             d.fOutX = 1;
             d.fInX = 1;
         },
         {9600, 8, 1, 1, kOutboundXonXoff, kInboundXonXoff}},
        {"each direction on its own", [](DCB &d) { d.fInX = 1; }, {9600, 8, 1, 1, kOutboundNone, kInboundXonXoff}},
    };
    for (const SettingsCase &c : cases) {
        // A new block for each row keeps one row's change out of the next.
        DCB dcb = DefaultDcb(0, 1024);
        c.change(dcb);
        PortSettings settings;
        // The fields are compared only after the conversion has succeeded; a refusal ends the
        // whole test here, whereas a wrong field below lets the other rows run.
        ASSERT_TRUE(SettingsOf(dcb, settings)) << c.what;
        EXPECT_EQ(settings.baudRate, c.expected.baudRate) << c.what;
        EXPECT_EQ(settings.dataSize, c.expected.dataSize) << c.what;
        EXPECT_EQ(settings.parity, c.expected.parity) << c.what;
        EXPECT_EQ(settings.stopSize, c.expected.stopSize) << c.what;
        EXPECT_EQ(settings.outboundFlow, c.expected.outboundFlow) << c.what;
        EXPECT_EQ(settings.inboundFlow, c.expected.inboundFlow) << c.what;
    }
}

// A flow control request carries a single value for its direction, so a block that asks for two
// methods in the same direction cannot be expressed and the conversion returns false.
TEST(Rfc2217Settings, BlocksTheProtocolCannotAskFor) {
    const std::pair<const char *, std::function<void(DCB &)>> cases[] = {
        {"two outbound flow controls",
         [](DCB &d) {
             d.fOutX = 1;
             d.fOutxCtsFlow = 1;
         }},
        {"two inbound flow controls",
         [](DCB &d) {
             d.fInX = 1;
             d.fDtrflow = 1;
         }},
        {"XON/XOFF with other characters",
         [](DCB &d) {
             d.fOutX = 1;
             // The protocol has no command that sets the characters, so 20 in place of the usual
             // 19 cannot be passed on to the server.
             d.XoffChar = 20;
         }},
    };
    for (const auto &[what, change] : cases) {
        DCB dcb = DefaultDcb(0, 1024);
        change(dcb);
        PortSettings settings;
        EXPECT_FALSE(SettingsOf(dcb, settings)) << what;
    }
    // The counterpart of the last row: the default block has XON/XOFF off both ways, so an unusual
    // character does no harm.
    DCB other = DefaultDcb(0, 1024);
    other.XonChar = 1;
    PortSettings settings;
    EXPECT_TRUE(SettingsOf(other, settings)) << "the characters matter only with XON/XOFF";
}

// Returns the bytes that SendSettings queues on a new client. A null "before" means that nothing
// has been asked for yet, so all six settings go out; otherwise only those that differ from it do.
Bytes Sent(const PortSettings &wanted, const PortSettings *before) {
    Rfc2217Client client;
    Bytes out;
    client.TakeOutput(out);  // the option requests
    // Without this the negotiation bytes could stand ahead of the settings in the result.
    out.clear();
    SendSettings(wanted, before, client);
    client.TakeOutput(out);
    return out;
}

TEST(Rfc2217Settings, OnlyWhatChangedIsSentAgain) {
    PortSettings first{9600, 8, 1, 1, kOutboundNone, kInboundNone};
    Bytes all = Sent(first, nullptr);
    // Each command is 255 250 44, the command number, the value, then 255 240. The speed takes
    // four bytes, most significant first: 0x2580 is 9600. Both flow directions use command 5 and
    // differ in the value alone, 1 for none outbound and 14 for none inbound.
    const Bytes expected = {255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240, 255, 250, 44, 2, 8,  255, 240,
                            255, 250, 44, 3, 1, 255, 240,  255,  250, 44,  4,   1, 255, 240, 255, 250, 44,
                            5,   1,   255, 240, 255, 250, 44,  5,    14,  255, 240};
    EXPECT_EQ(all, expected);
    PortSettings next = first;
    // Two fields differ, so two commands are expected, stop size (4, 2) before inbound flow (5,
    // 16).
    next.stopSize = 2;
    next.inboundFlow = kInboundHardware;
    EXPECT_EQ(Sent(next, &first), (Bytes{255, 250, 44, 4, 2, 255, 240, 255, 250, 44, 5, 16, 255, 240}));
    EXPECT_TRUE(Sent(first, &first).empty());
}

// One row of answers: "answer" fills in what the server has said, and a field left alone counts as
// not answered, which keeps the block's own value.
struct AnswerCase {
    const char *what;
    std::function<void(ServerAnswers &)> answer;
    std::function<void(DCB &)> expected;  // the change to the default block
};

// An answer outside the range the block can express is ignored and not clamped: data size 9,
// parity 6 and stop size 4 leave the default in place. The speed field has 16 bits, so 57600 fits
// as a number, 115200 needs its code, and 1843200 has neither.
TEST(Rfc2217Settings, AnswersShowInTheBlock) {
    const AnswerCase cases[] = {
        {"no answers", [](ServerAnswers &) {}, [](DCB &) {}},
        {"a rate with a code", [](ServerAnswers &a) { a.baudRate = 19200; }, [](DCB &d) { d.BaudRate = CBR_19200; }},
        {"a rate below the codes", [](ServerAnswers &a) { a.baudRate = 2400; }, [](DCB &d) { d.BaudRate = 2400; }},
        {"57600, which the field holds itself", [](ServerAnswers &a) { a.baudRate = 57600; },
         [](DCB &d) { d.BaudRate = 57600; }},
        {"115200", [](ServerAnswers &a) { a.baudRate = 115200; }, [](DCB &d) { d.BaudRate = CBR_115200; }},
        {"230400", [](ServerAnswers &a) { a.baudRate = 230400; }, [](DCB &d) { d.BaudRate = CBR_230400; }},
        {"460800", [](ServerAnswers &a) { a.baudRate = 460800; }, [](DCB &d) { d.BaudRate = CBR_460800; }},
        {"921600", [](ServerAnswers &a) { a.baudRate = 921600; }, [](DCB &d) { d.BaudRate = CBR_921600; }},
        {"a rate the block cannot hold", [](ServerAnswers &a) { a.baudRate = 1843200; }, [](DCB &) {}},
        {"data size", [](ServerAnswers &a) { a.dataSize = 7; }, [](DCB &d) { d.ByteSize = 7; }},
        {"a data size out of range", [](ServerAnswers &a) { a.dataSize = 9; }, [](DCB &) {}},
        {"parity", [](ServerAnswers &a) { a.parity = 3; }, [](DCB &d) { d.Parity = EVENPARITY; }},
        {"a parity out of range", [](ServerAnswers &a) { a.parity = 6; }, [](DCB &) {}},
        {"one and a half stop bits", [](ServerAnswers &a) { a.stopSize = 3; },
         [](DCB &d) { d.StopBits = ONE5STOPBITS; }},
        {"a stop size out of range", [](ServerAnswers &a) { a.stopSize = 4; }, [](DCB &) {}},
        {"hardware flow out", [](ServerAnswers &a) { a.outboundFlow = kOutboundHardware; },
         [](DCB &d) { d.fOutxCtsFlow = 1; }},
        {"XON/XOFF in", [](ServerAnswers &a) { a.inboundFlow = kInboundXonXoff; }, [](DCB &d) { d.fInX = 1; }},
    };
    for (const AnswerCase &c : cases) {
        ServerAnswers answers;
        c.answer(answers);
        // Both blocks start out equal, and the comparison covers the whole block, so a change to a
        // field that was not answered fails the row too.
        DCB shown = DefaultDcb(0, 1024), expected = shown;
        ApplyAnswers(answers, shown);
        c.expected(expected);
        EXPECT_EQ(std::memcmp(&shown, &expected, sizeof shown), 0) << c.what;
    }
}

TEST(Rfc2217Settings, AnAnswerReplacesTheFlowControlItAnswers) {
    DCB dcb = DefaultDcb(0, 1024);
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.BaudRate = CBR_9600;
    ServerAnswers answers;
    // None is an answer in its own right, unlike a field left unset: it clears fOutX, while fInX
    // stays.
    answers.outboundFlow = kOutboundNone;
    answers.baudRate = 9600;
    ApplyAnswers(answers, dcb);
    EXPECT_EQ(dcb.fOutX, 0);
    EXPECT_EQ(dcb.fInX, 1) << "the inbound direction was not answered";
    EXPECT_EQ(+dcb.BaudRate, +CBR_9600) << "the same rate keeps the form the host wrote";
}

TEST(Rfc2217Settings, NotificationsInTheDriversTerms) {
    // The errors are the bits of 0x1E: overrun 0x02, parity 0x04, framing 0x08, break 0x10. 0xE1
    // is the remaining four.
    EXPECT_EQ(LineErrorsOf(0xFF), CE_OVERRUN | CE_RXPARITY | CE_FRAME | CE_BREAK);
    EXPECT_EQ(LineErrorsOf(0x08), CE_FRAME);
    EXPECT_EQ(LineErrorsOf(0xE1), 0) << "time-out, transmitter empty and data ready are no errors";
    // The lines are in the upper half of the byte and their change bits in the lower, so 0x8F
    // leaves just 0x80, the carrier.
    EXPECT_EQ(ModemStatusOf(0xFF), MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
    EXPECT_EQ(ModemStatusOf(0x8F), MS_RLSD_ON) << "the change bits are not lines";
}

}  // namespace
}  // namespace pelion::platform::comm::rfc2217
