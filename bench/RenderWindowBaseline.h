#pragma once

// The render-window benchmark's recorded figures: milliseconds a frame of render-thread CPU (the
// first frame's wait for BM_FirstFrameAfterCreation, a reload's wall time for
// BM_SkinReloadOnDrawnWindow): the median of five runs of a Release build
// drawing on llvmpipe under Xvfb, on the shared 8-core build machine while other builds ran. A
// result more than kAllowedSlowdown over its figure is flagged and the program ends with status
// 1. Record new figures here when the drawing code or the reference machine changes.
struct RecordedFigure {
    const char* benchmark;
    double milliseconds;
};

inline constexpr RecordedFigure kRenderWindowBaseline[] = {
    {"BM_FrameCpu1280x720", 1.93},
    {"BM_FrameCpu1920x1080", 3.7},
    {"BM_FrameCpu1280x720LearnMode", 2.03},
    {"BM_FrameCpu1920x1080LearnMode", 3.97},
    {"BM_FirstFrameAfterCreation", 125.0},
    // Wall time of one reload while the render thread draws: the median of eight runs of the code
    // before the reload's locking changed, the target the reload must stay within.
    {"BM_SkinReloadOnDrawnWindow", 23.0},
};

inline constexpr double kAllowedSlowdown = 1.20;
