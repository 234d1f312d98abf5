// pelion demo: the main job on the built-in defaults.  Two hosts, each
// with a simulated modem, and a cable between them: this process calls,
// a second pelion process answers.  They log in, send a batch of files
// each way (ZMODEM one way, YMODEM the other) and hang up; then every file
// is checked against what was sent.  The hosts' programs are the scripts
// demo/call.prg and demo/answer.prg of the examples.
#pragma once

#include "options.h"

namespace pelion::cli {

// The exit status: 0 only when both hosts ended well and every file
// arrived identical.
int runDemo(const Options &options);

} // namespace pelion::cli
