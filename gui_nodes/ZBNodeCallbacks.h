#pragma once

#include <cstdint>

class ZBDrawNode;

// A control callback of a skin widget, bound by the deck control layer: (the widget's value or
// state, the callback parameter, the deck, the node). Plain functions: the bound handlers are the
// application's free functions, and calling one costs no more than an indirect call.
using ZBNodeControlCallback = void (*)(int32_t value, int32_t callbackParam, int32_t deck, ZBDrawNode* node);
