#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP peer on 127.0.0.1 (port chosen by the system) that answers every connection with the
// same canned bytes, byte for byte, and closes it: for peers that speak HTTP wrongly or not at
// all. It can first read the request up to its empty line, and keep what it read.
class RawTcpPeer {
public:
    RawTcpPeer() = default;
    ~RawTcpPeer();
    RawTcpPeer(const RawTcpPeer&) = delete;
    RawTcpPeer& operator=(const RawTcpPeer&) = delete;

    // Binds and starts answering. False with the reason in error.
    bool start(std::string cannedBytes, bool readRequestFirst, std::string* error);
    // Closes the listening socket and every open connection, and joins the thread. Returns
    // within a few milliseconds; safe to call twice.
    void stop();

    int port() const { return boundPort; }
    // The requests read so far (with readRequestFirst), in arrival order.
    std::vector<std::string> requests() const;
    int connections() const { return accepted.load(); }

private:
    void run();

    std::string canned;
    bool readFirst = false;
    int listener = -1;
    int wakePipe[2] = {-1, -1};
    int boundPort = 0;
    std::atomic<int> accepted{0};
    mutable std::mutex lock;
    std::vector<std::string> received;
    std::thread thread;
};
