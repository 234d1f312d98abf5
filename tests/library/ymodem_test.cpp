// YMODEM batches against a scripted far end on a cable: the sender's file
// search, header blocks and end of batch, and the receiver's names, sizes,
// header retries and refusals.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/cable_transfer.h"

namespace pelion::testing {
namespace {

// Results the tests expect from the transfer functions. Each failure has a value of its own, so a
// test can tell a refused path from a silent line or a cancel by the far end.
constexpr int kSuccessful = 0;
constexpr int kTimedOut = -492;
constexpr int kUnableToOpenFile = -488;
constexpr int kNoRemoteResponse = -486;
constexpr int kRemoteAbort = -484;

// A string rather than the character, so that an expression such as kAckText + "C" joins text.
// With a plain char it would be pointer arithmetic on the literal.
const std::string kAckText(1, kAck);

class YmodemTest : public CableTransferTest {
protected:
    void SetUp() override {
        CableTransferTest::SetUp();
        Option(10, 0);  // the window's hold would only lengthen every test
        // The destination of the receiving tests. AReceivedNameKeepsOnlyItsLastComponent counts it
        // among the entries of the tree.
        tree.makeDirectory("in");
    }

    // Runs one transfer with the scripted far end advanced by step at every service call of the
    // host, and returns the transfer's result. An empty text calls the function without its text
    // argument, which is how the receiver is started without a directory.
    std::int32_t Stepped(std::function<void()> step, const std::string &function, const std::string &text) {
        // Several tests run more than one transfer on the same cable; bytes left over from the
        // last one would otherwise be taken for the start of this one.
        far->drain();
        StepAtEveryService(*host, std::move(step));
        std::int32_t result = text.empty() ? Transfer(function) : Transfer(function, text);
        // The step usually refers to a receiver or sender local to the test, so the hook must not
        // outlive the call.
        host->setServiceHook({});
        return result;
    }
};

// ---- Sending -------------------------------------------------------------------

// A batch receiver: each header answered with ACK and a new request, data
// blocks with ACK (nothing while streaming), each EOT with ACK and a request
// for the next header.
RecordingReceiver BatchReceiver(FarEnd &end, char start) {
    // The answering function below keeps start and streaming by value, since it lives on in the
    // returned receiver after this function has ended.
    bool streaming = start == 'G';
    return RecordingReceiver(end, start, [=](const RecordingReceiver::Block &block, std::size_t) {
        std::string again(1, start);
        // EOT has to be tested first: it is a lone byte, with no block number or data for the next
        // line to look at.
        if (block.header == kEot) return kAckText + again;
        // Only a header with a name asks for more: with 'C' the answer is ACK and 'C', with 'G'
        // just 'G'. The empty header that ends the batch falls through to the last line and gets
        // no new request.
        if (block.number == 0 && block.data[0] != '\0') return streaming ? again : kAckText + again;
        return streaming ? std::string() : kAckText;
    });
}

struct Expected {
    std::string name;
    std::string data;
};

// The blocks a batch sender sent, as header names and file data; checks
// that every header is block 0 of 128 bytes as written (name, size, zeros)
// and that the batch ends with an empty header.
std::vector<Expected> Batch(const RecordingReceiver &receiver) {
    std::vector<Expected> files;
    bool ended = false;
    for (const auto &block : receiver.blocks()) {
        EXPECT_FALSE(ended) << "a block after the end of the batch";
        if (block.header == kEot) continue;
        EXPECT_TRUE(block.checkGood);
        // The files here are short: block number 0 is always a header.
        if (block.number == 0 && block.header == kSoh) {
            // An empty name marks the end of the batch. The loop goes on instead of stopping here,
            // so that a further block trips the check at its top.
            if (block.data[0] == '\0') {
                EXPECT_EQ(block.data, std::string(128, '\0'));
                ended = true;
                continue;
            }
            // Reading as a C string stops at the first zero byte, so this yields the name, and the
            // size text starts one byte after it. For RA.TXT of 2100 bytes, the name takes bytes 0
            // to 5 and the size starts at byte 7.
            std::string name = block.data.c_str();
            std::string size = block.data.c_str() + name.size() + 1;
            std::string written = name + '\0' + size + '\0';
            // In that example 6 + 1 + 4 + 1 = 12 bytes are written, and the other 116 must be
            // zeros.
            EXPECT_EQ(block.data, written + std::string(128 - written.size(), '\0'));
            // Each header starts an entry, even one sent again for the same file;
            // ARefusedHeaderGoesOutAgain relies on this.
            files.push_back({name + " " + size, ""});
            continue;
        }
        if (!files.empty()) files.back().data += block.data;
    }
    EXPECT_TRUE(ended) << "no end-of-batch block";
    return files;
}

// The question mark stands for exactly one character, so RDD.TXT stays out. RB.TXT is empty and
// must still get its header, with no data blocks behind it.
TEST_F(YmodemTest, SendsEachMatchingFileBehindAHeaderWithItsNameAndSize) {
    tree.makeFile("dir/RA.TXT", Pattern(2100, 1));
    tree.makeFile("dir/RB.TXT", "");
    tree.makeFile("dir/RC.TXT", Pattern(129, 3));
    tree.makeFile("dir/RDD.TXT", "not matched");
    tree.makeFile("dir/X.DAT", "not matched");
    struct Case {
        const char *function;
        char start;
    } cases[] = {{"PLTYMODEMB", 'C'}, {"PLTYMODEMB", kNak}, {"PLTYMODGB", 'G'}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " after " + std::to_string(int(c.start)));
        RecordingReceiver receiver = BatchReceiver(*far, c.start);
        ASSERT_EQ(Stepped([&] { receiver.step(); }, c.function, tree.path("dir/R?.TXT")), kSuccessful);
        receiver.finish();
        std::vector<Expected> files = Batch(receiver);
        ASSERT_EQ(files.size(), 3u);
        EXPECT_EQ(files[0].name, "RA.TXT 2100");
        // 2100 bytes are two blocks of 1024 and 52 bytes more, which are filled with 76 zeros to a
        // block of 128.
        EXPECT_TRUE(SameBytes(files[0].data, Padded(Pattern(2100, 1), 128, '\0')));
        EXPECT_EQ(files[1].name, "RB.TXT 0");
        EXPECT_EQ(files[1].data, "");
        EXPECT_EQ(files[2].name, "RC.TXT 129");
        EXPECT_TRUE(SameBytes(files[2].data, Padded(Pattern(129, 3), 128, '\0')));
        // The long blocks of RA.TXT, then its 128-byte tail.
        std::vector<char> headers;
        for (const auto &block : receiver.blocks())
            if (block.number != 0 && block.header != kEot) headers.push_back(block.header);
        // RA.TXT gives two long blocks and a short one, RB.TXT none, and RC.TXT two short ones,
        // because its 129 bytes are one more than a block holds.
        EXPECT_EQ(headers, (std::vector<char>{kStx, kStx, kSoh, kSoh, kSoh}));
    }
}

TEST_F(YmodemTest, ARefusedHeaderGoesOutAgain) {
    tree.makeFile("dir/A.BIN", "abc");
    bool refused = false;
    RecordingReceiver receiver(*far, 'C', [&](const RecordingReceiver::Block &block, std::size_t) {
        if (block.header == kEot) return kAckText + "C";
        if (block.number == 0 && block.data[0] != '\0') {
            if (!refused) {
                refused = true;
                // NAK alone, without a new 'C': the receiver wants the same block once more, not
                // the data.
                return std::string(1, kNak);
            }
            return kAckText + "C";
        }
        return kAckText;
    });
    ASSERT_EQ(Stepped([&] { receiver.step(); }, "PLTYMODEMB", tree.path("dir/*")), kSuccessful);
    receiver.finish();
    std::vector<Expected> files = Batch(receiver);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "A.BIN 3");
    EXPECT_EQ(files[0].data, "");  // refused, so sent again
    EXPECT_EQ(files[1].name, "A.BIN 3");
    EXPECT_EQ(files[1].data, Padded("abc", 128, '\0'));
}

