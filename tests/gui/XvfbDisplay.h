#pragma once

// An Xvfb server of the test binary's own (a free display picked by the server, -displayfd) and
// the windowing toolkit started on it, for tests of native menus and controls. Started once by a
// suite's set-up and stopped by process id in its tear-down.

#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/init.h>

class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay() { stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Empty on success, else why the display could not start.
    std::string start()
    {
        int channel[2];
        if (pipe(channel) != 0)
            return "no pipe for Xvfb's display number";
        // The server gets the write end of the pipe only, its output goes nowhere, and it ends with
        // the test program even when that dies without its tear-down.
        const std::string fd = std::to_string(channel[1]);
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            close(channel[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(channel[1]);
        if (pid < 0) {
            close(channel[0]);
            return "Xvfb could not be started";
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
            return "Xvfb (package xvfb) did not report a display within 20 s";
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
