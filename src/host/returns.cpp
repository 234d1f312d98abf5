/*
 * Packs a result into a HostValue with a type letter and passes its address to a host service,
 * either as the function's return value or for a variable named by a locator. Character data
 * travels in a handle block. The block of a returned string is left to the host, while that of a
 * stored one is freed here after the service call.
 */
#include "host/returns.h"

#include <cstring>

#include "host/handles.h"
#include "host/services.h"

namespace pelion {

void HostRetInt(std::int32_t value, std::uint16_t width) {
    HostValue v{};
    v.type = 'I';
    v.integer = value;
    v.width = width;
    HostReturnValue(v);
}

void HostRetLogical(bool flag) {
    HostValue v{};
    v.type = 'L';
    v.length = flag ? 1 : 0;
    HostReturnValue(v);
}

void HostRetString(const char *text) {
    std::size_t length = std::strlen(text);
    // The extra byte holds the terminating zero, which the reported length leaves out: "OK" takes
    // 3 bytes and reports 2.
    std::uint16_t index = HandleAlloc(static_cast<std::uint32_t>(length) + 1, kLibraryBlockTag);
    if (index == 0) return;
    std::memcpy(HandlePtr(index), text, length + 1);
    HostValue v{};
    v.type = 'H';
    v.length = static_cast<std::uint16_t>(length);
    v.handle = index;
    // The block passes to the host.
    HostReturnValue(v);
}

void StoreInt(const HostLocator &locator, std::int32_t value) {
    HostValue v{};
    v.type = 'I';
    v.integer = value;
    v.width = kIntWidth;
    HostStoreRef(locator, v);
}

bool StoreChars(const HostLocator &locator, std::string_view data) {
    // The scope owns the block, so it is freed even when the service call throws HostAbandon.
    ScopedBlock block(HandleAlloc(static_cast<std::uint32_t>(data.size()), kLibraryBlockTag));
    if (!block) return false;
    std::memcpy(block.data(), data.data(), data.size());
    HostValue v{};
    v.type = 'C';
    v.length = static_cast<std::uint16_t>(data.size());
    v.handle = block.index();
    HostStoreRef(locator, v);
    return true;
}

}  // namespace pelion
