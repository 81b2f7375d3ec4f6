// The skin engine at run time: input routing with hover, capture, focus and drag and drop, the
// hint, learn mode, drawing a frame, relayout and graphics loss. Loading lives in ZBSkin.cpp.
#include <algorithm>
#include <cmath>
#include <deque>

#include <wx/gdicmn.h>

#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBHintView.h"
#include "gui/ZBLineBatch.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinLayout.h"
#include "gui/ZBSkinWindow.h"

namespace {

// Pointer event kinds of the window besides those passed on to nodes.
constexpr int32_t kWindowEnter = 19;
constexpr int32_t kWindowLeave = 20;
constexpr int32_t kCaptureLost = 21;
// The hint keeps this far from the root's edges and sits this far below the pointer.
constexpr float kHintMargin = 4.0f;
constexpr float kHintBelowPointer = 8.0f;

// Only pointers 0 to 2 have a slot in a node's pressed marks; any other number, such as -1, must
// not reach the array index in updatePressed.
bool hasPressState(int32_t pointer) { return pointer >= 0 && pointer <= 2; }

// Keeps the marks from which leavePass later tells that a node still waits for a release. Event
// kinds other than down and up leave them as they are.
void updatePressed(ZBDrawNode* node, int32_t kind, int32_t pointer)
{
    if (!hasPressState(pointer))
        return;
    if (kind == ZBNodeEventPointerDown)
        node->pressed[size_t(pointer)] = 1;
    else if (kind == ZBNodeEventPointerUp)
        node->pressed[size_t(pointer)] = 0;
}

}  // namespace

// Work a thread queued while it held a skin lock; it runs once the thread holds none. Each entry
// remembers the skin that queued it, so a skin that goes first drops what it left behind.
namespace {

struct DeferredAction {
    // Only compared, never dereferenced. Null for work queued by runWhenUnlocked, which therefore
    // no skin's dropDeferredWork removes.
    const ZBSkin* owner;
    std::function<void()> action;
};

// Counts the skins this thread has locked, not the nested guards: a guard over a skin already held
// adds nothing.
thread_local int skinLocksHeld = 0;
thread_local bool drainingDeferred = false;
thread_local std::deque<DeferredAction> deferredActions;

void runDeferredActions()
{
    // An action that takes and lets go of a lock queues behind the rest: the loop below runs it.
    if (drainingDeferred)
        return;
    drainingDeferred = true;
    while (!deferredActions.empty() && skinLocksHeld == 0) {
        // Taken out of the queue before it runs, because the action may itself queue more work or
        // drop entries.
        DeferredAction next = std::move(deferredActions.front());
        deferredActions.pop_front();
        next.action();
    }
    drainingDeferred = false;
}

}  // namespace

ZBSkin::LockGuard::LockGuard(ZBSkin& skin) : owner(skin)
{
    // A thread that already holds the skin takes nothing. taken is set only on the path below, so
    // the inner guard's destructor leaves the lock to the outer one.
    if (owner.isLockedByThisThread())
        return;
    owner.lock.lock();
    owner.lockOwner.store(std::this_thread::get_id());
    ++skinLocksHeld;
    taken = true;
}

ZBSkin::LockGuard::~LockGuard()
{
    if (!taken)
        return;
    // Cleared while the lock is still held: after the unlock another thread may have stored its
    // own id, which a late clear would wipe out.
    owner.lockOwner.store(std::thread::id());
    owner.lock.unlock();
    // Reached after the unlock, so with the count at zero the queued actions are free to take any
    // skin's lock.
    if (--skinLocksHeld == 0 && !deferredActions.empty())
        runDeferredActions();
}

bool ZBSkin::anyLockHeldByThisThread()
{
    return skinLocksHeld > 0;
}

ZBSkin::EntryGuard::EntryGuard(ZBSkin& skin)
{
    // The master goes first, so two threads entering through this guard take the pair in the same
    // order and cannot each wait for the other's lock.
    if (skin.masterSkin)
        master.emplace(*skin.masterSkin);
    own.emplace(skin);
}

