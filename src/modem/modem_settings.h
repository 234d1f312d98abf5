// The library-wide settings of the Hayes command set: the prefixes the
// command functions put before their arguments, the pacing of command
// lines and the command terminator.  One table for every port and task,
// given its initial values at library load and changed only by PLSETSMOPT
// and PLMDIALMOD.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pelion {

// The options, numbered as PLSETSMOPT numbers them.
enum ModemOption : int {
    kGuardTimeOption = 0,     // ticks of silence around the escape sequence
    kCharDelayOption = 1,     // ticks after each character of a command line
    kCommandDelayOption = 2,  // ticks after the terminator
    kDialPrefixOption = 3,
    kEscapeOption = 4,
    kAutoAnswerOption = 5,
    kRegisterOption = 6,
    kDuplexOption = 7,
    kQuietOption = 8,
    kResetOption = 9,
    kHookOption = 10,
    kVerboseOption = 11,
    kSpeakerOption = 12,
    kEchoOption = 13,
    kResultSetOption = 14,
    kDialSpeedOption = 15,
    kTerminatorOption = 16,
};

constexpr int kFirstTextOption = kDialPrefixOption;
constexpr int kLastTextOption = kDialSpeedOption;

struct ModemSettings {
    std::uint16_t guardTime;
    std::uint16_t charDelay;
    std::uint16_t commandDelay;
    // Options 3 to 15, each the library's own copy.
    std::array<std::string, kLastTextOption - kFirstTextOption + 1> texts;
    std::uint16_t terminator;  // a character code, 0 to 255

    const std::string &text(ModemOption option) const { return texts[option - kFirstTextOption]; }
    std::string &text(ModemOption option) { return texts[option - kFirstTextOption]; }
};

// The table.
ModemSettings &TheModemSettings();
// Gives every option its initial value (library load).
void ResetModemSettings();

}  // namespace pelion
