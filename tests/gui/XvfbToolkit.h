#pragma once

// A private X server (see tests/common/XvfbDisplay.h) with the windowing toolkit started on it, for
// tests of native menus, dialogs and controls. The toolkit binds to its display once per process,
// so every test of a program shares one: sharedXvfbToolkit().

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "tests/common/XvfbDisplay.h"

class XvfbToolkit {
public:
    XvfbToolkit() = default;
    ~XvfbToolkit() { stop(); }
    XvfbToolkit(const XvfbToolkit&) = delete;
    XvfbToolkit& operator=(const XvfbToolkit&) = delete;

    // Empty on success, else why the display or the toolkit could not start.
    std::string start()
    {
        server = std::make_unique<XvfbDisplay>();
        if (!server->ok())
            return "Xvfb (package xvfb) did not report a display";
        // No accessibility bridge: it would look for a session bus the tests do not have.
        setenv("NO_AT_BRIDGE", "1", 1);
        wxApp::SetInstance(new wxApp);
        static char name[] = "test_gui";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        if (!wxEntryStart(argc, argv))
            return "the toolkit did not start on display " + server->display();
        started = true;
        return {};
    }

    void stop()
    {
        if (started)
            wxEntryCleanup();
        started = false;
        server.reset();
    }

private:
    std::unique_ptr<XvfbDisplay> server;
    bool started = false;
};

// The process's one display and toolkit, started on first use and stopped when the program ends.
// Answers empty when they run, else why not.
inline const std::string& sharedXvfbToolkit()
{
    static XvfbToolkit toolkit;
    static const std::string error = toolkit.start();
    return error;
}

// A test fixture whose tests need the toolkit running.
class XvfbToolkitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
    }
};
