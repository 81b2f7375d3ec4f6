/*
 * Finds the main window skin's control for an action and deck and, holding the skin's lock, hands
 * it a made-up MIDI control change.
 */
#include "main_dj/controllers/ControllerSliderEvent.h"

#include "gui/ZBDrawNode.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"

namespace {

constexpr int32_t kControlChange = 0xB0;
// What marks an event as made by the program rather than a device.
constexpr int32_t kSyntheticSource = 32;

}  // namespace

void sendControllerSliderEvent(int32_t action, int32_t deck, int32_t value)
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin || action < 0 || action >= ZBSkin::kControlStride || deck < -1 || deck > 1)
        return;
    ZBSkin::LockGuard guard(*skin);
    // Slots run in blocks of kControlStride, global first, so action 5 on deck 0 is slot
    // kControlStride + 5.
    if (ZBDrawNode* node = skin->getControlAt((deck + 1) * ZBSkin::kControlStride + action))
        node->processEvent(ZBNodeEventMidi, kControlChange, -1.0f, 0.0f, 0, -1, kSyntheticSource, -1, -1, value,
                           kZBNodeEventTag, deck);
}
