// The escape from a connection to the modem's command state: the escape
// sequence alone, with the guard time of silence before and after it.
#include <string>

#include "comm/port_table.h"
#include "comm/waiting.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "modem/command_line.h"
#include "modem/modem_settings.h"

namespace pelion {
namespace {

// What PLMESCAPE returns, whatever the length of the sequence; 0 when the
// port was not open.
constexpr std::int32_t kEscapeResult = 3;

}  // namespace

void PLMESCAPE(ParamBlock *block) {
    int port = Params(block).integer(0);
    ModemSettings &settings = TheModemSettings();
    // The characters of the sequence go out back to back: the character
    // delay reads 0 until the escape is done.
    std::uint16_t charDelay = settings.charDelay;
    settings.charDelay = 0;
    std::string sequence = settings.text(kEscapeOption);
    PumpTicks(settings.guardTime);
    // The identifier is taken anew for every character; an empty sequence
    // takes none, so the port is looked at without the alert.
    bool open = !sequence.empty() || PortIsOpen(port);
    for (char c : sequence) {
        int id = PortCommId(port);
        open = open && id != -1;
        SendPacedChar(id, c);
    }
    PumpTicks(settings.guardTime);
    settings.charDelay = charDelay;
    HostRetInt(open ? kEscapeResult : 0);
}

}  // namespace pelion
