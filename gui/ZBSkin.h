#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "common/ZBString.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBMainImage.h"
#include "platform/ZBPlatformClock.h"

class ZBAttributeMap;
class ZBSkinLayout;
class ZBSkinWindow;

// The skin engine of one skin window (the main window or an extra screen). It owns every node of
// the window: the control table with one node per control identifier and deck, the root, the
// hint and the nodes the skin file names itself. Loading a skin file places and configures these
// nodes under the root.
//
// Threads: made, loaded and destroyed on the GUI thread. Every read or change of the node tree,
// on any thread, happens under getLock() (loading takes it itself).
class ZBSkin {
public:
    // Control identifiers run from 1 to 758; a control of deck d (-1 global, 0 or 1) sits at
    // (d + 1) * kControlStride + id.
    static constexpr int32_t kControlStride = 759;
    static constexpr int32_t kControlTableSize = 3 * kControlStride;
    static constexpr int32_t kMaxControlId = 758;

    // Limits on what a skin file may hold; larger input is refused with a log line.
    static constexpr size_t kMaxSkinFileBytes = 16u << 20;
    static constexpr int32_t kMaxElementDepth = 64;
    static constexpr size_t kMaxActionBytes = 1024;
    static constexpr size_t kMaxScriptAttributeBytes = 64u << 10;
    static constexpr size_t kMaxScriptBytes = 1u << 20;

    // The clock of double-click timing: ticks of clockFrequency per second.
    using Clock = std::function<int64_t()>;
    static constexpr int64_t clockFrequency = platform::performanceCounterFrequency;

    // window may be null (a skin without a window: tools and tests).
    explicit ZBSkin(ZBSkinWindow* window);
    ~ZBSkin();
    ZBSkin(const ZBSkin&) = delete;
    ZBSkin& operator=(const ZBSkin&) = delete;

    // Reads a skin file into the tree (GUI thread). imagePath is the first picture of the skin's
    // main image, imageCount the number of stacked pictures (1 to 8); the skin is scaled to
    // targetWidth when its design width differs. On failure the previous tree and script stay and
    // the reason is logged.
    bool loadSkin(const ZBString& skinFile, const ZBString& imagePath, int32_t targetWidth,
                  int32_t targetHeight, int32_t imageCount);

    // A node of the element type's class (null for types without one); the only place nodes are
    // made. A type whose class is not registered gets a plain node, logged once per engine.
    std::unique_ptr<ZBDrawNode> createNode(int32_t elementType, int32_t id, int32_t nodeDeck,
                                           ZBDrawNode* parentNode, bool skinDefined);

    // deck below -1: the named node of that name; else the control of that action name and deck.
    ZBDrawNode* findNamedNode(const char* name, int32_t nodeDeck) const;
    // Named nodes only: a negative number looks by name, else by running number.
    ZBDrawNode* findSkinNode(const ZBString& nodeName, int32_t number) const;
    // The control node of an identifier and deck, or null.
    ZBDrawNode* getControl(int32_t id, int32_t nodeDeck) const;
    ZBDrawNode* getControlAt(int32_t index) const;
    // Detaches this engine's controls from the nodes they mirror (before an extra screen closes).
    void unlinkMirrors();

    // The double-click callback of the root: near the top edge it toggles full screen.
    static void onRootDoubleClick(int32_t value, int32_t px, int32_t py, int32_t pointer,
                                  int32_t callbackParam, int32_t deck, ZBDrawNode* node);
    // Calls the skin script function named by the node's name and suffix ("_onmousedown",
    // "_onmouseup", "_oncellclick"); false while no script runs.
    bool callNodeScript(ZBDrawNode* node, const char* suffix, int32_t a, int32_t b, int32_t c);

    // Learn mode of shortcuts and MIDI mappings (GUI thread, under the lock).
    void setLearnMode(bool flag) { learnMode = flag; }
    bool isLearnMode() const { return learnMode != 0; }
    void setLearnNode(ZBDrawNode* node) { learnNode = node; }
    ZBDrawNode* getLearnNode() const { return learnNode; }

    // Drag and drop: false while a drag is in progress.
    bool startDrag(ZBDropPayload payload);

