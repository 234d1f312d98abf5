/*
 * Plays the server end of one loopback connection on a background thread, which records the
 * incoming bytes and replies at most once to the client's COM-PORT-OPTION offer. The test's calls
 * meet that thread through mutex_, which guards the connection, the pause flag and the record, and
 * through changed_, which wakes waiting calls after an update. A pipe carries pause and stop
 * commands, so that they interrupt a poll that has no time limit. Pausing has to come before a
 * reset.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

namespace rfc2217_tests {
namespace {

constexpr char kIac = '\xFF';
constexpr char kStop = 's';
constexpr char kPause = 'p';
// Small, so that a server that stops reading soon holds the client back.
constexpr int kReceiveBuffer = 4096;

const std::string kWillComPort = "\xFF\xFB\x2C";
// DO and WILL for binary and suppress go-ahead.
const std::string kAgreeTelnet = std::string("\xFF\xFD\x00\xFF\xFD\x03\xFF\xFB\x00\xFF\xFB\x03", 12);

bool WriteAll(int fd, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into a false result instead of a SIGPIPE that would end the test process.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ScriptedServer::ScriptedServer(Answer answer, std::string greeting)
    : answer_(answer), greeting_(std::move(greeting)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int size = kReceiveBuffer;
    // The receive buffer is set before listen so that the accepted connection inherits it. Port 0
    // lets the system pick a free port, which getsockname reads back.
    if (listener_ < 0 || setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        pipe2(control_, O_CLOEXEC) != 0)
        throw std::runtime_error("no listening socket for the scripted server");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
    // The thread has to be joined before the descriptors are closed, since it may still be polling
    // them.
    if (write(control_[1], &kStop, 1) != 1) std::terminate();
    thread_.join();
    close(listener_);
    close(control_[0]);
    close(control_[1]);
}

std::string ScriptedServer::Line() const { return "rfc2217:127.0.0.1:" + std::to_string(port_); }

void ScriptedServer::Serve() {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {control_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) <= 0 || (waits[1].revents & POLLIN)) return;
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    {
        std::lock_guard lock(mutex_);
        connection_ = connection;
    }
    changed_.notify_all();
    bool answered = answer_ == Answer::kSilent;
    waits[0] = {connection, POLLIN, 0};
    bool paused = false;
    for (;;) {
        // Once paused, only the pipe is polled; unread data on the connection would otherwise wake
        // the loop again and again.
        if (poll(paused ? waits + 1 : waits, paused ? 1 : 2, -1) <= 0) break;
        if (waits[1].revents & POLLIN) {
            char command = kStop;
            if (read(control_[0], &command, 1) != 1 || command == kStop) break;
            paused = true;
            std::lock_guard lock(mutex_);
            paused_ = true;
            changed_.notify_all();
            continue;
        }
        char buffer[4096];
        ssize_t n = read(connection, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(n));
        changed_.notify_all();
        // The search covers everything received so far, so an offer split over two reads is still
        // found.
        if (!answered && received_.find(kWillComPort) != std::string::npos) {
            std::string answer = kAgreeTelnet;
            answer += answer_ == Answer::kAgree ? "\xFF\xFD\x2C" : "\xFF\xFE\x2C";
            WriteAll(connection, answer + greeting_);
            answered = true;
        }
    }
    std::lock_guard lock(mutex_);
    // Reset may have closed the connection already and left -1 here.
    if (connection_ >= 0) close(connection_);
    connection_ = -1;
    changed_.notify_all();
}

bool ScriptedServer::Connected(std::unique_lock<std::mutex> &lock) {
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return connection_ >= 0; });
}

bool ScriptedServer::Send(const std::string &bytes) {
    std::unique_lock lock(mutex_);
    return Connected(lock) && WriteAll(connection_, bytes);
}

bool ScriptedServer::Report(std::uint8_t command, const std::string &value) {
    std::string bytes = "\xFF\xFA\x2C";
    // Server replies use the client's command number plus 100. Command 7 with value FF goes out as
    // FF FA 2C 6B FF FF FF F0, the value doubled.
    bytes += static_cast<char>(command + 100);
    for (char byte : value) {
        bytes += byte;
        if (byte == kIac) bytes += kIac;
    }
    bytes += "\xFF\xF0";
    return Send(bytes);
}

bool ScriptedServer::Received(const std::string &pattern, std::size_t from) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return received_.find(pattern, from) != std::string::npos; });
}

std::string ScriptedServer::All() {
    std::lock_guard lock(mutex_);
    return received_;
}

void ScriptedServer::Drop() {
    std::unique_lock lock(mutex_);
    if (Connected(lock)) shutdown(connection_, SHUT_RDWR);
}

void ScriptedServer::StopReading() {
    // Needs a connected client: before that, Serve takes any byte in the pipe as the end.
    if (write(control_[1], &kPause, 1) != 1) std::terminate();
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return paused_; });
}

void ScriptedServer::Reset() {
    std::lock_guard lock(mutex_);
    // The thread leaves the connection alone only while paused, so it may be closed here only
    // then. The zero linger time makes close send a reset.
    if (!paused_ || connection_ < 0) return;
    linger abort{1, 0};
    setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(connection_);
    connection_ = -1;
}

std::chrono::nanoseconds ProcessCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace rfc2217_tests
