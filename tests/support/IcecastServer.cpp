/*
 * Runs a private Icecast process for tests and reads from it over plain loopback sockets. The
 * constructor prepares a temporary folder, then picks ports, writes the configuration, spawns the
 * server and polls its status page until that answers. The outcome is left in why, which stays
 * empty on success. The pid member is positive only while there is a child to kill and reap, so
 * every path that loses the child sets it back to -1. The HTTP helpers at the end serve both the
 * start poll and the tests.
 */
#include "tests/support/IcecastServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string randomText(int length)
{
    // The array's size counts its terminating null, so the modulus is 62 and the index runs from 0
    // to 61. Letters and digits alone need no escaping when the text is put into the XML
    // configuration.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 generator(seed());
    std::string text;
    for (int i = 0; i < length; ++i)
        text += letters[generator() % (sizeof letters - 1)];
    return text;
}

// Tries a real bind on the loopback address and closes the socket at once, so the answer holds
// only for that moment: another process can take the port before the server does.
bool portIsFree(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

// A port P from the system with P + 1 free as well.
int freePortPair()
{
    for (int tries = 0; tries < 50; ++tries) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // sin_port is still 0 here, which makes the system choose an unused port; getsockname then
        // reads back which one it was.
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        const int port = ntohs(address.sin_port);
        close(fd);
        // 65535 has no successor to pair with. With 40000, for example, both 40000 and 40001 must
        // accept a bind now that the first socket is closed.
        if (port < 65535 && portIsFree(port) && portIsFree(port + 1))
            return port;
    }
    // Zero is never a usable port, so the caller takes it as "no pair found" after 50 tries.
    return 0;
}

// The constructor compares why with this text to recognise the one failure worth another attempt,
// so the early exit must be reported with exactly this constant.
constexpr const char* kExitedAtStart = "icecast2 exited at start; see its error.log";

}  // namespace

IcecastServer::IcecastServer()
{
    // mkdtemp replaces the six X characters in place, hence the modifiable string. folder is set
    // only after it succeeds, so the destructor has nothing to remove otherwise.
    std::string pattern = (std::filesystem::temp_directory_path() / "norvik-icecast-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        why = "cannot make a temporary folder";
        return;
    }
    folder = pattern;
    const std::string logs = folder + "/log";
    std::filesystem::create_directory(logs);
    source = randomText(16);
    // Another test may take the free port between the check and the server's bind: the server
    // then exits at once, and a new port pair is tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A successful start does not touch why, so the text of an earlier attempt has to go first
        // or the server would look failed. After a third early exit the text stays for failure()
        // to report.
        why.clear();
        if (startOnFreePorts() || why != kExitedAtStart)
            return;
    }
}

