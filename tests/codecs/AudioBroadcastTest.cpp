#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <iostream>

#include "tests/support/IcecastServer.h"
#include "RecordingChecks.h"
#include "codecs/ZBAudioBroadcast.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"

namespace {

constexpr int kBlock = 512;

// The engine's output tap: a 1 kHz sine in 512-frame blocks, paced by the clock (in real time, or
// faster where a test waits for much audio; the worker takes up to its one-second ring a pass).
class PacedFeeder {
public:
    explicit PacedFeeder(ZBAudioBroadcast& target, int speed = 1)
        : worker([this, &target, speed] {
              const auto start = std::chrono::steady_clock::now();
              for (long block = 0; !done.load(); ++block) {
                  const std::vector<float> frames = sineFrames(kBlock, 1000.0, -6.0, block * kBlock);
                  target.write(frames.data(), kBlock);
                  std::this_thread::sleep_until(
                      start + std::chrono::microseconds((block + 1) * kBlock * 1000000 / 44100 / speed));
              }
          })
    {
    }
    ~PacedFeeder()
    {
        done = true;
        worker.join();
    }

private:
    std::atomic<bool> done{false};
    std::thread worker;
};

class AudioBroadcastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.failure().empty()) << "icecast2: " << server.failure();
        signal(SIGPIPE, SIG_IGN);   // as the program does: a lost peer is an error code, not a signal
        testing::internal::CaptureStderr();
        capturing = true;
        caster.port = ZBString(std::to_string(server.port()));
        caster.password = ZBString(server.sourcePassword());
    }
    void TearDown() override
    {
        caster.stop();
        if (capturing) {
            // A failed test shows what the caster logged: a connect that never comes says why only there.
            const std::string text = log();
            if (HasFailure())
                std::cerr << text;
        }
    }
    // Everything logged so far; ends the capture. The password must never be in it.
    std::string log()
    {
        capturing = false;
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(text.find(server.sourcePassword()), std::string::npos) << "the log holds the source password";
        return text;
    }
    bool connects() { return awaitCondition([&] { return caster.isConnected(); }, std::chrono::seconds(15)); }
    bool goesIdle(std::chrono::seconds limit = std::chrono::seconds(15))
    {
        return awaitCondition([&] { return !caster.isRunning(); }, limit);
    }

    IcecastServer server;
    ZBAudioBroadcast caster;
    bool capturing = false;
};

struct StreamCase {
    int format;
    int protocol;
    int bitrate;
    const char* codec;
};

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.codec << " protocol " << c.protocol << " at " << c.bitrate;
}

