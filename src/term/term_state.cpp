/*
 * Resets each part through its own module; the three calls are independent of order.
 */
#include "term/term_state.h"

#include "term/emulated_output.h"
#include "term/exit_keys.h"
#include "term/term_settings.h"

namespace pelion {

void ResetTerminalState() {
    ResetTermSettings();
    ResetExitKeys();
    ResetDisplayParsers();
}

}  // namespace pelion
