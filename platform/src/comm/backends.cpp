// The driver's schemes: how a PELION_COMn value chooses its backend.  A
// backend lives in a file of its own and is listed here by its factory.
#include <array>

#include "comm/backend.h"

namespace pelion::platform::comm {
namespace {

constexpr std::array kSchemes{
    Scheme{"", "the path of a terminal device", OpenTerminal},
    Scheme{"loop", "loop", OpenLoop},
    Scheme{"pty", "pty:LINK", OpenPty},
    Scheme{"cable", "cable:NAME[?OPTIONS]", OpenCable},
    Scheme{"tcp", "tcp:HOST:PORT", OpenTcp},
    Scheme{"rfc2217", "rfc2217:HOST:PORT", OpenRfc2217},
    Scheme{"modem", "modem:NUMBER", OpenModem},
};

}  // namespace

const Scheme *FindScheme(std::string_view name) {
    for (const Scheme &scheme : kSchemes)
        if (scheme.name == name) return &scheme;
    return nullptr;
}

}  // namespace pelion::platform::comm