void ZBSkin::queueUnlocked(const ZBSkin* owner, std::function<void()> action)
{
    if (!action)
        return;
    // Without a lock held the action runs before this call returns, even ahead of work still
    // waiting in the thread's queue.
    if (skinLocksHeld > 0) {
        deferredActions.push_back({owner, std::move(action)});
        return;
    }
    action();
}

void ZBSkin::runAfterRouting(std::function<void()> action)
{
    // Tagged with this skin, so the action is dropped if the skin goes first; runWhenUnlocked
    // leaves the tag null for work that must outlive it.
    queueUnlocked(this, std::move(action));
}

void ZBSkin::runWhenUnlocked(std::function<void()> action)
{
    queueUnlocked(nullptr, std::move(action));
}

void ZBSkin::dropDeferredWork()
{
    // The queue is thread_local, so this reaches only what the calling thread has queued.
    std::erase_if(deferredActions, [this](const DeferredAction& entry) { return entry.owner == this; });
}

template <typename Body>
void ZBSkin::route(Body body)
{
    // Locals end in reverse order: the callback scope closes first, then the guard frees the locks
    // and, if they were the thread's last, runs the deferred actions outside that scope.
    EntryGuard guard(*this);
    // Node callbacks run inside this scope: a dialog they ask for directly is refused, since its
    // event loop would run under the skin lock.
    ZBNodeCallbackScope callbacks;
    ++routingDepth;
    body();
    --routingDepth;
}

void ZBSkin::runAsEvent(const std::function<void()>& work)
{
    route([&] { work(); });
}

// Handlers get positions relative to their own node: a pointer at x 130 over a node that starts at
// 100 arrives as 30. The origin is read anew for each delivery, since an earlier handler may have
// moved the node.
bool ZBSkin::deliver(ZBDrawNode* node, int32_t kind, int32_t value, float x, float y, int32_t pointer,
                     int32_t keyCode, int32_t modifiers)
{
    float absoluteX = 0.0f;
    float absoluteY = 0.0f;
    node->getAbsolutePosition(absoluteX, absoluteY);
    return node->processEvent(kind, value, x - absoluteX, y - absoluteY, pointer, keyCode, modifiers, 0, 0, 0,
                              kZBNodeEventTag, node->deck);
}

ZBDrawNode* ZBSkin::hitTest(ZBDrawNode* node, float x, float y) const
{
    // A hidden or disabled node takes its whole subtree out of the test.
    if (!node || !node->visible || !node->enabled)
        return nullptr;
    // Children are asked from last to first, so the later of two overlapping siblings wins. They
    // come before the parent's own bounds check, so a child reaching outside its parent can still
    // be hit.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
        if (ZBDrawNode* hit = hitTest(*child, x, y))
            return hit;
    if (!node->enabled || node->isHiddenInTree())
        return nullptr;
    float left = 0.0f;
    float top = 0.0f;
    node->getAbsolutePosition(left, top);
    // Right and bottom edges are exclusive: a node at 10 with width 20 takes 10 up to just under
    // 30, so touching neighbours never both claim a point.
    if (x < left || x >= left + node->width || y < top || y >= top + node->height)
        return nullptr;
    // A negative mask coordinate means the rectangle alone decides.
    if (node->maskX >= 0.0f && node->maskY >= 0.0f && !hitSkinMask(node, x - left, y - top))
        return nullptr;
    return node;
}

void ZBSkin::processPointerEvent(int32_t kind, float x, float y, int32_t pointer, bool captured, float wheel,
                                 int32_t modifiers)
{
    // The wheel travels as a whole number of tenths, rounded: 0.25 becomes 2.5 and then 3.
    const int32_t value = int32_t(std::lround(wheel * 10.0f));
    route([&] { routePointer(kind, x, y, pointer, captured, value, modifiers); });
}

