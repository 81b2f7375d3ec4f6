#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/app.h>
#include <wx/init.h>

#include "tests/common/XvfbDisplay.h"

// The windowing toolkit for one test, up on the test program's X server so that windows and
// dialogs are built as on screen. stop() ends it once the program it served has closed.
class TestToolkit {
public:
    TestToolkit() = default;
    ~TestToolkit() { stop(); }
    TestToolkit(const TestToolkit&) = delete;
    TestToolkit& operator=(const TestToolkit&) = delete;

    // Call with ASSERT_NO_FATAL_FAILURE.
    void start()
    {
        ASSERT_TRUE(sharedXvfbDisplay().ok()) << "Xvfb did not start";
        // No accessibility bridge: it would look for a session bus the tests do not have.
        setenv("NO_AT_BRIDGE", "1", 1);
        // The test display's software renderer (llvmpipe) rasterises on worker threads, which crash now
        // and then inside the driver when two windows' contexts, sharing their objects, draw at once.
        // The tests draw in the calling thread instead: same pictures, no driver crash.
        setenv("LP_NUM_THREADS", "0", 0);
        wxApp::SetInstance(new wxApp);
        static char name[] = "test_main_dj";
        static char* arguments[] = {name, nullptr};
        int count = 1;
        ASSERT_TRUE(wxEntryStart(count, arguments)) << "the toolkit did not start";
        started = true;
    }
    void stop()
    {
        if (started)
            wxEntryCleanup();
        started = false;
    }

private:
    bool started = false;
};
