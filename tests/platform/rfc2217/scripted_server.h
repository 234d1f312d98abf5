// A small RFC 2217 server of the tests' own on 127.0.0.1: it takes one
// connection, answers the client's option requests as it is told, sends
// what the test gives it, and shows the test every byte the client sent,
// as it came (Telnet layer and all).  It runs on a thread of its own, so
// that OpenComm can negotiate with it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace rfc2217_tests {

class ScriptedServer {
public:
    enum class Answer {
        kAgree,           // to binary, suppress go-ahead and the COM-PORT-OPTION
        kRefuseComPort,   // to binary and suppress go-ahead only
        kSilent,          // to nothing
    };

    // greeting: bytes sent right after the answers.
    explicit ScriptedServer(Answer answer = Answer::kAgree, std::string greeting = {});
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    // The port's line: rfc2217:127.0.0.1:PORT.
    std::string Line() const;

    // Sends bytes as they are; false when no client is connected.
    bool Send(const std::string &bytes);
    // Sends IAC SB COM-PORT-OPTION (command + 100) value IAC SE, escaped.
    bool Report(std::uint8_t command, const std::string &value);
    // True once the client has sent pattern (after from bytes of all it
    // sent); false after ten seconds.
    bool Received(const std::string &pattern, std::size_t from = 0);
    // Everything the client sent so far.
    std::string All();
    // Ends the connection.
    void Drop();
    // Stops reading what the client sends, so that its writes back up
    // (the server's receive buffer is small).
    void StopReading();
    // After StopReading: ends the connection abruptly (a reset).
    void Reset();

private:
    void Serve();
    // Waits up to ten seconds for the client's connection.
    bool Connected(std::unique_lock<std::mutex> &lock);

    const Answer answer_;
    const std::string greeting_;
    int listener_ = -1;
    int port_ = 0;
    // A pipe to the thread: kStop ends it, kPause stops its reading.
    int control_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable changed_;
    int connection_ = -1;  // guarded by mutex_
    bool paused_ = false;   // guarded by mutex_
    std::string received_;  // guarded by mutex_
    std::thread thread_;
};

// The processor time the whole process has used so far.
std::chrono::nanoseconds ProcessCpuTime();

}  // namespace rfc2217_tests
