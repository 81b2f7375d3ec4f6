#pragma once

#include <string>

// Video clips made at test time with the ffmpeg tool (the test pattern, H.264, no audio), cached
// under the temporary folder so the many test processes ctest starts share them. A clip is
// written under a name of its own process and renamed into place, so parallel makers never see
// half a file.
struct VideoClipRecipe {
    const char* name;   // file name in the cache, e.g. "pattern_10s_320x180.mp4"
    int seconds;
    int width;
    int height;
    int rate;           // pictures per second
};

// 10 s at 25 pictures per second, 320 x 180.
inline constexpr VideoClipRecipe kClip10s{"pattern_10s_320x180.mp4", 10, 320, 180, 25};
// 2 s at 25 pictures per second, 1920 x 1080: larger than the default frame block.
inline constexpr VideoClipRecipe kClip1080p{"pattern_2s_1920x1080.mp4", 2, 1920, 1080, 25};
// 10 s at 25 pictures per second, 1280 x 720.
inline constexpr VideoClipRecipe kClip720p{"pattern_10s_1280x720.mp4", 10, 1280, 720, 25};
// 10 s at 30 pictures per second, 320 x 180.
inline constexpr VideoClipRecipe kClip30fps{"pattern_10s_320x180_30fps.mp4", 10, 320, 180, 30};
// 10 s at 60 pictures per second, 320 x 180.
inline constexpr VideoClipRecipe kClip60fps{"pattern_10s_320x180_60fps.mp4", 10, 320, 180, 60};
// 10 s at 60 pictures per second, 1280 x 720.
inline constexpr VideoClipRecipe kClip720p60{"pattern_10s_1280x720_60fps.mp4", 10, 1280, 720, 60};

// The path of the clip, made on first use; empty when the ffmpeg tool failed.
std::string videoClip(const VideoClipRecipe& clip);
