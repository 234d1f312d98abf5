// The communications driver's calls: the port table, port names, and the
// checks every call makes before it reaches its port.
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "comm/caller_io.h"
#include "comm/dcb_rules.h"
#include "comm/port.h"
#include "idle.h"
#include "pelion/platform/comm.h"

namespace pelion::platform::comm {
namespace {

constexpr int kMaxPorts = 256;
constexpr int kDefaultPorts = 9;

// The status area SetCommEventMask hands out: the event word, and the modem
// status kModemStatusOffset bytes further on.
struct EventArea {
    std::uint16_t eventWord;
    std::uint8_t reserved[kModemStatusOffset - sizeof(std::uint16_t)];
    std::uint8_t modemStatus;
};
static_assert(offsetof(EventArea, modemStatus) == kModemStatusOffset);

struct Driver {
    std::array<std::unique_ptr<Port>, kMaxPorts> ports;
    // One area per identifier, at a fixed address, so that an address the
    // caller kept after a close reads as zero instead of dangling.
    std::array<EventArea, kMaxPorts> areas{};
    EventArea rejected{};
    // For the idle wait, which runs on the caller's thread as the opening
    // and closing of ports do: the open ports' identifiers, so that a wait
    // looks at those only, and per port the descriptor of its line that
    // the wait's set holds (-1: none).
    std::vector<int> open;
    std::array<int, kMaxPorts> watched;
    Driver() {
        open.reserve(kMaxPorts);
        watched.fill(-1);
    }
};

// Never destroyed, so calls made during exit find every port closed.
Driver &TheDriver() {
    static Driver *driver = new Driver;
    return *driver;
}

// Closes the ports still open when the process exits, so that their threads
// end before the process does.
struct CloseAtExit {
    ~CloseAtExit() {
        for (auto &port : TheDriver().ports) port.reset();
    }
};

void CloseOpenPortsAtExit() { static CloseAtExit closer; }

Port *Find(int id) {
    if (id < 0 || id >= kMaxPorts) return nullptr;
    return TheDriver().ports[id].get();
}

int PortCount() {
    const char *value = std::getenv("PELION_PORTS");
    if (value == nullptr) return kDefaultPorts;
    const char *end = value + std::strlen(value);
    int count = 0;
    auto [stop, error] = std::from_chars(value, end, count);
    if (error != std::errc() || stop != end || count < 1 || count > kMaxPorts) return kDefaultPorts;
    return count;
}

// n of "COMn" (any case, n from 1 to count, no leading zero), else 0.
int ComNumber(const char *name, int count) {
    if (name == nullptr) return 0;
    std::string_view text(name);
    if (text.size() < 4 || (text[0] | 0x20) != 'c' || (text[1] | 0x20) != 'o' || (text[2] | 0x20) != 'm')
        return 0;
    std::string_view digits = text.substr(3);
    if (digits.front() == '0') return 0;
    int number = 0;
    auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || stop != digits.data() + digits.size() || number < 1 || number > count)
        return 0;
    return number;
}

// The line COM n names: PELION_COMn, or /dev/ttyS(n-1) when it is unset or
// empty.
std::string LineName(int number) {
    std::string variable = "PELION_COM" + std::to_string(number);
    const char *value = std::getenv(variable.c_str());
    if (value != nullptr && *value != '\0') return value;
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::size_t QueueSize(std::uint16_t requested) { return requested == 0 ? kMinimumQueueSize : requested; }

int Open(int number, std::size_t rxSize, std::size_t txSize) {
    LineSpec spec = ParseLineSpec(number, LineName(number));
    const Scheme *scheme = FindScheme(spec.scheme);
    if (scheme->open == nullptr)
        return Refuse(spec, IE_HARDWARE,
                      "lines written as " + std::string(scheme->form) + " are not available in this build");
    int id = number - 1;
    std::unique_ptr<Port> port;
    try {
        port = std::make_unique<Port>(id, rxSize, txSize);
    } catch (const std::bad_alloc &) {
        return Refuse(spec, IE_MEMORY, "no memory for the queues");
    } catch (const std::system_error &error) {
        return Refuse(spec, IE_HARDWARE, error.what());
    }
    std::unique_ptr<Backend> backend;
    int result = scheme->open(spec, port->Link(), backend);
    if (result != 0) return result;
    result = port->Start(std::move(backend), DefaultDcb(id, rxSize));
    if (result != 0) return result;
    CloseOpenPortsAtExit();
    TheDriver().ports[id] = std::move(port);
    TheDriver().open.push_back(id);
    return id;
}

// Takes the port out of the idle wait's view before its line closes.
void Forget(int id) {
    Driver &driver = TheDriver();
    int &watched = driver.watched[id];
    if (watched >= 0) UnwatchLine(watched);
    watched = -1;
    std::erase(driver.open, id);
}

}  // namespace

bool CallerWatch() {
    Driver &driver = TheDriver();
    bool any = false;
    for (int id : driver.open) {
        Port &port = *driver.ports[id];
        int fd = port.CallerFd();
        int &watched = driver.watched[id];
        if (fd != watched) {
            if (watched >= 0) UnwatchLine(watched);
            watched = fd >= 0 && WatchLine(fd, id) ? fd : -1;
        }
        if (watched < 0) continue;
        port.LeaseToCaller();
        any = true;
    }
    return any;
}

void CallerServe(int id) {
    if (Port *port = Find(id)) port->CallerRead();
}

}  // namespace pelion::platform::comm

