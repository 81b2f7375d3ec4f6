#pragma once

// Starts wxWidgets on a private Xvfb display for a benchmark program that opens windows.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/init.h>

#include "common/ZBLogging.h"
#include "tests/platform/XvfbServer.h"

namespace bench {

// False, with the reason on stderr, when the display or the toolkit did not start.
inline bool startToolkitOnXvfb(XvfbServer& server, const char* programName)
{
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return false;
    }
    setenv("NO_AT_BRIDGE", "1", 1);
    ZBLogging::getInstance()->setDebuggerOutput(false);
    wxApp::SetInstance(new wxApp);
    static std::string name;
    name = programName;
    static char* args[] = {name.data(), nullptr};
    int argc = 1;
    if (!wxEntryStart(argc, args)) {
        std::fprintf(stderr, "the toolkit did not start on the private display\n");
        return false;
    }
    return true;
}

}  // namespace bench
