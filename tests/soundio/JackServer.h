#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>

#include "tests/common/Await.h"

extern char** environ;

// Child processes of the JACK tests: the server with its dummy driver and the JACK tools.
namespace jacktools {

// The program's JACK client, as jack_lsp lists it, and its ports ("out_0", "in_1").
constexpr const char* kProgramClient = "NorvikDecks";
inline std::string port(const char* name)
{
    return std::string(kProgramClient) + ":" + name;
}

// Starts argv[0] (looked up on PATH) with the environment of this process; -1 on failure.
inline pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tools chatter on stdout; keep the test output readable.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Waits for the child to end; its exit status, or -1 when it did not end in time (it is then
// killed).
inline int finish(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(20))
{
    int status = 0;
    const bool ended = awaitCondition([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int run(const std::vector<std::string>& args)
{
    const pid_t pid = spawn(args);
    return pid < 0 ? -1 : finish(pid);
}

// A JACK server with the dummy driver under a name of this run's own; stopped by its pid.
class DummyServer {
public:
    DummyServer(int rate, int period) : rate(rate), period(period)
    {
        static std::atomic<int> serial{0};
        name = "norvik-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        start();
        if (ready)
            setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    }
    ~DummyServer()
    {
        unsetenv("JACK_DEFAULT_SERVER");
        stop();
    }
    // The server goes away and comes back under the same name: every client must join anew.
    bool restart()
    {
        stop();
        start();
        return ready;
    }
    DummyServer(const DummyServer&) = delete;
    DummyServer& operator=(const DummyServer&) = delete;

    std::string name;
    pid_t pid = -1;
    bool ready = false;

private:
    void start()
    {
        pid = spawn({"jackd", "-n", name, "-t", "10000", "-d", "dummy", "-r", std::to_string(rate), "-p",
                     std::to_string(period)});
        ready = pid > 0 && run({"jack_wait", "-w", "-t", "15", "-s", name}) == 0;
    }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            finish(pid, std::chrono::seconds(10));   // kills it when it does not end in time
        }
        pid = -1;
        ready = false;
    }
    int rate;
    int period;
};

// Records two ports of the running server in this process, into memory made beforehand: no disk
// thread that a busy machine could starve loses frames.
class Recorder {
public:
    // Connects to the server named by JACK_DEFAULT_SERVER; ok tells whether it did.
    explicit Recorder(size_t mostFrames) : samples(2 * mostFrames, 0.0f)
    {
        jack_status_t status{};
        client = jack_client_open("norvik-test-recorder", JackNoStartServer, &status);
        if (!client)
            return;
        ports[0] = jack_port_register(client, "in_0", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports[1] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, onProcess, this);
        ok = ports[0] && ports[1] && jack_activate(client) == 0;
    }
    ~Recorder()
    {
        if (client)
            jack_client_close(client);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Records frames from the two ports; false when it could not connect or took too long.
    bool record(const std::string& left, const std::string& right, size_t frames, std::vector<float>& out)
    {
        if (!ok || frames * 2 > samples.size())
            return false;
        const std::string mine[2] = {std::string(jack_get_client_name(client)) + ":in_0",
                                     std::string(jack_get_client_name(client)) + ":in_1"};
        if (jack_connect(client, left.c_str(), mine[0].c_str()) != 0 ||
            jack_connect(client, right.c_str(), mine[1].c_str()) != 0)
            return false;
        wanted.store(frames);
        written.store(0);
        recording.store(true);
        const bool done = awaitCondition([&] { return written.load() >= frames; },
                                         std::chrono::seconds(3 + 3 * frames / size_t(jack_get_sample_rate(client))));
        recording.store(false);
        jack_disconnect(client, left.c_str(), mine[0].c_str());
        jack_disconnect(client, right.c_str(), mine[1].c_str());
        out.assign(samples.begin(), samples.begin() + long(2 * std::min(frames, written.load())));
        return done;
    }

private:
    static int onProcess(jack_nframes_t frames, void* self)
    {
        auto* r = static_cast<Recorder*>(self);
        if (!r->recording.load())
            return 0;
        const size_t at = r->written.load();
        const size_t n = std::min(size_t(frames), r->wanted.load() - std::min(at, r->wanted.load()));
        const auto* left = static_cast<const float*>(jack_port_get_buffer(r->ports[0], frames));
        const auto* right = static_cast<const float*>(jack_port_get_buffer(r->ports[1], frames));
        interleave(left, right, n, r->samples.data() + 2 * at);
        r->written.store(at + n);
        return 0;
    }
    // The port buffers are shared memory written by another client, which the server's graph
    // runs before this one across processes, where ThreadSanitizer cannot follow: it does not
    // watch these reads.
    __attribute__((no_sanitize("thread"))) static void interleave(const float* left, const float* right, size_t n,
                                                                   float* out)
    {
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }
    }

    jack_client_t* client = nullptr;
    jack_port_t* ports[2] = {nullptr, nullptr};
    std::vector<float> samples;
    std::atomic<bool> recording{false};
    std::atomic<size_t> wanted{0};
    std::atomic<size_t> written{0};
    bool ok = false;
};

}  // namespace jacktools
