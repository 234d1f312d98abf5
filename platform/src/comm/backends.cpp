// The driver's schemes: how a PELION_COMn value chooses its backend.  A
// backend lives in a file of its own and is listed here by its factory.
#include <array>

#include "comm/backend.h"
#include "pelion/platform/line_kinds.h"

namespace pelion::platform::comm {
namespace {

constexpr std::array kSchemes{
    Scheme{"", "the path of a terminal device", "a serial device, e.g. /dev/ttyUSB0 (./NAME for one here)",
           OpenTerminal},
    Scheme{"loop", "loop", "a loop-back plug: what is sent comes back", OpenLoop},
    Scheme{"pty", "pty:LINK", "a pseudo-terminal linked at LINK, for another program to open", OpenPty},
    Scheme{"cable", "cable:NAME[?OPTIONS]", "one end of a virtual null-modem cable NAME, in this program or another", OpenCable},
    Scheme{"tcp", "tcp:HOST:PORT", "a raw TCP connection", OpenTcp},
    Scheme{"rfc2217", "rfc2217:HOST:PORT", "a network serial port server (RFC 2217)", OpenRfc2217},
    Scheme{"modem", "modem:NUMBER", "a simulated Hayes modem with the phone number NUMBER", OpenModem},
};

}  // namespace

const Scheme *FindScheme(std::string_view name) {
    for (const Scheme &scheme : kSchemes)
        if (scheme.name == name) return &scheme;
    return nullptr;
}

}  // namespace pelion::platform::comm

namespace pelion::platform {

std::vector<LineKind> LineKinds() {
    std::vector<LineKind> kinds;
    for (const comm::Scheme &scheme : comm::kSchemes) kinds.push_back({scheme.name, scheme.form, scheme.meaning});
    return kinds;
}

}  // namespace pelion::platform
