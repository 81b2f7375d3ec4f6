#pragma once

#include <atomic>
#include <memory>

class ZBRenderContext;

// Anything drawn over the mixed video output: texts and pictures, a looping video file, a shader,
// the singer ticker, timed pages. The video mix asks each layer once per frame, on the render
// thread, to draw itself into whatever the render context is currently drawing into.
//
// A layer checks its own visible flag: neither this base nor the container of layers does.
class ZBOverlayGraphicsLayerBase {
public:
    virtual ~ZBOverlayGraphicsLayerBase() = default;

    // Any thread.
    virtual void setVisible(bool on) { visible.exchange(on ? 1 : 0); }
    virtual int isVisible() { return visible.load(); }

    // Render thread. dt: seconds since the previous frame; width and height: the output in pixels.
    // The context is taken by value so that the call holds its own reference while it draws.
    virtual void render(double dt, std::shared_ptr<ZBRenderContext> context, float width, float height) = 0;
    // Render thread. Deletes every GPU texture the layer holds (the device was lost); the next
    // render builds them again.
    virtual void resetAllGraphicsResourcesInUse() = 0;
    // Render thread: true when the next render would change nothing in the picture (the layer
    // shows nothing and waits for nothing), so a picture composed before stays right. Only a
    // layer that knows says so.
    virtual bool isStill() { return false; }

protected:
    ZBOverlayGraphicsLayerBase() = default;

    std::atomic<int> visible{1};
};