    // --- The skin's main image ---------------------------------------------------------------------
    // Decodes the stacked pictures (1 to 8) of imagePath; only when all decode are they put in
    // place of the current ones (under the lock), and the pointer ratios return to 1.
    bool loadMainTextures(const ZBString& imagePath, int32_t count);
    // The picture (1-based) holding sourceY and the y inside it, or -1 outside the image.
    int32_t findMainTexture(float sourceY, float& yInside, bool alreadyScaled) const;
    // The mask value of a pixel of the image (alpha below 255, else grey level).
    int32_t sampleSkinImage(int32_t pixelX, int32_t pixelY) const;
    // Whether a node-local position falls on the node's hit mask (a value of 128 or more).
    bool hitSkinMask(const ZBDrawNode* node, float localX, float localY) const;
    // Texture of a picture (1-based), null before the frame made it.
    ZBTexture* getMainTexture(int32_t picture) const { return mainImage.getTexture(picture); }
    int32_t getMainImageHeight() const { return mainImage.getTotalHeight(); }
    const ZBMainImage& getMainImage() const { return mainImage; }
    // Frame start on the drawing thread, under the lock: replaces the textures of an earlier load
    // and makes missing ones. False when nothing may be drawn this frame.
    bool prepareMainTextures(ZBRenderContext* renderContext);
    // Drops the GPU copies of the skin's main image, keeping the pixels; the next frame makes
    // them again (drawing thread, under the lock).
    void releaseMainTextures();

    // Double-click timing reads this clock (default: the performance counter).
    void setClock(Clock clock);
    int64_t readClock() const;

    // The layout engine of skins with constraints (not owned; null keeps fixed positions).
    void setLayout(ZBSkinLayout* engine) { layout = engine; }
    // Called at the end of every successful load so the application can refresh its controls.
    void setLoadedHook(std::function<void()> hook) { loadedHook = std::move(hook); }

    std::mutex& getLock() { return lock; }
    ZBDrawNode* getRoot() const { return root.get(); }
    ZBDrawNode* getHint() const { return hint.get(); }
    ZBSkinWindow* getWindow() const { return window; }
    ZBSkin* getMasterSkin() const { return masterSkin; }
    const std::vector<std::unique_ptr<ZBDrawNode>>& getNamedNodes() const { return namedNodes; }
    int32_t getCreatedControlCount() const { return createdControlCount; }
    // The script text built by the last successful load (UTF-8).
    const std::string& getScriptText() const { return scriptText; }
    const ZBString& getSkinPath() const { return skinPath; }
    float getHintFontSize() const { return hintFontSize; }
    bool isScaled() const { return scaled; }
    double getScaleFactor() const { return scaleFactor; }

    // Root attributes of the loaded skin.
    uint8_t highlightAllControls = 0;
    uint8_t dontUsePercentOnPitch = 0;
    uint8_t hasBeatGridEditor = 0;
    uint8_t useConstraints = 0;
    int32_t decks = 2;
    int32_t screenWidth = 800;
    int32_t screenHeight = 600;
    float ratioWidth = 1.0f;
    float ratioHeight = 1.0f;
    float imageScale = 1.0f;

private:
    struct LoadState;

    void createControls();
    void clearTree();
    void parseChildren(LoadState& state, xmlNode* element, ZBDrawNode* parentNode);
    void configureRoot(LoadState& state, xmlNode* windowElement);
    void addConstraint(LoadState& state, xmlNode* element, const ZBAttributeMap& attributes);
    void addNamedNode(LoadState& state, xmlNode* element, const ZBAttributeMap& attributes,
                      int32_t elementType, const std::string& action, ZBDrawNode* parentNode);
    static void appendScriptFunction(LoadState& state, const std::string& header, xmlNode* element,
                                     const char* attributeName);
    void logMissingMaker(int32_t elementType);

    ZBSkinWindow* window = nullptr;
    ZBSkin* masterSkin = nullptr;
    std::mutex lock;
    std::vector<std::unique_ptr<ZBDrawNode>> controls;
    std::vector<std::unique_ptr<ZBDrawNode>> namedNodes;
    int32_t namedNodeCounter = -1;
    int32_t createdControlCount = 0;
    std::unique_ptr<ZBDrawNode> root;
    std::unique_ptr<ZBDrawNode> hint;
    std::vector<ZBDrawNode*> hoverList;
    ZBDrawNode* capturedNode = nullptr;
    uint8_t learnMode = 0;
    ZBDrawNode* learnNode = nullptr;
    ZBDrawNode* focusNode = nullptr;
    uint8_t dragging = 0;
    ZBDrawNode* dragOverNode = nullptr;
    ZBDropPayload dragPayload;
    uint8_t reloaded = 0;
    bool scaled = false;
    double scaleFactor = 1.0;
    float windowRatio = 1.0f;
    float hintFontSize = 10.0f;
    int32_t imageCount = 0;
    ZBString imagePath;
    ZBMainImage mainImage;
    ZBString skinPath;
    std::string scriptText;
    ZBSkinLayout* layout = nullptr;
    std::function<void()> loadedHook;
    Clock clock;
    uint32_t missingMakerLogged = 0;   // one bit per element type
};