class AudioBroadcastStreamTest : public AudioBroadcastTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(AudioBroadcastStreamTest, ListenersHearTheTone)
{
    const StreamCase c = GetParam();
    TempFolder folder;
    caster.format = c.format;
    caster.protocol = c.protocol;
    caster.bitrate = c.bitrate;
    caster.name = ZBString("Norvik test stream");
    caster.description = ZBString("Sine at one kilohertz");
    caster.genre = ZBString("Test tones");
    caster.start();
    ASSERT_TRUE(connects());
    if (c.format == 0) {
        EXPECT_EQ(caster.protocol, 0);   // Vorbis goes out as Icecast 2 whatever was asked
    }
    {
        PacedFeeder feeder(caster);
        // Icecast fills the stream's fields one after another as the source's data comes in.
        std::string status;
        ASSERT_TRUE(awaitCondition([&] {
            status = server.get("/status-json.xsl");
            return !jsonValue(status, "listenurl").empty() && !jsonValue(status, "bitrate").empty();
        }));
        EXPECT_EQ(jsonValue(status, "server_name"), "Norvik test stream");
        if (c.protocol != 1) {   // the Shoutcast source protocol has no description
            EXPECT_EQ(jsonValue(status, "server_description"), "Sine at one kilohertz");
        }
        EXPECT_EQ(jsonValue(status, "genre"), "Test tones");
        EXPECT_EQ(jsonValue(status, "bitrate"), std::to_string(c.bitrate));

        // How soon a listener hears audio depends on how busy the machine is (and an Ogg page
        // holds seconds of a tone): listen until two seconds of it have come.
        constexpr size_t kTwoSeconds = 2u * 2u * 44100u;
        const std::string path = folder / "heard";
        std::vector<float> decoded;
        const std::string heard = httpGetUntil(
            server.port(), "/stream1",
            [&](std::string_view body) {
                std::ofstream(path, std::ios::binary) << body;
                decoded = decodeFloat(path);
                return decoded.size() >= kTwoSeconds;
            },
            60000, 500);
        ASSERT_FALSE(heard.empty());
        std::ofstream(path, std::ios::binary) << heard;
        EXPECT_EQ(probeAudio(path)["codec_name"], c.codec);
        ASSERT_GE(decoded.size(), kTwoSeconds);
        EXPECT_NEAR(measuredHz(decoded, 4410, decoded.size() / 2 - 4410), 1000.0, 2.0);
        const double blocks = caster.getStreamedSeconds() * 44100.0 / 4096.0;
        EXPECT_GT(blocks, 10.0);
        EXPECT_NEAR(blocks, std::round(blocks), 0.01);
    }
    caster.stop();
    ASSERT_TRUE(goesIdle());
    EXPECT_EQ(caster.getStreamedSeconds(), 0.0f);
    EXPECT_FALSE(caster.isConnected());
    const std::string text = log();
    if (c.format == 1 && c.protocol == 1) {
        EXPECT_NE(text.find("broadcast: protocol: Shoutcast"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(FormatsAndProtocols, AudioBroadcastStreamTest,
                         ::testing::Values(StreamCase{0, 0, 128, "vorbis"}, StreamCase{1, 0, 128, "mp3"},
                                           StreamCase{1, 0, 320, "mp3"}, StreamCase{1, 1, 128, "mp3"},
                                           StreamCase{0, 1, 128, "vorbis"}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return std::string(info.param.codec) + "_protocol" + std::to_string(info.param.protocol) +
                                    "_" + std::to_string(info.param.bitrate);
                         });

// Count of a text in a log.
size_t occurrences(const std::string& log, const std::string& text)
{
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// Starts pressed while a connect is under way belong to that connect: one connection, which
// stays on air.
TEST_F(AudioBroadcastTest, StartsDuringAConnectMakeOneConnectionThatStays)
{
    caster.format = 1;
    caster.start();
    int starts = 0;
    while (caster.isConnecting() && starts < 100000) {
        caster.start();
        ++starts;
    }
    ASSERT_TRUE(connects());
    caster.start();   // on air: nothing
    {
        PacedFeeder feeder(caster);
        // A second connect would come at the worker's next pass and end the broadcast.
        EXPECT_FALSE(awaitCondition([&] { return !caster.isConnected(); }, std::chrono::seconds(2)));
        EXPECT_TRUE(caster.isRunning());
        std::string status;
        ASSERT_TRUE(awaitCondition([&] {
            status = server.get("/status-json.xsl");
            return !jsonValue(status, "listenurl").empty();
        }));
        EXPECT_EQ(occurrences(status, "\"listenurl\""), 1u) << status;
    }
    caster.stop();
    ASSERT_TRUE(goesIdle());
    const std::string text = log();
    EXPECT_EQ(occurrences(text, "status: connected"), 1u);
    EXPECT_EQ(occurrences(text, "Shoutcast failed connect"), 0u);
    EXPECT_EQ(occurrences(text, "status: NOT connected"), 0u);
}

// A stop pressed the moment the connection comes up, then a start the moment the broadcast is
// idle: the stop's request must not end the next connection. The caster is watched without a
// pause, so that the stop lands while the worker still finishes its connect and the start while
// it still closes the cancelled connection.
TEST_F(AudioBroadcastTest, AStartRightAfterAStopStaysConnected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto spinUntil = [&](const std::function<bool()>& done) {
        while (!done() && std::chrono::steady_clock::now() < deadline) {
        }
        return done();
    };
    for (int cycle = 0; cycle < 5; ++cycle) {
        caster.start();
        ASSERT_TRUE(spinUntil([&] { return caster.isRunning(); })) << "cycle " << cycle;
        caster.stop();
        ASSERT_TRUE(spinUntil([&] { return !caster.isRunning(); })) << "cycle " << cycle;
    }
    caster.start();
    ASSERT_TRUE(connects());
    PacedFeeder feeder(caster);
    EXPECT_FALSE(awaitCondition([&] { return !caster.isConnected(); }, std::chrono::seconds(2)));
}

// A stream server that takes the source and then reads nothing more: the socket stays open, the
// send queue would grow without end. It answers libshout's TLS probe ("OPTIONS") and each
// "SOURCE" request with 200 and, after a "SOURCE", leaves the connection unread.
class StalledServer {
public:
    StalledServer()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0) {
            why = "cannot listen on 127.0.0.1";
            return;
        }
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        listenPort = ntohs(address.sin_port);
        worker = std::thread([this] { serve(); });
    }
    ~StalledServer()
    {
        stopping.store(true);
        if (worker.joinable())
            worker.join();
        for (int held : unread)
            close(held);
        close(listener);
    }
    const std::string& failure() const { return why; }
    int port() const { return listenPort; }
    bool tookASource() const { return sources.load() > 0; }

private:
    // Waits up to 100 ms for fd to become readable; false meanwhile or when stopping.
    bool readable(int fd)
    {
        pollfd entry{fd, POLLIN, 0};
        return !stopping.load() && poll(&entry, 1, 100) > 0;
    }
    void serve()
    {
        while (!stopping.load()) {
            if (!readable(listener))
                continue;
            const int peer = accept(listener, nullptr, nullptr);
            if (peer < 0)
                continue;
            bool keep = false;
            for (bool more = true; more && !stopping.load();) {
                std::string head;
                char byte = 0;
                while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                    if (!readable(peer)) {
                        if (stopping.load())
                            break;
                        continue;
                    }
                    if (recv(peer, &byte, 1, 0) != 1)
                        break;
                    head += byte;
                }
                if (head.find("\r\n\r\n") == std::string::npos)
                    break;   // the client closed
                const std::string yes = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                send(peer, yes.data(), yes.size(), MSG_NOSIGNAL);
                more = head.rfind("OPTIONS", 0) == 0;
                keep = !more;
            }
            if (keep) {
                unread.push_back(peer);
                sources.fetch_add(1);
            } else {
                close(peer);
            }
        }
    }

    int listener = -1;
    int listenPort = 0;
    std::string why;
    std::vector<int> unread;
    std::atomic<int> sources{0};
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// Loopback lets the kernel take megabytes before libshout's own queue grows. A small send buffer
// on the broadcaster's socket to the server (found by its peer) shows the stall within seconds.
bool capSendBufferTowards(int port, int bytes)
{
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != port)
            continue;
        found = setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0 || found;
    }
    return found;
}

TEST_F(AudioBroadcastTest, AServerThatStopsReadingIsALostLinkAfterAFewSeconds)
{
    StalledServer stalled;
    ASSERT_TRUE(stalled.failure().empty()) << stalled.failure();
    caster.format = 1;
    caster.port = ZBString(std::to_string(stalled.port()));
    caster.start();
    ASSERT_TRUE(connects());
    EXPECT_TRUE(stalled.tookASource());
    ASSERT_TRUE(capSendBufferTowards(stalled.port(), 4096));
    {
        PacedFeeder feeder(caster, 3);
        ASSERT_TRUE(awaitCondition([&] { return !caster.isConnected(); }, std::chrono::seconds(30)));
        const float lostAt = caster.getStreamedSeconds();
        EXPECT_TRUE(caster.isRunning());   // no silent stop: the owner stops it
        // More audio after the loss: nothing more queued, nothing more logged.
        ASSERT_TRUE(awaitCondition([&] { return caster.getStreamedSeconds() > lostAt + 2.0f; }));
        EXPECT_FALSE(caster.isConnected());
    }
    caster.stop();
    ASSERT_TRUE(goesIdle());
    const std::string text = log();
    EXPECT_EQ(occurrences(text, "broadcast: Lost connection to streaming server") +
                  occurrences(text, "broadcast: NOT opened anymore"),
              1u)
        << text;
    // The queue is logged while it grows, a few seconds' worth of blocks at most.
    EXPECT_LT(occurrences(text, "DEBUG: queue length"), 200u);
}

TEST_F(AudioBroadcastTest, WriteIsRefusedUntilConnected)
{
    const std::vector<float> block = sineFrames(kBlock);
    EXPECT_EQ(caster.write(block.data(), kBlock), 0);
    EXPECT_FALSE(caster.isConnected());
    EXPECT_EQ(caster.getStreamedSeconds(), 0.0f);
    caster.stop();   // idle: nothing happens
    caster.start();
    ASSERT_TRUE(connects());
    EXPECT_EQ(caster.write(block.data(), kBlock), 1);
}

TEST_F(AudioBroadcastTest, AWrongPasswordGivesUpAfterThreeAttemptsAndTheRightOneConnects)
{
    caster.password = ZBString("not-the-password");
    const auto started = std::chrono::steady_clock::now();
    caster.start();
    ASSERT_TRUE(awaitCondition([&] { return !caster.isConnecting(); }));
    // Three refusals with a second between them; the upper bound only says it gave up, with
    // room for a loaded machine (each refusal is a round trip to the server).
    EXPECT_GT(msSince(started), 1800.0);
    EXPECT_LT(msSince(started), 15000.0);
    EXPECT_FALSE(caster.isRunning());
    EXPECT_FALSE(caster.isConnected());
    caster.password = ZBString(server.sourcePassword());
    caster.start();
    const bool connected = connects();
    const std::string text = log();
    EXPECT_TRUE(connected) << text;
    EXPECT_NE(text.find("Shoutcast failed connect. Failures:3"), std::string::npos);
    EXPECT_NE(text.find("status: NOT connected"), std::string::npos);
    EXPECT_NE(text.find("status: connected"), std::string::npos);
}

TEST_F(AudioBroadcastTest, StopCancelsAConnectToAServerThatNeverAnswers)
{
    // A socket that the kernel accepts connections on and nobody ever reads.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    caster.port = ZBString(std::to_string(ntohs(address.sin_port)));

    caster.start();
    // The worker is inside the connect by then (its pending wait lasts 10 s); an instrumented
    // worker needs longer to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(600) * kSanitizerSlowdown);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(caster.isConnecting());
    caster.stop();
    ASSERT_TRUE(awaitCondition([&] { return !caster.isConnecting(); }));
    EXPECT_LT(msSince(stopped), 1000.0);
    EXPECT_FALSE(caster.isRunning());
    EXPECT_FALSE(awaitCondition([&] { return caster.isRunning(); }, std::chrono::seconds(1)));
    close(silent);
    const std::string text = log();
    EXPECT_NE(text.find("Connection pending. Sleeping..."), std::string::npos);
    EXPECT_EQ(text.find("status: connected"), std::string::npos);
}

TEST_F(AudioBroadcastTest, AnEncoderThatCannotStartLeavesTheBroadcastIdle)
{
    caster.bitrate = 5;   // no Vorbis mode that low
    caster.start();
    ASSERT_TRUE(awaitCondition([&] { return !caster.isConnecting(); }));
    EXPECT_FALSE(caster.isRunning());
    EXPECT_FALSE(caster.isConnected());
    const std::string text = log();
    EXPECT_NE(text.find("connected to broadcast server (encoderOK=0)"), std::string::npos);
    EXPECT_NE(text.find("disconnected from broadcast server"), std::string::npos);
}

TEST_F(AudioBroadcastTest, AServerThatDiesMidStreamIsLoggedAndStopStillWorks)
{
    caster.format = 1;
    caster.start();
    ASSERT_TRUE(connects());
    {
        PacedFeeder feeder(caster);
        ASSERT_TRUE(awaitCondition([&] { return caster.getStreamedSeconds() > 0.5f; }));
        server.kill();
        ASSERT_TRUE(awaitCondition([&] { return !caster.isConnected(); })) << log();
        EXPECT_TRUE(caster.isRunning());   // no automatic reconnection, no silent stop
    }
    caster.stop();
    ASSERT_TRUE(goesIdle(std::chrono::seconds(5)));
    const std::string text = log();
    EXPECT_NE(text.find("DEBUG: Send error"), std::string::npos);
    EXPECT_NE(text.find("broadcast: NOT opened anymore"), std::string::npos);
}

}  // namespace