TEST_F(YmodemTest, ABatchWithoutMatchingFilesSendsNothing) {
    tree.makeFile("dir/A.BIN", "abc");
    RecordingReceiver receiver(*far, 'C');
    EXPECT_EQ(Stepped([&] { receiver.step(); }, "PLTYMODEMB", tree.path("dir/*.TXT")), kUnableToOpenFile);
    EXPECT_EQ(Stepped([&] { receiver.step(); }, "PLTYMODEMB", tree.path("nowhere/*")), kUnableToOpenFile);
    EXPECT_EQ(far->drain(), "");
    // The file search fails before a status window is opened, for a pattern that matches nothing
    // and for a directory that does not exist.
    EXPECT_TRUE(host->windows().all().empty());
}

TEST_F(YmodemTest, PathsTooLongForTheSendersBufferAreRefusedNotCut) {
    // A specification of 80 characters, and one of 79 whose found file has
    // a full path of 80.
    std::string directory = tree.path("d");
    // With a directory path of 30 characters this makes 49, and 30 + 1 + 49 = 80. The subtraction
    // is unsigned, so the temporary directory's path must stay below 79 characters.
    std::string longName(80 - directory.size() - 1, 'n');
    tree.makeFile("d/" + longName, "x");
    for (const std::string &specification :
         {directory + "/" + longName, directory + "/" + longName.substr(1) + "?"}) {
        SCOPED_TRACE(specification.size());
        RecordingReceiver receiver(*far, 'C');
        EXPECT_EQ(Stepped([&] { receiver.step(); }, "PLTYMODEMB", specification), kUnableToOpenFile);
        receiver.finish();
        // The waiting receiver is told of the refusal: it hears the cancel sequence and no block.
        EXPECT_EQ(receiver.stray(), kCancelSequence);
        EXPECT_TRUE(receiver.blocks().empty());
    }
}

