#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

// A private Icecast 2 server on 127.0.0.1 for the broadcaster's tests: a generated config with
// free ports (P for Icecast, P + 1 for Shoutcast sources), random source and admin passwords and
// a temporary log folder. Started by the constructor, stopped by process id in the destructor.
// Under root, Icecast refuses to run unless it drops to "nobody", so the folder is made
// reachable and its log folder writable for that user.
class IcecastServer {
public:
    IcecastServer();
    ~IcecastServer();
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    // Empty when the server is up; else why it could not start.
    const std::string& failure() const { return why; }
    int port() const { return listenPort; }
    const std::string& sourcePassword() const { return source; }
    // Stops the server at once (a server that dies under a live stream).
    void kill();

    // The body of GET path on the server; empty when it does not answer with 200.
    std::string get(const std::string& path) const;

private:
    // Writes the configuration for a fresh port pair and starts the server; false with why set.
    bool startOnFreePorts();

    std::string folder;
    std::string why;
    std::string source;
    int listenPort = 0;
    pid_t pid = -1;
};

// The body of an HTTP/1.0 GET on 127.0.0.1:port, read until the server closes or maxBytes or
// maxMs is reached; empty unless the status is 200.
std::string httpGet(int port, const std::string& path, size_t maxBytes = 1 << 20, int maxMs = 5000);

// The same GET, read until enough(body so far) holds, the server closes or maxMs is reached: a
// listener that keeps listening until it has heard what it waits for. enough is asked whenever
// data came in and checkMs have passed since it was last asked.
std::string httpGetUntil(int port, const std::string& path, const std::function<bool(std::string_view)>& enough,
                         int maxMs, int checkMs);

// The value of "key": in a flat JSON text ("" when absent): enough for Icecast's status page.
std::string jsonValue(const std::string& json, const std::string& key);
