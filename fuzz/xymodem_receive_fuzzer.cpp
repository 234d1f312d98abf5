// Fuzzes what an XMODEM or YMODEM sender puts on the line: the start
// handshake, the block receiver and the two receive engines, and in a
// batch the header block of every file (name and size), through the six
// receive functions as a host calls them.
//
// Input: one byte picks the function, one the transfer settings (block
// check, status window, tries per block); the rest is the script the far
// end plays (support/line_player.h).
#include <cstddef>
#include <cstdint>

#include "support/fuzz_input.h"
#include "support/library_session.h"
#include "support/receive_run.h"

namespace {

using pelion::fuzz::FuzzInput;
using pelion::hostkit::Arg;

struct Receiver {
    const char *function;
    bool batch;  // takes a folder for the files, not a file
};

constexpr Receiver kReceivers[] = {
    {"PLRXMODEM", false}, {"PLRXMOD1K", false}, {"PLRYMODEM", false},
    {"PLRXMOD1KG", false}, {"PLRYMODEMB", true}, {"PLRYMODGB", true},
};

// PLSETTRANS options.
constexpr int kRetryLimit = 0;
constexpr int kStatusWindow = 3;
constexpr int kBlockCheck = 9;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(data, size);
    const Receiver &receiver = kReceivers[input.byte() % std::size(kReceivers)];
    const std::uint8_t settings = input.byte();

    pelion::fuzz::LibrarySession session;
    // Checksums (1), or CRC-16 first and checksums after (2).
    session.integer("PLSETTRANS", {Arg::integer(kBlockCheck), Arg::integer((settings & 1) != 0 ? 1 : 2)});
    session.integer("PLSETTRANS", {Arg::integer(kStatusWindow), Arg::integer((settings >> 1) & 1)});
    session.integer("PLSETTRANS", {Arg::integer(kRetryLimit), Arg::integer(1 + ((settings >> 2) & 7))});
    const std::string folder = pelion::fuzz::ReceiveFolder();
    pelion::fuzz::RunReceiver(session, receiver.function, receiver.batch ? folder : folder + "/received",
                              input.rest());
    return 0;
}
