// The window procedure that the library installs in its terminal windows.
#include "pelion/lck.h"

// Messages for windows that are not the library's terminal windows are
// not the library's to handle.
extern "C" intptr_t PLXH00001(uintptr_t, uint32_t, uint16_t, int32_t) { return 0; }
