/*
 * Passes learn-button switches, MIDI messages and key presses on to the shared learnedShortcuts()
 * tables. Each entry point looks up the main window's skin anew and gives up when there is none.
 * Switching learn mode off also completes the bindings and queues their saving.
 */
#include "main_dj/controllers/ShortcutControls.h"

#include "common/ZBVocabulary.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/controllers/ShortcutFiles.h"
#include "main_dj/controllers/ZBShortcuts.h"
#include "main_dj/shell/MainSkinLock.h"

namespace {

// The key handler leaves the highest codes to the skin.
constexpr int32_t kHandledKeyCodes = 8000;
constexpr int32_t kHandledModifierValues = 32;

}  // namespace

void FLearn(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    if (value != 0) {
        skin->setFocusNode(skin->getControl(getActionId("playlist"), -1));
        skin->setLearnMode(true);
        return;
    }
    skin->setLearnMode(false);
    // Comes before the save is queued, so a note turned into a toggle here is written as one.
    learnedShortcuts().finishLearning(*skin);
    // Written once the click is done, so the disk never holds up the skin lock.
    skin->runAfterRouting([] { saveShortcutFiles(); });
}

void processMidiShortcutMessage(int32_t status, int32_t channel, int32_t number, int32_t value, int32_t time)
{
    if (ZBSkin* skin = mainWindowSkin())
        learnedShortcuts().processMidiMessage(*skin, status, channel, number, value, time);
}

bool adjustInterfaceFont(int32_t keyCode, int32_t modifiers, int32_t)
{
    ZBSkin* skin = mainWindowSkin();
    // Code 7999 with modifiers 31 still passes; code 8000, modifiers 32 or a negative value
    // returns false.
    if (!skin || keyCode < 0 || keyCode >= kHandledKeyCodes || modifiers < 0 || modifiers >= kHandledModifierValues)
        return false;
    // A key taken here is neither learned nor fires a binding.
    if (handleListWindowKey(keyCode, modifiers))
        return true;
    return learnedShortcuts().processKey(*skin, keyCode, modifiers);
}
