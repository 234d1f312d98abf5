// rfc2217:HOST:PORT through the driver, against the tests' scripted server:
// the negotiation, data both ways, settings, control lines, notifications,
// flow control from the server, a dropped connection, and refusals.
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "backends/backend_fixture.h"
#include "scripted_server.h"

namespace rfc2217_tests {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

std::string Escaped(const std::string &data) {
    std::string escaped;
    for (char byte : data) {
        escaped += byte;
        if (byte == '\xFF') escaped += byte;
    }
    return escaped;
}

// A COM-PORT-OPTION command as the client sends it.
std::string Command(std::uint8_t command, const std::string &value) {
    return std::string("\xFF\xFA\x2C") + static_cast<char>(command) + Escaped(value) + "\xFF\xF0";
}

// The processor time the process uses over a fifth of a second in which
// the test itself only sleeps: near zero unless a thread spins.
std::chrono::nanoseconds CpuWhileIdle() {
    auto before = ProcessCpuTime();
    std::this_thread::sleep_for(200ms);
    return ProcessCpuTime() - before;
}

constexpr auto kSpinning = 100ms;

class Rfc2217Test : public backends::BackendTest {
protected:
    // Opens COM1 on the server and waits for the set-up the port sends
    // first (the last of it is RTS raised).
    int OpenOn(ScriptedServer &server) {
        int id = Open(1, server.Line());
        EXPECT_EQ(id, 0);
        EXPECT_TRUE(server.Received(Command(5, "\x0B")));
        return id;
    }
};

TEST_F(Rfc2217Test, OpeningAsksForTheNotificationsAndSendsTheSettings) {
    ScriptedServer server;
    int id = OpenOn(server);
    ASSERT_EQ(id, 0);
    const std::string expected[] = {
        Command(11, "\xFF"),                        // modem-state mask: every line and change
        Command(10, "\x1E"),                        // line-state mask: the four errors
        Command(1, "\0\0\x25\x80"s),  // 9600 baud
        Command(2, "\x08"),                         // 8 data bits
        Command(3, "\x01"),                         // no parity
        Command(4, "\x01"),                         // one stop bit
        Command(5, "\x01"),                         // no flow control out
        Command(5, "\x0E"),                         // nor in
        Command(5, "\x08"),                         // DTR on
    };
    for (const std::string &command : expected) EXPECT_TRUE(server.Received(command));
    EXPECT_EQ(ModemStatus(id), MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON) << "until the server reports its lines";
}

TEST_F(Rfc2217Test, DataPassBothWaysWithTheTelnetLayerTakenOut) {
    ScriptedServer server(ScriptedServer::Answer::kAgree, "early");
    int id = OpenOn(server);
    ASSERT_EQ(id, 0);
    EXPECT_EQ(ReadCount(id, 5), "early") << "data sent with the negotiation";

    const std::string data = Pattern(20000, 3);
    ASSERT_TRUE(WriteAll(id, data));
    EXPECT_TRUE(server.Received(Escaped(data)));

    // The same data back, with the Telnet layer between its pieces.
    const std::string between[] = {
        "\xFF\xF1",                  // NOP
        "\xFF\xF9",                  // go-ahead
        "\xFF\xFD\x18",              // DO TERMINAL-TYPE: refused
        "\xFF\xFB\x01",              // WILL ECHO: refused
        "\xFF\xFA\x18\x01\xFF\xF0",  // another option's subnegotiation
        "\xFF\xFA\x2C\x6B\xB0\xFF\xF0",  // a modem-state report
        "\xFF\xFD\x00"s,             // binary asked for again
    };
    std::string stream;
    std::size_t at = 0;
    for (std::size_t piece = 0; at < data.size(); ++piece) {
        std::size_t n = std::min<std::size_t>(1000 + piece * 37, data.size() - at);
        stream += Escaped(data.substr(at, n)) + between[piece % std::size(between)];
        at += n;
    }
    ASSERT_TRUE(server.Send(stream));
    std::string got = ReadCount(id, data.size());
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size();
    EXPECT_TRUE(server.Received("\xFF\xFC\x18")) << "WONT TERMINAL-TYPE";
    EXPECT_TRUE(server.Received("\xFF\xFE\x01")) << "DONT ECHO";
    EXPECT_EQ(+Status(id).cbInQue, 0);
}

TEST_F(Rfc2217Test, GarbageAndBrokenSequencesNeverReachTheData) {
    ScriptedServer server;
    int id = OpenOn(server);
    ASSERT_EQ(id, 0);
    const std::string garbage[] = {
        "\xFF\xFA\x2C\x65\x00\xFF\xFB\x01"s,        // a subnegotiation broken off by a command
        "\xFF\xFA\x2C" + std::string(100, 'x') + "\xFF\xF0",  // one too long to keep
        std::string("\xFF\x05", 2),                // IAC before a byte that is no command
        "\xFF\xF0",                                // a stray end of subnegotiation
        "\xFF\xFA\xFF\xF0",                        // a subnegotiation without an option
        "\xFF\xFA\x2C\x6B\xFF\xF0",                // a modem-state report without its value
        "\xFF\xFA\x2C\x65\x01\x02\xFF\xF0",        // a baud rate of two bytes
    };
    std::string stream, markers;
    for (std::size_t i = 0; i < std::size(garbage); ++i) {
        std::string marker = "<" + std::to_string(i) + ">";
        stream += garbage[i] + marker;
        markers += marker;
    }
    ASSERT_TRUE(server.Send(stream));
    EXPECT_EQ(ReadCount(id, markers.size()), markers);
    EXPECT_EQ(+Status(id).cbInQue, 0);
    EXPECT_EQ(ModemStatus(id), MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON) << "no report was whole";
    DCB dcb{};
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    EXPECT_EQ(+dcb.BaudRate, 9600);
}

TEST_F(Rfc2217Test, SettingsGoToTheServerAndItsAnswersShowInTheBlock) {
    ScriptedServer server;
    int id = OpenOn(server);
    ASSERT_EQ(id, 0);
    // A server answers every setting request in turn: first those of the
    // open.
    for (auto [command, value] : {std::pair{1, "\0\0\x25\x80"s}, {2, "\x08"s}, {3, "\x01"s}, {4, "\x01"s},
                                  {5, "\x01"s}, {5, "\x0E"s}})
        ASSERT_TRUE(server.Report(static_cast<std::uint8_t>(command), value));
    std::size_t mark = server.All().size();
    DCB dcb{};
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    dcb.BaudRate = CBR_19200;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutxCtsFlow = 1;
    dcb.fRtsflow = 1;
    ASSERT_EQ(SetCommState(&dcb), 0);
    for (const std::string &command : {Command(1, "\0\0\x4B\x00"s), Command(2, "\x07"),
                                       Command(3, "\x03"), Command(4, "\x02"), Command(5, "\x03"),
                                       Command(5, "\x10")})
        EXPECT_TRUE(server.Received(command, mark));

    // The server took another speed and data size, and no output flow
    // control; it did not answer the rest.
    ASSERT_TRUE(server.Report(1, "\0\0\x25\x80"s));
    ASSERT_TRUE(server.Report(2, "\x08"));
    ASSERT_TRUE(server.Report(5, "\x01"));
    DCB shown{};
    EXPECT_TRUE(IdleUntil([&] {
        GetCommState(id, &shown);
        return shown.BaudRate == 9600 && shown.ByteSize == 8 && shown.fOutxCtsFlow == 0;
    }));
    EXPECT_EQ(shown.Parity, EVENPARITY);
    EXPECT_EQ(shown.StopBits, TWOSTOPBITS);
    EXPECT_EQ(shown.fRtsflow, 1);

    // Only what changed goes out again; a new request shows until answered.
    mark = server.All().size();
    shown.StopBits = ONESTOPBIT;
    shown.BaudRate = 2400;
    ASSERT_EQ(SetCommState(&shown), 0);
    EXPECT_TRUE(server.Received(Command(4, "\x01"), mark));
    EXPECT_TRUE(server.Received(Command(1, "\0\0\x09\x60"s), mark));
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    EXPECT_EQ(+dcb.BaudRate, 2400);
    EXPECT_EQ(server.All().find(Command(3, "\x03"), mark), std::string::npos) << "the parity had not changed";

    // A block the protocol cannot ask for is refused and changes nothing.
    DCB both = dcb;
    both.fOutX = 1;
    both.fOutxCtsFlow = 1;
    EXPECT_EQ(SetCommState(&both), IE_DEFAULT);
    ASSERT_EQ(GetCommState(id, &shown), 0);
    EXPECT_EQ(shown.fOutX, 0);
    EXPECT_EQ(shown.fOutxCtsFlow, 0);
}

TEST_F(Rfc2217Test, TodaysRatesGoAsBitsPerSecondAndComeBackAsTheirCodes) {
    ScriptedServer server;
    int id = OpenOn(server);
    ASSERT_EQ(id, 0);
    // The server answers each speed request in turn: first the open's.
    ASSERT_TRUE(server.Report(1, "\0\0\x25\x80"s));
    auto setAndAnswer = [&](std::uint16_t field, const std::string &wire, const std::string &answer,
                            std::uint16_t shownField) {
        std::size_t mark = server.All().size();
        DCB dcb{};
        ASSERT_EQ(GetCommState(id, &dcb), 0);
        dcb.BaudRate = field;
        ASSERT_EQ(SetCommState(&dcb), 0);
        EXPECT_TRUE(server.Received(Command(1, wire), mark));
        ASSERT_TRUE(server.Report(1, answer));
        DCB shown{};
        EXPECT_TRUE(IdleUntil([&] {
            GetCommState(id, &shown);
            return shown.BaudRate == shownField;
        })) << "shown " << shown.BaudRate;
    };
    struct Case {
        std::uint16_t field;
        std::string wire;  // the 32-bit rate, most significant byte first
    } cases[] = {
        {57600, "\0\0\xE1\x00"s},
        {CBR_115200, "\0\x01\xC2\x00"s},
        {CBR_230400, "\0\x03\x84\x00"s},
        {CBR_460800, "\0\x07\x08\x00"s},
        {CBR_921600, "\0\x0E\x10\x00"s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        setAndAnswer(c.field, c.wire, c.wire, c.field);
    }
    // A server that settles on another of them is shown at the rate it took.
    setAndAnswer(CBR_115200, cases[1].wire, cases[0].wire, 57600);
    setAndAnswer(57600, cases[0].wire, cases[1].wire, CBR_115200);
}

TEST_F(Rfc2217Test, ControlLinesBreakAndPurgesGoOutWithoutWaiting) {
    ScriptedServer server;
    int id = OpenOn(server);
    ASSERT_EQ(id, 0);
    const std::pair<std::function<int()>, std::string> cases[] = {
        {[&] { return int(EscapeCommFunction(id, CLRDTR)); }, Command(5, "\x09")},
        {[&] { return int(EscapeCommFunction(id, SETDTR)); }, Command(5, "\x08")},
        {[&] { return int(EscapeCommFunction(id, CLRRTS)); }, Command(5, "\x0C")},
        {[&] { return int(EscapeCommFunction(id, SETRTS)); }, Command(5, "\x0B")},
        {[&] { return SetCommBreak(id); }, Command(5, "\x05")},
        {[&] { return ClearCommBreak(id); }, Command(5, "\x06")},
        {[&] { return FlushComm(id, 0); }, Command(12, "\x02")},
        {[&] { return FlushComm(id, 1); }, Command(12, "\x01")},
    };
    // The server answers none of them.
    for (const auto &[call, command] : cases) {
        std::size_t mark = server.All().size();
        EXPECT_EQ(call(), 0) << "for " << command.size();
        EXPECT_TRUE(server.Received(command, mark));
    }
    ASSERT_TRUE(WriteAll(id, "still"));
    EXPECT_TRUE(server.Received("still"));
}

// The receive queue full and the rest of "old" waiting in the socket: the
// flush drops all of it, and what the server sends once the flush has
// returned is all read.
TEST_F(Rfc2217Test, AReceiveFlushDropsWhatCameBeforeItAndNothingAfter) {
    ScriptedServer server;
    int id = Open(1, server.Line(), 64, 4096);
    ASSERT_EQ(id, 0);
    ASSERT_TRUE(server.Received(Command(5, "\x0B")));
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(server.Send(std::string(1000, 'o')));
        ASSERT_TRUE(IdleUntil([&] { return Status(id).cbInQue == 64; }));
        ASSERT_EQ(FlushComm(id, 1), 0);
        ASSERT_TRUE(server.Send("new"));
        ASSERT_EQ(ReadCount(id, 3), "new") << "round " << round;
        ASSERT_EQ(+Status(id).cbInQue, 0) << "round " << round;
    }
}

TEST_F(Rfc2217Test, ALateAnswerToTheOpenDoesNotUndoALaterSetting) {
    ScriptedServer server;
    int id = OpenOn(server);
    ASSERT_EQ(id, 0);
    DCB dcb{};
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    dcb.StopBits = TWOSTOPBITS;
    ASSERT_EQ(SetCommState(&dcb), 0);
    ASSERT_TRUE(server.Received(Command(4, "\x02")));
    // The answer to the open's one stop bit comes only now; a modem-state
    // report after it shows when the port has read both.
    ASSERT_TRUE(server.Report(4, "\x01"));
    ASSERT_TRUE(server.Report(7, "\x00"s));
    ASSERT_TRUE(IdleUntil([&] { return ModemStatus(id) == 0; }));
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS) << "the answer to the earlier request shown";
    // A caller that changes one field of what it reads sends no other.
    std::size_t mark = server.All().size();
    dcb.fOutX = 1;
    ASSERT_EQ(SetCommState(&dcb), 0);
    ASSERT_TRUE(server.Received(Command(5, "\x02"), mark));
    EXPECT_EQ(server.All().find(Command(4, "\x01"), mark), std::string::npos) << "one stop bit asked for again";
}

