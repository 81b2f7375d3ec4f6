#pragma once

#include <cstdint>

class ZBDrawNode;

// Press-style control callback of the skin widgets: (value or -1, callbackParam, deck, node).
// Installed by the application after the skin has loaded; a null slot is skipped.
using ZBNodePressCallback = void (*)(int32_t value, int32_t callbackParam, int32_t deck, ZBDrawNode* node);
