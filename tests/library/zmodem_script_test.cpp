// Single ZMODEM exchanges against a scripted far end on an in-process
// cable, with the virtual clock: what the receiver invites with and how it
// answers requests, where received names go, the attention string, and
// the sender's wake-up attempts, file information, CRC and challenge
// answers and shorter blocks after repeated ZRPOS.
#include <cstdio>
#include <filesystem>

#include "support/cable_transfer.h"
#include "support/zmodem_script.h"
#include "support/zmodem_support.h"

namespace pelion::testing {
namespace {

using namespace std::string_literals;

constexpr std::int32_t kTimedOut = -492;

class ZmodemScriptTest : public CableTransferTest {
protected:
    void SetUp() override {
        CableTransferTest::SetUp();
        if (HasFatalFailure()) return;
        tree.makeDirectory("dst");
    }

    // Runs the transfer with the script as the far end.
    std::int32_t Run(const std::string &function, const std::string &text, ZmodemScript::Handler handler) {
        script = std::make_unique<ZmodemScript>(*far, std::move(handler));
        StepAtEveryService(*host, [this] { script->step(); });
        std::int32_t result = Transfer(function, text);
        host->setServiceHook({});
        return result;
    }
    std::int32_t Receive(ZmodemScript::Handler handler) { return Run("PLRZMODEM", tree.path("dst"), std::move(handler)); }

    std::unique_ptr<ZmodemScript> script;
};

// A sender's ending: ZFIN, and the two letters O once it is answered.
void Finish(const ZFrame &frame, ZmodemScript &s) {
    if (frame.header && frame.type == kZfin) s.send("OO");
}

TEST_F(ZmodemScriptTest, InvitesWithItsCapabilitiesAndBufferSize) {
    struct Case {
        std::int32_t crc32;
        std::int32_t bufferSize;
        std::array<std::uint8_t, 4> invitation;
    } cases[] = {
        {1, 0, {0x00, 0x00, 0x00, 0x27}},     // CANFDX, CANOVIO, CANBRK, CANFC32
        {0, 0, {0x00, 0x00, 0x00, 0x07}},     // no CANFC32
        {1, 4096, {0x00, 0x10, 0x00, 0x25}},  // a buffer: no CANOVIO
    };
    for (const Case &c : cases) {
        Option(31, c.crc32);
        Option(33, c.bufferSize);
        EXPECT_EQ(Receive([](const ZFrame &frame, ZmodemScript &s) {
                      if (frame.header && frame.type == kZrinit) s.send(HexHeaderAt(kZfin, 0));
                      Finish(frame, s);
                  }),
                  0);
        ASSERT_FALSE(script->headers(kZrinit).empty());
        EXPECT_EQ(script->headers(kZrinit)[0].data, c.invitation) << c.bufferSize;
    }
}

// A sender that sent its ZFIN again before it saw the answer takes the
// one answer and leaves: a second would reach whatever the line leads to
// once the sender has gone (a shell, for one).
TEST_F(ZmodemScriptTest, AnswersTheSendersEndOnceWhenItCameTwice) {
    EXPECT_EQ(Receive([](const ZFrame &frame, ZmodemScript &s) {
                  if (frame.header && frame.type == kZrinit) s.send(HexHeaderAt(kZfin, 0));
                  if (frame.header && frame.type == kZfin) s.send(HexHeaderAt(kZfin, 0) + "OO");
              }),
              0);
    EXPECT_EQ(script->headers(kZfin).size(), 1u);
}

// ZFREECNT, ZSINIT with ESCCTL and an attention string, ZCOMMAND: each
// answered, and the command never carried out.
TEST_F(ZmodemScriptTest, AnswersTheSendersRequestsAndRunsNoCommand) {
    std::string command = "touch " + tree.path("ran");
    int invitations = 0, acks = 0;
    EXPECT_EQ(Receive([&](const ZFrame &frame, ZmodemScript &s) {
                  if (!frame.header) return;
                  if (frame.type == kZrinit && ++invitations == 1) s.send(HexHeaderAt(kZfreecnt, 0));
                  if (frame.type == kZrinit && invitations == 2)
                      s.send(HexHeader(kZcommand, {0, 0, 0, 0}) + Subpacket(command + '\0', kZcrcw));
                  if (frame.type == kZack && ++acks == 1)
                      s.send(HexHeader(kZsinit, {0, 0, 0, 0x40}) + Subpacket("ATTN\0"s, kZcrcw));
                  // An invitation asked again shows what it offers now.
                  if (frame.type == kZack && acks == 2) s.send(HexHeaderAt(kZrqinit, 0));
                  if (frame.type == kZcompl) s.send(HexHeaderAt(kZfin, 0));
                  Finish(frame, s);
              }),
              0);
    std::vector<ZFrame> answers = script->headers(kZack);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].position(), 0xFFFFFFFFu);
    EXPECT_EQ(answers[1].position(), 1u);
    ASSERT_EQ(script->headers(kZrinit).size(), 2u);
    EXPECT_EQ(script->headers(kZrinit)[1].flags(), 0x67);  // ESCCTL now
    EXPECT_FALSE(script->headers(kZcompl).empty());
    EXPECT_EQ(script->headers(kZcompl)[0].position(), 0u);
    EXPECT_FALSE(tree.exists("ran"));
}