TEST_F(Rfc2217Test, ModemStateReportsSetTheModemStatus) {
    ScriptedServer server;
    int id = OpenOn(server);
    ASSERT_EQ(id, 0);
    const std::pair<char, std::uint8_t> cases[] = {
        {'\x00', 0},
        {'\xB0', MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON},
        {'\x5B', MS_CTS_ON | MS_RING_ON},  // with change bits
        {'\xFF', MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON},
        {'\x08', 0},  // carrier lost: only its change bit is left
    };
    for (const auto &[value, status] : cases) {
        ASSERT_TRUE(server.Report(7, std::string(1, value)));
        EXPECT_TRUE(IdleUntil([&] { return ModemStatus(id) == status; })) << int(std::uint8_t(value));
    }
}

TEST_F(Rfc2217Test, LineStateReportsRaiseTheErrorBits) {
    ScriptedServer server;
    int id = OpenOn(server);
    ASSERT_EQ(id, 0);
    const std::pair<char, std::uint16_t> cases[] = {
        {'\x02', CE_OVERRUN}, {'\x04', CE_RXPARITY}, {'\x08', CE_FRAME},
        {'\x10', CE_BREAK},   {'\x61', 0},           {'\x1E', CE_OVERRUN | CE_RXPARITY | CE_FRAME | CE_BREAK},
    };
    for (const auto &[value, errors] : cases) {
        ASSERT_TRUE(server.Report(6, std::string(1, value)));
        ASSERT_TRUE(server.Send("m"));
        EXPECT_EQ(ReadCount(id, 1), "m");
        EXPECT_EQ(GetCommError(id, nullptr), errors) << int(std::uint8_t(value));
    }
}

