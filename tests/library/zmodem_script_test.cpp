// Single ZMODEM exchanges against a scripted far end on an in-process
// cable, with the virtual clock: what the receiver invites with and how it
// answers requests, where received names go, the attention string, and
// the sender's wake-up attempts, file information, CRC and challenge
// answers and shorter blocks after repeated ZRPOS.
#include <cstdio>
#include <filesystem>
#include <optional>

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

// A receiver's part in a send of the file "data": invited, it asks for
// the data from 0.  True when the frame was one of those.
bool InviteAndStartAtZero(const ZFrame &frame, ZmodemScript &s) {
    if (frame.header && frame.type == kZrqinit) s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
    if (frame.header || frame.payload.rfind("data", 0) != 0) return false;
    s.send(HexHeaderAt(kZrpos, 0));
    return true;
}

// A receiver's part once it has asked for an offered file's data: it keeps
// the data where the sender's headers place them, and invites the next
// file at the end of this one.
struct FileTaken {
    std::uint32_t position = 0;
    std::string received;

    void take(const ZFrame &frame, ZmodemScript &s) {
        if (frame.header && frame.type == kZdata) position = frame.position();
        if (!frame.header) {
            received.resize(position);
            received += frame.payload;
            position += static_cast<std::uint32_t>(frame.payload.size());
        }
        if (frame.header && frame.type == kZeof) s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
        if (frame.header && frame.type == kZfin) s.send(HexHeaderAt(kZfin, 0));
    }
};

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

// A receiver's answer to ZEOF asking for data again: the sender goes back
// there at once, without waiting for another header.
TEST_F(ZmodemScriptTest, ResendsFromTheZrposThatAnswersItsEndOfFile) {
    const std::string data = Pattern(3000, 2);
    tree.makeFile("data", data);
    int eofs = 0;
    std::uint32_t position = 0;
    std::string received;
    std::vector<std::uint32_t> starts;
    EXPECT_EQ(Run("PLTZMODEM", tree.path("data"),
                  [&](const ZFrame &frame, ZmodemScript &s) {
                      if (InviteAndStartAtZero(frame, s)) return;
                      if (frame.header && frame.type == kZdata) {
                          starts.push_back(frame.position());
                          position = frame.position();
                          received.resize(position);
                      }
                      if (!frame.header) {
                          received += frame.payload;
                          position += static_cast<std::uint32_t>(frame.payload.size());
                          if (frame.end == kZcrcw) s.send(HexHeaderAt(kZack, position));
                      }
                      if (frame.header && frame.type == kZeof)
                          s.send(++eofs == 1 ? HexHeaderAt(kZrpos, 1000) : HexHeader(kZrinit, {0, 0, 0, 0x23}));
                      if (frame.header && frame.type == kZfin) s.send(HexHeaderAt(kZfin, 0));
                  }),
              0);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[1], 1000u);
    EXPECT_EQ(eofs, 2);
    EXPECT_TRUE(SameBytes(received, data));
}

