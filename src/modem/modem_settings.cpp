// The modem settings table and the two host functions that change it.
#include "modem/modem_settings.h"

#include "host/functions.h"
#include "host/handles.h"
#include "host/params.h"
#include "host/returns.h"

namespace pelion {
namespace {

constexpr const char *kToneDialPrefix = "ATDT";
constexpr const char *kPulseDialPrefix = "ATDP";

ModemSettings InitialSettings() {
    return ModemSettings{
        .guardTime = 20,
        .charDelay = 1,
        .commandDelay = 18,
        .texts = {kToneDialPrefix, "+++", "ATS0=", "ATS", "ATF", "ATQ", "ATZ", "ATH", "ATV",
                  "ATM", "ATE", "ATX", "ATS11="},
        .terminator = 13,
    };
}

ModemSettings settings = InitialSettings();

std::uint16_t *TickOption(ModemOption option) {
    switch (option) {
    case kGuardTimeOption:
        return &settings.guardTime;
    case kCharDelayOption:
        return &settings.charDelay;
    case kCommandDelayOption:
        return &settings.commandDelay;
    default:
        return nullptr;
    }
}

// Sets an integer option from a value; one of another type changes nothing.
void SetNumber(ModemOption option, const HostValue &value) {
    if (value.type != 'I') return;
    if (option == kTerminatorOption)
        settings.terminator = static_cast<std::uint8_t>(value.integer);
    else
        *TickOption(option) = static_cast<std::uint16_t>(value.integer);
}

// Replaces a text option by a copy of a character value, up to its first
// zero byte; a value of another type, or one that cannot be copied, changes
// nothing.
void SetText(ModemOption option, const HostValue &value) {
    if (value.type != 'C') return;
    ScopedBlock copy(CopyCharParam(value.handle, value.length));
    if (copy) settings.text(option) = copy.data();
}

}  // namespace

ModemSettings &TheModemSettings() { return settings; }

void ResetModemSettings() { settings = InitialSettings(); }

void PLSETSMOPT(ParamBlock *block) {
    Params params(block);
    // Compared unsigned, so that negative numbers are outside too.
    auto number = static_cast<std::uint32_t>(params.integer(0));
    if (number > kTerminatorOption) return HostRetInt(-1);
    auto option = static_cast<ModemOption>(number);
    bool set = params.count() == 2;
    if (option >= kFirstTextOption && option <= kLastTextOption) {
        // The text before the call is handed back, so it is kept until then.
        std::string previous = settings.text(option);
        if (set) SetText(option, params.value(1));
        return HostRetString(previous.c_str());
    }
    std::int32_t previous = option == kTerminatorOption ? settings.terminator : *TickOption(option);
    if (set) SetNumber(option, params.value(1));
    HostRetInt(previous);
}

void PLMDIALMOD(ParamBlock *block) {
    // Sends nothing and hands no value back.
    settings.text(kDialPrefixOption) = Params(block).integer(0) != 0 ? kToneDialPrefix : kPulseDialPrefix;
}

}  // namespace pelion
