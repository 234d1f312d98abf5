#include "modem/command_line.h"

#include <cstring>

#include "comm/transmit.h"
#include "comm/waiting.h"
#include "modem/modem_settings.h"

namespace pelion {

bool CommandBuffer::append(std::string_view text) {
    if (overflowed_ || text.size() > kCapacity - length_) {
        overflowed_ = true;
        return false;
    }
    std::memcpy(text_ + length_, text.data(), text.size());
    length_ += text.size();
    text_[length_] = '\0';
    return true;
}

void SendPacedChar(int id, char c) {
    CommPutByte(id, static_cast<std::uint8_t>(c));
    // Read for every character: the escape sequence runs with the delay
    // set to 0, and the host may change it while messages are dispatched.
    PumpTicks(TheModemSettings().charDelay);
    PumpOnce();
}

std::int32_t SendCommandLine(int id, std::string_view text) {
    for (char c : text) SendPacedChar(id, c);
    CommPutByte(id, static_cast<std::uint8_t>(TheModemSettings().terminator));
    PumpTicks(TheModemSettings().commandDelay);
    if (id == -1) return 0;
    return static_cast<std::int32_t>(text.size()) + 1;
}

}  // namespace pelion