// The end of the subpacket the sender waits on is lost: the receiver
// still waits for its data, and asks again only after its own time-out,
// later than the sender's.  The sender is still there to answer.
TEST_F(ZmodemScriptTest, OutlastsTheReceiversTimeoutAfterALostZcrcw) {
    // The script answers only when stepped: at every poll, before the
    // sender has streamed the whole file.
    UnpacedTransfers unpaced;
    const std::string data = Pattern(3000, 3);
    tree.makeFile("data", data);
    bool interrupted = false;
    std::optional<std::uint32_t> lostAt;
    bool askedAgain = false;
    std::uint32_t position = 0;
    std::string received;
    script = std::make_unique<ZmodemScript>(*far, [&](const ZFrame &frame, ZmodemScript &s) {
        if (InviteAndStartAtZero(frame, s)) return;
        // Until its time-out, everything is part of the subpacket it reads.
        if (lostAt && !askedAgain) return;
        if (frame.header && frame.type == kZdata) {
            position = frame.position();
            received.resize(position);
        }
        if (!frame.header) {
            if (!interrupted) {
                // Asked back to 0 in the middle of the stream: the next
                // subpacket is a ZCRCW, whose end is lost.
                interrupted = true;
                s.send(HexHeaderAt(kZrpos, 0));
                return;
            }
            if (frame.end == kZcrcw && !lostAt) {
                lostAt = Now();
                return;
            }
            received += frame.payload;
            position += static_cast<std::uint32_t>(frame.payload.size());
            if (frame.end == kZcrcw) s.send(HexHeaderAt(kZack, position));
        }
        // An end of file before all the data came is stale.
        if (frame.header && frame.type == kZeof && received.size() == data.size())
            s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
        if (frame.header && frame.type == kZfin) s.send(HexHeaderAt(kZfin, 0));
    });
    // The receiver's time-out: a little longer than the sender's 200 ticks.
    StepAtEveryService(*host, [&] {
        script->step();
        if (lostAt && !askedAgain && Now() - *lostAt > 230u * 55) {
            askedAgain = true;
            script->send(HexHeaderAt(kZrpos, 0));
        }
    });
    std::int32_t result = Transfer("PLTZMODEM", tree.path("data"));
    host->setServiceHook({});
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(askedAgain);
    EXPECT_TRUE(SameBytes(received, data));
}

// A scripted receiver of the file "data" that keeps its position as a
// real one does: it takes the subpackets of a ZDATA frame at its position
// and passes over any other frame, and answers ZCRCW with ZACK.  It asks
// to go back to 0 once, at the first subpacket, so that the sender's
// next frame starts with a ZCRCW.
struct ScriptedReceiver {
    std::string received;
    bool taking = false;
    bool askedBack = false;

    std::uint32_t position() const { return static_cast<std::uint32_t>(received.size()); }

    // True when the frame was a subpacket it took; sends the ZACK unless
    // told that it is lost.
    bool take(const ZFrame &frame, ZmodemScript &s, bool ackLost = false) {
        if (frame.header) {
            if (frame.type == kZdata) taking = frame.position() == position();
            return false;
        }
        if (!taking) return false;
        if (!askedBack) {
            askedBack = true;
            taking = false;
            s.send(HexHeaderAt(kZrpos, 0));
            return false;
        }
        received += frame.payload;
        if (frame.end == kZcrcw && !ackLost) s.send(HexHeaderAt(kZack, position()));
        if (frame.end == kZcrce || frame.end == kZcrcw) taking = false;
        return true;
    }
};

// An answer lost on the line (the ZACK to a ZCRCW, the ZRINIT that answers
// ZEOF) leaves a receiver that waits for the sender's next header: the
// sender sends one after a short wait, not after a whole time-out.
TEST_F(ZmodemScriptTest, GoesOnSoonAfterALostAnswer) {
    enum class Lost { kAckOfZcrcw, kAnswerToEof };
    for (Lost lost : {Lost::kAckOfZcrcw, Lost::kAnswerToEof}) {
        SCOPED_TRACE(lost == Lost::kAckOfZcrcw ? "ZACK of a ZCRCW" : "answer to ZEOF");
        UnpacedTransfers unpaced;
        const std::string data = Pattern(3000, 5);
        tree.makeFile("data", data);
        ScriptedReceiver receiver;
        std::optional<std::uint32_t> lostAt;
        std::optional<std::uint32_t> goneOnAt;
        EXPECT_EQ(Run("PLTZMODEM", tree.path("data"),
                      [&](const ZFrame &frame, ZmodemScript &s) {
                          if (InviteAndStartAtZero(frame, s)) return;
                          bool losing = lost == Lost::kAckOfZcrcw && !lostAt;
                          bool resumes = frame.header && frame.type == kZdata &&
                                         frame.position() == receiver.position();
                          if (lostAt && !goneOnAt && resumes && lost == Lost::kAckOfZcrcw) goneOnAt = Now();
                          if (receiver.take(frame, s, losing) && losing && frame.end == kZcrcw) lostAt = Now();
                          if (frame.header && frame.type == kZeof && frame.position() == data.size() &&
                              receiver.position() == data.size()) {
                              if (lost == Lost::kAnswerToEof && !lostAt) {
                                  lostAt = Now();
                                  return;
                              }
                              if (lost == Lost::kAnswerToEof && !goneOnAt) goneOnAt = Now();
                              s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
                          }
                          if (frame.header && frame.type == kZfin) s.send(HexHeaderAt(kZfin, 0));
                      }),
                  0);
        EXPECT_TRUE(SameBytes(receiver.received, data));
        ASSERT_TRUE(lostAt && goneOnAt);
        EXPECT_LT(*goneOnAt - *lostAt, 1000u);
    }
}

