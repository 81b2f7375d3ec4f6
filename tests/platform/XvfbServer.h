#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

// A private X server for one test or benchmark program: Xvfb picks a free display number and
// writes it to a pipe; the server is stopped by its process id.
class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    // Sets DISPLAY for this process. Returns false (why in error()) when the server did not come up.
    // A server that names no display within its time is killed and another one started: on a
    // busy machine one may hang at start, and the test program must not wait for it for ever.
    bool start() {
        for (int attempt = 0; attempt < kAttempts; ++attempt)
            if (startOnce()) return true;
        return false;
    }

    // Asks the server to end and, should it not within its time, kills it.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!reaped(kStopTime)) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = 0;
    }

    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

private:
    static constexpr int kAttempts = 3;
    static constexpr std::chrono::seconds kStartTime{60};
    static constexpr std::chrono::seconds kStopTime{20};

    bool startOnce() {
        int fds[2];
        if (pipe(fds) != 0) return fail("pipe failed");
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // The server gets the display pipe as descriptor 3 and no other: one it inherited (a death
        // test's status pipe, the test runner's output) would keep its reader waiting for as long
        // as the server lives, and a test program that crashed leaves its server behind.
        // -noreset: without it the server resets whenever its last client leaves, and a test
        // connecting right then is refused ("no X display").
        const char* argv[] = {"Xvfb",     "-displayfd", "3",   "-screen",  "0", "1920x1080x24",
                              "-nolisten", "tcp",        "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            pid_ = 0;
            return fail("cannot run Xvfb");
        }
        const std::string number = readDisplayNumber(fds[0]);
        close(fds[0]);
        if (number.empty()) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = 0;
            return fail("Xvfb gave no display number");
        }
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        return true;
    }

    // The line the server writes once it listens; empty when it wrote none within its time.
    static std::string readDisplayNumber(int fd) {
        const auto deadline = std::chrono::steady_clock::now() + kStartTime;
        std::string number;
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            if (read(fd, &c, 1) != 1) return std::string();
            if (c == '\n') return number;
            number += c;
        }
        return std::string();
    }

    // Whether the server ended within the time.
    bool reaped(std::chrono::seconds time) const {
        const auto deadline = std::chrono::steady_clock::now() + time;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    bool fail(const char* why) {
        error_ = why;
        return false;
    }
    pid_t pid_ = 0;
    std::string display_;
    std::string error_;
};