TEST_F(YmodemTest, SenderWithoutAReceiverGivesUp) {
    tree.makeFile("dir/A.BIN", "abc");
    EXPECT_EQ(Stepped([] {}, "PLTYMODEMB", tree.path("dir/*")), kNoRemoteResponse);
    // The empty step reads nothing from the cable, so whatever the sender had sent unasked would
    // still be here.
    EXPECT_EQ(far->drain(), "");
}

// ---- Receiving -------------------------------------------------------------------

// A scripted batch sender: for each file its header after a request, then
// the frames, then EOT; after the last file the empty header.
struct SentFile {
    // The size is kept as text, apart from the frames, so that a test can announce a size that is
    // malformed or differs from the data.
    std::string name;
    std::string sizeText;
    std::vector<std::string> frames;
};

void ScriptBatch(ScriptedSender &sender, const std::vector<SentFile> &files, char start = 'C') {
    std::string starts(1, start);
    bool streaming = start == 'G';
    for (const SentFile &file : files) {
        sender.then(starts, HeaderFrame(file.name, file.sizeText, Check::kCrc16));
        if (!streaming) sender.then(kAckText, "");
        if (streaming) {
            // While streaming no block is acknowledged, so the frames and the EOT go out as one
            // piece after a single request.
            std::string all;
            for (const std::string &frame : file.frames) all += frame;
            // This far end answers an invitation only once the receiver's
            // wait for it has run out, so one more request for the header
            // comes before the request for the data.
            sender.then(starts, "")
                .then(starts, all + kEot)
                .then(kAckText, "", std::string(1, kNak), std::string(1, kEot));
        } else {
            sender.file(file.frames, starts);
        }
    }
    // The empty header is requested like any other; when streaming, the receiver does not
    // acknowledge it.
    sender.then(starts, HeaderFrame("", "", Check::kCrc16));
    if (!streaming) sender.then(kAckText, "");
}

// Announces the true size. The frames are whole blocks, so the receiver needs that size to cut off
// the filling.
SentFile FileOf(const std::string &name, const std::string &bytes, std::size_t blockSize = 1024) {
    return {name, std::to_string(bytes.size()), Frames(bytes, blockSize, Check::kCrc16)};
}