// A request to go back answered, and then, before the sender's wait for
// its ZCRCW ends, a ZACK beyond it (the receiver asked again before the
// data came, then took them): the sender goes on from the ZACK, since the
// receiver has the data, but never beyond what it sent.
TEST_F(ZmodemScriptTest, GoesOnFromAZackBeyondARequestToGoBack) {
    struct Case {
        std::uint32_t acked;
        std::uint32_t resumedAt;
    };
    for (Case c : {Case{1024, 1024}, Case{4000, 0}}) {
        SCOPED_TRACE(c.acked);
        UnpacedTransfers unpaced;
        const std::string data = Pattern(3000, 6);
        tree.makeFile("data", data);
        ScriptedReceiver receiver;
        bool answered = false;
        std::optional<std::uint32_t> resumedAt;
        EXPECT_EQ(Run("PLTZMODEM", tree.path("data"),
                      [&](const ZFrame &frame, ZmodemScript &s) {
                          if (InviteAndStartAtZero(frame, s)) return;
                          if (answered && !resumedAt && frame.header && frame.type == kZdata)
                              resumedAt = frame.position();
                          bool first = receiver.askedBack && !answered;
                          if (receiver.take(frame, s, first) && first && frame.end == kZcrcw) {
                              answered = true;
                              s.send(HexHeaderAt(kZrpos, 0) + HexHeaderAt(kZack, c.acked));
                          }
                          if (frame.header && frame.type == kZeof && receiver.position() == data.size())
                              s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
                          if (frame.header && frame.type == kZfin) s.send(HexHeaderAt(kZfin, 0));
                      }),
                  0);
        EXPECT_TRUE(SameBytes(receiver.received, data));
        EXPECT_EQ(resumedAt, c.resumedAt);
    }
}

// A receiver whose request to go back was lost, and which passes over
// every ZEOF beyond its position and waits out its own time-out (each
// ZEOF would start it again): after a few unanswered ZEOFs the sender
// goes back to the last position confirmed, and the receiver, which
// answers data from elsewhere with a request for its own position, is
// found at once.
TEST_F(ZmodemScriptTest, FindsAReceiverThatPassesOverItsEndOfFile) {
    UnpacedTransfers unpaced;
    const std::string data = Pattern(3000, 7);
    tree.makeFile("data", data);
    std::string received;
    bool taking = false;
    bool lost = false;
    std::optional<std::uint32_t> firstEndAt;
    std::optional<std::uint32_t> foundAt;
    EXPECT_EQ(Run("PLTZMODEM", tree.path("data"),
                  [&](const ZFrame &frame, ZmodemScript &s) {
                      if (InviteAndStartAtZero(frame, s)) return;
                      auto position = static_cast<std::uint32_t>(received.size());
                      if (frame.header && frame.type == kZdata) {
                          taking = frame.position() == position;
                          if (!taking && lost && !foundAt) foundAt = Now();
                          if (!taking && lost) s.send(HexHeaderAt(kZrpos, position));
                      }
                      if (!frame.header && taking) {
                          if (position == 1024 && !lost) {
                              // Damaged; the request for 1024 is lost.
                              lost = true;
                              taking = false;
                              return;
                          }
                          received += frame.payload;
                          if (frame.end == kZcrcw)
                              s.send(HexHeaderAt(kZack, static_cast<std::uint32_t>(received.size())));
                          if (frame.end == kZcrce || frame.end == kZcrcw) taking = false;
                      }
                      if (frame.header && frame.type == kZeof) {
                          if (!firstEndAt) firstEndAt = Now();
                          if (frame.position() == position) s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
                      }
                      if (frame.header && frame.type == kZfin) s.send(HexHeaderAt(kZfin, 0));
                  }),
              0);
    EXPECT_TRUE(SameBytes(received, data));
    ASSERT_TRUE(firstEndAt && foundAt);
    EXPECT_LT(*foundAt - *firstEndAt, 3000u);
}

