// Single-file XMODEM transfers against a scripted far end on a cable: the
// entry checks, the senders' block plans and answers, the receivers' start
// handshake, block checks and retries, and the port's settings put back
// after every outcome.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pelion/platform/clock.h"
#include "support/cable_transfer.h"

namespace pelion::testing {
namespace {

using namespace std::string_literals;

constexpr int kSuccessful = 0;
constexpr int kTimedOut = -492;
constexpr int kAbort = -491;
constexpr int kNoCarrier = -489;
constexpr int kUnableToOpenFile = -488;
constexpr int kBadBlockCheck = -487;
constexpr int kNoRemoteResponse = -486;
constexpr int kLocalAbort = -485;
constexpr int kRemoteAbort = -484;
constexpr int kBadBlockNumber = -483;
constexpr int kFramingError = -482;
constexpr int kReceiveQueueTooSmall = -481;
constexpr int kInvalidPort = -497;
constexpr int kFileWriteError = -475;
constexpr int kCtrlX = 24;
constexpr std::uint32_t kTickMs = 55;

// SendTo and ReceiveFrom both come down to Stepped, which ties a peer to one transfer. They use
// fixed names, out.bin for sending and in.bin for receiving, so a test reads the result back from
// in.bin right after the call and before the next case replaces it.
class XmodemTest : public CableTransferTest {
protected:
    void SetUp() override {
        CableTransferTest::SetUp();
        // The window's hold would only lengthen every test.
        Option(10, 0);
    }

    // Sends a file of these bytes with function to a recording receiver.
    std::int32_t SendTo(RecordingReceiver &receiver, const std::string &function, const std::string &bytes) {
        // The file has to exist before the transfer starts, since a sender that cannot open it
        // ends before it looks for the receiver.
        tree.makeFile("out.bin", bytes);
        return Stepped([&] { receiver.step(); }, function, tree.path("out.bin"));
    }

    std::int32_t ReceiveFrom(ScriptedSender &sender, const std::string &function) {
        return Stepped([&] { sender.step(); }, function, tree.path("in.bin"));
    }

    // Runs a transfer with the peer stepped at every service, and no longer.
    std::int32_t Stepped(std::function<void()> step, const std::string &function, const std::string &text) {
        far->drain();  // what an earlier transfer left on the line
        StepAtEveryService(*host, std::move(step));
        std::int32_t result = Transfer(function, text);
        // The step usually refers to a peer that is local to the test or to one loop pass. A hook
        // left in place would call it after its lifetime, at the next service of a later transfer.
        host->setServiceHook({});
        return result;
    }
};

// ---- Entry ---------------------------------------------------------------

TEST_F(XmodemTest, EntryRefusesPortsThatAreNotOpenWithoutAnAlert) {
    tree.makeFile("out.bin", "x");
    // Neither 300 nor -1 fits an unsigned byte, so a port number cut to eight bits would turn into
    // another port here.
    for (int port : {1, 300, -1}) {
        EXPECT_EQ(Int("PLTXMODEM", {Arg::integer(port), Arg::text(tree.path("out.bin"))}), kInvalidPort);
        EXPECT_EQ(Int("PLRYMODEMB", {Arg::integer(port)}), kInvalidPort);
    }
    // Sending a character or a buffer to a port that is not open shows an alert; the transfers
    // report the same condition by their result alone.
    EXPECT_TRUE(host->alerts().empty());
}

TEST_F(XmodemTest, ReceiveQueueMustHoldAFrame) {
    tree.makeFile("out.bin", "x");
    // The queue size is given when the port is opened, so the port is closed and opened again for
    // each size tried.
    ASSERT_EQ(Int("PLCLOSECOM", {Arg::integer(kPort), Arg::integer(0)}), 0);
    ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(kPort), Arg::integer(1028), Arg::integer(kQueueSize),
                                Arg::integer(0)}),
              0);
    // A long frame takes 3 header bytes, 1024 data bytes and 2 check bytes, 1029 in all, one more
    // than the queue holds. The file has a single byte and would go out as a short block, yet the
    // long-block senders refuse: the function decides the limit, not the file.
    for (const char *function : {"PLTXMOD1K", "PLRXMOD1K", "PLTYMODEM", "PLRYMODEM", "PLTXMOD1KG",
                                 "PLRXMOD1KG", "PLTYMODEMB", "PLTYMODGB"})
        EXPECT_EQ(Transfer(function, tree.path("out.bin")), kReceiveQueueTooSmall) << function;
    EXPECT_EQ(Transfer("PLRYMODEMB"), kReceiveQueueTooSmall);
    EXPECT_EQ(Transfer("PLRYMODGB"), kReceiveQueueTooSmall);
    // A 128-byte transfer needs room for 133 bytes: it gets past the check
    // and fails on the file instead.
    EXPECT_EQ(Transfer("PLTXMODEM", tree.path("missing")), kUnableToOpenFile);
    // 132 is one short of 3 + 128 + 2. The file exists this time, so the queue is what stops the
    // transfer.
    ASSERT_EQ(Int("PLCLOSECOM", {Arg::integer(kPort), Arg::integer(0)}), 0);
    ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(kPort), Arg::integer(132), Arg::integer(kQueueSize),
                                Arg::integer(0)}),
              0);
    EXPECT_EQ(Transfer("PLTXMODEM", tree.path("out.bin")), kReceiveQueueTooSmall);
}

