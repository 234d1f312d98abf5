/*
 * Plays the far side of an XMODEM transfer, as sender or as receiver, against the library. Frames
 * are built as byte strings with independently computed check bytes; the scripted sender answers
 * awaited bytes with them, while the recording receiver cuts the incoming bytes into blocks and
 * lets a callback choose each reply. Neither waits for more input: their absorb methods take what
 * has arrived, keep their place and return, so they can be stepped from a service hook while the
 * library call runs.
 */
#include "support/xmodem_peer.h"

#include <gtest/gtest.h>

#include "pelion/platform/clock.h"
#include "pelion/platform/comm.h"
#include "pelion/platform/messages.h"

namespace pelion::testing {
namespace {

// The CRC-16 of XMODEM, written out independently of the library's.
std::uint16_t Crc16(std::string_view data) {
    std::uint16_t crc = 0;
    for (unsigned char byte : data) {
        // Each byte enters at the top and is shifted out high bit first. A single byte 0x01 starts
        // as 0x0100, reaches 0x8000 after seven shifts and ends as 0x1021.
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::uint8_t Sum(std::string_view data) {
    std::uint8_t sum = 0;
    // The sum wraps at 256: 200 + 100 gives 44.
    for (unsigned char byte : data) sum = static_cast<std::uint8_t>(sum + byte);
    return sum;
}

std::string CheckBytes(std::string_view data, Check check) {
    if (check == Check::kChecksum) return std::string(1, static_cast<char>(Sum(data)));
    std::uint16_t crc = Crc16(data);
    // The CRC goes on the line high byte first.
    return {static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

}  // namespace

FarEnd::FarEnd(int port, std::uint16_t queueSize) {
    std::string name = "COM" + std::to_string(port + 1);
    id_ = OpenComm(name.c_str(), queueSize, queueSize);
    EXPECT_GE(id_, 0) << "the far end " << name << " does not open";
}

FarEnd::~FarEnd() {
    if (id_ >= 0) CloseComm(id_);
}

std::string FarEnd::take() {
    std::string bytes;
    char buffer[4096];
    int n;
    while ((n = ReadComm(id_, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

std::string FarEnd::drain() {
    std::uint32_t start = GetTickCount();
    while (GetTickCount() - start < 2) platform::IdleWait();
    return take();
}

void FarEnd::put(std::string_view bytes) {
    // The driver may take only part of the bytes when its queue is nearly full; the rest is
    // offered again after a wait that lets the queue drain.
    while (!bytes.empty()) {
        int n = WriteComm(id_, bytes.data(), static_cast<int>(bytes.size()));
        if (n < 0) return;  // the line has gone
        bytes.remove_prefix(static_cast<std::size_t>(n));
        if (!bytes.empty()) platform::IdleWait();
    }
}

std::string Frame(std::uint32_t number, std::string_view data, Check check, char header) {
    // A header of 0 means choose by length: exactly 1024 bytes get kStx, any other length kSoh.
    // The data is not padded here, so a caller may build a malformed frame on purpose.
    if (header == 0) header = data.size() == 1024 ? kStx : kSoh;
    // Only the low byte of the number is sent, followed by its complement: block 1 gives 01 FE,
    // and block 256 wraps to 00 FF.
    std::string frame{header, static_cast<char>(number & 0xFF), static_cast<char>(~number & 0xFF)};
    frame += data;
    frame += CheckBytes(data, check);
    return frame;
}

std::vector<std::string> Frames(std::string_view data, std::size_t size, Check check, char fill,
                                std::uint32_t first) {
    std::vector<std::string> frames;
    for (std::size_t at = 0; at < data.size(); at += size) {
        std::string block(data.substr(at, size));
        // Only the last block can be short. 300 bytes at size 128 make three frames, the third
        // with 44 bytes of data and 84 of fill; empty data makes none.
        block.resize(size, fill);
        frames.push_back(Frame(first++, block, check));
    }
    return frames;
}

std::string HeaderFrame(std::string_view name, std::string_view sizeText, Check check) {
    std::string data(name);
    data += '\0';
    data += sizeText;
    // Zeros fill the block after the size text; a name and size longer than 128 bytes together are
    // cut off.
    data.resize(128, '\0');
    return Frame(0, data, check);
}

ScriptedSender &ScriptedSender::then(std::string awaited, std::string reply, std::string retryOn,
                                     std::string retryReply) {
    steps_.push_back({std::move(awaited), std::move(reply), std::move(retryOn), std::move(retryReply)});
    return *this;
}

ScriptedSender &ScriptedSender::file(const std::vector<std::string> &frames, std::string starts) {
    const std::string ack(1, kAck);
    const std::string nak(1, kNak);
    // Any one character of starts releases the first frame; after that each frame waits for an
    // ACK.
    std::string awaited = std::move(starts);
    std::string previous;  // sent again for a NAK
    for (const std::string &frame : frames) {
        then(awaited, frame, previous.empty() ? "" : nak, previous);
        awaited = ack;
        previous = frame;
    }
    // With no frames at all, the end mark goes out directly on the start character.
    then(awaited, std::string(1, kEot), previous.empty() ? "" : nak, previous);
    // The last step sends nothing more: it waits for the end mark to be acknowledged and repeats
    // it for a NAK.
    return then(ack, "", nak, std::string(1, kEot));
}

void ScriptedSender::absorb(const std::string &arrived) {
    heard_ += arrived;
    std::size_t at = 0;
    while (!done()) {
        Step &next = steps_[next_];
        // A step that awaits nothing replies at once, without using up a byte.
        if (!next.awaited.empty()) {
            // Stray bytes are passed over; a retry byte repeats the last reply.
            while (at < arrived.size() && next.awaited.find(arrived[at]) == std::string::npos) {
                if (next.retryOn.find(arrived[at]) != std::string::npos) end_.put(next.retryReply);
                ++at;
            }
            // The step stays current, so the next call goes on waiting for the same byte.
            if (at == arrived.size()) return;
            ++at;
        }
        end_.put(next.reply);
        ++next_;
    }
}

RecordingReceiver::RecordingReceiver(FarEnd &end, char start, Answer answer)
    : end_(end), start_(start), answer_(std::move(answer)) {}

void RecordingReceiver::absorb(const std::string &arrived) {
    // The start character is held back until a keyboard poll has been counted beyond startPolls_.
    if (!started_ && KeyPolls() > startPolls_) {
        end_.put(std::string(1, start_));
        started_ = true;
    }
    heard_ += arrived;
    pending_ += arrived;
    // The start character settles the check for the whole transfer: a NAK asks for the one-byte
    // sum, anything else for the two-byte CRC.
    std::size_t checkSize = start_ == kNak ? 1 : 2;
    for (;;) {
        if (pending_.empty()) return;
        char header = pending_[0];
        if (header == kEot) {
            pending_.erase(0, 1);
            Block eot;
            eot.header = kEot;
            blocks_.push_back(std::move(eot));
        } else if (header == kSoh || header == kStx) {
            std::size_t size = header == kSoh ? 128 : 1024;
            // An incomplete frame stays in pending_ until the rest comes. With a CRC, a 128-byte
            // block needs 133 bytes in all.
            if (pending_.size() < 3 + size + checkSize) return;
            Block block;
            block.header = header;
            block.number = static_cast<std::uint8_t>(pending_[1]);
            block.complement = static_cast<std::uint8_t>(pending_[2]);
            block.data = pending_.substr(3, size);
            block.checkGood = pending_.substr(3 + size, checkSize) ==
                              CheckBytes(block.data, checkSize == 1 ? Check::kChecksum : Check::kCrc16);
            pending_.erase(0, 3 + size + checkSize);
            blocks_.push_back(std::move(block));
        } else {
            // A byte that cannot begin a block is kept for the test to inspect and gets no answer.
            stray_ += header;
            pending_.erase(0, 1);
            continue;
        }
        // The callback is asked about damaged blocks and end marks too, and gets the index counted
        // from 0 over everything recorded.
        end_.put(answer_(blocks_.back(), blocks_.size() - 1));
    }
}

std::string RecordingReceiver::data() const {
    std::string all;
    // Block numbers are not compared, so a good block that was sent twice appears twice.
    for (const Block &block : blocks_)
        if (block.header != kEot && block.checkGood) all += block.data;
    return all;
}

std::size_t RecordingReceiver::eots() const {
    std::size_t count = 0;
    for (const Block &block : blocks_) count += block.header == kEot ? 1 : 0;
    return count;
}

namespace {
// One count for the whole process, started again by StepAtEveryService.
int keyPolls = 0;
}  // namespace

int KeyPolls() { return keyPolls; }

void StepAtEveryService(hostkit::Host &host, std::function<void()> step,
                        std::function<void(const hostkit::ServiceCall &)> watch) {
    keyPolls = 0;
    host.setServiceHook([step = std::move(step), watch = std::move(watch)](
                            hostkit::Host &, const hostkit::ServiceCall &call, HostRequest &) {
        // The poll is counted before step runs, so a receiver stepped here already sees the
        // current one.
        if (call.code == LCK_SVC_READ_KEY) ++keyPolls;
        step();
        if (watch) watch(call);
        return hostkit::HookResult::Continue;
    });
}

}  // namespace pelion::testing
