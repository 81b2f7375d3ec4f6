#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// The deck control layer's callbacks as the binding sees them: every callback that a control's
// slot can hold is registered here under its name, so that binding can be written as tables of
// names and a test can ask which callback sits in a slot.

// The skin's key callback: (key code, modifiers, reserved) → handled.
using ZBSkinKeyCallback = bool (*)(int32_t keyCode, int32_t modifiers, int32_t reserved);

#define ZB_DECLARE_CONTROL_CALLBACK(name) void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
#define ZB_DECLARE_MOVE_CALLBACK(name)                                                                   \
    void name(int32_t value, int32_t x, int32_t y, int32_t pointer, int32_t tag, int32_t deck, ZBDrawNode* node);
#define ZB_DECLARE_KEY_CALLBACK(name) \
    bool name(int32_t keyCode, int32_t modifiers, ZBDrawNode* node, int32_t reserved);
#define ZB_DECLARE_MENU_CALLBACK(name) void name(ZBDrawNode* node, int32_t item, int64_t value);

// Drops of library tracks on a deck's controls: the query accepts them, the drop loads the deck.
bool deckDropCallback(ZBDrawNode* node, ZBDropPayload payload, float x, float y, bool query);

// The callbacks of the binding itself.
// Crossfader lock: stores the new state and shows it on the other lock button.
void crossfaderLockCallback(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
// Loads the skin named by the "UserInterface" setting for the current screen.
void reloadSkinCallback(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
// Reconnects every controller.
void reconnectControllersCallback(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
// Right and Tab move the keyboard focus to the track list; other keys are not handled.
bool browserKeyCallback(int32_t keyCode, int32_t modifiers, ZBDrawNode* node, int32_t reserved);
// Slots that must hold a callback but have nothing to do.
void noOperation(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);

// Any callback a slot can hold; monostate for an empty slot.
using ZBAnyCallback = std::variant<std::monostate, ZBControlCallback, ZBNodeMoveCallback, ZBNodeKeyCallback,
                                   ZBNodeMenuCallback, ZBNodeSearchCallback, ZBNodeRowCallback, ZBNodeDropHandler>;

// The registered callback of that name; monostate when there is none. Any thread.
ZBAnyCallback findControlCallback(const std::string& name);
// The name of a registered callback; "" for an empty slot, "?" for one that is not registered.
std::string controlCallbackName(const ZBAnyCallback& callback);
// Every registered name, for tests.
std::vector<std::string> registeredControlCallbackNames();

// A test seam: told of every call of a control or movement callback that reports itself (name,
// value, tag, deck, node); null stops it. GUI thread.
using ZBCallbackObserver = std::function<void(const char* name, int32_t value, int32_t tag, int32_t deck,
                                              ZBDrawNode* node)>;
void setControlCallbackObserver(ZBCallbackObserver observer);
// Tells the observer of a call.
void notifyControlCallbackObserver(const char* name, int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);

// The callbacks with bodies of their own, by family.
#include "main_dj/mixer/Automix.h"
#include "main_dj/deck/BeatGridControls.h"
#include "main_dj/mixer/DeckEffectControls.h"
#include "main_dj/deck/DeckSync.h"
#include "main_dj/deck/DeckLoopsAndCues.h"
#include "main_dj/deck/DeckTransport.h"
#include "main_dj/video/KaraokeRotation.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/lists/ListDialogs.h"
#include "main_dj/shell/MainWindowDialogs.h"
#include "main_dj/mixer/MixerControls.h"
#include "main_dj/preferences/PreferencesDialogActions.h"
#include "main_dj/video/PreviewFillerPlayer.h"
#include "main_dj/video/VideoWindowState.h"
#include "main_dj/video/VideoControls.h"
#include "main_dj/video/VideoOverlaysEditor.h"
#include "main_dj/shell/WindowButtons.h"
#include "main_dj/mixer/RecordingControls.h"
#include "main_dj/shell/SkinLayoutSettings.h"
#include "main_dj/controllers/ShortcutControls.h"