TEST_F(XmodemTest, AFileThatCannotBeOpenedEndsBeforeAnythingIsSent) {
    EXPECT_EQ(Transfer("PLTXMODEM", ""), kUnableToOpenFile);
    EXPECT_EQ(Transfer("PLRXMODEM", ""), kUnableToOpenFile);
    EXPECT_EQ(Transfer("PLTXMOD1K", tree.path("missing")), kUnableToOpenFile);
    EXPECT_EQ(Transfer("PLRXMOD1K", tree.path("no/such/dir/in.bin")), kUnableToOpenFile);
    EXPECT_EQ(far->take(), "");
    EXPECT_TRUE(host->windows().all().empty());
}

// ---- Sending ---------------------------------------------------------------

struct SendCase {
    const char *function;
    std::size_t size;
    // The far end's invitation picks the mode: 'C' asks for a CRC, NAK for a checksum, 'G' for
    // streaming without an acknowledgement per block.
    char start;
    std::vector<char> headers;  // of the blocks, in order
};

// The headers of so many 1024-byte blocks followed by so many 128-byte ones.
std::vector<char> Headers(std::size_t longBlocks, std::size_t shortBlocks) {
    std::vector<char> headers(longBlocks, kStx);
    headers.insert(headers.end(), shortBlocks, kSoh);
    return headers;
}

TEST_F(XmodemTest, SendersCutTheFileAsTheirBlockPlanSays) {
    const SendCase cases[] = {
        {"PLTXMODEM", 1000, 'C', std::vector<char>(8, kSoh)},
        {"PLTXMODEM", 1000, kNak, std::vector<char>(8, kSoh)},
        {"PLTXMODEM", 128, 'C', {kSoh}},
        {"PLTXMODEM", 0, 'C', {}},
        {"PLTXMOD1K", 1000, 'C', std::vector<char>(8, kSoh)},
        {"PLTXMOD1K", 2100, 'C', {kStx, kStx, kSoh}},
        {"PLTXMOD1K", 2048, kNak, {kStx, kStx}},
        {"PLTYMODEM", 2100, kNak, {kStx, kStx, kSoh}},
        {"PLTXMOD1K", 0, 'C', {}},
        // Files of several of the chunks the sender reads ahead.
        {"PLTXMODEM", 40000, 'C', Headers(0, 313)},
        {"PLTXMOD1K", 40000, 'C', Headers(39, 1)},
        {"PLTXMOD1KG", 3000, 'G', {kStx, kStx, kSoh, kSoh, kSoh, kSoh, kSoh, kSoh, kSoh, kSoh}},
    };
    unsigned seed = 0;
    for (const SendCase &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " of " + std::to_string(c.size) + " bytes after " +
                     (c.start == kNak ? "NAK"s : std::string(1, c.start)));
        bool streaming = c.start == 'G';
        FarEnd &end = *far;
        RecordingReceiver receiver(end, c.start, [&](const RecordingReceiver::Block &block, std::size_t) {
            return block.header == kEot || !streaming ? std::string(1, kAck) : std::string();
        });
        std::string bytes = Pattern(c.size, ++seed);
        ASSERT_EQ(SendTo(receiver, c.function, bytes), kSuccessful);

        std::vector<char> headers;
        for (std::size_t i = 0; i < receiver.blocks().size(); ++i) {
            const auto &block = receiver.blocks()[i];
            if (block.header == kEot) continue;
            headers.push_back(block.header);
            EXPECT_TRUE(block.checkGood) << "block " << i;
            EXPECT_EQ(block.number, (i + 1) & 0xFF);
            EXPECT_EQ(block.number + block.complement, 0xFF);
        }
        EXPECT_EQ(headers, c.headers);
        EXPECT_TRUE(SameBytes(receiver.data(), Padded(bytes, 128, '\0')));
        EXPECT_GE(receiver.eots(), 1u);
        EXPECT_EQ(receiver.blocks().back().header, kEot);
        EXPECT_EQ(receiver.stray(), "");
    }
}

TEST_F(XmodemTest, BlockNumbersWrapFrom255ToZero) {
    RecordingReceiver receiver(*far, 'C');
    // 257 full blocks need no fill and, with the EOT, make 258 entries. Index 254 holds number
    // 255, index 255 the block whose 256 is cut to 0, and index 256 starts again at 1.
    std::string bytes = Pattern(257 * 128);
    ASSERT_EQ(SendTo(receiver, "PLTXMODEM", bytes), kSuccessful);
    ASSERT_EQ(receiver.blocks().size(), 258u);
    EXPECT_EQ(receiver.blocks()[254].number, 255);
    EXPECT_EQ(receiver.blocks()[255].number, 0);
    EXPECT_EQ(receiver.blocks()[256].number, 1);
    EXPECT_TRUE(SameBytes(receiver.data(), bytes));
}

