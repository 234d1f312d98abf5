// The second process of the backend tests: it opens COM1 (PELION_COM1 set
// by the test) and prints OpenComm's result, then
//   open       holds the port until its standard input closes;
//   echo N     sends back the first N bytes it receives, prints "echoed"
//              once they have left, and holds the port as open does.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pelion/platform/comm.h"
#include "pelion/platform/messages.h"

namespace {

bool Echo(int id, long count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string held;
    long echoed = 0;
    while (echoed < count || !held.empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        char buffer[4096];
        int read = ReadComm(id, buffer, static_cast<int>(std::min<long>(sizeof buffer, count - echoed)));
        if (read > 0) {
            held.append(buffer, static_cast<std::size_t>(read));
            echoed += read;
        }
        int written = held.empty() ? 0 : WriteComm(id, held.data(), static_cast<int>(held.size()));
        if (written > 0) held.erase(0, static_cast<std::size_t>(written));
        if (read <= 0 && written <= 0) pelion::platform::IdleWait();
    }
    COMSTAT status{};
    while (GetCommError(id, &status), status.cbOutQue > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pelion::platform::IdleWait();
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    int id = OpenComm("COM1", 4096, 4096);
    std::printf("%d\n", id);
    std::fflush(stdout);
    if (id < 0) return 0;
    if (mode == "echo") {
        bool done = argc > 2 && Echo(id, std::atol(argv[2]));
        std::printf("%s\n", done ? "echoed" : "failed");
        std::fflush(stdout);
    }
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    CloseComm(id);
    return 0;
}
