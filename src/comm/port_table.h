// The table of COM ports, one record per port, and the two lookups through
// which the library reaches a port.
#pragma once

#include <cstdint>

#include "host/services.h"
#include "pelion/platform/types.h"

namespace pelion {

constexpr int kRxWorkSize = 2049;  // 2048 characters and a terminating zero
constexpr int kTermTitleSize = 65;

// Sources of a terminal loop's input: keystrokes, given the port number,
// and received characters, given the port's comm identifier.
using KeySource = int (*)(int port);
using LineSource = int (*)(int id);

struct PortRecord {
    std::int16_t commId = -1;  // -1 = port not open
    Task ownerTask = 0;
    std::uint16_t txQueueSize = 0;
    std::uint16_t rxQueueSize = 0;
    GlobalHandle rxWorkHandle = 0;
    char *rxWork = nullptr;  // kRxWorkSize bytes while the port is open

    // The port's terminal.
    HostWindow termWindow = 0;
    Hwnd termHwnd = 0;
    char termTitle[kTermTitleSize] = {};
    std::uint16_t cellHeight = 0;
    std::uint16_t cellWidth = 0;
    std::uint16_t cursorRow = 0;
    std::uint16_t cursorCol = 0;
    std::int16_t exitKey = 0;
    KeySource keySource = nullptr;
    LineSource lineSource = nullptr;
    std::uint16_t localEcho = 0;
    std::uint16_t winBottom = 0;
    std::uint16_t winRight = 0;
    std::uint16_t winTop = 0;
    std::uint16_t winLeft = 0;
    std::intptr_t prevWndProc = 0;
    std::intptr_t termWndProc = 0;
    std::uint16_t savedRow = 0;
    std::uint16_t savedCol = 0;
    std::uint16_t appCursorKeys = 0;
    std::int16_t rxEndChar = 0;
    std::uint16_t textAttr = 0;
    std::uint16_t carrierWatch = 0;
};

// The record of a port, or nullptr when the number has no record (outside
// the table, or no table before the library is loaded).
PortRecord *PortRecordAt(int port);
// The port's comm identifier; for a port that is not open, shows the
// port-not-open alert and returns -1.
int PortCommId(int port);
// Whether the port is open, without the alert.
bool PortIsOpen(int port);
// The number of the highest port the driver supports.
int HighestPort();

// Closes an open port: frees its receive work buffer, closes it in the
// driver and marks the record closed.  Returns the driver's result.
int ReleasePort(PortRecord &record);

// Creates and frees the table (library load and unload).  Create returns
// false when no memory can be had.
bool CreatePortTable(int highestPort);
void FreePortTable();

}  // namespace pelion
