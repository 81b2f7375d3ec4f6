#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// A private X server (Xvfb, 1920 x 1080 x 24 unless another screen is given) for tests that
// open windows. The server picks
// a free display number and writes it to a pipe (-displayfd), so waiting for it is a plain
// blocking read, and parallel test runs never collide. DISPLAY points at it while it lives;
// the destructor stops it by its process id.
class XvfbDisplay {
public:
    explicit XvfbDisplay(const char* screen = "1920x1080x24")
        : XvfbDisplay(std::vector<std::string>{"-screen", "0", screen})
    {
    }
    // The server with these screen arguments in place of the one screen, e.g. two screens side
    // by side under Xinerama: {"-screen", "0", "1920x1080x24", "-screen", "1", "1280x720x24", "+xinerama"}.
    explicit XvfbDisplay(const std::vector<std::string>& screenArguments)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string writeEnd = std::to_string(fds[1]);
        std::vector<std::string> arguments = {"Xvfb", "-displayfd", writeEnd};
        arguments.insert(arguments.end(), screenArguments.begin(), screenArguments.end());
        // -noreset: no server reset when the last client leaves, during which a connection fails.
        arguments.insert(arguments.end(), {"-nolisten", "tcp", "-noreset"});
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // The server ends with the test process, even when the test dies without cleaning up.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return;
        display_ = ":" + number;
        if (const char* old = std::getenv("DISPLAY"))
            oldDisplay_ = old, hadDisplay_ = true;
        setenv("DISPLAY", display_.c_str(), 1);
    }
    ~XvfbDisplay()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (hadDisplay_)
            setenv("DISPLAY", oldDisplay_.c_str(), 1);
        else if (!display_.empty())
            unsetenv("DISPLAY");
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string oldDisplay_;
    bool hadDisplay_ = false;
};

// The test program's one server for the windowing toolkit, which opens its display once per
// process: every suite of a program that starts the toolkit must find the same server. Started
// on first use; it ends with the process.
inline XvfbDisplay& sharedXvfbDisplay()
{
    static XvfbDisplay* display = new XvfbDisplay();
    return *display;
}
