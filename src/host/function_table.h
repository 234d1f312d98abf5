// The library's function table.
#pragma once

#include "pelion/lck.h"

namespace pelion {

const FunctionTableHeader *FunctionTable();

}  // namespace pelion
