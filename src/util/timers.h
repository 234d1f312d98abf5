// The table of countdown timers that host programs use by slot number.
// It is library-wide: shared by every task and instance, kept from the
// library's load to its unload.
#pragma once

namespace pelion {

// Frees every slot (library load).
void ClearTimerTable();

}  // namespace pelion
