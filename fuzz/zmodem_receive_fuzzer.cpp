// Fuzzes what a ZMODEM sender puts on the line, through PLRZMODEM as a host
// calls it: the receiver's invitations and the headers it answers
// (ZSINIT with its attention string, ZFREECNT, ZCOMMAND), the offer of
// each file and its information, the data frames, positions and ends.
//
// Input: one byte of transfer settings (CRC-32, status window, crash
// recovery, the time allowed per character, the tries), one byte for the
// buffer size the receiver announces; the rest is the script the far end
// plays (support/line_player.h).  The receive folder holds partial.txt,
// 100 bytes written at 2020-01-01 00:00:00, for the offers that meet a
// local copy.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fuzz_input.h"
#include "support/library_session.h"
#include "support/receive_run.h"

namespace {

using pelion::fuzz::FuzzInput;
using pelion::hostkit::Arg;

// PLSETTRANS options.
constexpr int kRetryLimit = 0;
constexpr int kStatusWindow = 3;
constexpr int kCrashRecovery = 30;
constexpr int kCrc32 = 31;
constexpr int kRxTimeout = 32;
constexpr int kRxBufferSize = 33;

// Ticks allowed for each character the receiver waits for.
constexpr int kTimeouts[] = {2, 18, 54, 200};

// A frame type is a byte; the receive may end with one.
constexpr std::int32_t kHighestFrameType = 255;

void MakePartialCopy(const std::string &folder) {
    const std::string path = folder + "/partial.txt";
    std::ofstream(path, std::ios::binary) << std::string(100, 'p');
    // 2020-01-01 00:00:00 as the local wall clock reads it (the fuzz
    // process runs in UTC).
    const std::chrono::sys_seconds moment = std::chrono::sys_days{std::chrono::year{2020} / 1 / 1};
    const auto written = std::chrono::file_clock::from_sys(moment);
    std::filesystem::last_write_time(path, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t settings = input.byte();
    const std::uint8_t bufferSize = input.byte();

    pelion::fuzz::LibrarySession session;
    session.integer("PLSETTRANS", {Arg::integer(kCrc32), Arg::integer(settings & 1)});
    session.integer("PLSETTRANS", {Arg::integer(kStatusWindow), Arg::integer((settings >> 1) & 1)});
    session.integer("PLSETTRANS", {Arg::integer(kCrashRecovery), Arg::integer((settings >> 2) & 1)});
    session.integer("PLSETTRANS", {Arg::integer(kRxTimeout), Arg::integer(kTimeouts[(settings >> 3) & 3])});
    session.integer("PLSETTRANS", {Arg::integer(kRetryLimit), Arg::integer((settings >> 5) & 7)});
    session.integer("PLSETTRANS", {Arg::integer(kRxBufferSize), Arg::integer(bufferSize * 64)});
    const std::string folder = pelion::fuzz::ReceiveFolder();
    pelion::fuzz::RunReceiver(session, "PLRZMODEM", folder, input.rest(),
                              {.highestResult = kHighestFrameType, .prepareFolder = MakePartialCopy});
    return 0;
}
