#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/ZBString.h"

class ZBAttributeMap;
class ZBDrawContext;        // the node's software canvas
class ZBDragDropCustomData; // what a drag carries (gui/ZBDragDropCustomData.h)
class ZBRenderContext;      // the window's GPU drawing interface
class ZBSkin;
class ZBTexture;            // GPU copy of a canvas

// What a drag carries from one node to another; shared because the skin keeps it for the drag.
using ZBDropPayload = std::shared_ptr<ZBDragDropCustomData>;

// The kinds of the event call (ZBDrawNode::processEvent / onEvent).
enum ZBNodeEventKind : int32_t {
    ZBNodeEventPointerDown = 0,
    ZBNodeEventPointerUp = 1,
    ZBNodeEventDoubleClick = 2,   // made by processEvent out of a pointer-down
    ZBNodeEventPointerEnter = 3,
    ZBNodeEventPointerLeave = 4,
    ZBNodeEventPointerMove = 5,
    ZBNodeEventWheel = 6,
    ZBNodeEventWheelHorizontal = 7,
    ZBNodeEventKey = 10,
    ZBNodeEventMidi = 11,         // a learned MIDI mapping or a controller script's value
    ZBNodeEventShortcut = 12,
    ZBNodeEventFocusGained = 13,
    ZBNodeEventFocusLost = 14,
    ZBNodeEventDragEnter = 15,
    ZBNodeEventDragLeave = 16,
    ZBNodeEventOtherPointer = 18,
};

// The tag every event call carries.
inline constexpr int16_t kZBNodeEventTag = 32;

// Movement-style control callback: (value, a, b, pointer, callbackParam, deck, node).
class ZBDrawNode;
using ZBNodeMoveCallback = void (*)(int32_t value, int32_t a, int32_t b, int32_t pointer,
                                    int32_t callbackParam, int32_t deck, ZBDrawNode* node);
// Replaces a node's own drop handling: (node, payload, x, y, query) → accepted.
using ZBNodeDropHandler = bool (*)(ZBDrawNode* node, ZBDropPayload payload, float x, float y, bool query);

// Double-click detector of a node: times are clock ticks of the owning skin's clock.
struct ZBClickTimer {
    int32_t pressCount = 0;
    int64_t frequency = 0;       // ticks per second
    int64_t firstPress = 0;
    int64_t previousPress = 0;
    int64_t lastPress = 0;
};

// The base of every element of a skin: a rectangle in skin units with a parent, ordered children,
// visibility and input flags, the image offsets of its states in the skin's main image, an
// optional canvas and texture of its own, its hint text, keyboard shortcuts and MIDI mapping.
//
// Nodes are made only by the skin engine (ZBSkin), which owns them; children, mirrors, parent and
// master are plain links that never own. Nodes have no lock of their own: every access to a tree
// happens under the skin's lock (GUI thread for input and loading, render thread for drawing).
class ZBDrawNode {
public:
    ZBDrawNode(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck,
               int32_t callbackParam);
    // Leaves its parent and master, clears the mirrors' master links and the children's parent
    // links; deletes no other node.
    virtual ~ZBDrawNode();

    ZBDrawNode(const ZBDrawNode&) = delete;
    ZBDrawNode& operator=(const ZBDrawNode&) = delete;

