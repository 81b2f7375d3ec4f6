#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "gui/ZBDrawNode.h"

class ZBSkin;

// What a maker is given to construct a node: the skin engine, the parent (may be null), the
// skin's image scale, the control identifier (or a named node's running number) and the deck.
// Every node is made with -1 as its callback parameter.
struct ZBNodeMakeArgs {
    ZBSkin* skin = nullptr;
    ZBDrawNode* parent = nullptr;
    float scale = 1.0f;
    int32_t controlId = -1;
    int32_t deck = -1;
};

// The table of node makers by element type. The skin engine builds nodes only through it, so the
// widget library (which sits above this one) registers its node classes here at start-up, and
// tests register recording ones. Registration and lookup happen on the GUI thread only.
class ZBNodeMakers {
public:
    using NodeMaker = std::function<std::unique_ptr<ZBDrawNode>(const ZBNodeMakeArgs& args)>;
    // The root is an image node; it installs doubleClick as its double-click callback.
    using RootMaker = std::function<std::unique_ptr<ZBDrawNode>(const ZBNodeMakeArgs& args,
                                                                ZBNodeMoveCallback doubleClick)>;
    // The hint node must also implement ZBHintView to show texts.
    using HintMaker = NodeMaker;
    // Binds a named node's script handlers (press and release of a button or text, the cell press
    // of a grid) to ZBSkin::callNodeScript.
    using ScriptBinder = std::function<void(ZBDrawNode* node, int32_t elementType)>;

    // elementType 1 to 25 (types without a node class are refused). An empty maker unregisters.
    static bool setMaker(int32_t elementType, NodeMaker maker);
    static void setRootMaker(RootMaker maker);
    static void setHintMaker(HintMaker maker);
    static void setScriptBinder(ScriptBinder binder);
    // Forgets every registration.
    static void clear();

    static const NodeMaker* getMaker(int32_t elementType);   // null when none is registered
    static const RootMaker* getRootMaker();
    static const HintMaker* getHintMaker();
    static const ScriptBinder* getScriptBinder();

    // Element types that have a node class; the others (0 none, 6 drop zone, 20 flow, 26 unknown)
    // never make a node.
    static bool hasNodeClass(int32_t elementType);
};
