#pragma once

#include <functional>

// The karaoke overlays (singer names and the ticker on the video output) are refreshed whenever
// the singers rotation changes. The video overlay layer installs its refresh here; until it does,
// a refresh does nothing. GUI thread.
void setKaraokeOverlaysRefresh(std::function<void()> refresh);
void refreshKaraokeOverlays();