TEST_F(XmodemTest, SenderIgnoresStartBytesOfOtherVariants) {
    // "G" means nothing to an acknowledged sender, "C" nothing to a streaming one.
    struct Case {
        const char *function;
        std::string firstStart;
        char start;
    } cases[] = {{"PLTXMODEM", "G", 'C'}, {"PLTXMOD1K", "G", kNak}, {"PLTXMOD1KG", "C", 'G'}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        far->put(c.firstStart);
        RecordingReceiver receiver(*far, c.start, [&](const RecordingReceiver::Block &block, std::size_t) {
            return block.header == kEot || c.start != 'G' ? std::string(1, kAck) : std::string();
        });
        // The real start byte is held back for a few polls, so the sender meets the foreign one
        // first and has to pass over it.
        receiver.startAfterPolls(3);
        std::string bytes = Pattern(300);
        ASSERT_EQ(SendTo(receiver, c.function, bytes), kSuccessful);
        EXPECT_TRUE(SameBytes(receiver.data(), Padded(bytes, 128, '\0')));
    }
}

TEST_F(XmodemTest, ARefusedBlockGoesOutAsOftenAsTheRetryLimitAllows) {
    struct Case {
        // The limit counts all sends of a block, the first included: 3 gives three copies, not one
        // and three repeats. The case that relies on the initial value must come first, because
        // nothing sets the option back within the test.
        int retryLimit;  // -1: the initial 10
        std::size_t sends;
    } cases[] = {{-1, 10}, {3, 3}};
    for (const Case &c : cases) {
        if (c.retryLimit >= 0) Option(0, c.retryLimit);
        RecordingReceiver receiver(*far, 'C', [](const auto &, std::size_t) { return std::string(1, kNak); });
        EXPECT_EQ(SendTo(receiver, "PLTXMODEM", Pattern(500)), kBadBlockCheck);
        EXPECT_EQ(receiver.blocks().size(), c.sends);
        // 500 bytes would fill four blocks, but the sender may not move past a block that was
        // never acknowledged, and it sends no EOT after giving up.
        for (const auto &block : receiver.blocks()) EXPECT_EQ(block.number, 1);
    }
}

TEST_F(XmodemTest, AnAnswerThatIsLateOrRefusedRepeatsTheBlockUntilItGetsThrough) {
    // NAK, then nothing (the 15-second wait runs out), then ACK.
    RecordingReceiver receiver(*far, 'C', [](const auto &, std::size_t index) {
        return index == 0 ? std::string(1, kNak) : index == 1 ? std::string() : std::string(1, kAck);
    });
    std::uint32_t start = Now();
    std::string bytes = Pattern(100);
    ASSERT_EQ(SendTo(receiver, "PLTXMOD1K", bytes), kSuccessful);
    EXPECT_GE(Now() - start, 14000u);
    ASSERT_EQ(receiver.blocks().size(), 4u);  // three tries and the EOT
    // The copy sent after the silent wait must be whole again, fill included. 100 bytes make one
    // short block even with the long-block sender.
    EXPECT_EQ(receiver.blocks()[2].data, Padded(bytes, 128, '\0'));
}

TEST_F(XmodemTest, SenderEndsOnCancelAndSendsNothingMore) {
    RecordingReceiver receiver(*far, 'C', [](const auto &, std::size_t index) {
        // A single CAN in place of the second ACK is enough to end the send: two of the file's
        // eight blocks are out by then, and no EOT follows.
        return index == 1 ? std::string(1, kCan) : std::string(1, kAck);
    });
    EXPECT_EQ(SendTo(receiver, "PLTXMODEM", Pattern(1000)), kRemoteAbort);
    EXPECT_EQ(receiver.blocks().size(), 2u);
    EXPECT_EQ(receiver.eots(), 0u);
}

TEST_F(XmodemTest, StreamingSenderEndsOnAnyAnswerToABlock) {
    struct Case {
        char answer;
        int result;
    } cases[] = {{kNak, kBadBlockCheck}, {kAck, kRemoteAbort}, {kCan, kRemoteAbort}};
    // The receiver takes the blocks only when stepped: at every poll.
    UnpacedTransfers unpaced;
    for (const Case &c : cases) {
        RecordingReceiver receiver(*far, 'G', [&](const auto &, std::size_t index) {
            return index == 0 ? std::string(1, c.answer) : std::string();
        });
        // The answer must be waiting when the sender looks after a block:
        // a file long enough that the sender is still at it.
        EXPECT_EQ(SendTo(receiver, "PLTXMOD1KG", Pattern(200 * 1024)), c.result);
        EXPECT_LT(receiver.blocks().size(), 200u);
        EXPECT_EQ(receiver.eots(), 0u);
    }
}

TEST_F(XmodemTest, SenderWithoutAReceiverGivesUpAfterFifteenSeconds) {
    tree.makeFile("out.bin", "data");
    std::uint32_t start = Now();
    EXPECT_EQ(Transfer("PLTXMODEM", tree.path("out.bin")), kNoRemoteResponse);
    // The lower bound leaves a second of slack under the nominal fifteen, the upper one a tenth of
    // a second above it.
    EXPECT_GE(Now() - start, 14000u);
    EXPECT_LE(Now() - start, 15100u);
    // No peer is stepped here, so no invitation arrives, and a sender puts nothing on the line
    // before it is invited.
    EXPECT_EQ(far->take(), "");
}