TEST_F(Rfc2217Test, ALineStateReportEndsTheIdleWait) {
    ScriptedServer server;
    int id = OpenOn(server);
    ASSERT_EQ(id, 0);
    TakeActivity();
    ASSERT_TRUE(server.Report(6, "\x08"));
    EXPECT_TRUE(NextIdleWaitIsAtOnce());
    EXPECT_EQ(GetCommError(id, nullptr), CE_FRAME);
}

TEST_F(Rfc2217Test, TheServersSuspendHoldsTheDataUntilItResumes) {
    ScriptedServer server;
    int id = OpenOn(server);
    ASSERT_EQ(id, 0);
    ASSERT_TRUE(server.Report(8, ""));
    ASSERT_TRUE(server.Send("s"));
    ASSERT_EQ(ReadCount(id, 1), "s");

    ASSERT_EQ(WriteComm(id, "held", 4), 4);
    std::size_t mark = server.All().size();
    EXPECT_EQ(EscapeCommFunction(id, CLRDTR), 0);
    EXPECT_TRUE(server.Received(Command(5, "\x09"), mark)) << "commands still go";
    EXPECT_LT(CpuWhileIdle(), kSpinning) << "waiting out the pause is no busy loop";
    EXPECT_EQ(server.All().find("held"), std::string::npos);
    EXPECT_EQ(+Status(id).cbOutQue, 4);

    ASSERT_TRUE(server.Report(9, ""));
    EXPECT_TRUE(server.Received("held"));
    EXPECT_TRUE(IdleUntil([&] { return Status(id).cbOutQue == 0; }));
}

