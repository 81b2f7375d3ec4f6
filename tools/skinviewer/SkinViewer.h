#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/skinviewer/SimulatedDecks.h"

class ZBDrawNode;
class ZBRenderWindow;

// The skin viewer: a skin in a real render window, fed simulated deck state instead of the audio
// engine, logging every control callback. The skin's script runs, its debug lines logged. The state changes on the GUI thread at each frame tick
// of the window, under the skin lock; the render thread only draws.
//
// One viewer at a time (the window's frame tick is a plain function). Made, used and closed on
// the GUI thread; frames() may be read from any thread.
class SkinViewer {
public:
    struct Options {
        std::string skinFile;
        // Where the window opens (screen pixels).
        int x = 0, y = 0;
        // Keep the pictures the window presents: the first one with the skin in place and the
        // latest one. Reading a frame back costs time, so only screenshots and tests ask for it.
        bool keepFrames = false;
        // The render engine of the window: 1 the Direct3D-shaped one the program uses, 0 OpenGL.
        int engine = 1;
        // Each control callback as one line (default: standard output).
        std::function<void(const std::string& line)> log;
    };

    // A presented picture: RGBA, top row first.
    struct Frame {
        int width = 0, height = 0;
        std::vector<uint8_t> rgba;
        int64_t number = 0;   // frames presented before it since the skin was in place
    };

    // Finds the skin's picture for its own design size, opens the window and loads the skin.
    // Null with the reason in error when the skin does not load.
    static std::unique_ptr<SkinViewer> open(const Options& options, std::string& error);
    // Closes the window if it is still open and waits for it to go.
    ~SkinViewer();
    SkinViewer(const SkinViewer&) = delete;
    SkinViewer& operator=(const SkinViewer&) = delete;

    ZBRenderWindow* getWindow() const { return window; }
    SimulatedDecks& getDecks() { return decks; }

    // The frame tick's work (GUI thread, under the skin lock): the decks move on by seconds.
    void tick(double seconds);

    // False until the first frame with the skin in place was presented (keepFrames only).
    bool getFirstFrame(Frame& frame) const;
    bool getLatestFrame(Frame& frame) const;
    // Frames drawn since the skin was in place.
    int64_t getFramesDrawn() const { return framesDrawn.load(); }

    // Writes a line to the log (the skin script's debug lines and asked-for actions).
    void logLine(const std::string& line);
    // Writes a callback to the log (the logging callbacks call this).
    void logCallback(const char* slot, int32_t value, ZBDrawNode* node);

private:
    explicit SkinViewer(Options options);
    bool onRenderEvent(double seconds, int frameEvent, ZBRenderWindow* renderWindow);
    void bindCallbacks();
    void keepPresented(const std::vector<uint8_t>& rgba, int width, int height);
    // The OpenGL engine's picture before it is swapped in (render thread, GL context current).
    void keepOpenGLFrame(ZBRenderWindow* renderWindow);
    static void frameTick(float seconds);

    Options options;
    SimulatedDecks decks;
    ZBRenderWindow* window = nullptr;   // the toolkit owns it
    std::atomic<bool> windowGone{false};
    // Set once the skin and the first state are in place; frames drawn before show nothing of use.
    std::atomic<bool> ready{false};
    // Render thread: whether the frame in progress began with the skin in place.
    bool frameIsReady = false;
    std::atomic<int64_t> framesDrawn{0};
    void* hookedSwapChain = nullptr;   // render thread

    mutable std::mutex frameLock;
    bool firstPending = true;
    Frame firstFrame, latestFrame;
};
