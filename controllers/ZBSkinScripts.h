#pragma once

#include <cstdint>

#include "controllers/ZBJavaScript.h"

class ZBSkin;

// The scripts that skins carry: one engine per loaded skin (main window, extra screens, the skin
// viewer), kept in a registry from skin to engine. A mutex guards the registry and entries are
// shared: an engine replaced while a notification or handler runs lives until that call returns.

// Builds the skin's engine over text (the old one is destroyed first), with the skin-script
// functions registered and the engine's owner set to the skin. An empty text gives a working
// engine. A failed build logs "error - skin script object was not created/evaluated ok" (unless
// the text is empty) and leaves no engine. True when the skin has an engine.
bool skinScriptCreate(ZBSkin* skin, const char* text);
// skinInit(-1) of the skin's script.
void skinScriptInit(ZBSkin* skin);
// skinDeinit(-1) of the skin's script, then its engine is destroyed and the entry removed.
void skinScriptDeinit(ZBSkin* skin);
// The entry goes without skinDeinit (the skin is being freed).
void skinScriptDrop(ZBSkin* skin);
// The script function with three integers; false without a script or without the function.
bool skinScriptCall(ZBSkin* skin, const char* function, int32_t a, int32_t b, int32_t c);
// notificationReceived(-1, name, deck, state, value, text) of every skin script.
void skinScriptsNotify(const char* name, int32_t deck, int32_t state, double value, const char* text);
// The skin of a registered skin-script engine; null for anything else.
ZBSkin* skinScriptOwnerSkin(const void* engine);
// Whether the skin has an engine.
bool skinScriptExists(const ZBSkin* skin);
// How many skins have a script (tests).
int32_t skinScriptCount();

// The functions every skin script gets, with its engine as user value; set at start-up.
void setSkinScriptFunctions(ZBJavaScriptRegistration registration);
// Start-up: fills the skin loader's hook and the value table's skin-script notifier.
void installSkinScriptHooks();