void ZBSkin::routePointer(int32_t kind, float x, float y, int32_t pointer, bool captured, int32_t value,
                          int32_t modifiers)
{
    // Cleared for each event, so the checks below see only what a handler did during this one.
    // Once it is set, the focus change and the hint keep off the node found earlier.
    reloaded = 0;
    if (kind == kWindowEnter)
        return;
    if (kind == kWindowLeave) {
        // Every hovered node is left, but a pressed pointer 0 stays pressed; leavePass releases
        // pointer 1 in either case.
        leavePass(false, false, x, y, value, pointer, 0, modifiers);
        return;
    }
    if (kind == kCaptureLost) {
        finishDrag();
        capturedNode = nullptr;
        // No ordinary release follows a lost capture, so nodes still marked as pressed get one
        // here. The position -1 makes leavePass use each node's own corner.
        leavePass(false, true, -1.0f, -1.0f, value, pointer, 0, modifiers);
        return;
    }
    if (controls.empty() || !root)
        return;

    bool captureEnded = false;
    if (ZBDrawNode* node = capturedNode) {
        // The capturing node gets every event wherever the pointer is, except a pointer 0 release
        // that arrives without window capture.
        if (captured || kind != ZBNodeEventPointerUp || pointer != 0) {
            routeCapturedPointer(node, kind, x, y, pointer, value, modifiers);
            return;
        }
        // The release after the window let the capture go ends it.
        node->pressed[0] = 0;
        // Cleared before the handler runs, so an event routed from inside it is hit tested instead
        // of going to this node.
        capturedNode = nullptr;
        deliver(node, ZBNodeEventPointerUp, value, x, y, 0, 0, modifiers);
        if (dragging) {
            // With false as last argument this is the drop itself; routeCapturedPointer passes
            // true while the drag is still moving. finishDrag waits until the target has had the
            // payload.
            if (ZBDrawNode* target = hitTest(root.get(), x, y))
                target->onDrop(dragPayload, x - target->getAbsoluteX(), y - target->getAbsoluteY(), false);
            finishDrag();
        }
        // The release has been delivered already; the node now under the pointer may still get its
        // enter event, but not the release again.
        captureEnded = true;
    }

    ZBDrawNode* entered = nullptr;
    if (ZBDrawNode* node = hitTest(root.get(), x, y)) {
        if (!node->hovered) {
            hoverList.push_back(node);
            node->hovered = 1;
            deliver(node, ZBNodeEventPointerEnter, value, x, y, pointer, 0, modifiers);
            entered = node;
        }
        // Tells the pruning leavePass below which node to keep in hoverList.
        node->overMark = 1;
        if (!captureEnded) {
            updatePressed(node, kind, pointer);
            deliver(node, kind, value, x, y, pointer, 0, modifiers);
            if (kind == ZBNodeEventPointerDown && !reloaded && node != focusNode && node->acceptsFocus())
                changeFocus(node);
        }
        // The window has capture but no node does: the node under the pointer takes it and gets
        // the following events even outside its bounds.
        if (captured && !capturedNode)
            capturedNode = node;
    }
    // Runs after the enter event, so moving from one node to another sends enter to the new one
    // before leave to the old one.
    leavePass(true, false, x, y, value, pointer, 0, modifiers);
    // Must follow leavePass, which hides the hint for each node left and would take this one down
    // again.
    if (entered && !reloaded && (showHints || learnMode))
        showHintFor(entered, x, y);
}

void ZBSkin::routeCapturedPointer(ZBDrawNode* node, int32_t kind, float x, float y, int32_t pointer,
                                  int32_t value, int32_t modifiers)
{
    updatePressed(node, kind, pointer);
    deliver(node, kind, value, x, y, pointer, 0, modifiers);
    // Read after the delivery, so a drag the handler has just started is already served by this
    // event.
    if (!dragging)
        return;
    ZBDrawNode* target = hitTest(root.get(), x, y);
    if (!target) {
        // Sent once on moving off all nodes; dragOverNode is null from then on until a target is
        // found.
        if (dragOverNode)
            deliver(dragOverNode, ZBNodeEventDragLeave, value, x, y, pointer, 0, modifiers);
        dragOverNode = nullptr;
        return;
    }
    if (target != dragOverNode) {
        if (dragOverNode)
            deliver(dragOverNode, ZBNodeEventDragLeave, value, x, y, pointer, 0, modifiers);
        dragOverNode = target;
        deliver(target, ZBNodeEventDragEnter, value, x, y, pointer, 0, modifiers);
    }
    // Asked on every event and not just on entering, since the answer may change with the position
    // inside the node.
    const bool accepts =
        target->onDrop(dragPayload, x - target->getAbsoluteX(), y - target->getAbsoluteY(), true);
    setCursor(accepts ? 2 : 1);
}

