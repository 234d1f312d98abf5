/*
 * Writes a ser2net configuration, starts the server as a child process and waits until it can be
 * reached. The two port numbers are picked first, because the configuration and the line strings
 * both contain them. Readiness is read from the kernel's socket table, and the child object owns
 * the process, so resetting it ends the server.
 */
#include "support/ser2net_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace pelion::testing {
namespace {

using namespace std::chrono_literals;

// A port of 127.0.0.1 no one listens on at the moment.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port field stays zero, which makes bind choose an unused port; getsockname then reads
    // the choice back. The socket is closed so that the server can bind the same number.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// True when a socket listens on 127.0.0.1:port (read from the kernel's
// table, so that looking opens no connection to the server).
bool Listening(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[32];
    // The table prints addresses and ports in hexadecimal, and 0A is the listening state. Port
    // 8080 gives "0100007F:1F90 00000000:0000 0A".
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X 00000000:0000 0A", port);
    while (std::getline(table, line))
        if (line.find(wanted) != std::string::npos) return true;
    return false;
}

}  // namespace

Ser2netServer::Ser2netServer(const std::string &directory, const std::string &device)
    : rfc2217Port_(FreePort()), tcpPort_(FreePort()) {
    std::string config = directory + "/ser2net.yaml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the child reads it.
    std::ofstream(config) << "%YAML 1.1\n---\n"
                          << "connection: &rfc2217\n"
                          << "    accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217Port_ << "\n"
                          << "    enable: on\n"
                          << "    options:\n      kickolduser: true\n"
                          << "    connector: serialdev," << device << ",115200n81,local\n"
                          << "connection: &raw\n"
                          << "    accepter: tcp,127.0.0.1," << tcpPort_ << "\n"
                          << "    enable: on\n"
                          << "    options:\n      kickolduser: true\n"
                          << "    connector: serialdev," << device << ",115200n81,local\n";
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"ser2net", "-n", "-d", "-u", "-P", directory + "/ser2net.pid", "-c", config},
        ChildOptions{{}, directory + "/ser2net.log"});
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Running out of time raises no error here; a test has to ask Up() before it relies on the
    // server.
    while (!Up() && std::chrono::steady_clock::now() < deadline && !process_->wait(0ms))
        std::this_thread::sleep_for(5ms);
}

bool Ser2netServer::Up() const { return Listening(rfc2217Port_) && Listening(tcpPort_); }

std::string Ser2netServer::Rfc2217Line() const { return "rfc2217:127.0.0.1:" + std::to_string(rfc2217Port_); }

std::string Ser2netServer::TcpLine() const { return "tcp:127.0.0.1:" + std::to_string(tcpPort_); }

// After Kill() there is no process object left and the answer is empty, so read the log first.
std::string Ser2netServer::Log() const { return process_ ? process_->output() : std::string(); }

}  // namespace pelion::testing