// A hex header that breaks into a CRC-32 stream (here a ZACK, after which
// the stream goes on) leaves the frame's CRC as it was: every subpacket
// after it checks.
TEST_F(ZmodemScriptTest, KeepsTheFramesCrcAfterAHeaderBreaksIn) {
    const std::string data = Pattern(200000, 4);
    tree.makeFile("data", data);
    bool acked = false;
    int bad = 0;
    EXPECT_EQ(Run("PLTZMODEM", tree.path("data"),
                  [&](const ZFrame &frame, ZmodemScript &s) {
                      if (InviteAndStartAtZero(frame, s)) return;
                      if (!frame.header && !frame.good) ++bad;
                      if (!frame.header && !acked) {
                          acked = true;
                          s.send(HexHeaderAt(kZack, 1024));
                      }
                      if (frame.header && frame.type == kZeof) s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
                      if (frame.header && frame.type == kZfin) s.send(HexHeaderAt(kZfin, 0));
                  }),
              0);
    EXPECT_TRUE(acked);
    EXPECT_EQ(bad, 0);
}

// The sender's end of file beyond the data received (what went between
// was lost, and so was the receiver's request for it): the receiver asks
// for the rest at once, without waiting out a time-out.
TEST_F(ZmodemScriptTest, AsksAtOnceForDataMissingBeforeTheSendersEnd) {
    std::optional<std::uint32_t> endAt;
    std::optional<std::uint32_t> askedAt;
    EXPECT_EQ(Receive([&](const ZFrame &frame, ZmodemScript &s) {
                  if (!frame.header) return;
                  if (frame.type == kZrinit && !endAt)
                      s.send(HexHeader(kZfile, {0, 0, 0, 0}) + Subpacket("f\0" "10 0\0"s, kZcrcw));
                  else if (frame.type == kZrinit)
                      s.send(HexHeaderAt(kZfin, 0));
                  if (frame.type == kZrpos && frame.position() == 0) {
                      endAt = Now();
                      s.send(HexHeaderAt(kZdata, 0) + Subpacket("01234", kZcrce) + HexHeaderAt(kZeof, 10));
                  }
                  if (frame.type == kZrpos && frame.position() == 5) {
                      askedAt = Now();
                      s.send(HexHeaderAt(kZdata, 5) + Subpacket("56789", kZcrce) + HexHeaderAt(kZeof, 10));
                  }
                  Finish(frame, s);
              }),
              0);
    EXPECT_EQ(tree.contents("dst/f"), "0123456789");
    ASSERT_TRUE(endAt && askedAt);
    EXPECT_LT(*askedAt - *endAt, 1000u);
}

