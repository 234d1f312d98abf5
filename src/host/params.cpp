/*
 * Gives a character argument as a view straight into its handle block, without a copy, so the view
 * must not outlive the block.
 */
#include "host/params.h"

#include "host/handles.h"

namespace pelion {

std::string_view Params::chars(int k) const {
    const HostValue &v = value(k);
    const char *data = static_cast<const char *>(HandlePtr(v.handle));
    // A handle that names no block gives an empty view, whatever length the value claims.
    if (data == nullptr) return {};
    return {data, v.length};
}

}  // namespace pelion
