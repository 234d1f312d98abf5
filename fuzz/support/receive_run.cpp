/*
 * Runs one receive function against a LinePlayer and checks what it leaves behind. RunReceiver
 * empties the folder, sets the transfer options and opens port 0, and only then starts the far
 * end, which needs that port open. Blocks are compared while the far end still exists, the control
 * block and the scratch directory after it has gone. A broken rule aborts inside Require, so the
 * later steps do not run.
 */
#include "support/receive_run.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "pelion/platform/clock.h"
#include "pelion/platform/comm.h"
#include "support/line_player.h"
#include "support/require.h"
#include "support/result_codes.h"
#include "support/trace.h"

namespace pelion::fuzz {
namespace {

using hostkit::Arg;

// Zeroed first, so that fields GetCommState leaves alone compare equal in RunReceiver's memcmp.
DCB ControlBlock() {
    DCB dcb{};
    GetCommState(LinePlayer::kNearPort, &dcb);
    return dcb;
}

// The scratch directory holds the receive folder and the cable sockets,
// nothing else: a received name that escaped the folder would show here.
bool OnlyKnownEntries() {
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(ScratchDirectory(), error)) {
        std::string name = entry.path().filename().string();
        if (name != "files" && name != "cables") return false;
    }
    // A directory that cannot be opened gives a loop without turns; the error makes that count as
    // false, not as a pass.
    return !error;
}

void TraceRun(std::string_view function, std::int32_t result) {
    if (!Tracing()) return;
    Trace("%.*s gave %d after %u ms\n", static_cast<int>(function.size()), function.data(), result,
          GetTickCount() - kSessionStart);
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(ReceiveFolder(), ignored))
        Trace("  %s: %ju bytes\n", entry.path().filename().c_str(),
              static_cast<std::uintmax_t>(entry.file_size(ignored)));
}

}  // namespace

std::string ReceiveFolder() { return ScratchFolder("files"); }

void RunReceiver(LibrarySession &session, std::string_view function, const std::string &argument,
                 std::span<const std::uint8_t> script, ReceiveRules rules) {
    std::error_code ignored;
    std::filesystem::remove_all(ReceiveFolder(), ignored);
    const std::string folder = ReceiveFolder();  // made again, empty
    if (rules.prepareFolder) rules.prepareFolder(folder);
    session.call("PLSETTRANS", {Arg::integer(1), Arg::logical(true)});  // watch carrier
    session.integer("PLSETTRANS", {Arg::integer(10), Arg::integer(0)});    // no hold after the end
    std::int32_t opened = session.integer("PLOPENCOM", {Arg::integer(LinePlayer::kNearPort),
                                                        Arg::integer(kReceiveQueueSize),
                                                        Arg::integer(kReceiveQueueSize), Arg::integer(0)});
    Require(opened == 0, "port 0 opens");
    const DCB before = ControlBlock();
    // The inner scope ends the far end, closing port 1 and removing its hook and window, before
    // the later checks and PLCLOSECOM.
    bool ran;
    {
        LinePlayer far(script, kReceiveQueueSize);
        ran = far.start(session.host());
        if (ran) {
            // Counted after the port is open and the far end started, so a difference comes from
            // the function's own call.
            const std::size_t blocks = session.host().blocksInUse();
            std::int32_t result =
                session.integer(function, {Arg::integer(LinePlayer::kNearPort), Arg::text(argument)});
            TraceRun(function, result);
            // With highestResult 3, results 1 to 3 pass and 4 fails; with the default 0 no
            // positive result passes. Zero and negative results go to IsResultCode, where -463
            // passes and -464 does not.
            Require(result > 0 ? result <= rules.highestResult : IsResultCode(result),
                    "a transfer gives 0, an error code or what its rules allow");
            Require(session.host().blocksInUse() == blocks, "a transfer frees the blocks it takes");
        } else {
            // The cable's ends did not meet in time, on a machine too busy
            // for them: a fault of nothing the input reaches.
            std::fputs("pelion fuzz: the far end did not come; the input is not run\n", stderr);
        }
    }
    if (ran) {
        const DCB after = ControlBlock();
        Require(std::memcmp(&before, &after, sizeof before) == 0, "a transfer puts the control block back");
        Require(OnlyKnownEntries(), "received files stay in the receive folder");
    }
    // Reached without a far end too, so port 0 does not stay open.
    session.integer("PLCLOSECOM", {Arg::integer(LinePlayer::kNearPort), Arg::integer(0)});
}

}  // namespace pelion::fuzz