TEST_F(XmodemTest, CtrlXCancelsASend) {
    bool pressed = false;
    RecordingReceiver receiver(*far, 'C', [&](const auto &, std::size_t index) {
        if (index == 2 && !pressed) {
            // The key arrives together with the ACK for the third block, in the middle of the
            // file, so the sender has more to send when it notices the cancel.
            host->pushKey(kCtrlX);
            pressed = true;
        }
        return std::string(1, kAck);
    });
    EXPECT_EQ(SendTo(receiver, "PLTXMODEM", Pattern(1000)), kLocalAbort);
    // The cancel sequence is sent as the transfer ends, after the last step of the hook, so the
    // receiver must collect it before stray() is compared.
    receiver.finish();
    EXPECT_EQ(receiver.stray(), kCancelSequence);
    EXPECT_EQ(receiver.eots(), 0u);
}

// ---- Receiving -------------------------------------------------------------

struct ReceiveCase {
    const char *function;
    // 1 makes the receiver ask for checksums from the start; 2 is not exactly 1 and so selects the
    // automatic start, which begins with 'C'.
    int blockCheck;       // option 9
    std::string starts;   // start bytes the scripted sender answers
    std::size_t blockSize;
    Check check;
    std::size_t size;
};

TEST_F(XmodemTest, ReceiversStoreWholeBlocksWithTheSendersFill) {
    // Block size follows the sender, not the function: the last case feeds short blocks to a
    // long-block receiver. The length of the original is unknown to the receiver, so 129 bytes are
    // stored as 256 and 2100 in long blocks as 3072. An empty transfer leaves an empty file.
    const ReceiveCase cases[] = {
        {"PLRXMODEM", 2, "C", 128, Check::kCrc16, 1000},
        {"PLRXMODEM", 1, "\x15", 128, Check::kChecksum, 1000},
        {"PLRXMODEM", 2, "C", 128, Check::kCrc16, 0},
        {"PLRXMOD1K", 2, "C", 1024, Check::kCrc16, 2100},
        {"PLRYMODEM", 1, "\x15", 1024, Check::kChecksum, 1024},
        {"PLRXMOD1K", 2, "C", 128, Check::kCrc16, 129},
    };
    unsigned seed = 0;
    for (const ReceiveCase &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " of " + std::to_string(c.size));
        // Set for each case, since the choice made for the case before would otherwise stay in
        // force.
        Option(9, c.blockCheck);
        std::string bytes = Pattern(c.size, ++seed);
        ScriptedSender sender(*far);
        sender.file(Frames(bytes, c.blockSize, c.check), c.starts);
        ASSERT_EQ(ReceiveFrom(sender, c.function), kSuccessful);
        sender.finish();
        EXPECT_TRUE(sender.done());
        EXPECT_TRUE(SameBytes(tree.contents("in.bin"), Padded(bytes, c.blockSize, 0x1A)));
        // The first byte the sender heard is the receiver's start request.
        ASSERT_FALSE(sender.heard().empty());
        EXPECT_EQ(sender.heard()[0], c.starts[0]);
    }
}

TEST_F(XmodemTest, AutomaticCheckFallsBackToChecksumAfterThreeCrcRequests) {
    std::string bytes = Pattern(400);
    ScriptedSender sender(*far);
    // This sender reacts to NAK alone, so the receiver's 'C' requests go unanswered until it
    // changes over by itself. Option 9 is left at its initial automatic setting.
    sender.file(Frames(bytes, 128, Check::kChecksum), "\x15");
    ASSERT_EQ(ReceiveFrom(sender, "PLRXMODEM"), kSuccessful);
    EXPECT_TRUE(SameBytes(tree.contents("in.bin"), Padded(bytes, 128, 0x1A)));
    // Just the first four bytes belong to the start; acknowledgements follow them.
    EXPECT_EQ(sender.heard().substr(0, 4), "CCC\x15");
}

TEST_F(XmodemTest, StreamingReceiverAcknowledgesOnlyTheEot) {
    std::string bytes = Pattern(5000);
    std::string all;
    for (const std::string &frame : Frames(bytes, 1024, Check::kCrc16)) all += frame;
    ScriptedSender sender(*far);
    // All frames and the EOT go out in one burst, without waiting for the receiver. The second
    // step sends nothing; it is there so that done() also requires the ACK for the EOT.
    sender.then("G", all + kEot).then(std::string(1, kAck), "");
    ASSERT_EQ(ReceiveFrom(sender, "PLRXMOD1KG"), kSuccessful);
    sender.finish();
    EXPECT_TRUE(sender.done());
    EXPECT_TRUE(SameBytes(tree.contents("in.bin"), Padded(bytes, 1024, 0x1A)));
    // The far end answers the first invitation only once the second is out.
    EXPECT_EQ(sender.heard(), "GG\x06");
}

TEST_F(XmodemTest, ARepeatOfTheLastBlockIsAcknowledgedAndNotStoredTwice) {
    std::string bytes = Pattern(3 * 128);
    std::vector<std::string> frames = Frames(bytes, 128, Check::kCrc16);
    // The line now carries blocks 1, 1, 2, 3. Inserting an element of the same vector is allowed
    // by the standard library, even when the storage has to grow.
    frames.insert(frames.begin() + 1, frames[0]);
    ScriptedSender sender(*far);
    sender.file(frames);
    ASSERT_EQ(ReceiveFrom(sender, "PLRXMODEM"), kSuccessful);
    // Exactly 384 bytes: a second store of block 1 would make it 512 and shift the rest.
    EXPECT_TRUE(SameBytes(tree.contents("in.bin"), bytes));
}