// Data from elsewhere in the file when the receiver has asked for nothing
// (the sender answered a request it had twice, or went on past a frame
// lost unseen): the receiver asks for its position at once, and neither
// end waits out a time-out.  Data from elsewhere while a request is on
// its way are passed over (SendsTheAttentionStringForDataAtTheWrongPosition).
TEST_F(ZmodemScriptTest, AsksAtOnceWhenDataComeFromElsewhere) {
    const std::string data = "0123456789";
    for (std::uint32_t elsewhere : {0u, 8u}) {
        SCOPED_TRACE(elsewhere);
        std::optional<std::uint32_t> strayAt;
        std::optional<std::uint32_t> askedAt;
        EXPECT_EQ(Receive([&](const ZFrame &frame, ZmodemScript &s) {
                      if (!frame.header) return;
                      if (frame.type == kZrinit && !strayAt)
                          s.send(HexHeader(kZfile, {0, 0, 0, 0}) + Subpacket("f\0" "10 0\0"s, kZcrcw));
                      else if (frame.type == kZrinit)
                          s.send(HexHeaderAt(kZfin, 0));
                      if (frame.type == kZrpos && frame.position() == 0)
                          s.send(HexHeaderAt(kZdata, 0) + Subpacket(data.substr(0, 5), kZcrcw));
                      if (frame.type == kZack && frame.position() == 5 && !strayAt) {
                          strayAt = Now();
                          s.send(HexHeaderAt(kZdata, elsewhere) + Subpacket(data.substr(elsewhere, 2), kZcrcw));
                      }
                      if (frame.type == kZrpos && frame.position() == 5 && !askedAt) {
                          askedAt = Now();
                          s.send(HexHeaderAt(kZdata, 5) + Subpacket(data.substr(5), kZcrce) +
                                 HexHeaderAt(kZeof, 10));
                      }
                      Finish(frame, s);
                  }),
                  0);
        EXPECT_EQ(tree.contents("dst/f"), data);
        ASSERT_TRUE(strayAt && askedAt);
        EXPECT_LT(*askedAt - *strayAt, 1000u);
    }
}

// A destination where the file cannot be created (a directory that does
// not exist, one below a regular file): the receive ends with
// PLCUNABLETOOPENFILE, tells the sender with the cancel sequence and
// shows why; nothing is written.
TEST_F(ZmodemScriptTest, CancelsWhenTheReceivedFileCannotBeCreated) {
    tree.makeFile("plain", "x");
    for (const std::string destination : {"missing", "plain/below"}) {
        SCOPED_TRACE(destination);
        EXPECT_EQ(Run("PLRZMODEM", tree.path(destination),
                      [](const ZFrame &frame, ZmodemScript &s) {
                          // One offer: a receiver that skipped it would invite again and time out.
                          if (frame.header && frame.type == kZrinit && s.headers(kZrinit).size() == 1)
                              s.send(HexHeader(kZfile, {0, 0, 0, 0}) + Subpacket("f\0" "3 0\0"s, kZcrcw));
                          if (frame.header && frame.type == kZrpos)
                              s.send(HexHeaderAt(kZdata, 0) + Subpacket("abc", kZcrce) + HexHeaderAt(kZeof, 3));
                      }),
                  -488);
        EXPECT_NE(script->heard().find(std::string(10, '\x18') + std::string(10, '\b')), std::string::npos);
        EXPECT_TRUE(script->headers(kZrpos).empty());
        EXPECT_NE(host->lastWindow().text().find("Cannot create f"), std::string::npos) << host->lastWindow().text();
        EXPECT_FALSE(tree.exists(destination));
    }
}

// A sender that answers every invitation with ZRQINIT never offers a file:
// when the invitations run out the receive times out, at the start and
// between files alike, and a file received before stays.
TEST_F(ZmodemScriptTest, TimesOutOnASenderThatOnlyAsksToStart) {
    for (bool fileFirst : {false, true}) {
        SCOPED_TRACE(fileFirst);
        EXPECT_EQ(Receive([&](const ZFrame &frame, ZmodemScript &s) {
                      if (!frame.header) return;
                      if (frame.type == kZrinit && fileFirst && script->headers(kZrinit).size() == 1)
                          s.send(HexHeader(kZfile, {0, 0, 0, 0}) + Subpacket("f\0" "3 0\0"s, kZcrcw));
                      else if (frame.type == kZrinit)
                          s.send(HexHeaderAt(kZrqinit, 0));
                      if (frame.type == kZrpos)
                          s.send(HexHeaderAt(kZdata, 0) + Subpacket("abc", kZcrce) + HexHeaderAt(kZeof, 3));
                  }),
                  kTimedOut);
        // Ten invitations after the file, as at the start.
        EXPECT_EQ(script->headers(kZrinit).size(), fileFirst ? 11u : 10u);
        EXPECT_EQ(tree.exists("dst/f"), fileFirst);
        if (fileFirst) {
            EXPECT_EQ(tree.contents("dst/f"), "abc");
        }
    }
}