// Each offer of three bytes: accepted files are received in the
// destination directory under their base names; names with no base, and
// paths that would not fit, are skipped.
TEST_F(ZmodemScriptTest, KeepsReceivedNamesInTheDestination) {
    const std::vector<std::string> offers = {
        "..\\x1\0" "3 0"s, "c:\\x2\0" "3 0"s, "../x3\0" "3 0"s, "a/b.\0"s,  // no information
        ".\0" "3 0"s,      "\0" "3 0"s,       "dir/\0" "3 0"s,  std::string(140, 'n') + "\0" "3 0"s};
    std::size_t next = 0;
    EXPECT_EQ(Receive([&](const ZFrame &frame, ZmodemScript &s) {
                  if (!frame.header) return;
                  if (frame.type == kZrinit || frame.type == kZskip) {
                      if (next < offers.size())
                          s.send(HexHeader(kZfile, {0, 0, 0, 0}) + Subpacket(offers[next++] + '\0', kZcrcw));
                      else
                          s.send(HexHeaderAt(kZfin, 0));
                  }
                  if (frame.type == kZrpos)
                      s.send(HexHeaderAt(kZdata, 0) + Subpacket("abc", kZcrce) + HexHeaderAt(kZeof, 3));
                  Finish(frame, s);
              }),
              0);
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(tree.path("dst")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a_b", "x1", "x2", "x3"}));
    for (const std::string &name : names) EXPECT_EQ(tree.contents("dst/" + name), "abc") << name;
    EXPECT_EQ(script->headers(kZskip).size(), 4u);
}

// Data at a position other than the one reached: the attention string
// goes out and no ZRPOS is repeated; an end of file at the wrong position
// is not taken.
TEST_F(ZmodemScriptTest, SendsTheAttentionStringForDataAtTheWrongPosition) {
    std::size_t attentionAt = std::string::npos;
    EXPECT_EQ(Receive([&](const ZFrame &frame, ZmodemScript &s) {
                  if (!frame.header) return;
                  if (frame.type == kZrinit && script->headers(kZrinit).size() == 1)
                      s.send(HexHeader(kZsinit, {0, 0, 0, 0}) + Subpacket("ATTN!\0"s, kZcrcw));
                  else if (frame.type == kZrinit)
                      s.send(HexHeaderAt(kZfin, 0));
                  if (frame.type == kZack)
                      s.send(HexHeader(kZfile, {0, 0, 0, 0}) + Subpacket("f\0" "10 0\0"s, kZcrcw));
                  if (frame.type == kZrpos) {
                      attentionAt = s.heard().size();
                      s.send(HexHeaderAt(kZdata, 5) + HexHeaderAt(kZdata, 0) + Subpacket("0123456789", kZcrce) +
                             HexHeaderAt(kZeof, 3) + HexHeaderAt(kZeof, 10));
                  }
                  Finish(frame, s);
              }),
              0);
    EXPECT_EQ(tree.contents("dst/f"), "0123456789");
    EXPECT_EQ(script->headers(kZrpos).size(), 1u);
    ASSERT_NE(attentionAt, std::string::npos);
    EXPECT_NE(script->heard().find("ATTN!", attentionAt), std::string::npos);
}

// A file that takes no data (here the system's always-full device behind
// its name): the receive ends with PLCFILEWRITEERROR and cancels.
TEST_F(ZmodemScriptTest, EndsWithAWriteErrorWhenTheFileTakesNoData) {
    std::filesystem::create_symlink("/dev/full", tree.path("dst/full"));
    EXPECT_EQ(Receive([](const ZFrame &frame, ZmodemScript &s) {
                  if (!frame.header) return;
                  if (frame.type == kZrinit) s.send(HexHeader(kZfile, {0, 0, 0, 0}) + Subpacket("full\0" "3 0\0"s, kZcrcw));
                  if (frame.type == kZrpos)
                      s.send(HexHeaderAt(kZdata, 0) + Subpacket("abc", kZcrce) + HexHeaderAt(kZeof, 3));
              }),
              -475);
    EXPECT_NE(script->heard().find(std::string(10, '\x18') + std::string(10, '\b')), std::string::npos);
}

// A header with no place in a file ends the receive after the cancel
// sequence, keeping what came: with the type number as the result, except
// for ZRQINIT, whose 0 would pass for success.
TEST_F(ZmodemScriptTest, EndsAFileInterruptedByAnUnexpectedHeaderKeepingItsData) {
    struct Case {
        int type;
        std::int32_t result;
    } cases[] = {{kZrqinit, -465}, {kZfin, kZfin}, {kZrinit, kZrinit}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(Receive([&](const ZFrame &frame, ZmodemScript &s) {
                      if (!frame.header) return;
                      if (frame.type == kZrinit)
                          s.send(HexHeader(kZfile, {0, 0, 0, 0}) + Subpacket("f\0" "10 0\0"s, kZcrcw));
                      if (frame.type == kZrpos)
                          s.send(HexHeaderAt(kZdata, 0) + Subpacket("01234", kZcrce) + HexHeaderAt(c.type, 0));
                  }),
                  c.result);
        EXPECT_EQ(tree.contents("dst/f"), "01234");
        EXPECT_NE(script->heard().find(std::string(10, '\x18') + std::string(10, '\b')), std::string::npos);
        std::filesystem::remove(tree.path("dst/f"));
    }
}

TEST_F(ZmodemScriptTest, RefusesToSendNothingAndWorksOnlyOnOpenPorts) {
    tree.makeFile("empty", "");
    EXPECT_EQ(Run("PLTZMODEM", tree.path("empty"), [](const ZFrame &, ZmodemScript &) {}), -488);
    EXPECT_EQ(Run("PLTZMODEM", tree.path("none*"), [](const ZFrame &, ZmodemScript &) {}), -488);
    EXPECT_EQ(Run("PLTZMODEM", tree.path(std::string(130, 'n')), [](const ZFrame &, ZmodemScript &) {}), -488);
    EXPECT_EQ(script->heard(), "");
    ASSERT_EQ(Int("PLCLOSECOM", {Arg::integer(kPort), Arg::integer(0)}), 0);
    EXPECT_EQ(Int("PLRZMODEM", {Arg::integer(kPort)}), -497);
    EXPECT_EQ(Int("PLTZMODEM", {Arg::integer(kPort), Arg::text(tree.path("empty"))}), -497);
}

TEST_F(ZmodemScriptTest, GivesUpWakingASilentReceiverAfterThirteenTries) {
    tree.makeFile("data", "x");
    std::uint32_t start = Now();
    EXPECT_EQ(Run("PLTZMODEM", tree.path("data"), [](const ZFrame &, ZmodemScript &) {}), kTimedOut);
    EXPECT_EQ(script->headers(kZrqinit).size(), 13u);
    // A pause of 90 ticks after each of the first twelve.
    EXPECT_GE(Now() - start, 12u * 90 * 55);
    EXPECT_EQ(script->heard().substr(script->heard().size() - 20), std::string(10, '\x18') + std::string(10, '\b'));
}

TEST_F(ZmodemScriptTest, AnswersCrcAndChallengeRequestsAboutTheOfferedFile) {
    const std::string data = "0123456789abcdef";
    tree.makeFile("data", data);
    EXPECT_EQ(Run("PLTZMODEM", tree.path("data"),
                  [](const ZFrame &frame, ZmodemScript &s) {
                      if (frame.header && frame.type == kZrqinit) s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
                      if (!frame.header && frame.end == kZcrcw && frame.payload.rfind("data", 0) == 0)
                          s.send(HexHeaderAt(kZcrc, 5));
                      if (frame.header && frame.type == kZcrc) s.send(HexHeaderAt(kZchallenge, 0x12345678));
                      if (frame.header && frame.type == kZack) s.send(HexHeaderAt(kZskip, 0));
                      if (frame.header && frame.type == kZfin) s.send(HexHeaderAt(kZfin, 0));
                  }),
              0);
    ASSERT_EQ(script->headers(kZcrc).size(), 1u);
    // The CRC-32 of the first four bytes: "0123".
    EXPECT_EQ(script->headers(kZcrc)[0].position(), 0xA6669D7Du);
    ASSERT_EQ(script->headers(kZack).size(), 1u);
    EXPECT_EQ(script->headers(kZack)[0].position(), 0x12345678u);
    EXPECT_EQ(script->heard().substr(script->heard().size() - 2), "OO");
}

TEST_F(ZmodemScriptTest, OffersEachFileWithItsInformation) {
    for (const std::string name : {"a1", "B2", "c3"}) {
        tree.makeFile(name, "0123456789");
        SetWallClockTime(tree.path(name), kOfferTime);
    }
    std::vector<std::string> offers;
    EXPECT_EQ(Run("PLTZMODEM", tree.path("*"),
                  [&](const ZFrame &frame, ZmodemScript &s) {
                      if (frame.header && frame.type == kZrqinit) s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
                      if (!frame.header && frame.end == kZcrcw) {
                          offers.push_back(frame.payload);
                          s.send(HexHeaderAt(kZskip, 0));
                      }
                      if (frame.header && frame.type == kZfin) s.send(HexHeaderAt(kZfin, 0));
                  }),
              0);
    char time[16];
    std::snprintf(time, sizeof time, "%lo", static_cast<unsigned long>(kOfferTime));
    // In the order of their names' bytes, and in lower case.
    EXPECT_EQ(offers, (std::vector<std::string>{"b2\0" "10 "s + time + " 0 0 3 30\0"s,
                                                "a1\0" "10 "s + time + " 0 0 2 20\0"s,
                                                "c3\0" "10 "s + time + " 0 0 1 10\0"s}));
}

// ZRPOS naming the same position again and again: after the fourth repeat
// each one halves the block.
TEST_F(ZmodemScriptTest, SendsShorterBlocksAfterRepeatedZrposToOnePosition) {
    // The script answers only when stepped: at every poll, before the
    // sender has streamed the whole file.
    UnpacedTransfers unpaced;
    tree.makeFile("data", Pattern(10000, 1));
    int zrposSent = 0;
    bool firstOfFrame = false;
    std::uint32_t position = 0;
    std::vector<std::size_t> firstBlocks;  // the first subpacket after each ZDATA
    EXPECT_EQ(Run("PLTZMODEM", tree.path("data"),
                  [&](const ZFrame &frame, ZmodemScript &s) {
                      if (frame.header && frame.type == kZrqinit) s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
                      if (frame.header && frame.type == kZdata) {
                          firstOfFrame = true;
                          position = frame.position();
                      }
                      if (!frame.header && frame.payload.rfind("data", 0) == 0 && frame.end == kZcrcw) {
                          s.send(HexHeaderAt(kZrpos, 0));
                          return;
                      }
                      if (!frame.header) {
                          if (firstOfFrame) firstBlocks.push_back(frame.payload.size());
                          position += static_cast<std::uint32_t>(frame.payload.size());
                          bool first = firstOfFrame;
                          firstOfFrame = false;
                          if (first && zrposSent < 7) {
                              ++zrposSent;
                              s.send(HexHeaderAt(kZrpos, 0));
                          } else if (frame.end == kZcrcw) {
                              s.send(HexHeaderAt(kZack, position));
                          }
                      }
                      if (frame.header && frame.type == kZeof) s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
                      if (frame.header && frame.type == kZfin) s.send(HexHeaderAt(kZfin, 0));
                  }),
              0);
    ASSERT_GE(firstBlocks.size(), 8u);
    // Five ZRPOS to 0 keep 1024, the sixth halves it, the seventh again.
    EXPECT_EQ(std::vector<std::size_t>(firstBlocks.begin(), firstBlocks.begin() + 8),
              (std::vector<std::size_t>{1024, 1024, 1024, 1024, 1024, 1024, 512, 256}));
}

}  // namespace
}  // namespace pelion::testing