void ZBSkin::sendMouseLeaveEventsToAllOverControls(bool prune, bool releasePressed, float x, float y,
                                                   int32_t value, int32_t pointer, int32_t keyCode,
                                                   int32_t modifiers)
{
    // leavePass takes no lock itself; routePointer calls it under the one route holds, and this
    // entry has to supply its own.
    LockGuard guard(*this);
    leavePass(prune, releasePressed, x, y, value, pointer, keyCode, modifiers);
}

// With prune only nodes without overMark are left, otherwise all of them. Each gets its
// outstanding releases first and the leave event last.
void ZBSkin::leavePass(bool prune, bool releasePressed, float x, float y, int32_t value, int32_t pointer,
                       int32_t keyCode, int32_t modifiers)
{
    // A handler called from the loop below can ask for another pass; it is logged and turned away
    // while this one is still walking its list.
    if (leaveGuard) {
        ZBLogging::getInstance()->log(
            nullptr, 0, nullptr,
            "error: sendMouseLeaveEventsToAllOverControls > protectReentrant is already TRUE, exiting!");
        return;
    }
    leaveGuard = 1;
    std::vector<ZBDrawNode*> leaving;
    if (prune) {
        // Marked nodes move to the front in their old order: with A and B hovered and only B
        // marked, B stays and A leaves. hoverList is settled before any handler runs.
        auto staying = std::stable_partition(hoverList.begin(), hoverList.end(),
                                             [](const ZBDrawNode* node) { return node->overMark != 0; });
        leaving.assign(staying, hoverList.end());
        hoverList.erase(staying, hoverList.end());
        for (ZBDrawNode* node : hoverList)
            node->overMark = 0;
    } else {
        leaving.swap(hoverList);
    }
    for (ZBDrawNode* node : leaving) {
        node->overMark = 0;
        node->hovered = 0;
        // A negative position stands for the node's own corner.
        const float atX = x < 0.0f ? node->getAbsoluteX() : x;
        const float atY = y < 0.0f ? node->getAbsoluteY() : y;
        if (node->pressed[1]) {
            node->pressed[1] = 0;
            deliver(node, ZBNodeEventPointerUp, value, atX, atY, 1, keyCode, modifiers);
        }
        if (releasePressed && node->pressed[0]) {
            node->pressed[0] = 0;
            deliver(node, ZBNodeEventPointerUp, value, atX, atY, 0, keyCode, modifiers);
        }
        deliver(node, ZBNodeEventPointerLeave, value, atX, atY, pointer, keyCode, modifiers);
        hideHint();
    }
    leaveGuard = 0;
}

void ZBSkin::showHintFor(ZBDrawNode* node, float x, float y)
{
    if (!hint || !root)
        return;
    if (node->hintText.isEmpty()) {
        hideHint();
        return;
    }
    ZBString text = node->hintText;
    if (!node->shortcutText.isEmpty())
        text = text + ZBString("\n\n") + node->shortcutText;
    // The text goes in before width and height are read below, so a hint that sizes itself to its
    // text is placed by the new size.
    if (auto* view = dynamic_cast<ZBHintView*>(hint.get()))
        view->showHint(text);
    // With a root 800 wide and a hint 200 wide, a pointer at 700 puts the hint at 596. The outer
    // max wins when the hint is wider than the root, which leaves it at the left margin.
    const float hintX = std::max(kHintMargin, std::min(x, root->width - hint->width - kHintMargin));
    const float hintY = std::max(kHintMargin, std::min(y + kHintBelowPointer, root->height - hint->height - kHintMargin));
    hint->setX(hintX);
    hint->setY(hintY);
    hint->setVisible(true, false);
}

void ZBSkin::hideHint()
{
    if (hint)
        hint->setVisible(false, false);
}

