#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "main_dj/controllers/ControllerScriptInterface.h"

class ZBHardwareController;
class ZBJavaScript;
class ZBPreferences;
class ZBSkin;

// The 23 native functions of a controller script and the road each takes out of the controller
// layer. Every call out goes through one table of services: start-up fills it with the program's
// own, tests replace members with recording stand-ins.
struct ZBControllerScriptServices {
    // An action without a handler: press (1), press and release (2), lit state (3) or value (4)
    // of the control (deck + 1) × 759 + actionId of the main window's skin.
    std::function<void(int32_t kind, int32_t actionId, int32_t deck, int32_t value1, int32_t value2)> executeAction;
    std::function<int32_t(const char* nodeName, int32_t deck, const char* command, int32_t p1, int32_t p2, int32_t p3,
                          const char* text, ZBSkin* skin)>
        callNodeCommand;
    std::function<ZBScriptValueType(const char* name, int32_t deck, int32_t* integerOut, double* doubleOut,
                                    char* text, size_t capacity, int32_t scrollWindow)>
        getValue;
    std::function<int32_t(ZBSkin* skin, const char* name, int32_t deck)> getControlIdByName;
    std::function<void(bool withValues, ZBHardwareController* controller)> sendAllControllerStates;
    std::function<bool(const char* devices, const char* settings)> configureControllerAudio;
    std::function<bool(const char* windowName, const char* screens)> openExtraScreen;
    std::function<bool(const char* windowName)> closeExtraScreen;
    std::function<ZBPreferences*()> preferences;
    // The skin a controller script acts on: the main window's.
    std::function<ZBSkin*()> mainSkin;
    // The skin of a script owner that is not a controller (a skin script's engine); null for
    // any other owner (the catalogue while it reads script metadata).
    std::function<ZBSkin*(void* owner)> skinOfScriptOwner;
};

ZBControllerScriptServices& controllerScriptServices();
// The program's own services, and the action handlers installed by name.
void installControllerScriptServices();

// Registers the 23 functions on engine with user as the script owner: a controller, a skin
// script's engine, or anything else (then every function that needs a controller or a skin
// does nothing). Nothing for a null engine.
void registerControllerScriptFunctions(ZBJavaScript* engine, void* user);

// The nine of them a skin script gets (call, callNode, debug, alert, getValue, getId,
// getSetting, setSetting, testArraysDebug), with the skin script's engine as user.
void registerSkinScriptFunctions(ZBJavaScript* engine, void* user);

// The handler of an action row by its handler name ("deckLBLoadCallback"); null when unknown.
ZBScriptHandler findActionHandler(const char* handlerName);

// Settings that scripts may neither read nor change: credentials, keys and secrets, service
// addresses, folders, files and devices.
bool isSettingHiddenFromScripts(const char* name);
// Settings that scripts may change: a short list of the program's own (how the decks and the
// mixer respond to the controller) and names the program does not use, which are the script's.
// Every other setting the program reads is refused.
bool isSettingWritableByScripts(const char* name);
