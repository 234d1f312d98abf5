// A scripted far end for the XMODEM and YMODEM tests: the other end of an
// in-process cable opened straight through the driver, block frames built
// by hand, and two peers that the test steps from the host's service hook
// while a transfer runs in the library (so everything stays on one thread
// and the virtual clock stays exact).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pelion/hostkit/host.h"

namespace pelion::testing {

inline constexpr char kSoh = 0x01;
inline constexpr char kStx = 0x02;
inline constexpr char kEot = 0x04;
inline constexpr char kAck = 0x06;
inline constexpr char kNak = 0x15;
inline constexpr char kCan = 0x18;
// What the library sends when it cancels: four CANs, five backspaces.
inline const std::string kCancelSequence = "\x18\x18\x18\x18\x08\x08\x08\x08\x08";

// The far end of a cable, opened as a driver port of its own.
class FarEnd {
public:
    explicit FarEnd(int port, std::uint16_t queueSize = 16384);
    ~FarEnd();
    FarEnd(const FarEnd &) = delete;
    FarEnd &operator=(const FarEnd &) = delete;

    bool open() const { return id_ >= 0; }
    int id() const { return id_; }
    // Everything waiting in the receive queue.
    std::string take();
    // The same once the bytes still on their way have arrived (the
    // virtual clock moves only when nothing is moving).
    std::string drain();
    // Queues bytes for sending, waiting for room when the queue is full.
    void put(std::string_view bytes);

private:
    int id_ = -1;
};

enum class Check { kChecksum, kCrc16 };

// The frame of a block: header (by default SOH for 128 data bytes, STX for
// 1024), number, complement, data, check.  data must be 128 or 1024 bytes.
std::string Frame(std::uint32_t number, std::string_view data, Check check, char header = 0);
// data padded with fill to a multiple of size, cut into frames numbered
// from first.
std::vector<std::string> Frames(std::string_view data, std::size_t size, Check check,
                                char fill = 0x1A, std::uint32_t first = 1);
// A YMODEM header block (block 0, 128 bytes): name, zero, then the size
// text as given, zeros after it.
std::string HeaderFrame(std::string_view name, std::string_view sizeText, Check check);

// A far end that sends: each step waits for any one of its awaited bytes
// (an empty set: none), then sends its reply.  While it waits, any byte of
// retryOn sends retryReply instead and the step goes on waiting.  Bytes
// that arrive while no step waits for them are only heard.
class ScriptedSender {
public:
    explicit ScriptedSender(FarEnd &end) : end_(end) {}
    ScriptedSender &then(std::string awaited, std::string reply, std::string retryOn = "",
                         std::string retryReply = "");
    // A whole XMODEM file: after a start byte (any of starts), each frame
    // once the one before it is acknowledged (again after a NAK), then EOT
    // until an ACK.
    ScriptedSender &file(const std::vector<std::string> &frames, std::string starts = "C\x15");
    void step() { absorb(end_.take()); }
    // A last step once what is still on its way has arrived.
    void finish() { absorb(end_.drain()); }
    bool done() const { return next_ == steps_.size(); }
    // How many steps have sent their reply.
    std::size_t stepsDone() const { return next_; }
    // Every byte the library sent.
    const std::string &heard() const { return heard_; }

private:
    struct Step {
        std::string awaited;
        std::string reply;
        std::string retryOn;
        std::string retryReply;
    };
    void absorb(const std::string &arrived);

    FarEnd &end_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::string heard_;
};

// A far end that receives: sends its start byte, then takes the block
// frames and EOTs that come and answers each as the test's policy says.
class RecordingReceiver {
public:
    struct Block {
        char header = 0;  // SOH, STX, or EOT for an EOT
        std::uint8_t number = 0;
        std::uint8_t complement = 0;
        std::string data;
        bool checkGood = false;
    };
    // What to send back for the block (the index counts blocks and EOTs
    // from 0); an empty text sends nothing.
    using Answer = std::function<std::string(const Block &block, std::size_t index)>;
    static std::string AckAll(const Block &, std::size_t) { return std::string(1, kAck); }

    // start: "C", "G" or NAK, which also fixes the check the frames carry.
    // It goes out once, at the first step made while the library polls the
    // keyboard: inside a wait, after the sender has emptied its receive
    // queue.
    RecordingReceiver(FarEnd &end, char start, Answer answer = AckAll);
    // The start byte waits for this many keyboard polls more.
    RecordingReceiver &startAfterPolls(int polls) {
        startPolls_ = polls;
        return *this;
    }
    void step() { absorb(end_.take()); }
    // A last step once what is still on its way has arrived.
    void finish() { absorb(end_.drain()); }

    const std::vector<Block> &blocks() const { return blocks_; }
    // The data of the blocks with good checks, in order, repeats included.
    std::string data() const;
    std::size_t eots() const;
    // Bytes that began no frame (a cancel sequence, for instance).
    const std::string &stray() const { return stray_; }
    const std::string &heard() const { return heard_; }

private:
    void absorb(const std::string &arrived);

    FarEnd &end_;
    char start_;
    Answer answer_;
    int startPolls_ = 0;
    bool started_ = false;
    std::string pending_;
    std::vector<Block> blocks_;
    std::string stray_;
    std::string heard_;
};

// Steps the peer at every host service the library calls (the transfers
// poll the keyboard in every pass of their waits); watch, when given, sees
// each service call after the step, before the host carries it out.
void StepAtEveryService(hostkit::Host &host, std::function<void()> step,
                        std::function<void(const hostkit::ServiceCall &)> watch = {});
// The keyboard polls (HostReadKey) since StepAtEveryService, the one being
// served included.
int KeyPolls();

}  // namespace pelion::testing
