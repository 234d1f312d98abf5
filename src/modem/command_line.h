// Composing a Hayes command line and sending it with the command set's
// pacing: the character delay and one window message after every
// character, then the terminator and the command delay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelion {

// A command line composed from a prefix and arguments in the command
// buffer: 62 characters with the terminating zero, so 61 of text.
class CommandBuffer {
public:
    static constexpr std::size_t kCapacity = 61;

    // Appends text; false, with the buffer marked overflowed, when the
    // line would no longer fit.
    bool append(std::string_view text);
    bool overflowed() const { return overflowed_; }
    std::string_view text() const { return {text_, length_}; }

private:
    char text_[kCapacity + 1] = {};
    std::size_t length_ = 0;
    bool overflowed_ = false;
};

// Writes one character of a command and waits the character delay, then
// dispatches at most one pending window message.  A failed write is not
// reported.
void SendPacedChar(int id, char c);
// Sends the text character by character, then the terminator, then waits
// the command delay.  Returns the number of characters written with the
// terminator, whether the writes succeeded or not; 0 for a port that is not
// open (identifier -1), where nothing could be written.
std::int32_t SendCommandLine(int id, std::string_view text);

}  // namespace pelion