bool ZBSkin::processKeyEvent(int32_t keyCode, int32_t modifiers)
{
    bool handled = false;
    route([&] {
        // The focused node is asked first; the key callback only gets what it did not handle.
        if (focusNode)
            handled = focusNode->processEvent(ZBNodeEventKey, 0, 0.0f, 0.0f, -1, keyCode, modifiers, 0, 0, 0,
                                              kZBNodeEventTag, focusNode->deck);
        if (!handled && keyCallback)
            handled = keyCallback(keyCode, modifiers, 0);
    });
    return handled;
}

void ZBSkin::setKeyCallback(KeyCallback callback)
{
    LockGuard guard(*this);
    keyCallback = std::move(callback);
}

void ZBSkin::setFocusNode(ZBDrawNode* node)
{
    route([&] { changeFocus(node); });
}

void ZBSkin::changeFocus(ZBDrawNode* node)
{
    if (node == focusNode)
        return;
    ZBDrawNode* old = focusNode;
    // Cleared before the old node hears of the loss, so its handler finds no focus. A null node,
    // or one that does not accept focus, leaves it that way.
    focusNode = nullptr;
    if (old)
        old->processEvent(ZBNodeEventFocusLost, 0, 0.0f, 0.0f, -1, 0, 0, 0, 0, 0, kZBNodeEventTag, old->deck);
    if (node && node->acceptsFocus()) {
        focusNode = node;
        node->processEvent(ZBNodeEventFocusGained, 0, 0.0f, 0.0f, -1, 0, 0, 0, 0, 0, kZBNodeEventTag, node->deck);
    }
}

void ZBSkin::setShowHints(bool flag)
{
    LockGuard guard(*this);
    showHints = flag;
}

void ZBSkin::setLearnMode(bool flag)
{
    LockGuard guard(*this);
    learnMode = flag;
}

bool ZBSkin::startDrag(ZBDropPayload payload)
{
    LockGuard guard(*this);
    if (dragging)
        return false;   // the payload given is let go here
    dragging = 1;
    dragPayload = std::move(payload);
    dragOverNode = nullptr;
    // Kind 1 is the no-entry cursor: it shows until a target accepts the payload.
    setCursor(1);
    return true;
}

void ZBSkin::endDrag()
{
    LockGuard guard(*this);
    finishDrag();
}

void ZBSkin::finishDrag()
{
    if (!dragging)
        return;
    // Cleared before the leave event, so a handler that ends the drag again returns at once.
    dragging = 0;
    if (dragOverNode)
        dragOverNode->processEvent(ZBNodeEventDragLeave, 0, 0.0f, 0.0f, -1, 0, 0, 0, 0, 0, kZBNodeEventTag,
                                   dragOverNode->deck);
    dragOverNode = nullptr;
    if (cursorKind != 0)
        setCursor(0);
}

int32_t ZBSkin::stockCursorOf(int32_t kind)
{
    switch (kind) {
    case 1: return wxCURSOR_NO_ENTRY;
    case 2: return wxCURSOR_CROSS;
    case 3: return wxCURSOR_CHAR;
    case 4: return wxCURSOR_SIZEWE;
    case 5: return wxCURSOR_SIZENS;
    default: return wxCURSOR_NONE;
    }
}

void ZBSkin::setCursor(int32_t kind)
{
    // A kind outside 0 to 5, or one set without a window, is still remembered here but not passed
    // on.
    if (kind == cursorKind)
        return;
    cursorKind = kind;
    if (window && kind >= 0 && kind <= 5)
        window->setCursorKind(kind);
}