TEST_F(XmodemTest, ReceiverTakesBlock256AsNumberZero) {
    // The numbers run 1 to 255, then 0, then 1 again. The last block bears the same number as the
    // first but is new data and must be stored.
    std::string bytes = Pattern(257 * 128);
    ScriptedSender sender(*far);
    sender.file(Frames(bytes, 128, Check::kCrc16));
    ASSERT_EQ(ReceiveFrom(sender, "PLRXMODEM"), kSuccessful);
    EXPECT_TRUE(SameBytes(tree.contents("in.bin"), bytes));
}

TEST_F(XmodemTest, ReceiverAnswersEotWithOneAck) {
    ScriptedSender sender(*far);
    sender.file(Frames("abc", 128, Check::kCrc16));
    ASSERT_EQ(ReceiveFrom(sender, "PLRXMODEM"), kSuccessful);
    sender.finish();
    // Two invitations (the far end answers the first once the second is
    // out), an ACK for the block, one for the EOT.
    EXPECT_EQ(sender.heard(), "CC\x06\x06");
}

// A 128-byte block, as it comes and as the receiver judges it.
struct BlockCase {
    const char *name;
    std::string frame;
    int result;
};

// Block number of these 128 bytes, spoilt in each way a receiver tells.
std::vector<BlockCase> SpoiltBlocks(std::uint32_t number, const std::string &data) {
    std::string good = Frame(number, data, Check::kCrc16);
    std::string badCheck = good;
    badCheck[10] ^= 1;
    std::string badComplement = good;
    badComplement[2] = 0;
    std::string badHeader = good;
    badHeader[0] = 'Z';
    return {{"check", badCheck, kBadBlockCheck},
            {"number", Frame(number + 1, data, Check::kCrc16), kBadBlockNumber},
            {"complement", badComplement, kBadBlockNumber},
            {"header", badHeader, kFramingError}};
}

// A block spoilt the same way on every try ends the transfer with the
// code of what was wrong, after a NAK before each retry.
TEST_F(XmodemTest, ABlockSpoiltOnEveryTryEndsWithItsFault) {
    std::string first = Frame(1, std::string(128, 'a'), Check::kCrc16);
    Option(0, 4);
    for (const BlockCase &c : SpoiltBlocks(2, std::string(128, 'b'))) {
        SCOPED_TRACE(c.name);
        ScriptedSender sender(*far);
        sender.then("C", first).then(std::string(1, kAck), c.frame);
        for (int i = 0; i < 3; ++i) sender.then(std::string(1, kNak), c.frame);
        EXPECT_EQ(ReceiveFrom(sender, "PLRXMODEM"), c.result);
        sender.finish();
        EXPECT_TRUE(sender.done());
        EXPECT_EQ(sender.heard(), "CC\x06\x15\x15\x15");
        EXPECT_TRUE(SameBytes(tree.contents("in.bin"), std::string(128, 'a')));
    }
}

// A frame that comes in pieces (its header, each number, then the rest, at
// services apart) is judged as one that comes whole.
TEST_F(XmodemTest, AFrameThatComesInPiecesIsJudgedAsOneThatComesWhole) {
    std::vector<BlockCase> cases = SpoiltBlocks(1, std::string(128, 'a'));
    // A first header byte that is none is noise before the file to the
    // start handshake, and the header is judged before any split anyway.
    std::erase_if(cases, [](const BlockCase &c) { return c.result == kFramingError; });
    cases.push_back({"good", Frame(1, std::string(128, 'a'), Check::kCrc16), kSuccessful});
    Option(0, 1);
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pieces = {c.frame.substr(0, 1), c.frame.substr(1, 1), c.frame.substr(2, 1),
                                           c.frame.substr(3)};
        std::size_t next = 0;
        std::string heard;
        std::int32_t result = Stepped(
            [&] {
                heard += far->take();
                if (heard.find('C') == std::string::npos) return;
                if (next < pieces.size()) {
                    far->put(pieces[next++]);
                } else if (next == pieces.size() && heard.back() == kAck) {
                    far->put(std::string(1, kEot));
                    ++next;
                }
            },
            "PLRXMODEM", tree.path("in.bin"));
        EXPECT_EQ(result, c.result);
        if (c.result == kSuccessful) {
            EXPECT_TRUE(SameBytes(tree.contents("in.bin"), std::string(128, 'a')));
        }
    }
}

TEST_F(XmodemTest, ALongBlockInAShortBlockTransferIsAFramingError) {
    std::string first = Frame(1, std::string(128, 'a'), Check::kCrc16);
    // The frame is correct in number and CRC, but its header announces 1024 bytes to a receiver of
    // 128-byte blocks. With a limit of 2 it is refused once with a NAK, and the second copy ends
    // the transfer.
    std::string frame = Frame(2, Pattern(1024), Check::kCrc16);
    ScriptedSender sender(*far);
    sender.then("C", first).then(std::string(1, kAck), frame).then(std::string(1, kNak), frame);
    Option(0, 2);
    EXPECT_EQ(ReceiveFrom(sender, "PLRXMODEM"), kFramingError);
    EXPECT_TRUE(SameBytes(tree.contents("in.bin"), std::string(128, 'a')));
}

