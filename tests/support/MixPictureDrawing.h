#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "opengl_directx/ZBRenderWindow.h"

class ZBTexture;

// Stands in for the video mix on the main window's render thread: at every frame event 4 it
// draws a picture that changes each frame over a shared 1280 x 720 output in many small draws
// (as decks, effects and overlays make a frame), reads the output back (as the video recorder
// does) and hands it to the video window. Installed on a window before its frames start; the
// window's own callback still runs for every other event.
class MixPictureDrawing {
public:
    MixPictureDrawing(ZBRenderWindow& main, int drawsPerFrame);
    ~MixPictureDrawing();

    // Asked after each mixed frame on the render thread; true ends the window's frames.
    std::function<bool()> done;
    std::atomic<int> readBacks{0};   // written on the render thread

private:
    bool drawFrame(const std::shared_ptr<ZBRenderContext>& context);

    ZBRenderWindow::RenderCallback windowCallback;
    int drawsPerFrame;
    // The render thread's own, made and let go (frame event 1) there.
    std::unique_ptr<ZBTexture> output, source;
    std::vector<uint8_t> pixels, sourcePixels;
};
