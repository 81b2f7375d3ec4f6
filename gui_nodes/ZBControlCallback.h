#pragma once

#include <cstdint>

#include "common/ZBString.h"
#include "gui_nodes/ZBNodeCallbacks.h"

class ZBDrawNode;

// The control callback every node class calls from its slots: (value, tag, deck, node). value is
// the new state, value or -1; tag is the node's callbackParam; deck -1 for a global control.
using ZBControlCallback = ZBNodeControlCallback;
// Keys a node does not use itself: (key code, modifiers, node, key code); true = handled.
using ZBNodeKeyCallback = bool (*)(int32_t keyCode, int32_t modifiers, ZBDrawNode* node, int32_t reserved);
// A command of a node's context menu: (node, item index, item value).
using ZBNodeMenuCallback = void (*)(ZBDrawNode* node, int32_t item, int64_t value);
// A tap on a list row that nothing else handled: (row, x, y, node).
using ZBNodeRowCallback = void (*)(int32_t row, float x, float y, ZBDrawNode* node);
// A search asked for in the browser: (text, flags, node).
using ZBNodeSearchCallback = void (*)(const ZBString& text, int32_t flags, ZBDrawNode* node);