TEST_F(XmodemTest, ABodyThatNeverComesTimesOutAfterThreeTimesItsTimeOnTheLine) {
    // At 2400 bit/s a 1024-byte block has 12 s, at 9600 the floor of 8 s.
    struct Case {
        // With ten bits to a byte on the line, 2400 bit/s carry 240 bytes a second: 1024 bytes
        // take about 4.3 s, and three times that is roughly 12. At 9600 the same sum gives about 3
        // s, so the floor applies.
        std::int32_t baud;
        std::uint32_t seconds;
    } cases[] = {{2400, 12}, {9600, 8}};
    // One try, so the measured time holds a single wait and no repeat.
    Option(0, 1);
    for (const Case &c : cases) {
        ASSERT_EQ(Int("PLSETBAUD", {Arg::integer(kPort), Arg::integer(c.baud)}), 0);
        ScriptedSender sender(*far);
        std::uint32_t sent = 0;
        // A long-block header for block 1 with its complement, and then silence: the receiver is
        // committed to a body that does not come.
        sender.then("C", "\x02\x01\xFE");
        EXPECT_EQ(Stepped(
                      [&] {
                          sender.step();
                          // The time is taken once, at the step where the header has gone out, so
                          // the wait for the invitation is not counted.
                          if (sender.done() && sent == 0) sent = Now();
                      },
                      "PLRXMOD1K", tree.path("in.bin")),
                  kTimedOut);
        std::uint32_t waited = Now() - sent;
        EXPECT_GE(waited, (c.seconds - 1) * 1000) << c.baud;
        EXPECT_LE(waited, c.seconds * 1000 + 100) << c.baud;
    }
}

TEST_F(XmodemTest, ReceiverInvitesFifteenTimesThenGivesUp) {
    // The first three invitations name the wanted mode, and the other twelve fall back to NAK, for
    // a streaming receiver too. With checksums chosen, all fifteen are NAKs.
    struct Case {
        const char *function;
        int blockCheck;
        std::string invitations;
    } cases[] = {
        {"PLRXMODEM", 2, "CCC" + std::string(12, kNak)},
        {"PLRXMODEM", 1, std::string(15, kNak)},
        {"PLRXMOD1KG", 2, "GGG" + std::string(12, kNak)},
    };
    for (const Case &c : cases) {
        Option(9, c.blockCheck);
        std::uint32_t start = Now();
        EXPECT_EQ(Transfer(c.function, tree.path("in.bin")), kTimedOut);
        // Each invitation waits for three changes of the seconds field.
        EXPECT_GE(Now() - start, 15u * 2000);
        EXPECT_LE(Now() - start, 15u * 3000 + 100);
        EXPECT_EQ(far->take(), c.invitations) << c.function;
    }
}

TEST_F(XmodemTest, ReceiverEndsOnCancelFromTheSender) {
    ScriptedSender sender(*far);
    // The CAN stands where the header of block 2 is due. Block 1 was already acknowledged, and its
    // 128 bytes remain in the file.
    sender.then("C", Frames("abc", 128, Check::kCrc16)[0]).then(std::string(1, kAck), "\x18");
    EXPECT_EQ(ReceiveFrom(sender, "PLRXMODEM"), kRemoteAbort);
    EXPECT_EQ(tree.contents("in.bin").size(), 128u);
    ScriptedSender early(*far);
    // Here the CAN is the answer to the first invitation, before any block has come.
    early.then("C", "\x18");
    EXPECT_EQ(ReceiveFrom(early, "PLRXMODEM"), kRemoteAbort);
}

TEST_F(XmodemTest, CtrlXCancelsAReceiveWithTheCancelSequence) {
    std::string bytes = Pattern(1024);
    std::vector<std::string> frames = Frames(bytes, 128, Check::kCrc16);
    ScriptedSender sender(*far);
    // The last step sends nothing; it makes done() turn true when block 2 has been acknowledged,
    // and that is the moment the key is pressed.
    sender.then("C", frames[0]).then(std::string(1, kAck), frames[1]).then(std::string(1, kAck), "");
    bool pressed = false;
    int result = Stepped(
        [&] {
            sender.step();
            if (sender.done() && !pressed) {
                pressed = true;
                host->pushKey(kCtrlX);
            }
        },
        "PLRXMODEM", tree.path("in.bin"));
    EXPECT_TRUE(result == kLocalAbort || result == kAbort) << result;
    sender.finish();
    EXPECT_NE(sender.heard().find(kCancelSequence), std::string::npos);
    // Two blocks were acknowledged before the key, so 256 bytes are stored, and the cancel does
    // not take them back.
    EXPECT_TRUE(SameBytes(tree.contents("in.bin"), bytes.substr(0, 256)));
}

