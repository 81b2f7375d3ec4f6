// One frame of the OpenGL engine on a skin window's render thread.

#include "opengl_directx/ZBRenderWindow.h"

#include "opengl_directx/ZBFramePacing.h"
#include "opengl_directx/ZBGLCanvas.h"

void ZBRenderWindow::renderFrameOpenGL(double smoothedSeconds, double rawSeconds)
{
    Clock clock;
    int64_t frequency = 0;
    std::function<void(int)> sleep;
    readFrameSeams(clock, frequency, sleep);
    if (!glCanvas || !glCanvas->render(smoothedSeconds)) {
        // Nothing to draw into yet: wait a frame's time before the set-up is tried again.
        sleep(ZBFramePacing::sleepMs(framePacingAverage) * 2);
        return;
    }
    ++presentCount;
    if (!renderMaxFramerate) {
        framePacingAverage = ZBFramePacing::nextAverage(framePacingAverage, rawSeconds);
        sleep(ZBFramePacing::sleepMs(framePacingAverage));
    }
}
