#pragma once

#include <cstdint>
#include <functional>

class ZBDrawNode;

// The video output window as the preferences want it: "VideoEnabled" says whether it shows,
// "VideoX", "VideoY", "VideoW2" and "VideoH2" where (16, 100, 480 x 270 when absent). The skin's
// enable_video button shows while the window is closed or hidden. GUI thread.

// Opens (or hides) the video window as the preferences say, from the "main" queue: at once
// once the engine runs, else after 4 s, so start-up finishes first.
void openVideoWindow();
// Stores "VideoEnabled" (the video window asks with false when the user closes it); answers on.
bool setVideoEnabledPreference(bool on);
// Stores where the video window is as a window: its frame's position and its client size (the
// size it is opened with), so that the next open and the next start put it there again.
void keepVideoWindowPlace(int32_t x, int32_t y, int32_t width, int32_t height);
// After every skin load: a video window that exists but is hidden turns "VideoEnabled" off when
// store is set; then enable_video shows unless the window is on screen.
void updateVideoButtonState(bool store);

// Release of enable_video, enable_karaoke and video_preview: asks for the video window.
#define ZB_VIDEO_WINDOW_CONTROL_CALLBACKS(X) X(FEnableVideo)
#define ZB_DECLARE_WINDOW_CALLBACK(name) void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
ZB_VIDEO_WINDOW_CONTROL_CALLBACKS(ZB_DECLARE_WINDOW_CALLBACK)
#undef ZB_DECLARE_WINDOW_CALLBACK

// Tests: how openVideoWindow queues its task (delay in 100-ns units, 0 for none). Empty
// restores the dispatcher's "main" queue.
using ZBVideoTaskPoster = std::function<void(std::function<void()> task, int64_t delay)>;
void setVideoTaskPosterForTesting(ZBVideoTaskPoster poster);
