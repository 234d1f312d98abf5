// Reading a host-callable function's arguments from its ParamBlock.
#pragma once

#include <cstdint>
#include <string_view>

#include "pelion/lck.h"

namespace pelion {

class Params {
public:
    explicit Params(ParamBlock *block) : block_(block) {}

    // Number of parameters actually passed.
    int count() const { return block_->count; }
    bool has(int k) const { return k < block_->count; }

    const HostValue &value(int k) const { return block_->p[k].val; }
    const HostLocator &locator(int k) const { return block_->p[k].loc; }
    std::int32_t integer(int k) const { return block_->p[k].val.integer; }
    bool logical(int k) const { return block_->p[k].val.length != 0; }
    // Character data of a "C" argument (not zero-terminated; may hold zeros).
    std::string_view chars(int k) const;

private:
    ParamBlock *block_;
};

}  // namespace pelion