    // --- Overridable behaviour (node classes extend these) ---------------------------------------
    virtual void setScale(float newScale, bool recursive);
    // Moves the node under another parent (null: none); siblings are ordered later by sortChildren.
    virtual void setParent(ZBDrawNode* newParent);
    // Reads the skin element's attributes; nothing for a null set.
    virtual void readAttributes(const ZBAttributeMap* attributes);
    virtual void setVisible(bool flag, bool recursive);
    virtual void setEnabled(bool flag, bool recursive);
    // Render thread, under the skin's lock: draws the children at their origins.
    virtual void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY);
    virtual void releaseTexture();
    // Sets the canvas size in node units (negative: the node's own width or height).
    virtual void setSize(float canvasW, float canvasH);
    // Copies the canvas into the texture.
    virtual void uploadCanvas(ZBRenderContext* renderContext);
    // The input handler of the node class; the base handles nothing.
    virtual bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer,
                         int32_t keyCode, int32_t modifiers, int32_t midiChannel, int32_t midiNumber,
                         int32_t midiValue, int16_t tag, int32_t eventDeck);
    virtual bool acceptsFocus();
    virtual bool allowsShortcutKeys();
    virtual void setMappable(bool flag);
    virtual bool isMappable();
    // The node's own answer to a drop; the base accepts nothing.
    virtual bool dropCallback(ZBDropPayload payload, float px, float py, bool query);
    virtual bool onDrop(ZBDropPayload payload, float px, float py, bool query);
    virtual void setMinimumSize(float minWidth, float minHeight);
    virtual void setX(float newX);
    virtual void setY(float newY);
    virtual void setAbsolutePositionX(float newX);
    virtual void setAbsolutePositionY(float newY);
    // Takes over the master's settings; node classes add their callbacks.
    virtual void copyFromMaster();
    virtual int32_t getHuggingPriorityH();
    virtual int32_t getHuggingPriorityV();
    virtual int32_t getCompressionPriorityH();
    virtual int32_t getCompressionPriorityV();

    // --- Tree, position and state ------------------------------------------------------------------
    void getAbsolutePosition(float& outX, float& outY) const;
    float getAbsoluteX() const;
    float getAbsoluteY() const;
    bool isVisibleInTree() const;
    bool isHiddenInTree() const { return !isVisibleInTree(); }
    // True once pointer 0 moved more than 2 units from where it went down (and no drag started).
    bool hasMovedSincePress(float px, float py) const;
    void enableDoubleClick(bool flag);
    void setDropCallback(ZBNodeDropHandler handler) { dropHandler = handler; }
    bool startDrag(ZBDropPayload payload);
    void setName(const ZBString& newName);
    // Stable: siblings of equal zorder keep the order in which they were attached.
    void sortChildren();
    void removeAllChildren(bool clearParents);
    static void addMirror(ZBDrawNode* masterNode, ZBDrawNode* node);
    // One level: this node and each direct child release their textures, and the skin drops its
    // main-image textures, which the next frame makes again.
    void releaseTexturesRecursive();

    // --- Drawing parts of the skin's main image ----------------------------------------------------
    // The texture of the picture holding sourceY (skin units) and the y inside it; null outside
    // the image, before its texture exists or without a skin.
    ZBTexture* getSkinTexture(float sourceY, float& yInside) const;
    // As the render context's drawTexture, drawTextureRect and drawTextureMasked, with the source
    // rectangle given in the whole main image; nothing is drawn when getSkinTexture finds none.
    void drawSkinImage(ZBRenderContext* renderContext, float srcX, float srcY, float srcWidth, float srcHeight,
                       float dstX, float dstY, int32_t blendMode, float scaleX, float scaleY, float rotationDegrees,
                       float alpha, bool extraFlag) const;
    void drawSkinImageRect(ZBRenderContext* renderContext, float srcX, float srcY, float srcWidth, float srcHeight,
                           float dstX, float dstY, float dstWidth, float dstHeight, int32_t blendMode,
                           bool extraFlag, bool flipVertically) const;
    void drawSkinImageMasked(ZBRenderContext* renderContext, float srcX, float srcY, float srcWidth,
                             float srcHeight, float dstX, float dstY, ZBTexture* mask1, float mask1X, float mask1Y,
                             ZBTexture* mask2, float mask2X, float mask2Y, float scaleX, float scaleY,
                             float rotationDegrees) const;

    // --- Events, shortcuts and MIDI mapping ---------------------------------------------------------
    // The entry of every input (pointer, key, learned shortcut or MIDI message, controller value):
    // applies the learn gesture and the double click, then calls onEvent. GUI thread, under the
    // skin's lock. Arguments: kind (ZBNodeEventKind); value (MIDI status for kind 11, wheel × 10
    // for pointer kinds); node-local x, y; pointer (0 left, 1 right, 2 middle, -1 none); key code
    // (kind 10) or shortcut slot (kind 12); modifier bits (or a MIDI message's source value);
    // MIDI channel, number and value; the tag (always kZBNodeEventTag); the addressed deck.
    bool processEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                      int32_t modifiers, int32_t eventMidiChannel, int32_t eventMidiNumber,
                      int32_t midiValue, int16_t tag, int32_t eventDeck);
    // Slots at or beyond the node's shortcut count are ignored (and read as 0, 0).
    void setShortcut(int32_t slot, int32_t keyCode, int32_t modifiers);
    void getShortcut(int32_t slot, int32_t& keyCode, int32_t& modifiers) const;
    int32_t getShortcutCount() const { return shortcutCount; }
    void setMidiMapping(int32_t channel, bool isKey, int32_t number, bool toggle);
    void getMidiMapping(int32_t& channel, bool& isKey, int32_t& number, bool& toggle) const;
    int32_t getMidiMappingCount() const { return midiMappingCount; }
    // A learned keyboard shortcut: kind 12 straight to onEvent, also in learn mode.
    bool triggerShortcut(int32_t slot);

    // --- Fields ------------------------------------------------------------------------------------
    ZBString hintText;
    ZBString shortcutText;
    int32_t overMark = 0;
    uint8_t skinDefined = 0;          // 1 for a node the skin named itself ("_" action)
    ZBString name;
    int32_t elementType = -1;
    std::vector<ZBDrawNode*> mirrors;
    ZBDrawNode* master = nullptr;
    int32_t stackAxis = 0;
    int32_t stackDistribution = 0;
    int32_t stackAlignment = 0;
    float stackSpacing = 0.0f;
    ZBSkin* skin = nullptr;
    ZBDrawNode* parent = nullptr;
    int32_t callbackParam = -1;
    int32_t controlId = -1;
    int32_t deck = -1;
    int32_t visible = 0;
    int32_t enabled = 1;
    uint8_t isRelative = 0;
    int32_t hiddenAttr = 0;
    int32_t disabledAttr = 0;
    std::array<int32_t, 3> pressed{0, 0, 0};
    std::array<float, 3> pressX{-1.0f, -1.0f, -1.0f};
    std::array<float, 3> pressY{-1.0f, -1.0f, -1.0f};
    uint8_t dragStarted = 0;
    int32_t hovered = 0;
    uint8_t textureDirty = 0;
    // Owned by this node alone. Held through shared pointers so that this header needs only the
    // declarations of the canvas and texture classes; nothing else keeps a copy.
    std::shared_ptr<ZBTexture> texture;
    std::shared_ptr<ZBDrawContext> drawContext;
    int32_t canvasWidth = -1;
    int32_t canvasHeight = -1;
    int32_t zorder = 0;
    float x = 0.0f;
    float y = 0.0f;
    float width = 128.0f;
    float height = 128.0f;
    float scale = 1.0f;
    float upX = 0, upY = 0, overX = 0, overY = 0, downX = 0, downY = 0;
    float selX = 0, selY = 0, overSelX = 0, overSelY = 0, downSelX = 0, downSelY = 0;
    float maskX = -1.0f;
    float maskY = -1.0f;
    std::vector<ZBDrawNode*> children;
    std::unique_ptr<ZBClickTimer> clickTimer;
    uint8_t doubleClickEnabled = 0;
    ZBNodeDropHandler dropHandler = nullptr;
    uint8_t mappable = 0;
    int32_t shortcutCount = 0;        // at most kMaxShortcuts; set by the node classes
    int32_t midiMappingCount = 0;     // 1 when the node can take a MIDI mapping
    int32_t midiChannel = 0;
    int32_t midiNumber = -1;          // negative: unmapped
    uint8_t midiIsKey = 0;
    uint8_t midiToggle = 0;
    static constexpr int32_t kMaxShortcuts = 8;
    std::array<int32_t, kMaxShortcuts> shortcutKeys{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int32_t, kMaxShortcuts> shortcutModifiers{};
    char scriptId[32] = {};
    float intrinsicWidth = 128.0f;
    float intrinsicHeight = 128.0f;
    int32_t huggingPriorityH = 10;
    int32_t huggingPriorityV = 10;
    int32_t compressionPriorityH = 1000;
    int32_t compressionPriorityV = 1000;

private:
    void formatScriptId();
    void rebuildShortcutText();
    int32_t usableShortcutSlots() const;
    static void removeFrom(std::vector<ZBDrawNode*>& list, const ZBDrawNode* node);
};