TEST_F(Rfc2217Test, ADroppedConnectionFailsReadsAndWritesAndDropsCarrier) {
    ScriptedServer server;
    int id = OpenOn(server);
    ASSERT_EQ(id, 0);
    ASSERT_TRUE(server.Report(7, "\xB0"));
    ASSERT_TRUE(IdleUntil([&] { return ModemStatus(id) == (MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON); }));
    // An answer to the speed: it shows only until the speed is next set.
    ASSERT_TRUE(server.Report(1, "\0\0\x25\x80"s));
    // The last bytes end inside a command.
    ASSERT_TRUE(server.Send("tail\xFF\xFA\x2C\x01\x00"s));
    server.Drop();

    EXPECT_EQ(ReadCount(id, 4), "tail");
    char byte = 0;
    EXPECT_TRUE(IdleUntil([&] { return ReadComm(id, &byte, 1) == IE_HARDWARE; }));
    EXPECT_EQ(ModemStatus(id), 0);
    EXPECT_EQ(WriteComm(id, "xy", 2), -2);
    EXPECT_LT(CpuWhileIdle(), kSpinning) << "a line that has gone is no busy loop";
    // Settings are taken as done, so that a caller can put its own back.
    DCB dcb{};
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    dcb.BaudRate = 2400;
    EXPECT_EQ(SetCommState(&dcb), 0);
    EXPECT_EQ(EscapeCommFunction(id, CLRDTR), 0);
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    EXPECT_EQ(+dcb.BaudRate, 2400);
    EXPECT_EQ(CloseComm(id), 0);
}