TEST_F(YmodemTest, ReceivesEachFileUnderItsNameWithTheSizeFromItsHeader) {
    struct Case {
        const char *function;
        char start;
    } cases[] = {{"PLRYMODEMB", 'C'}, {"PLRYMODGB", 'G'}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        std::vector<SentFile> files = {FileOf("RA.TXT", Pattern(2100, 1)),
                                       FileOf("B.BIN", Pattern(1000, 2), 128), FileOf("EMPTY", "")};
        ScriptedSender sender(*far);
        ScriptBatch(sender, files, c.start);
        ASSERT_EQ(Stepped([&] { sender.step(); }, c.function, tree.path("in")), kSuccessful);
        sender.finish();
        EXPECT_TRUE(sender.done());
        EXPECT_TRUE(SameBytes(tree.contents("in/RA.TXT"), Pattern(2100, 1)));
        EXPECT_TRUE(SameBytes(tree.contents("in/B.BIN"), Pattern(1000, 2)));
        // A file without data frames must still be created, from its header alone.
        EXPECT_TRUE(tree.exists("in/EMPTY"));
        EXPECT_EQ(tree.contents("in/EMPTY"), "");
        // Streaming, only each EOT is acknowledged.
        std::size_t acks = 0;
        for (char byte : sender.heard()) acks += byte == kAck;
        // Three files and the empty header make 4 headers; 2100 bytes in blocks of 1024 make 3
        // blocks, 1000 bytes in blocks of 128 make 8, and the empty file none. That is 18 ACKs
        // with 'C' and 3 with 'G'.
        const std::size_t headers = 4, blocks = 3 + 8, eots = 3;
        EXPECT_EQ(acks, c.start == 'G' ? eots : headers + blocks + eots);
    }
}

TEST_F(YmodemTest, WithoutADirectoryFilesGoToTheCurrentDirectory) {
    // Set before the transfer starts, because the receiver is given no directory. The change
    // applies to the whole process.
    std::filesystem::current_path(tree.path("in"));
    ScriptedSender sender(*far);
    ScriptBatch(sender, {FileOf("HERE.BIN", "abc")});
    ASSERT_EQ(Stepped([&] { sender.step(); }, "PLRYMODEMB", ""), kSuccessful);
    EXPECT_EQ(tree.contents("in/HERE.BIN"), "abc");
}

// Slash, backslash and a drive's colon each end a component, whichever system the sender's name
// comes from.
TEST_F(YmodemTest, AReceivedNameKeepsOnlyItsLastComponent) {
    struct Case {
        const char *sent;
        const char *stored;
    } cases[] = {
        {"..\\SYS\\X.BAT", "X.BAT"}, {"../../etc/PASSWD", "PASSWD"}, {"C:EVIL", "EVIL"}, {"/abs/dir/F", "F"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sent);
        ScriptedSender sender(*far);
        ScriptBatch(sender, {FileOf(c.sent, "data")});
        ASSERT_EQ(Stepped([&] { sender.step(); }, "PLRYMODEMB", tree.path("in")), kSuccessful);
        EXPECT_EQ(tree.contents(std::string("in/") + c.stored), "data");
    }
    std::size_t entries = 0;
    // Walks from the root of the tree, not from the destination, so a file stored elsewhere in the
    // tree raises the count as well.
    for ([[maybe_unused]] const auto &entry : std::filesystem::recursive_directory_iterator(tree.root()))
        ++entries;
    EXPECT_EQ(entries, 1 + 4u);  // in and the four files
}

// What follows the last separator is empty, "." or "..", none of which can name a file.
TEST_F(YmodemTest, ANameWithNothingLeftIsRefusedWithTheCancelSequence) {
    for (const char *sent : {"dir/", "a\\.", "x/..", ".."}) {
        SCOPED_TRACE(sent);
        ScriptedSender sender(*far);
        ScriptBatch(sender, {FileOf(sent, "data")});
        EXPECT_EQ(Stepped([&] { sender.step(); }, "PLRYMODEMB", tree.path("in")), kUnableToOpenFile);
        sender.finish();
        // Searched for rather than compared, since the far end has also heard the request for the
        // header.
        EXPECT_NE(sender.heard().find(kCancelSequence), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_empty(tree.path("in")));
    }
}

TEST_F(YmodemTest, APathTooLongForTheReceiversBufferIsRefusedNotCut) {
    // Directory, separator and name of 127 characters fit; of 128 they do not.
    std::string directory = tree.path("in");
    // With a directory path of 30 characters the name gets 96, and 30 + 1 + 96 = 127.
    std::string name(127 - directory.size() - 1, 'n');
    // The refused name goes first: its check wants an empty directory, and the name that fits
    // leaves a file there.
    for (bool fits : {false, true}) {
        std::string sent = fits ? name : name + "n";
        ScriptedSender sender(*far);
        ScriptBatch(sender, {FileOf(sent, "data")});
        int result = Stepped([&] { sender.step(); }, "PLRYMODEMB", directory);
        sender.finish();
        if (fits) {
            EXPECT_EQ(result, kSuccessful);
            EXPECT_EQ(tree.contents("in/" + sent), "data");
        } else {
            EXPECT_EQ(result, kUnableToOpenFile);
            EXPECT_NE(sender.heard().find(kCancelSequence), std::string::npos);
            EXPECT_TRUE(std::filesystem::is_empty(tree.path("in")));
        }
    }
}