// The receiver's cancel while the sender waits for the answer to its
// offer (here right after a repeated invitation, whose rest the sender
// skips): the send ends at once.
TEST_F(ZmodemScriptTest, EndsAnOfferAtTheReceiversCancel) {
    tree.makeFile("data", "0123456789");
    Option(10, 0);  // the window is not held open at the end
    std::optional<std::uint32_t> cancelledAt;
    EXPECT_EQ(Run("PLTZMODEM", tree.path("data"),
                  [&](const ZFrame &frame, ZmodemScript &s) {
                      if (frame.header && frame.type == kZrqinit) s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
                      if (!frame.header && frame.payload.rfind("data", 0) == 0 && !cancelledAt) {
                          cancelledAt = Now();
                          s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}) + std::string(5, '\x18'));
                      }
                  }),
              -484);
    ASSERT_TRUE(cancelledAt);
    EXPECT_LT(Now() - *cancelledAt, 1000u);
}

// The user's cancel key while the sender waits for the answer to its
// offer ends the send as the user's, not the receiver's.
TEST_F(ZmodemScriptTest, EndsAnOfferAtTheLocalCancel) {
    tree.makeFile("data", "0123456789");
    Option(10, 0);  // the window is not held open at the end
    EXPECT_EQ(Run("PLTZMODEM", tree.path("data"),
                  [&](const ZFrame &frame, ZmodemScript &s) {
                      if (frame.header && frame.type == kZrqinit) s.send(HexHeader(kZrinit, {0, 0, 0, 0x23}));
                      if (!frame.header && frame.payload.rfind("data", 0) == 0) host->pushKey(24);  // Ctrl-X
                  }),
              -485);
}

// An answer to the offer that the line garbled (here a repeated
// invitation, which a receiver sends when the sender's ZRQINIT came twice)
// is a line error like any other: the offer goes again.
TEST_F(ZmodemScriptTest, OffersAgainAfterAGarbledAnswer) {
    const std::string invitation = HexHeader(kZrinit, {0, 0, 0, 0x23});
    std::string changedDigit = invitation;
    changedDigit[8] = changedDigit[8] == '0' ? '1' : '0';
    struct Case {
        const char *what;
        std::string answer;
    } cases[] = {
        {"noise among its hex digits", invitation.substr(0, 6) + "\xaa\x2e\xf7\x5c\x4b" + invitation.substr(6)},
        {"a hex digit changed", changedDigit},
    };
    const std::string data = Pattern(3000, 4);
    tree.makeFile("data", data);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int offers = 0;
        FileTaken file;
        EXPECT_EQ(Run("PLTZMODEM", tree.path("data"),
                      [&](const ZFrame &frame, ZmodemScript &s) {
                          if (frame.header && frame.type == kZrqinit) s.send(invitation);
                          if (!frame.header && frame.payload.rfind("data", 0) == 0) {
                              s.send(++offers == 1 ? c.answer : HexHeaderAt(kZrpos, 0));
                              return;
                          }
                          file.take(frame, s);
                      }),
                  0);
        EXPECT_EQ(offers, 2);
        EXPECT_TRUE(SameBytes(file.received, data));
    }
}

