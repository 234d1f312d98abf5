// The terminal settings table and PLSETTERM, which answers an option's
// value as it was before the call.
#include "term/term_settings.h"

#include <array>
#include <cstring>

#include "host/functions.h"
#include "host/handles.h"
#include "host/params.h"
#include "host/returns.h"

namespace pelion {
namespace {

constexpr int kNumberedOptions = kTermCarrierWatch + 1;

struct TermSettings {
    std::array<std::uint16_t, kNumberedOptions> values;
    char title[kTermTitleLength + 1];
};

constexpr TermSettings kInitialSettings = {
    .values = {45, 0, 15, 24, 79, 0, 0, 0, 0, 0, static_cast<std::uint16_t>(-1), 0},
    .title = {},
};

TermSettings settings = kInitialSettings;

// Options set from a logical argument.  Only local echo is answered as a
// logical; carrier watch is answered as the integer 0 or 1 it keeps.
bool TakesLogical(TermOption option) {
    return option == kTermLocalEcho || option == kTermCarrierWatch;
}
bool IsSigned(TermOption option) { return option >= kTermAppCursorKeys; }

// Replaces the title by the text of a character value up to its first zero
// byte, keeping its first kTermTitleLength characters; a value of another
// type, or one that cannot be copied, changes nothing.
void SetTitle(const HostValue &value) {
    if (value.type != 'C') return;
    ScopedBlock copy(CopyCharParam(value.handle, value.length));
    if (!copy) return;
    std::strncpy(settings.title, copy.data(), kTermTitleLength);
    settings.title[kTermTitleLength] = '\0';
}

}  // namespace

std::uint16_t TermSetting(TermOption option) { return settings.values[option]; }
void SetTermSetting(TermOption option, std::uint16_t value) { settings.values[option] = value; }
const char *TermTitleSetting() { return settings.title; }
void ResetTermSettings() { settings = kInitialSettings; }

void PLSETTERM(ParamBlock *block) {
    Params params(block);
    // Compared unsigned, so that negative numbers name no option either.
    auto number = static_cast<std::uint32_t>(params.integer(0));
    bool store = params.count() == 2;
    if (number == kTermTitle) {
        // The title before the call is answered, so it is kept until then.
        char previous[kTermTitleLength + 1];
        std::memcpy(previous, settings.title, sizeof previous);
        if (store) SetTitle(params.value(1));
        return HostRetString(previous);
    }
    if (number >= kNumberedOptions) return HostRetInt(-1);
    auto option = static_cast<TermOption>(number);
    std::uint16_t previous = settings.values[option];
    if (store)
        settings.values[option] = TakesLogical(option) ? (params.logical(1) ? 1 : 0)
                                                       : static_cast<std::uint16_t>(params.integer(1));
    if (option == kTermLocalEcho) return HostRetLogical(previous != 0);
    HostRetInt(IsSigned(option) ? static_cast<std::int16_t>(previous) : previous);
}

}  // namespace pelion
