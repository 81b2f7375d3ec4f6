#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class ZBSkin;

// Carries out one action: (value1, value2, deck, the skin of the calling script or null). The
// handlers live above this layer; start-up installs them by name.
using ZBControllerActionHandler = void (*)(int32_t value1, int32_t value2, int32_t deck, ZBSkin* context);

// One named action of the controller scripts' vocabulary: either a handler carries it out, or it
// drives a skin control (by its action id) in one of three ways.
struct ZBControllerAction {
    std::string name;
    ZBControllerActionHandler handler = nullptr;
    // Without a handler: 1 press the control's button, 3 set its lit state, 4 set its value;
    // 0 for rows that only have a handler.
    int32_t kind = 0;
    int32_t actionId = 0;        // the driven control; 0 in handler rows
    bool global = true;          // false: the first value after the name is the deck
    int32_t paramShape = 1;      // 1 global, 3 per deck
    int32_t minParams = 1;       // values that must follow the name
    int32_t defaultValue = -1;   // for each value the call leaves out
};

// Byte-exact names hashed with 64-bit FNV-1a.
struct ZBControllerActionNameHash {
    size_t operator()(const std::string& name) const noexcept;
};
using ZBControllerActionMap = std::unordered_map<std::string, ZBControllerAction, ZBControllerActionNameHash>;

inline constexpr int32_t kControllerActionCount = 324;

// The table in its fixed order; count receives kControllerActionCount. Read-only.
const ZBControllerAction* getControllerActions(int32_t* count);
// The name of the handler a row needs ("deckLBLoadCallback"); null for rows that drive a control.
const char* getControllerActionHandlerName(int32_t row);

// The action map: filled with a copy of every row on the first call; any thread, safe when two
// threads ask first at once. Read-only afterwards.
const ZBControllerActionMap& getControllerActionMap();
// Null for a name that is not in the map (compared byte for byte).
const ZBControllerAction* findControllerAction(const char* name);

// Start-up: asks lookup for each handler name and installs what it answers, in the table and in
// the map. Returns how many were found; a missing one leaves its row without a handler.
int32_t installControllerActionHandlers(ZBControllerActionHandler (*lookup)(const char* handlerName));
// A row that needs a handler but has none logs this once per row and does nothing.
void noteMissingControllerActionHandler(const ZBControllerAction& row);
