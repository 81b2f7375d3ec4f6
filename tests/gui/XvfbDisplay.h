#pragma once

// An Xvfb server of the test binary's own (a free display picked by the server, -displayfd) and
// the windowing toolkit started on it, for tests of native menus and controls. Started once by a
// suite's set-up and stopped by process id in its tear-down.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/init.h>

extern char** environ;

class XvfbDisplay {
public:
    // Empty on success, else why the display could not start.
    std::string start()
    {
        int channel[2];
        if (pipe(channel) != 0)
            return "no pipe for Xvfb's display number";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, channel[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);   // O_WRONLY
        std::string fd = std::to_string(channel[1]);
        std::string program = "Xvfb";
        std::string displayfd = "-displayfd";
        std::string screen = "-screen", number = "0", size = "1920x1080x24";
        std::string nolisten = "-nolisten", tcp = "tcp";
        char* arguments[] = {program.data(), displayfd.data(), fd.data(), screen.data(), number.data(),
                             size.data(), nolisten.data(), tcp.data(), nullptr};
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(channel[1]);
        if (spawned != 0) {
            close(channel[0]);
            pid = -1;
            return "Xvfb (package xvfb) is not installed";
        }
        std::string display;
        pollfd wait{channel[0], POLLIN, 0};
        char buffer[32];
        while (poll(&wait, 1, 20000) > 0) {
            const ssize_t got = read(channel[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            display.append(buffer, size_t(got));
            if (display.find('\n') != std::string::npos)
                break;
        }
        close(channel[0]);
        while (!display.empty() && (display.back() == '\n' || display.back() == '\r'))
            display.pop_back();
        if (display.empty())
            return "Xvfb did not report its display within 20 s";
        setenv("DISPLAY", (":" + display).c_str(), 1);
        // No accessibility bridge: it would look for a session bus the tests do not have.
        setenv("NO_AT_BRIDGE", "1", 1);
        wxApp::SetInstance(new wxApp);
        static char name[] = "test_gui";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        if (!wxEntryStart(argc, argv))
            return "the toolkit did not start on display :" + display;
        started = true;
        return {};
    }

    void stop()
    {
        if (started)
            wxEntryCleanup();
        started = false;
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        pid = -1;
    }

private:
    pid_t pid = -1;
    bool started = false;
};