TEST_F(XmodemTest, CtrlXIsIgnoredWhenKeyboardCancelIsOff) {
    std::string bytes = Pattern(1024);
    std::string all;
    for (const std::string &frame : Frames(bytes, 128, Check::kCrc16)) all += frame;
    for (bool cancelOff : {false, true}) {
        host->call("PLSETTRANS", {Arg::integer(2), Arg::logical(cancelOff)});
        ScriptedSender sender(*far);
        sender.then("C", all + kEot);
        // Pressed once the window shows the first block in, the file still
        // on its way: only the invitation watches for Ctrl-X whatever the
        // setting.  The keyboard is polled once a tick, so a tick passes
        // with the key.
        bool pressed = false;
        auto step = [&] {
            sender.step();
            if (pressed || host->windows().all().empty()) return;
            const hostkit::HostWindow &status = host->lastWindow();  // this transfer's, once open
            if (status.released || status.row(5).find(" 128 ") == std::string::npos) return;
            host->pushKey(kCtrlX);
            platform::AdvanceTestClock(kTickMs);
            pressed = true;
        };
        int result = Stepped(step, "PLRXMODEM", tree.path("in.bin"));
        EXPECT_TRUE(pressed);
        if (cancelOff) {
            EXPECT_EQ(result, kSuccessful);
            EXPECT_TRUE(SameBytes(tree.contents("in.bin"), bytes));
        } else {
            EXPECT_TRUE(result == kLocalAbort || result == kAbort) << result;
        }
        host->clearKeys();
    }
}

// Accepted blocks reach the file in batches; the EOT is acknowledged only
// once all of them are written.
TEST_F(XmodemTest, AFailedWriteEndsWithAWriteErrorAfterTheCancelSequence) {
    for (const char *function : {"PLRXMODEM", "PLRXMOD1KG"}) {
        bool streaming = std::string(function) == "PLRXMOD1KG";
        std::string frame = Frames("data", streaming ? 1024 : 128, Check::kCrc16)[0];
        ScriptedSender sender(*far);
        sender.then(streaming ? "G" : "C", frame);
        sender.then(streaming ? "" : std::string(1, kAck), std::string(1, kEot));
        EXPECT_EQ(Stepped([&] { sender.step(); }, function, "/dev/full"), kFileWriteError) << function;
        sender.finish();
        const std::string &heard = sender.heard();
        EXPECT_NE(heard.find(kCancelSequence), std::string::npos) << function;
        // The block's acknowledgement at most: never the EOT's.
        EXPECT_EQ(std::count(heard.begin(), heard.end(), kAck), streaming ? 0 : 1) << function;
    }
}

// A write that fails in the middle of the file (here: past a size limit on
// files) ends the transfer there, and what the file holds is what came.
TEST_F(XmodemTest, AWriteThatFailsMidwayEndsTheTransferWithTheBlocksBeforeItInTheFile) {
    std::string bytes = Pattern(40 * 1024);
    ScriptedSender sender(*far);
    sender.file(Frames(bytes, 1024, Check::kCrc16));
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    rlimit limited = unlimited;
    limited.rlim_cur = 20000;
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::int32_t result = ReceiveFrom(sender, "PLRXMOD1K");
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(result, kFileWriteError);
    sender.finish();
    EXPECT_NE(sender.heard().find(kCancelSequence), std::string::npos);
    std::string file = tree.contents("in.bin");
    EXPECT_GE(file.size(), 16384u);
    EXPECT_LE(file.size(), 20000u);
    EXPECT_TRUE(SameBytes(file, bytes.substr(0, file.size())));
}

TEST_F(XmodemTest, StreamingReceiverCancelsOnAnyFault) {
    std::string frames;
    for (const std::string &frame : Frames(Pattern(3000), 1024, Check::kCrc16)) frames += frame;
    // A frame is 1024 + 5 = 1029 bytes long, so this is offset 500 of the second frame, well
    // inside its data.
    frames[1024 + 5 + 500] ^= 0x40;  // inside block 2
    ScriptedSender sender(*far);
    sender.then("G", frames);
    EXPECT_EQ(ReceiveFrom(sender, "PLRXMOD1KG"), kBadBlockCheck);
    sender.finish();
    // The fault is reported with one NAK and the cancel sequence follows at once; an acknowledging
    // receiver would wait for a repeat instead.
    EXPECT_EQ(sender.heard(), "GG\x15" + kCancelSequence);
    // Block 3 is on the line as well, but nothing after the fault is stored.
    EXPECT_TRUE(SameBytes(tree.contents("in.bin"), Pattern(3000).substr(0, 1024)));
}

// ---- The port's settings -----------------------------------------------------

