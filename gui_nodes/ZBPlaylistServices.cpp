#include "gui_nodes/ZBPlaylistServices.h"

#include <atomic>

#include "common/ZBLogging.h"

namespace {

// Only a program without the deck control layer (the node's own tests) keeps this one.
void addToRotationStandIn(int32_t, const ZBString&, float, bool, int32_t, int32_t, bool, const char*) {}

bool shopRowClickedStandIn(int32_t, float, float, float, float, int32_t, ZBDrawNode*, ZBList*)
{
    // No service plugin is registered yet, so none is found for the karaoke shop's type id.
    static std::atomic_flag logged = ATOMIC_FLAG_INIT;
    if (!logged.test_and_set())
        ZBLOG("TODO: IMPLEMENT ME");
    return false;
}

constexpr ZBPlaylistServices kStandIns{addToRotationStandIn, shopRowClickedStandIn};

ZBPlaylistServices installed = kStandIns;

}  // namespace

ZBPlaylistServices& playlistServices()
{
    if (!installed.addTrackToKaraokeSingersRotationList)
        installed.addTrackToKaraokeSingersRotationList = kStandIns.addTrackToKaraokeSingersRotationList;
    if (!installed.karaokeShopRowClicked)
        installed.karaokeShopRowClicked = kStandIns.karaokeShopRowClicked;
    return installed;
}

void resetPlaylistServices()
{
    installed = kStandIns;
}
