/*
 * Keeps one replaceable callback in a function-local static; setting swaps it, and refreshing
 * calls it unless it is empty.
 */
#include "main_dj/video/KaraokeOverlaysHook.h"

#include <utility>

namespace {

std::function<void()>& installedRefresh()
{
    static std::function<void()> refresh;
    return refresh;
}

}  // namespace

void setKaraokeOverlaysRefresh(std::function<void()> refresh)
{
    installedRefresh() = std::move(refresh);
}

void refreshKaraokeOverlays()
{
    if (installedRefresh())
        installedRefresh()();
}
