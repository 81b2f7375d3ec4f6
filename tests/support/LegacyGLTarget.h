#pragma once

#include <cstdint>
#include <vector>

// The X display (a Display*) the tests' own GL contexts use, opened once and kept for the whole
// test program: closing it unloads the graphics driver, whose remaining allocations the leak
// checker could then no longer attribute to it. Null without a display.
void* sharedGLTestDisplay();

// A legacy (compatibility profile) GL context current on the calling thread, drawing into an RGBA
// framebuffer of the given size, with a 2D projection of that size and y downwards, as the OpenGL
// engine's frame sets it up. The loader is initialised. Needs an X display.
class LegacyGLTarget {
public:
    LegacyGLTarget(int width, int height);
    ~LegacyGLTarget();
    LegacyGLTarget(const LegacyGLTarget&) = delete;
    LegacyGLTarget& operator=(const LegacyGLTarget&) = delete;

    bool ok() const { return framebuffer != 0; }
    // Waits until the GL has done everything asked of it.
    void finish();
    // RGBA rows, bottom row first.
    std::vector<uint8_t> readBack();

    const int width, height;

private:
    void* display = nullptr;
    void* context = nullptr;
    unsigned long surface = 0;
    unsigned framebuffer = 0, colour = 0;
};