bool IcecastServer::startOnFreePorts()
{
    const std::string logs = folder + "/log";
    listenPort = freePortPair();
    if (!listenPort) {
        why = "no free port pair on 127.0.0.1";
        return false;
    }
    const bool root = geteuid() == 0;
    if (root) {
        // Icecast drops to nobody; the log folder must be reachable and writable for it.
        const passwd* nobody = getpwnam("nobody");
        // mkdtemp creates the folder for its owner alone (0700). Without search permission for
        // others, nobody could not reach the log folder inside it even when owning that.
        chmod(folder.c_str(), 0755);
        if (!nobody || chown(logs.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            why = "cannot give the log folder to nobody";
            return false;
        }
    }
    const std::string config = folder + "/icecast.xml";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before the server is spawned. A further attempt overwrites it with the new
    // port.
    std::ofstream(config)
        << "<icecast>\n"
           "  <location>test</location><admin>test@localhost</admin>\n"
           "  <limits><clients>20</clients><sources>4</sources><queue-size>524288</queue-size>\n"
           "    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>\n"
           "    <source-timeout>10</source-timeout><burst-size>65535</burst-size></limits>\n"
           "  <authentication><source-password>"
        << source << "</source-password><relay-password>" << randomText(16)
        << "</relay-password>\n    <admin-user>admin</admin-user><admin-password>" << randomText(16)
        << "</admin-password></authentication>\n"
           "  <hostname>127.0.0.1</hostname>\n"
           "  <listen-socket><port>"
        << listenPort
        << "</port><bind-address>127.0.0.1</bind-address>"
           "<shoutcast-mount>/stream1</shoutcast-mount></listen-socket>\n"
           "  <fileserve>1</fileserve>\n"
           "  <paths><basedir>/usr/share/icecast2</basedir><logdir>"
        << logs
        << "</logdir>\n    <webroot>/usr/share/icecast2/web</webroot>"
           "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
           "  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
           "<loglevel>3</loglevel></logging>\n"
           "  <security><chroot>0</chroot>"
        << (root ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "")
        << "</security>\n</icecast>\n";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"icecast2", "-c", config.c_str(), nullptr};
    // The return value is the error number itself, with 0 for success. argv points into config,
    // which therefore has to live until this call returns.
    const int spawned = posix_spawnp(&pid, "icecast2", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // The value of pid is unspecified after a failed spawn; resetting it keeps kill() from
        // signalling an unrelated process.
        pid = -1;
        why = "icecast2 did not start (is the icecast2 package installed?)";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A non-empty body means the server accepted a connection and answered with 200. A refused
    // connection also comes back as an empty string, so the loop simply tries again.
    while (get("/status-json.xsl").empty()) {
        int status = 0;
        // With WNOHANG the result is 0 while the child runs. Once it equals pid the child has been
        // reaped and its number may be reused, so it must be forgotten here.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            why = kExitedAtStart;
            return false;
        }
        // The child is left running with pid set; the destructor ends it. One get may itself take
        // 2 s, so the wait can overrun the 10 s a little.
        if (std::chrono::steady_clock::now() > deadline) {
            why = "icecast2 did not answer on its port within 10 s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

IcecastServer::~IcecastServer()
{
    // The process has to be gone before its folder is removed, since it still writes its logs
    // there.
    kill();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

void IcecastServer::kill()
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    // SIGKILL only requests the end; waiting reaps the child and returns once it has really
    // exited. A second call, such as the destructor's after a test's own, stops at the check
    // above.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string IcecastServer::get(const std::string& path) const
{
    return httpGet(listenPort, path, 1 << 20, 2000);
}

std::string httpGet(int port, const std::string& path, size_t maxBytes, int maxMs)
{
    // A checkMs of 0 asks after every receive. The limit ends the reading but does not cut the
    // body: with maxBytes 1000, a body of 999 bytes can still grow by a whole buffer of 16384.
    return httpGetUntil(port, path, [maxBytes](std::string_view body) { return body.size() >= maxBytes; }, maxMs, 0);
}

std::string httpGetUntil(int port, const std::string& path, const std::function<bool(std::string_view)>& enough,
                         int maxMs, int checkMs)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return {};
    }
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: norvik-test\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the server into an error return, where SIGPIPE
    // would end the test program.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        close(fd);
        return {};
    }
    std::string reply;
    size_t headerEnd = std::string::npos;
    const auto now = [] { return std::chrono::steady_clock::now(); };
    const auto deadline = now() + std::chrono::milliseconds(maxMs);
    auto nextCheck = now();
    char buffer[16384];
    for (;;) {
        // The time left is worked out anew on each pass, so maxMs bounds the whole exchange and
        // not each wait for data.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
        if (left.count() <= 0)
            break;
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, int(left.count())) <= 0)
            break;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        reply.append(buffer, size_t(got));
        // The blank line that ends the header may be split between two receives, so the whole
        // reply is searched until it is found; after that the position is kept.
        if (headerEnd == std::string::npos && (headerEnd = reply.find("\r\n\r\n")) == std::string::npos)
            continue;
        // With checkMs 500 and a check at 0 ms, data arriving at 200 and 400 ms is only appended;
        // the first data from 500 ms on is checked together with it.
        if (now() < nextCheck)
            continue;
        if (enough(std::string_view(reply).substr(headerEnd + 4)))
            break;
        nextCheck = now() + std::chrono::milliseconds(checkMs);
    }
    close(fd);
    // The first 12 characters hold the version and the status. Running out of time is no failure
    // here: whatever body came in by then is returned.
    if (reply.compare(0, 12, "HTTP/1.0 200") != 0 && reply.compare(0, 12, "HTTP/1.1 200") != 0)
        return {};
    return headerEnd == std::string::npos ? std::string() : reply.substr(headerEnd + 4);
}

std::string jsonValue(const std::string& json, const std::string& key)
{
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos)
        return {};
    // The 3 covers the key's two quotes and the colon. In {"listeners":5,"x":1} the key is found
    // at 1, so start is 1 + 9 + 3 = 13 and the value ends at the comma at 14.
    size_t start = at + key.size() + 3;
    if (start < json.size() && json[start] == '"') {
        const size_t end = json.find('"', start + 1);
        return json.substr(start + 1, end - start - 1);
    }
    const size_t end = json.find_first_of(",}", start);
    return json.substr(start, end - start);
}