// A receiver that missed the offer (the line garbled its header) invites
// again, and again each time its wait for a header runs out, a little
// before the sender's wait for an answer would: each invitation must be
// taken as the call for the offer, not as one more reason to wait, or the
// two wait for each other until the receiver gives up and cancels.
TEST_F(ZmodemScriptTest, OffersAgainWhenTheReceiverInvitesAgain) {
    constexpr std::uint32_t kReinviteMilliseconds = 10000;  // the sender waits 11 s
    constexpr int kInvitations = 10;
    const std::string invitation = HexHeader(kZrinit, {0, 0, 0, 0x23});
    const std::string data = Pattern(3000, 5);
    tree.makeFile("data", data);
    int offers = 0;
    int invitations = 0;
    std::optional<std::uint32_t> invitedAt;  // while the receiver waits for an offer
    std::optional<std::uint32_t> firstReinvitation, secondOffer;
    FileTaken file;
    auto invite = [&](ZmodemScript &s) {
        ++invitations;
        invitedAt = Now();
        s.send(invitation);
    };
    script = std::make_unique<ZmodemScript>(*far, [&](const ZFrame &frame, ZmodemScript &s) {
        if (frame.header && frame.type == kZrqinit) invite(s);
        if (!frame.header && frame.payload.rfind("data", 0) == 0) {
            if (++offers == 1) {
                invite(s);
                firstReinvitation = Now();
                return;
            }
            if (offers == 2) secondOffer = Now();
            invitedAt.reset();
            s.send(HexHeaderAt(kZrpos, 0));
            return;
        }
        file.take(frame, s);
    });
    StepAtEveryService(*host, [&] {
        script->step();
        if (!invitedAt || Now() - *invitedAt < kReinviteMilliseconds) return;
        if (invitations < kInvitations) {
            invite(*script);
        } else {
            invitedAt.reset();
            script->send(std::string(10, '\x18') + std::string(10, '\b'));
        }
    });
    std::int32_t result = Transfer("PLTZMODEM", tree.path("data"));
    host->setServiceHook({});
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(SameBytes(file.received, data));
    ASSERT_TRUE(firstReinvitation && secondOffer);
    EXPECT_LT(*secondOffer - *firstReinvitation, 1000u);
}

// The sender repeats its offer: the receiver's answer to the first was
// lost, and it answers again at once.
TEST_F(ZmodemScriptTest, AnswersARepeatedOffer) {
    const std::string offer = HexHeader(kZfile, {0, 0, 0, 0}) + Subpacket("f\0" "10 0\0"s, kZcrcw);
    std::optional<std::uint32_t> offeredAgainAt;
    std::optional<std::uint32_t> answeredAt;
    EXPECT_EQ(Receive([&](const ZFrame &frame, ZmodemScript &s) {
                  if (!frame.header) return;
                  if (frame.type == kZrinit && !offeredAgainAt)
                      s.send(offer);
                  else if (frame.type == kZrinit)
                      s.send(HexHeaderAt(kZfin, 0));
                  // The first answer is lost.
                  if (frame.type == kZrpos && !offeredAgainAt) {
                      offeredAgainAt = Now();
                      s.send(offer);
                  } else if (frame.type == kZrpos && !answeredAt) {
                      answeredAt = Now();
                      s.send(HexHeaderAt(kZdata, 0) + Subpacket("0123456789", kZcrce) + HexHeaderAt(kZeof, 10));
                  }
                  Finish(frame, s);
              }),
              0);
    EXPECT_EQ(tree.contents("dst/f"), "0123456789");
    ASSERT_TRUE(offeredAgainAt && answeredAt);
    EXPECT_LT(*answeredAt - *offeredAgainAt, 1000u);
}

// Bytes that never form a header start: the receive gives up within a
// minute and a megabyte at any rate.
class ZmodemGarbageTest : public ZmodemScriptTest, public ::testing::WithParamInterface<int> {
protected:
    std::string CableOptions() const override { return GetParam() != 0 ? "pace=1" : ""; }
};