// Blanks and a plus sign before the number are skipped, and it ends at the first character that is
// not a digit. A size that is missing, negative, zero or not a number sets no limit, so the whole
// block of 1024 is stored.
TEST_F(YmodemTest, TheHeaderSizeLimitsWhatIsStored) {
    struct Case {
        const char *sizeText;
        std::size_t stored;
    } cases[] = {{"300", 300}, {" \t+300", 300}, {"300 17 644", 300}, {"12abc", 12},
                 {"-5", 1024}, {"", 1024},       {"abc", 1024},       {"0", 1024}};
    std::string bytes = Pattern(1024, 4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sizeText);
        ScriptedSender sender(*far);
        // Built by hand, because FileOf would announce the true size of 1024.
        ScriptBatch(sender, {{"F.BIN", c.sizeText, Frames(bytes, 1024, Check::kCrc16)}});
        ASSERT_EQ(Stepped([&] { sender.step(); }, "PLRYMODEMB", tree.path("in")), kSuccessful);
        // Every case writes the same F.BIN, so a short result after a longer one also shows that
        // the old contents are gone.
        EXPECT_TRUE(SameBytes(tree.contents("in/F.BIN"), bytes.substr(0, c.stored)));
    }
}

TEST_F(YmodemTest, AGoodHeaderOnTheLastAllowedTryIsTaken) {
    std::string good = HeaderFrame("F.BIN", "3", Check::kCrc16);
    std::string bad = good;
    // Byte 20 of the frame lies in the zeros behind the name and size. Both still read correctly,
    // and only the CRC gives the damage away.
    bad[20] ^= 1;
    // The good header is the third try: a limit of 3 still takes it, while with 2 the receiver has
    // given up after the second bad one.
    for (int retryLimit : {3, 2}) {
        Option(0, retryLimit);
        ScriptedSender sender(*far);
        // The three headers go out together after one request, so the script need not follow the
        // receiver's retries.
        sender.then("C", bad + bad + good).then(kAckText, "");
        sender.file(Frames("abc", 128, Check::kCrc16));
        sender.then("C", HeaderFrame("", "", Check::kCrc16)).then(kAckText, "");
        int result = Stepped([&] { sender.step(); }, "PLRYMODEMB", tree.path("in"));
        if (retryLimit == 3) {
            EXPECT_EQ(result, kSuccessful);
            EXPECT_EQ(tree.contents("in/F.BIN"), "abc");
        } else {
            EXPECT_EQ(result, kTimedOut);
        }
    }
}

TEST_F(YmodemTest, ReceiverEndsWhenNoHeaderComesOrTheSenderCancels) {
    EXPECT_EQ(Stepped([] {}, "PLRYMODEMB", tree.path("in")), kTimedOut);
    ScriptedSender sender(*far);
    // A single CAN in place of the header is enough to end the receive as cancelled by the far
    // end.
    sender.then("C", std::string(1, kCan));
    EXPECT_EQ(Stepped([&] { sender.step(); }, "PLRYMODEMB", tree.path("in")), kRemoteAbort);
    // Files completed before a failure stay.
    ScriptedSender partial(*far);
    partial.then("C", HeaderFrame("DONE.BIN", "3", Check::kCrc16)).then(kAckText, "");
    partial.file(Frames("abc", 128, Check::kCrc16));
    // The cancel comes where the second header is due, when DONE.BIN is already complete.
    partial.then("C", std::string(1, kCan));
    EXPECT_EQ(Stepped([&] { partial.step(); }, "PLRYMODEMB", tree.path("in")), kRemoteAbort);
    EXPECT_EQ(tree.contents("in/DONE.BIN"), "abc");
}

}  // namespace
}  // namespace pelion::testing
