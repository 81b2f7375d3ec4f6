#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <libxml/tree.h>

#include "common/ZBString.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBMainImage.h"
#include "platform/ZBPlatformClock.h"

class ZBAttributeMap;
class ZBConstraintLayout;
class ZBSkinLayout;
class ZBSkinWindow;

// The skin engine of one skin window (the main window or an extra screen). It owns every node of
// the window: the control table with one node per control identifier and deck, the root, the
// hint and the nodes the skin file names itself. Loading a skin file places and configures these
// nodes under the root.
//
// Threads: made, loaded and destroyed on the GUI thread. Every read or change of the node tree,
// on any thread, happens under the skin lock: the drawing thread holds it for a whole frame and
// while releasing graphics, and every GUI-thread entry (loading, pointer and key routing,
// relayout, focus, learn mode, drags, setters) takes it through LockGuard, which a thread that
// already holds it passes through. Work that a node callback starts and that must not run under
// the lock (a skin load, a menu, a dialog, a window close) is queued with runAfterRouting and
// runs once the thread holds no skin lock at all.
//
// Lock order: an extra screen's controls mirror the main window's, and acting on a mirror acts
// on its master. A thread that needs both locks takes the master skin's first: input, menus and
// frame updates of an extra screen enter through EntryGuard, and a master's setter reaches its
// mirrors while holding its own lock. A drawing thread holds only its own window's lock.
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
    // the reason is logged. The files are read and checked at once, so the answer is the load's
    // own; asked for while this thread holds the lock (a node callback, a frame's update), the
    // new tree goes in once the lock is free. whenInstalled runs after the new tree is in.
    bool loadSkin(const ZBString& skinFile, const ZBString& imagePath, int32_t targetWidth,
                  int32_t targetHeight, int32_t imageCount, std::function<void()> whenInstalled = {});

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

    // The skin lock, taken unless this thread holds it already (through another LockGuard).
    class LockGuard {
    public:
        explicit LockGuard(ZBSkin& skin);
        ~LockGuard();
        LockGuard(const LockGuard&) = delete;
        LockGuard& operator=(const LockGuard&) = delete;

    private:
        ZBSkin& owner;
        bool taken = false;
    };
    bool isLockedByThisThread() const { return lockOwner.load() == std::this_thread::get_id(); }
    // Whether this thread holds the lock of any skin.
    static bool anyLockHeldByThisThread();

    // A GUI-thread entry into the tree: the master skin's lock first (an extra screen's controls
    // act on the main window's), then this skin's.
    class EntryGuard {
    public:
        explicit EntryGuard(ZBSkin& skin);
        EntryGuard(const EntryGuard&) = delete;
        EntryGuard& operator=(const EntryGuard&) = delete;

    private:
        std::optional<LockGuard> master;   // released after own
        std::optional<LockGuard> own;
    };

    // --- Input (GUI thread) -------------------------------------------------------------------------
    // Pointer kinds as the window numbers them: 0 down, 1 up, 5 move, 6 and 7 wheels, 18 other,
    // 19 the pointer entered the window, 20 it left, 21 the window lost the mouse capture. x and
    // y are skin coordinates; captured tells whether the window holds the mouse capture.
    void processPointerEvent(int32_t kind, float x, float y, int32_t pointer, bool captured, float wheel,
                             int32_t modifiers);
    // The focused node first; keys it does not handle go to the key callback.
    bool processKeyEvent(int32_t keyCode, int32_t modifiers);
    using KeyCallback = std::function<bool(int32_t keyCode, int32_t modifiers, int32_t reserved)>;
    void setKeyCallback(KeyCallback callback);
    // The deepest visible, enabled node under (x, y) from node down, children last to first.
    ZBDrawNode* hitTest(ZBDrawNode* node, float x, float y) const;
    // Sends leave to the hovered nodes: in the pruning form only to those the last hit test did
    // not mark. Negative x or y stand for each node's own corner.
    void sendMouseLeaveEventsToAllOverControls(bool prune, bool releasePressed, float x, float y, int32_t value,
                                               int32_t pointer, int32_t keyCode, int32_t modifiers);
    void setFocusNode(ZBDrawNode* node);
    ZBDrawNode* getFocusNode() const { return focusNode; }
    const std::vector<ZBDrawNode*>& getHoverList() const { return hoverList; }
    ZBDrawNode* getCapturedNode() const { return capturedNode; }
    // Runs the action once this thread holds no skin lock (the event being routed is done); at
    // once when it holds none. Queued actions run in order. GUI thread.
    void runAfterRouting(std::function<void()> action);
    // The same for work that belongs to no skin.
    static void runWhenUnlocked(std::function<void()> action);
    // Runs work as an input event of this skin (a menu selection): through EntryGuard, inside a
    // control-callback scope, with what it queues run once the locks are free. GUI thread.
    void runAsEvent(const std::function<void()>& work);
    void setShowHints(bool flag);
    bool getShowHints() const { return showHints != 0; }

    // Learn mode of shortcuts and MIDI mappings.
    void setLearnMode(bool flag);
    bool isLearnMode() const { return learnMode != 0; }
    // Under the lock (the event call sets it while routing).
    void setLearnNode(ZBDrawNode* node) { learnNode = node; }
    ZBDrawNode* getLearnNode() const { return learnNode; }

    // Drag and drop: false while a drag is in progress. The payload stays held until the next
    // drag replaces it.
    bool startDrag(ZBDropPayload payload);
    void endDrag();
    bool isDragging() const { return dragging != 0; }
    const ZBDropPayload& getDragPayload() const { return dragPayload; }

    // Cursor kinds: 0 the window's default, 1 no entry, 2 cross, 3 text, 4 west-east, 5
    // north-south. Another number is remembered and changes nothing.
    void setCursor(int32_t kind);
    int32_t getCursorKind() const { return cursorKind; }
    // The toolkit's stock cursor of a kind (wxStockCursor), wxCURSOR_NONE for the default.
    static int32_t stockCursorOf(int32_t kind);

    // --- Drawing and window changes -------------------------------------------------------------------
    // Drawing thread: the main textures, the tree, the learn-mode outlines and the hint, all
    // under the lock. Draws nothing until the first main texture exists.
    void renderFrame(float timeStep, ZBRenderContext* renderContext);
    // The window's client size changed: new pointer ratios, or a new layout with constraints.
    void relayout(int32_t width, int32_t height);
    void getRootSize(int32_t& width, int32_t& height) const;
    // Device lost: every node's texture and the main textures go; the next frame makes them again.
    void releaseGraphics();
    void restoreGraphics();
    void setImageScale(float scale);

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

    // The layout engine of skins with constraints: the engine's own constraint layout unless
    // another is set (not owned; null gives the own one back).
    void setLayout(ZBSkinLayout* engine);
    ZBSkinLayout* getLayout() const { return layout; }
    // Called at the end of every successful load so the application can refresh its controls.
    void setLoadedHook(std::function<void()> hook) { loadedHook = std::move(hook); }

    std::mutex& getLock() { return lock; }
    ZBDrawNode* getRoot() const { return root.get(); }
    ZBDrawNode* getHint() const { return hint.get(); }
    ZBSkinWindow* getWindow() const { return window; }
    // The skin of the window whose controls this one mirrors (an extra screen's main window), or
    // null; cleared when the two are unlinked. GUI thread.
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
    // The files of a load, read and checked before anything changes.
    struct PreparedSkin;
    static bool prepareSkin(const ZBString& skinFile, const ZBString& imagePath, int32_t targetWidth,
                            int32_t targetHeight, int32_t imageCount, PreparedSkin& prepared);
    void installSkin(PreparedSkin& prepared, const ZBString& skinFile, const ZBString& imagePath,
                     int32_t targetWidth, int32_t targetHeight, int32_t imageCount);

    // Run time (under the lock).
    template <typename Body>
    void route(Body body);
    void routePointer(int32_t kind, float x, float y, int32_t pointer, bool captured, int32_t value,
                      int32_t modifiers);
    void routeCapturedPointer(ZBDrawNode* node, int32_t kind, float x, float y, int32_t pointer, int32_t value,
                              int32_t modifiers);
    bool deliver(ZBDrawNode* node, int32_t kind, int32_t value, float x, float y, int32_t pointer,
                 int32_t keyCode, int32_t modifiers);
    void leavePass(bool prune, bool releasePressed, float x, float y, int32_t value, int32_t pointer,
                   int32_t keyCode, int32_t modifiers);
    void showHintFor(ZBDrawNode* node, float x, float y);
    void hideHint();
    void changeFocus(ZBDrawNode* node);
    void finishDrag();
    void outline(ZBRenderContext* renderContext, ZBDrawNode* node, float originX, float originY, bool mappableOnly,
                 bool descend);
    static void queueUnlocked(const ZBSkin* owner, std::function<void()> action);
    // Forgets what this skin queued on this thread (it goes before the work would run).
    void dropDeferredWork();

    ZBSkinWindow* window = nullptr;
    ZBSkin* masterSkin = nullptr;                    // GUI thread only
    std::mutex lock;
    std::atomic<std::thread::id> lockOwner{};
    int32_t routingDepth = 0;                        // events being routed (GUI thread)
    KeyCallback keyCallback;
    uint8_t leaveGuard = 0;
    uint8_t showHints = 1;
    int32_t cursorKind = 0;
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
    std::unique_ptr<ZBConstraintLayout> constraintLayout;
    ZBSkinLayout* layout = nullptr;   // never null
    std::function<void()> loadedHook;
    Clock clock;
    uint32_t missingMakerLogged = 0;   // one bit per element type
};
