#pragma once

#include <functional>

// The karaoke overlays (singer names and the ticker on the video output) are refreshed whenever
// the singers rotation changes. The video controls install their refresh here at start-up (and
// remove it when released); without one a refresh does nothing. GUI thread.
void setKaraokeOverlaysRefresh(std::function<void()> refresh);
void refreshKaraokeOverlays();
