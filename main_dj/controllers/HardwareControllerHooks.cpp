/*
 * Connects the controller layer to the program by filling in callbacks on the shared controller
 * environment, the preferences page's controller list and the skin scripts.
 * installHardwareControllerHooks does the whole set and begins with installControllerQueueHooks,
 * which can also be called alone for just the MIDI queue. The script of a skin already on screen
 * is created last, once the script functions have been chosen.
 */
#include "main_dj/controllers/HardwareControllerHooks.h"

#include <string>

#include "controllers/ZBControllerBasicFunctions.h"
#include "controllers/ZBControllerEnvironment.h"
#include "controllers/ZBControllerManager.h"
#include "controllers/ZBSkinScripts.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/controllers/ControllerScriptFunctions.h"
#include "main_dj/preferences/PreferencesDialogLists.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "main_dj/controllers/ZBMidiQueue.h"

namespace {

// What the preferences page lists of the connected controllers.
void installControllerListFacts()
{
    ZBControllerListFacts facts;
    facts.midiInfo = [](int midiInput, int* baseDeck, int* deckCount) {
        return controllersGetMidiInfo(midiInput, baseDeck, deckCount);
    };
    facts.hidDeviceCount = [] { return int(controllersGetHidDeviceCount()); };
    facts.hidDeviceName = [](int hidDevice, std::string* name) {
        char text[sizeof ZBHidDeviceInfo::name];
        controllersGetHidDeviceName(hidDevice, text);
        if (name)
            *name = text;
        // The result tells whether the index was in range: with two devices, 0 and 1 give true, 2
        // and -1 give false.
        return hidDevice >= 0 && hidDevice < controllersGetHidDeviceCount();
    };
    facts.hidInfo = [](int hidDevice, int* baseDeck, int* deckCount) {
        return controllersGetHidInfo(hidDevice, baseDeck, deckCount);
    };
    setControllerListFacts(std::move(facts));
}

// Skin scripts run from here on; the skin the window already shows gets its script now.
void installSkinScripts()
{
    setSkinScriptFunctions(registerSkinScriptFunctions);
    installSkinScriptHooks();
    ZBSkin* skin = mainWindowSkin();
    // A skin that already has a script keeps it, so a second call does not create another.
    if (!skin || skinScriptExists(skin))
        return;
    ZBSkin::LockGuard guard(*skin);
    if (skinScriptCreate(skin, skin->getScriptText().c_str()))
        skinScriptInit(skin);
}

}  // namespace

void installControllerQueueHooks()
{
    ZBControllerEnvironment& environment = controllerEnvironment();
    environment.registerQueueSource = [](ZBMidiMessageHandler* handler) { return registerMidiController(handler); };
    environment.unregisterQueueSource = [](ZBControllerRef source) { unregisterMidiController(source); };
    environment.pushQueueMessage = pushMidiQueueMessage;
}

void installHardwareControllerHooks()
{
    installControllerQueueHooks();
    installControllerScriptServices();
    // Tests that bring their own functions keep them; the layer's default gives way to the full set.
    ZBJavaScriptRegistration& registration = controllerEnvironment().registerScriptFunctions;
    using Plain = void (*)(ZBJavaScript*, void*);
    // target gives null unless a plain function pointer of exactly this type is stored, so a
    // lambda set by a test yields null and is kept.
    const Plain* plain = registration.target<Plain>();
    // Replaces only an empty slot or the basic default; after a first call neither holds, so
    // repeating it changes nothing.
    if (!registration || (plain && *plain == registerBasicControllerScriptFunctions))
        registration = registerControllerScriptFunctions;
    // frameServices() is asked again for each message, not captured here.
    controllerEnvironment().processMidiShortcutMessage = [](ZBHardwareController*, int32_t status, int32_t channel,
                                                            int32_t data1, int32_t data2, int32_t time) {
        frameServices().processMidiShortcutMessage(status, channel, data1, data2, time);
    };
    installControllerListFacts();
    installSkinScripts();
}
