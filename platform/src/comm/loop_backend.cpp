// The loop-back plug: what is sent is received; DTR comes back as DSR and
// carrier, RTS as CTS, and a break as a break received.  Every setting a
// DCB can express is accepted, and the line has no speed: bytes come back
// as fast as they are sent, and what the receive queue cannot hold is lost.
#include <array>
#include <atomic>

#include "comm/backend.h"
#include "pelion/platform/messages.h"

namespace pelion::platform::comm {
namespace {

class LoopBackend final : public Backend {
public:
    using Backend::Backend;

    void Run() override {
        std::array<std::uint8_t, 4096> block;
        while (!link().Stopping()) {
            std::size_t n = link().PeekTx(block.data(), block.size());
            link().SentTx(n, 0);
            if (n > 0) {
                link().ReceiveOrOverflow(block.data(), n);
                continue;
            }
            link().Wait({}, -1, kTxDue);
        }
    }

    int Configure(const DCB &) override { return 0; }

    int SetLine(ControlLine line, bool on) override {
        switch (line) {
        case ControlLine::kDtr:
            dtr_.store(on);
            break;
        case ControlLine::kRts:
            rts_.store(on);
            break;
        case ControlLine::kBreak:
            // The plug's receiver sees the line held in the break state.
            if (on && !breaking_.exchange(true)) link().RaiseErrors(CE_BREAK);
            if (!on) breaking_.store(false);
            break;
        }
        NoteActivity();
        return 0;
    }

    std::uint8_t ModemStatus() override {
        std::uint8_t status = 0;
        if (dtr_.load()) status |= MS_DSR_ON | MS_RLSD_ON;
        if (rts_.load()) status |= MS_CTS_ON;
        return status;
    }

private:
    std::atomic<bool> dtr_{false};
    std::atomic<bool> rts_{false};
    std::atomic<bool> breaking_{false};
};

}  // namespace

int OpenLoop(const LineSpec &spec, PortLink &link, std::unique_ptr<Backend> &backend) {
    if (spec.hasTarget || !spec.options.empty())
        return Refuse(spec, IE_DEFAULT, "loop takes no target and no options; write: loop");
    backend = std::make_unique<LoopBackend>(link);
    return 0;
}

}  // namespace pelion::platform::comm