void ZBSkin::renderFrame(float timeStep, ZBRenderContext* renderContext)
{
    LockGuard guard(*this);
    if (!renderContext || !prepareMainTextures(renderContext))
        return;
    setWaveformDrawScale(imageScale);
    root->draw(timeStep, renderContext, 0.0f, 0.0f);
    if (highlightAllControls || learnMode) {
        setLineStyle(renderContext, imageScale, 0.33f, 0.33f, 1.0f, 1.0f);
        outline(renderContext, root.get(), root->getAbsoluteX(), root->getAbsoluteY(), learnMode != 0, true);
        // Sent before the style turns from blue to red for learnNode.
        flushLines(renderContext);
        if (learnNode) {
            setLineStyle(renderContext, imageScale, 1.0f, 0.33f, 0.33f, 1.0f);
            outline(renderContext, learnNode, learnNode->getAbsoluteX(), learnNode->getAbsoluteY(), learnMode != 0,
                    false);
            flushLines(renderContext);
        }
    }
    // Drawn last, so that it lies over the nodes and the outlines.
    if (hint)
        hint->draw(timeStep, renderContext, hint->getAbsoluteX(), hint->getAbsoluteY());
}

void ZBSkin::outline(ZBRenderContext* renderContext, ZBDrawNode* node, float originX, float originY,
                     bool mappableOnly, bool descend)
{
    if (!node->visible)
        return;
    const bool mappable = node->isMappable();
    // In learn mode a node that cannot be mapped ends its branch, children included. Groups and
    // the root get no outline either, but are passed through to reach mappable children.
    if (mappableOnly && !mappable && node->elementType != ZBControlGroup && node != root.get())
        return;
    if (mappable || !mappableOnly) {
        const float right = originX + node->width;
        const float bottom = originY + node->height;
        addLine(renderContext, originX, originY, right, originY);
        addLine(renderContext, right, originY, right, bottom);
        addLine(renderContext, originX, bottom, right, bottom);
        addLine(renderContext, originX, originY, originX, bottom);
    }
    if (!descend)
        return;
    for (ZBDrawNode* child : node->children) {
        // A relative child at 10 in a parent at 100 is outlined at 110; any other child's
        // coordinates are used as they are.
        if (child->isRelative)
            outline(renderContext, child, originX + child->x, originY + child->y, mappableOnly, true);
        else
            outline(renderContext, child, child->x, child->y, mappableOnly, true);
    }
}

void ZBSkin::relayout(int32_t width, int32_t height)
{
    LockGuard guard(*this);
    ZBLogging* log = ZBLogging::getInstance();
    if (width <= 0 || height <= 0)
        return;   // a minimised window: nothing to fit
    if (useConstraints) {
        root->setMinimumSize(float(width), float(height));
        layout->layout();
        log->log(nullptr, 0, nullptr, "re-layout done - rootNode w=%.1f, h=%.1f", double(root->width),
                 double(root->height));
        return;
    }
    // Without constraints no node moves; only the ratios change. A design 1600 wide in a window of
    // 800 gives 2.0, and the casts keep the division from dropping the fraction.
    ratioWidth = float(screenWidth) / float(width);
    ratioHeight = float(screenHeight) / float(height);
    log->log(nullptr, 0, nullptr, "new w=%d, h=%d, currentRatioWidth/Height=%f/%f", width, height,
             double(ratioWidth), double(ratioHeight));
}

void ZBSkin::getRootSize(int32_t& width, int32_t& height) const
{
    // Rounded up so that a fractional size is not cut: 799.2 gives 800. Without a root both are 0.
    width = root ? int32_t(std::ceil(root->width)) : 0;
    height = root ? int32_t(std::ceil(root->height)) : 0;
}

void ZBSkin::releaseGraphics()
{
    // Keeps renderFrame on another thread from drawing with textures while they are released.
    LockGuard guard(*this);
    if (root)
        root->releaseTexture();
    if (hint)
        hint->releaseTexture();
    for (auto& control : controls)
        if (control)
            control->releaseTexture();
    for (auto& node : namedNodes)
        node->releaseTexture();
    releaseMainTextures();
}

void ZBSkin::restoreGraphics()
{
    // Textures come back on the next frame from the pictures and canvases kept in memory.
}

void ZBSkin::setImageScale(float scale)
{
    LockGuard guard(*this);
    // Also kept for renderFrame, which hands it to the waveform drawing and the line style on each
    // frame.
    imageScale = scale;
    if (root)
        root->setScale(scale, false);
    for (auto& control : controls)
        if (control)
            control->setScale(scale, false);
    if (hint)
        hint->setScale(scale, false);
}
