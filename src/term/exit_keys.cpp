// The exit-key list and PLTERMEXIT, which loads it from a host array.
#include "term/exit_keys.h"

#include <algorithm>
#include <array>

#include "host/functions.h"
#include "host/handles.h"
#include "host/params.h"
#include "host/returns.h"
#include "host/services.h"
#include "term/term_settings.h"

namespace pelion {
namespace {

struct ExitKeyList {
    std::array<std::uint16_t, kExitKeyCapacity> keys;
    std::uint16_t count;
};

ExitKeyList list{};
bool loaded = false;

}  // namespace

bool IsListedExitKey(std::int16_t key) {
    auto end = list.keys.begin() + list.count;
    return std::find(list.keys.begin(), end, static_cast<std::uint16_t>(key)) != end;
}

bool ExitKeyListLoaded() { return loaded; }

void ResetExitKeys() {
    list = ExitKeyList{};
    loaded = false;
}

void PLTERMEXIT(ParamBlock *block) {
    HostLocator element = Params(block).locator(0);
    list = ExitKeyList{};
    list.count = std::min<std::uint16_t>(HostRefCount(element.id), kExitKeyCapacity);
    element.subscriptCount = 1;
    for (std::uint16_t k = 0; k < list.count; ++k) {
        element.subscript1 = k + 1;
        HostValue value{};
        std::int16_t failed = HostLoadRef(element, value);
        // Ends the call: the keys loaded so far stay, the reader does not change.
        if (failed != 0) HostRaiseError(-failed);
        // Character data comes in a block that passes to the library.
        if (value.type == 'C') HandleFree(value.handle);
        list.keys[k] = static_cast<std::uint16_t>(value.integer);
    }
    loaded = true;
    SetTermSetting(kTermExitKey, list.keys[0]);
    HostRetInt(list.count);
}

}  // namespace pelion