TEST_P(ZmodemGarbageTest, GivesUpOnALineOfGarbage) {
    if (GetParam() != 0) {
        for (int id : {kPort, far->id()}) {
            DCB dcb{};
            ASSERT_EQ(GetCommState(id, &dcb), 0);
            dcb.BaudRate = GetParam() == 2400 ? CBR_2400 : GetParam() == 9600 ? CBR_9600 : CBR_128000;
            ASSERT_EQ(SetCommState(&dcb), 0);
        }
    }
    // Every byte value but ZPAD (either way) and ZDLE.
    std::string garbage;
    for (int b = 0; b < 256; ++b)
        if (b != 0x2A && b != 0xAA && b != 0x18) garbage += static_cast<char>(b);
    bool feeding = false;
    std::uint64_t fed = 0;
    std::uint32_t start = 0;
    script = std::make_unique<ZmodemScript>(*far, [&](const ZFrame &frame, ZmodemScript &s) {
        if (frame.header && frame.type == kZrinit && !feeding)
            s.send(HexHeader(kZfile, {0, 0, 0, 0}) + Subpacket("f\0" "9999999 0\0"s, kZcrcw));
        if (frame.header && frame.type == kZrpos && !feeding) {
            feeding = true;
            start = Now();
        }
    });
    StepAtEveryService(*host, [&] {
        script->step();
        if (!feeding) return;
        // As much as the line takes, never waiting for it.
        std::size_t at = fed % garbage.size();
        int n = WriteComm(far->id(), garbage.data() + at, static_cast<int>(garbage.size() - at));
        if (n > 0) fed += static_cast<std::uint64_t>(n);
    });
    std::int32_t result = Transfer("PLRZMODEM", tree.path("dst"));
    std::uint32_t elapsed = Now() - start;
    host->setServiceHook({});
    EXPECT_EQ(result, -465);
    // What the receiver read: what was fed, less what the queues still
    // held (at most the two ends' queues and the cable's block).
    EXPECT_LE(fed, 1024u * 1024 + 16384 + kQueueSize + 16384);
    EXPECT_LE(elapsed, 60000u);
}

INSTANTIATE_TEST_SUITE_P(Rates, ZmodemGarbageTest, ::testing::Values(0, 2400, 9600, 128000),
                         [](const auto &info) { return info.param == 0 ? "Unpaced"s : std::to_string(info.param); });

// Progress skipped because it came within a tick of the last drawing shows
// a tick later, though nothing else happens meanwhile: four subpackets come
// at once, then the sender falls silent for a while before it ends the file.
TEST_F(ZmodemScriptTest, SkippedProgressShowsATickLater) {
    const std::string data = Pattern(4096, 6);
    std::optional<std::uint32_t> sentAt;
    bool ended = false;
    int looked = 0;
    script = std::make_unique<ZmodemScript>(*far, [&](const ZFrame &frame, ZmodemScript &s) {
        if (!frame.header) return;
        if (frame.type == kZrinit && !sentAt)
            s.send(HexHeader(kZfile, {0, 0, 0, 0}) + Subpacket("f\0" "4096 0\0"s, kZcrcw));
        if (frame.type == kZrinit && ended) s.send(HexHeaderAt(kZfin, 0));
        if (frame.type == kZrpos && !sentAt) {
            std::string stream = HexHeaderAt(kZdata, 0);
            for (std::size_t at = 0; at < data.size(); at += 1024) stream += Subpacket(data.substr(at, 1024), kZcrcg);
            s.send(stream);
            sentAt = Now();
        }
        Finish(frame, s);
    });
    StepAtEveryService(
        *host,
        [&] {
            script->step();
            if (sentAt && !ended && Now() - *sentAt > 20 * 55) {
                ended = true;
                script->send(Subpacket("", kZcrce) + HexHeaderAt(kZeof, 4096));
            }
        },
        [&](const hostkit::ServiceCall &) {
            if (!sentAt || ended || Now() - *sentAt < 2 * 55) return;
            ++looked;
            EXPECT_EQ(host->lastWindow().row(5).substr(0, 26), "  BYTES TRANSFERRED: 4096 ") << Now() - *sentAt;
        });
    std::int32_t result = Transfer("PLRZMODEM", tree.path("dst"));
    host->setServiceHook({});
    EXPECT_EQ(result, 0);
    EXPECT_GT(looked, 0);
    EXPECT_TRUE(SameBytes(tree.contents("dst/f"), data));
}

}  // namespace
}  // namespace pelion::testing