using pelion::platform::comm::Find;
using pelion::platform::comm::Forget;
using pelion::platform::comm::Port;
using pelion::platform::comm::TheDriver;

int OpenComm(const char *name, std::uint16_t rxQueueSize, std::uint16_t txQueueSize) {
    using namespace pelion::platform::comm;
    int number = ComNumber(name, PortCount());
    if (number == 0) return IE_BADID;
    if (Find(number - 1) != nullptr) return IE_OPEN;
    return Open(number, QueueSize(rxQueueSize), QueueSize(txQueueSize));
}

int CloseComm(int id) {
    Port *port = Find(id);
    if (port == nullptr) return IE_BADID;
    port->Drain();
    Forget(id);
    TheDriver().ports[id].reset();
    TheDriver().areas[id] = {};
    return 0;
}

int ReadComm(int id, void *buffer, int count) {
    Port *port = Find(id);
    return port ? port->Read(buffer, count) : IE_BADID;
}

int WriteComm(int id, const void *buffer, int count) {
    Port *port = Find(id);
    return port ? port->Write(buffer, count) : IE_BADID;
}

int TransmitCommChar(int id, char c) {
    Port *port = Find(id);
    return port ? port->TransmitChar(c) : IE_BADID;
}

int GetCommState(int id, DCB *dcb) {
    Port *port = Find(id);
    if (port == nullptr) return IE_BADID;
    if (dcb == nullptr) return IE_DEFAULT;
    *dcb = port->State();
    return 0;
}

int SetCommState(const DCB *dcb) {
    if (dcb == nullptr) return IE_DEFAULT;
    Port *port = Find(dcb->Id);
    if (port == nullptr) return IE_BADID;
    int result = pelion::platform::comm::CheckDcb(*dcb);
    return result != 0 ? result : port->Configure(*dcb);
}

int GetCommError(int id, COMSTAT *stat) {
    Port *port = Find(id);
    return port ? port->TakeErrors(stat) : IE_BADID;
}

std::int32_t EscapeCommFunction(int id, int function) {
    using namespace pelion::platform::comm;
    if (function == GETMAXCOM) return PortCount() - 1;
    if (function == GETMAXLPT) return IE_BADID;  // the driver has no parallel ports
    Port *port = Find(id);
    return port ? port->Escape(function) : IE_BADID;
}

int FlushComm(int id, int queue) {
    Port *port = Find(id);
    return port ? port->Flush(queue) : IE_BADID;
}

int SetCommBreak(int id) {
    Port *port = Find(id);
    return port ? port->SetBreak(true) : IE_BADID;
}

int ClearCommBreak(int id) {
    Port *port = Find(id);
    return port ? port->SetBreak(false) : IE_BADID;
}

std::uint16_t *SetCommEventMask(int id, std::uint16_t) {
    auto &driver = TheDriver();
    Port *port = Find(id);
    if (port == nullptr) {
        driver.rejected = {};
        return &driver.rejected.eventWord;
    }
    auto &area = driver.areas[id];
    area.eventWord = 0;
    area.modemStatus = port->ModemStatus();
    return &area.eventWord;
}
