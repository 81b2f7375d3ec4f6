// skinviewer: shows a skin in a real render window without the audio engine. The decks play
// made-up tracks (titles, times, positions, waveform overviews, play states, a clock that starts
// at a fixed time), and every control callback is printed, one line each.
//
//   skinviewer <skin.xml> [--engine 0|1] [--screenshot <picture.png>]
//
// --engine chooses the window's render engine: 1 (the default) as the program uses, 0 OpenGL.
//
// With --screenshot the frames advance by exactly 1/30 s, the first frame with the skin in place
// is written as a PNG and the viewer closes: the golden picture of the screenshot test is made
// this way (scripts/update-golden.sh).

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/timer.h>

#include "common/ZBThread.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tools/skinviewer/SkinViewer.h"

namespace {

std::string skinFile;
std::string screenshotFile;
int engine = 1;
// What the process ends with: the event loop's own status says nothing about the screenshot.
int exitCode = 0;

// The screenshot run gives up after this long without a first frame.
constexpr int kScreenshotTimeoutMs = 30000;

bool savePicture(const SkinViewer::Frame& frame, const std::string& path)
{
    wxImage image(frame.width, frame.height, false);
    unsigned char* rgb = image.GetData();
    for (size_t pixel = 0; pixel < size_t(frame.width) * size_t(frame.height); ++pixel)
        for (size_t channel = 0; channel < 3; ++channel)
            rgb[pixel * 3 + channel] = frame.rgba[pixel * 4 + channel];
    return image.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
}

class SkinViewerApp : public wxApp {
public:
    bool OnInit() override
    {
        wxImage::AddHandler(new wxPNGHandler);
        SkinViewer::Options options;
        options.skinFile = skinFile;
        options.keepFrames = !screenshotFile.empty();
        options.engine = engine;
        if (options.keepFrames) {
            ZBRenderWindow::setFrameClock([step = int64_t(0)]() mutable { return ++step; }, 30);
        }
        std::string error;
        viewer = SkinViewer::open(options, error);
        if (!viewer) {
            std::fprintf(stderr, "error: %s\n", error.c_str());
            exitCode = 1;
            return false;
        }
        if (options.keepFrames) {
            poll.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { checkScreenshot(); });
            poll.Start(20);
            startedAt = wxGetLocalTimeMillis();
        }
        return true;
    }

    int OnExit() override
    {
        poll.Stop();
        viewer.reset();
        return exitCode;
    }

private:
    void checkScreenshot()
    {
        SkinViewer::Frame frame;
        if (viewer->getFirstFrame(frame)) {
            poll.Stop();
            if (!savePicture(frame, screenshotFile)) {
                std::fprintf(stderr, "error: cannot write '%s'\n", screenshotFile.c_str());
                exitCode = 1;
            }
            viewer->getWindow()->Close(true);
        } else if (wxGetLocalTimeMillis() - startedAt > kScreenshotTimeoutMs) {
            poll.Stop();
            std::fprintf(stderr, "error: no frame was presented\n");
            exitCode = 1;
            viewer->getWindow()->Close(true);
        }
    }

    std::unique_ptr<SkinViewer> viewer;
    wxTimer poll;
    wxLongLong startedAt;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(SkinViewerApp);

int main(int argc, char** argv)
{
    // The skin comes first; the options follow in any order, each at most once.
    bool shape = argc >= 2 && argv[1][0] != '-';
    bool engineGiven = false;
    for (int i = 2; shape && i < argc; i += 2) {
        if (i + 1 >= argc) {
            shape = false;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && screenshotFile.empty()) {
            screenshotFile = argv[i + 1];
            shape = !screenshotFile.empty();
        } else if (std::strcmp(argv[i], "--engine") == 0 && !engineGiven &&
                   (std::strcmp(argv[i + 1], "0") == 0 || std::strcmp(argv[i + 1], "1") == 0)) {
            engine = argv[i + 1][0] - '0';
            engineGiven = true;
        } else {
            shape = false;
        }
    }
    if (!shape) {
        std::fprintf(stderr, "usage: %s <skin.xml> [--engine 0|1] [--screenshot <picture.png>]\n", argv[0]);
        return 2;
    }
    skinFile = std::filesystem::absolute(argv[1]).string();
    // Render threads talk to the X server too; Xlib must know before anything opens a display.
    XInitThreads();
    ZBThread::setCurrentThreadName("main");
    char* toolkitArgs[] = {argv[0], nullptr};
    int toolkitArgc = 1;
    const int status = wxEntry(toolkitArgc, toolkitArgs);
    return status != 0 ? status : exitCode;
}