// The connection is reset while the port holds back both ways: its
// receive queue full, the server taking nothing more.
TEST_F(Rfc2217Test, AResetWhileTheLineIsBackedUpIsNoBusyLoop) {
    ScriptedServer server;
    int id = Open(1, server.Line(), 64, 4096);
    ASSERT_EQ(id, 0);
    ASSERT_TRUE(server.Received(Command(5, "\x0B")));
    server.StopReading();
    ASSERT_TRUE(server.Send(std::string(4000, 'r')));
    ASSERT_TRUE(IdleUntil([&] { return Status(id).cbInQue == 64; }));
    const std::string block(4096, 'w');
    auto progress = std::chrono::steady_clock::now();
    ASSERT_TRUE(IdleUntil([&] {
        if (WriteComm(id, block.data(), static_cast<int>(block.size())) > 0)
            progress = std::chrono::steady_clock::now();
        return std::chrono::steady_clock::now() - progress > 300ms;
    })) << "the line never stopped taking bytes";
    server.Reset();

    EXPECT_LT(CpuWhileIdle(), kSpinning);
    // What had come is still read, then the line has gone.
    std::size_t read = 0;
    EXPECT_TRUE(IdleUntil([&] {
        char buffer[256];
        int n = ReadComm(id, buffer, sizeof buffer);
        if (n > 0) read += static_cast<std::size_t>(n);
        return n == IE_HARDWARE;
    }));
    EXPECT_GE(read, 64u);
    EXPECT_EQ(ModemStatus(id), 0);
}

TEST_F(Rfc2217Test, OpensThatCannotSucceedAreRefused) {
    ScriptedServer refusing(ScriptedServer::Answer::kRefuseComPort);
    int unused = 0;
    {
        ScriptedServer closed;  // its port, free once it is gone
        unused = std::stoi(closed.Line().substr(closed.Line().rfind(':') + 1));
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Open(1, refusing.Line()), IE_HARDWARE);
    EXPECT_EQ(Open(1, "rfc2217:127.0.0.1:" + std::to_string(unused)), IE_HARDWARE);
    EXPECT_EQ(Open(1, "rfc2217:127.0.0.1"), IE_DEFAULT);
    EXPECT_EQ(Open(1, "rfc2217:127.0.0.1:7000?x=1"), IE_DEFAULT);
    std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("COM-PORT-OPTION"), std::string::npos) << messages;
    EXPECT_NE(messages.find("cannot connect"), std::string::npos) << messages;
    EXPECT_NE(messages.find("write rfc2217:HOST:PORT"), std::string::npos) << messages;
}

TEST_F(Rfc2217Test, AServerThatNeverAnswersIsGivenUpWithinTheLimit) {
    ScriptedServer silent(ScriptedServer::Answer::kSilent);
    ::testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Open(1, silent.Line()), IE_HARDWARE);
    auto took = std::chrono::steady_clock::now() - start;
    std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(took, 5500ms);
    EXPECT_NE(messages.find("no answer"), std::string::npos) << messages;
}

}  // namespace
}  // namespace rfc2217_tests
