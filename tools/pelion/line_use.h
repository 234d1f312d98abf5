// What send, receive and term share: the line opened as the command line
// chose it, and a failed call reported by its result's name and meaning.
#pragma once

#include <string>

#include "options.h"
#include "session.h"

namespace pelion::cli {

// Queue sizes of the line, enough for the fastest rates.
constexpr int kQueueSize = 16384;

// Opens the port and sets its rate; on failure reports it (as failed())
// and returns false.
bool openLine(Session &session, const Options &options);
void closeLine(Session &session, const Options &options);

// "pelion: WHAT: NAME: meaning" on standard error, for a result code.
void reportResult(const std::string &what, int code);

} // namespace pelion::cli