TEST_F(XmodemTest, TheChangedFieldsOfTheControlBlockComeBackAfterEveryOutcome) {
    DCB before = Dcb();
    before.ByteSize = 7;
    before.Parity = EVENPARITY;
    before.StopBits = TWOSTOPBITS;
    before.RlsTimeout = 11;
    before.CtsTimeout = 12;
    before.DsrTimeout = 13;
    before.fBinary = 0;
    before.fParity = 1;
    before.fOutX = 1;
    before.fInX = 1;
    before.fPeChar = 1;
    before.fNull = 1;
    before.fChEvt = 1;
    before.fOutxCtsFlow = 1;
    before.fRtsflow = 1;
    before.BaudRate = CBR_115200;
    ASSERT_EQ(SetCommState(&before), 0);
    std::int32_t wordLength = Int("PLGWORDLEN", {Arg::integer(kPort)});
    std::int32_t parity = Int("PLGPARITY", {Arg::integer(kPort)});
    std::int32_t stopBits = Int("PLGSTOPBIT", {Arg::integer(kPort)});

    struct Outcome {
        const char *name;
        std::function<std::int32_t()> run;
    };
    std::vector<DCB> during;
    // The keyboard is polled only inside a transfer's waits.
    auto run = [&](std::function<void()> step, const std::string &function, const std::string &text) {
        host->setServiceHook([&, step](hostkit::Host &, const hostkit::ServiceCall &call, HostRequest &) {
            if (call.code == LCK_SVC_READ_KEY) during.push_back(Dcb());
            step();
            return hostkit::HookResult::Continue;
        });
        std::int32_t result = Transfer(function, text);
        host->setServiceHook({});
        return result;
    };
    std::vector<Outcome> outcomes = {
        {"success",
         [&] {
             RecordingReceiver receiver(*far, 'C');
             tree.makeFile("out.bin", "payload");
             return run([&] { receiver.step(); }, "PLTXMOD1K", tree.path("out.bin"));
         }},
        {"remote cancel",
         [&] {
             ScriptedSender sender(*far);
             sender.then("C", "\x18");
             return run([&] { sender.step(); }, "PLRXMODEM", tree.path("in.bin"));
         }},
        {"local cancel",
         [&] {
             host->pushKey(kCtrlX);
             RecordingReceiver receiver(*far, 'C');
             tree.makeFile("out.bin", "payload");
             return run([&] { receiver.step(); }, "PLTXMODEM", tree.path("out.bin"));
         }},
        {"no answer", [&] { return run([] {}, "PLTYMODEMB", tree.path("*.bin")); }},
    };
    for (const Outcome &outcome : outcomes) {
        SCOPED_TRACE(outcome.name);
        during.clear();
        std::int32_t result = outcome.run();
        EXPECT_NE(result, kInvalidPort);
        ASSERT_FALSE(during.empty());
        const DCB &changed = during.back();
        EXPECT_EQ(changed.ByteSize, 8);
        EXPECT_EQ(changed.Parity, NOPARITY);
        EXPECT_EQ(changed.StopBits, ONESTOPBIT);
        EXPECT_EQ(changed.RlsTimeout + changed.CtsTimeout + changed.DsrTimeout, 0);
        EXPECT_EQ(changed.fBinary, 1);
        EXPECT_EQ(changed.fParity + changed.fOutX + changed.fInX + changed.fPeChar + changed.fNull +
                      changed.fChEvt,
                  0);
        EXPECT_EQ(changed.fOutxCtsFlow, 1);  // hardware handshake stays
        EXPECT_EQ(changed.fRtsflow, 1);
        EXPECT_EQ(+changed.BaudRate, +CBR_115200);  // and so does the speed

        DCB after = Dcb();
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
        EXPECT_EQ(Int("PLGWORDLEN", {Arg::integer(kPort)}), wordLength);
        EXPECT_EQ(Int("PLGPARITY", {Arg::integer(kPort)}), parity);
        EXPECT_EQ(Int("PLGSTOPBIT", {Arg::integer(kPort)}), stopBits);
        EXPECT_EQ(Int("PLGETBAUD", {Arg::integer(kPort)}), 115200);
        host->clearKeys();
        far->take();
    }
}

TEST_F(XmodemTest, AChangeMadeDuringATransferToAnotherFieldStays) {
    RecordingReceiver receiver(*far, 'C');
    tree.makeFile("out.bin", Pattern(300));
    bool changed = false;
    auto step = [&] {
        receiver.step();
        // The change waits for the first block, when the transfer has already saved the settings
        // and put its own in place.
        if (!changed && receiver.blocks().size() == 1) {
            changed = true;
            DCB dcb = Dcb();
            dcb.BaudRate = CBR_19200;
            dcb.XonChar = 0x11 + 1;
            ASSERT_EQ(SetCommState(&dcb), 0);
        }
    };
    ASSERT_EQ(Stepped(step, "PLTXMODEM", tree.path("out.bin")), kSuccessful);
    // Both values survive because the transfer puts back single fields. Writing the whole saved
    // block at the end would undo them.
    EXPECT_EQ(int{Dcb().BaudRate}, CBR_19200);
    EXPECT_EQ(Dcb().XonChar, 0x12);
}

TEST_F(XmodemTest, CarrierLossEndsATransferWhenCarrierIsWatched) {
    // Carrier watching starts switched off, and the loss would then not end the transfer by this
    // rule.
    host->call("PLSETTRANS", {Arg::integer(1), Arg::logical(true)});
    RecordingReceiver receiver(*far, 'C');
    tree.makeFile("out.bin", Pattern(2000));
    auto step = [&] {
        receiver.step();
        // The far end's DTR is this end's carrier.
        if (receiver.blocks().size() == 2) EscapeCommFunction(far->id(), CLRDTR);
    };
    EXPECT_EQ(Stepped(step, "PLTXMODEM", tree.path("out.bin")), kNoCarrier);
    // 2000 bytes make sixteen short blocks, so fewer on record shows that the loss cut the file
    // short.
    EXPECT_LT(receiver.blocks().size(), 16u);
}

}  // namespace
}  // namespace pelion::testing
