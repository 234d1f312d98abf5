// One run of a receive function of the library against a far end that
// plays a fuzz input (line_player.h), and what every run must keep to.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "support/library_session.h"

namespace pelion::fuzz {

// The size of both queues of port 0.
constexpr std::uint16_t kReceiveQueueSize = 4096;

// The folder the received files go to, emptied before every run.
std::string ReceiveFolder();

// What a receive function's run has besides the script.
struct ReceiveRules {
    // The results it may give: 0, an error code, and up to this.
    std::int32_t highestResult = 0;
    // Puts what the run starts with into the emptied receive folder.
    std::function<void(const std::string &folder)> prepareFolder;
};

// Empties the receive folder and prepares it as rules say, opens port 0
// (COM1) through PLOPENCOM, calls function with the port and the text
// argument while the far end plays script, and closes the port.  The
// transfers watch carrier, so that the far end's hang-up ends them.  When
// the far end cannot be had, nothing is run (with a message).  The process
// stops with a message when the run breaks a rule: the result is as rules
// allow, the function leaves no block of the host's handle table behind,
// the port's control block is as it was, and nothing was made outside the
// receive folder.
void RunReceiver(LibrarySession &session, std::string_view function, const std::string &argument,
                 std::span<const std::uint8_t> script, ReceiveRules rules = {});

}  // namespace pelion::fuzz
