// The command functions: each sends one command line, made of a prefix from
// the settings and the caller's arguments, and returns the number of
// characters written with the terminator.
#include <string>
#include <string_view>

#include "comm/port_table.h"
#include "comm/result_codes.h"
#include "host/functions.h"
#include "host/handles.h"
#include "host/params.h"
#include "host/returns.h"
#include "modem/command_line.h"
#include "modem/modem_settings.h"

namespace pelion {
namespace {

// A character argument as the zero-terminated copy the command is made
// from: its text ends at its first zero byte.
class TextArgument {
public:
    TextArgument(const Params &params, int k)
        : copy_(CopyCharParam(params.value(k).handle, params.value(k).length)) {}
    explicit operator bool() const { return static_cast<bool>(copy_); }
    std::string_view text() const { return copy_.data(); }

private:
    ScopedBlock copy_;
};

// Composes the prefix of option and the arguments (parameters 1 on) in the
// command buffer, with separator between the arguments, and sends the
// line.  A line that does not fit the buffer is refused with
// PLCINVALIDPARAMETER and nothing is sent.
void SendComposed(ParamBlock *block, ModemOption option, std::string_view separator = {}) {
    Params params(block);
    int id = PortCommId(params.integer(0));
    CommandBuffer line;
    line.append(TheModemSettings().text(option));
    for (int k = 1; k < params.count(); ++k) {
        TextArgument argument(params, k);
        if (!argument) return HostRetInt(PLCNOMEMORY);
        if (k > 1) line.append(separator);
        line.append(argument.text());
    }
    if (line.overflowed()) return HostRetInt(PLCINVALIDPARAMETER);
    HostRetInt(SendCommandLine(id, line.text()));
}

}  // namespace

void PLMAUTOANS(ParamBlock *block) { SendComposed(block, kAutoAnswerOption); }
void PLMDIAL(ParamBlock *block) { SendComposed(block, kDialPrefixOption); }
void PLMECHO(ParamBlock *block) { SendComposed(block, kEchoOption); }
void PLMEXTRES(ParamBlock *block) { SendComposed(block, kResultSetOption); }
void PLMFULHALF(ParamBlock *block) { SendComposed(block, kDuplexOption); }
void PLMHOOK(ParamBlock *block) { SendComposed(block, kHookOption); }
void PLMQUIET(ParamBlock *block) { SendComposed(block, kQuietOption); }
void PLMSPDDIAL(ParamBlock *block) { SendComposed(block, kDialSpeedOption); }
void PLMSPEAKER(ParamBlock *block) { SendComposed(block, kSpeakerOption); }
void PLMVERBOSE(ParamBlock *block) { SendComposed(block, kVerboseOption); }
// Register prefix, register, "=", value.
void PLMSETREG(ParamBlock *block) { SendComposed(block, kRegisterOption, "="); }

void PLMRESET(ParamBlock *block) {
    int id = PortCommId(Params(block).integer(0));
    // A copy: the host may set the option again while the line is sent.
    std::string command = TheModemSettings().text(kResetOption);
    HostRetInt(SendCommandLine(id, command));
}

void PLMTXCMD(ParamBlock *block) {
    Params params(block);
    int id = PortCommId(params.integer(0));
    TextArgument command(params, 1);
    if (!command) return HostRetInt(PLCNOMEMORY);
    HostRetInt(SendCommandLine(id, command.text()));
}

}  // namespace pelion
