/*
 * Keeps a one-line text with its caret, turns keys and clicks into edits, and paints the result
 * into a canvas that is uploaded as a texture. Typed keys pass from onEvent through handleKey to
 * insertText or eraseChar, which remeasure the caret offsets and end in afterEdit; setText only
 * marks the layout dirty and leaves the measuring to the next draw. draw advances the blink and
 * delayed-submit timers, repaints on demand and queues a due Enter for the GUI thread. blinkTimer
 * doubles as the editing state: from 0 up the field is editing, below 0 it is not.
 */
#include "gui_nodes/ZBNodeEditText.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "common/ZBAttributeMap.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBTextUtils.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

constexpr int32_t kBlendPremultiplied = 2;
constexpr int32_t kCursorText = 3;
constexpr int32_t kCursorDefault = 0;
constexpr float kDefaultBlinkSeconds = 0.5f;
// The placeholder is the font colour at this share of its opacity.
constexpr float kPlaceholderAlpha = 0.5f;
// Function keys count as one run of 19 codes from ZBKeyF1, both ends included.
constexpr int32_t kLastFunctionKey = ZBKeyF1 + 18;

// The toolkit's caret blink: the desktop gives a whole cycle; the field flips twice a cycle.
// Without a display, or with blinking switched off, the caret flips every half second.
float systemBlinkSeconds()
{
    if (!gdk_display_get_default())
        return kDefaultBlinkSeconds;
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return kDefaultBlinkSeconds;
    gboolean blinks = TRUE;
    gint cycle = 0;
    g_object_get(settings, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-time", &cycle, nullptr);
    // The setting is in milliseconds per cycle, so 1200 gives a flip every 0.6 seconds.
    return blinks && cycle > 0 ? float(cycle) / 2000.0f : kDefaultBlinkSeconds;
}

// A key that types its character: one UTF-16 unit that is not a control character, not one of
// the navigation, editing or function keys, and not held with Ctrl or Cmd (those are shortcuts).
bool typesCharacter(int32_t keyCode, int32_t modifiers)
{
    if (modifiers & (ZBModifierCtrl | ZBModifierCmd))
        return false;
    if (keyCode < 0x20 || (keyCode >= 0x7F && keyCode < 0xA0) || keyCode > 0xFFFF)
        return false;
    // Half of a surrogate pair is no character by itself.
    if (keyCode >= 0xD800 && keyCode <= 0xDFFF)
        return false;
    return !(keyCode >= ZBKeyLeft && keyCode <= ZBKeyInsert) && !(keyCode >= ZBKeyF1 && keyCode <= kLastFunctionKey);
}

// Mirrors of another node type are skipped. No lock is held here; each setter called on a mirror
// locks for itself and goes on to that mirror's own mirrors.
template <typename Body>
void onEachMirror(const ZBDrawNode& node, Body body)
{
    for (ZBDrawNode* mirror : node.mirrors)
        if (auto* field = dynamic_cast<ZBNodeEditText*>(mirror))
            body(*field);
}

}  // namespace

ZBNodeEditText::ZBNodeEditText(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1),
      blinkPeriod(systemBlinkSeconds()),
      self(std::make_shared<std::atomic<ZBNodeEditText*>>(this))
{
    // No callback is set yet, so nothing is reported; the layout is left dirty for the first draw
    // to measure.
    setText(ZBString("text"));
}

ZBNodeEditText::~ZBNodeEditText()
{
    // A submit task still queued holds its own share of the token, reads null from it and does
    // nothing.
    self->store(nullptr);
}

void ZBNodeEditText::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    const ZBAttributeMap& a = *attributes;
    transparent = a.getBool("transparent", false);
    a.getColour("backcolor", backColour.data(), nullptr);
    a.getColour("fontcolor", fontColour.data(), nullptr);
    caretVisible = 0;
    fontName = a.getStringZB("fontname", ZBString("Arial"));
    fontSize = a.getFloat("fontsize", 12.0f);
    fontAlign = a.getAlignment("fontalign", -1);
    fontStyle = a.getFontStyle("fontstyle", -1);
    // layoutCaret brings the offsets in line with the new font at once, so clicks before the next
    // frame already use them; the dirty flag makes that frame repaint.
    layoutDirty = 1;
    layoutCaret();
    caretPos = text.length();
}

// The callback runs synchronously, and from setText, insertText and eraseChar it runs with the
// skin lock held.
void ZBNodeEditText::reportChange(int32_t change, int32_t changeDeck)
{
    if (changeCallback)
        changeCallback(change, callbackParam, changeDeck, this);
}

// The inner scope drops this field's lock before the mirrors are visited, and they are visited
// even when the text here did not change. Unlike a key edit, this neither reports UserEdit nor
// restarts the delayed submit.
void ZBNodeEditText::setText(const ZBString& newText)
{
    {
        ZBNodeSkinLock lock(skin);
        if (newText != text) {
            text = newText;
            layoutDirty = 1;
            // Where the next frame puts it; until then no key may work past the new end.
            caretPos = text.length();
            reportChange(TextChanged, deck);
        }
    }
    onEachMirror(*this, [&newText](ZBNodeEditText& mirror) { mirror.setText(newText); });
}

void ZBNodeEditText::setPlaceholder(const ZBString& hint)
{
    {
        ZBNodeSkinLock lock(skin);
        placeholder = hint;
        // A redraw is enough: marking the layout dirty would also send the caret to the end.
        redrawNeeded = 1;
    }
    onEachMirror(*this, [&hint](ZBNodeEditText& mirror) { mirror.setPlaceholder(hint); });
}

// Switching on starts no countdown; the next edit does that in afterEdit. The mirrors are not told
// here, they take the switch in copyFromMaster.
void ZBNodeEditText::setAutoSubmit(bool flag)
{
    ZBNodeSkinLock lock(skin);
    autoSubmit = flag;
    if (!flag)
        autoSubmitTimer = -1.0;
}

void ZBNodeEditText::layoutCaret()
{
    // One layout of the whole text gives every boundary: measuring each prefix on its own would
    // cost a layout per character and loses the width of blanks at a prefix's end.
    ZBDrawContext::measureBoundariesShared(text, fontName, fontSize, fontStyle, scale, boundaries);
    // Boundaries at 0, 7 and 13 become caret offsets 0, 8 and 14.
    caretOffsets.resize(boundaries.size());
    caretOffsets[0] = 0.0f;
    // Past the first character the caret keeps the one unit that measured widths add.
    for (size_t k = 1; k < boundaries.size(); ++k)
        caretOffsets[k] = boundaries[k] + 1.0f;
}

// Setting blinkTimer to 0 restarts the blink, so the caret stays lit for a full period after each
// key or click, and also marks the field as editing.
void ZBNodeEditText::showCaret()
{
    caretVisible = 1;
    blinkTimer = 0.0f;
    redrawNeeded = 1;
}

void ZBNodeEditText::afterEdit()
{
    showCaret();
    // Each edit starts the count again: edits at 0, 0.8 and 1.5 seconds bring one Enter at about
    // 2.5. The timer is set before the callbacks run, so a callback that switches the delayed
    // submit off has the last word.
    if (autoSubmit)
        autoSubmitTimer = 0.0;
    reportChange(UserEdit, deck);
    reportChange(TextChanged, deck);
}

void ZBNodeEditText::insertText(const ZBString& inserted, int32_t position)
{
    ZBNodeSkinLock lock(skin);
    const int32_t length = text.length();
    if (position < 0 || position > length)
        return;
    text = text.left(position) + inserted + text.right(length - position);
    // Measured here instead of through layoutDirty, because the dirty path in draw moves the caret
    // to the end and an edit in the middle would lose its place.
    layoutCaret();
    caretPos += inserted.length();
    afterEdit();
}

// The position is that of the unit to remove, not of the caret. In "abc" with the caret at 2,
// Backspace passes 1: "a" and "c" remain and the caret goes to 1. Delete with the caret at 0
// leaves "bc" and the caret at 0.
void ZBNodeEditText::eraseChar(bool backward, int32_t position)
{
    ZBNodeSkinLock lock(skin);
    const int32_t length = text.length();
    if (position < 0 || position >= length)
        return;
    text = text.left(position) + text.right(length - position - 1);
    layoutCaret();
    // length still counts the erased unit, so length - 1 is the end of the new text.
    caretPos = std::min(length - 1, backward ? caretPos - 1 : caretPos);
    afterEdit();
}

void ZBNodeEditText::placeCaretAt(float x)
{
    const int32_t length = text.length();
    // After setText the offsets still belong to the old text until the next frame, so both lengths
    // limit the search.
    const int32_t last = std::min<int32_t>(length, int32_t(caretOffsets.size()) - 1);
    int32_t boundary = last;
    for (int32_t k = 0; k <= last; ++k)
        if (caretOffsets[size_t(k)] > x) {
            boundary = k;
            break;
        }
    // The loop found the first boundary right of x; the one before it wins if it is nearer. With
    // offsets 0, 8 and 14, x = 3 gives boundary 0 and x = 5 gives 1; a tie goes to the right. Past
    // the last offset the caret stays at the end.
    if (boundary > 0 && x - caretOffsets[size_t(boundary) - 1] < caretOffsets[size_t(boundary)] - x)
        --boundary;
    caretPos = std::clamp(boundary, 0, length);
    showCaret();
}

// Serves pressed keys and the delayed Enter alike, so the application receives both the same way.
// With a release callback the key always counts as used; otherwise the key callback decides, and
// with neither the key is left to others.
bool ZBNodeEditText::passKey(int32_t keyCode, int32_t modifiers)
{
    if (releaseCallback) {
        releaseCallback(keyCode, callbackParam, deck, this);
        return true;
    }
    return keyCallback ? keyCallback(keyCode, modifiers, this, keyCode) : false;
}

// Returning true means the key is used up. Caret moves and edits count in UTF-16 units.
bool ZBNodeEditText::handleKey(int32_t keyCode, int32_t modifiers)
{
    const int32_t length = text.length();
    switch (keyCode) {
    case ZBKeyLeft:
    case ZBKeyRight:
        caretPos = std::clamp(caretPos + (keyCode == ZBKeyLeft ? -1 : 1), 0, length);
        showCaret();
        return true;
    case ZBKeyHome:
    case ZBKeyPageUp:
        caretPos = 0;
        showCaret();
        return true;
    case ZBKeyEnd:
    case ZBKeyPageDown:
        caretPos = length;
        showCaret();
        return true;
    case ZBKeyBackspace:
        // At the start of the text nothing is erased, but the key is still used up; Delete at the
        // end does the same.
        if (caretPos > 0)
            eraseChar(true, caretPos - 1);
        return true;
    case ZBKeyDelete:
        if (caretPos < length)
            eraseChar(false, caretPos);
        return true;
    case ZBKeyUp:
    case ZBKeyDown:
    case ZBKeyEnter:
    case ZBKeyEscape:
    case ZBKeyTab:
        return passKey(keyCode, modifiers);
    default:
        break;
    }
    // Shortcuts (Ctrl or Cmd held) and keys without a character go on to the skin's key handling.
    if (!typesCharacter(keyCode, modifiers))
        return false;
    const char16_t typed[2] = {char16_t(keyCode), 0};
    insertText(ZBString(typed), caretPos);
    return true;
}

bool ZBNodeEditText::onEvent(int32_t kind, int32_t, float px, float, int32_t pointer, int32_t keyCode,
                             int32_t modifiers, int32_t, int32_t, int32_t, int16_t, int32_t eventDeck)
{
    switch (kind) {
    case ZBNodeEventPointerDown:
        // Only pointer 0 moves the caret; the other pointers' presses are consumed without effect.
        if (pointer == 0)
            placeCaretAt(px);
        return true;
    case ZBNodeEventPointerUp:
    case ZBNodeEventDoubleClick:
    case ZBNodeEventPointerMove:
        return true;
    case ZBNodeEventPointerEnter:
    case ZBNodeEventPointerLeave:
        if (skin)
            skin->setCursor(kind == ZBNodeEventPointerEnter ? kCursorText : kCursorDefault);
        return true;
    case ZBNodeEventKey:
        return handleKey(keyCode, modifiers);
    case ZBNodeEventFocusGained:
        caretPos = text.length();
        showCaret();
        reportChange(EditingBegan, eventDeck);
        return true;
    case ZBNodeEventFocusLost:
        if (caretVisible) {
            ZBLOG("hideCursor");
            caretVisible = 0;
        }
        // Ends the editing state, which stops the blink and lets an empty field show its
        // placeholder. A pending delayed Enter is left running.
        blinkTimer = -1.0f;
        redrawNeeded = 1;
        reportChange(EditingEnded, eventDeck);
        return true;
    default:
        return false;
    }
}

void ZBNodeEditText::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeEditText*>(master);
    if (!from)
        return;
    autoSubmit = from->autoSubmit;
    if (!autoSubmit)
        autoSubmitTimer = -1.0;
    placeholder = from->placeholder;
    // Runs before the callbacks are copied, so a changed text is reported to the callback this
    // mirror already had; a fresh mirror has none and stays silent.
    setText(from->text);
    changeCallback = from->changeCallback;
    releaseCallback = from->releaseCallback;
    keyCallback = from->keyCallback;
}

void ZBNodeEditText::paint(ZBRenderContext* renderContext, float originX, float originY)
{
    const bool showsPlaceholder = text.isEmpty() && blinkTimer < 0.0f && !placeholder.isEmpty();
    const ZBString& shown = showsPlaceholder ? placeholder : text;
    float measuredWidth = 0, measuredHeight = 0;
    ZBDrawContext::measureTextShared(shown, fontName, fontSize, fontStyle, scale, measuredWidth, measuredHeight);
    // The 4 extra units leave room for the caret, which at the end of the text stands about one
    // unit past the measured width.
    textWidth = measuredWidth + 4.0f;
    textHeight = measuredHeight;
    if (ZBDrawContext* canvas = drawContext.get()) {
        canvas->clearTransparent();
        if (!transparent) {
            canvas->setFillColor(backColour[0], backColour[1], backColour[2], backColour[3]);
            canvas->fillRectangle(0, 0, width, height);
        }
        // A text wider than the field is shifted left so that its end, where one types, shows.
        const float shift = std::min(0.0f, width - textWidth);
        // The caret takes the same shift as the text: a field 100 wide with a textWidth of 130
        // moves both 30 to the left.
        if (caretVisible && !caretOffsets.empty()) {
            const size_t boundary = std::min(size_t(std::max(caretPos, 0)), caretOffsets.size() - 1);
            const float caretX = std::round(caretOffsets[boundary]) + shift;
            // One unit wide and the whole height, crisp from the top row to the bottom one.
            canvas->setFillColor(fontColour[0], fontColour[1], fontColour[2], fontColour[3]);
            canvas->fillRectangle(caretX, 0, 1, float(int32_t(height)));
        }
        const float alpha = fontColour[3] * (showsPlaceholder ? kPlaceholderAlpha : 1.0f);
        canvas->setTextColor(fontColour[0], fontColour[1], fontColour[2], alpha);
        canvas->drawText(shift, (height - textHeight) * 0.5f, shown, fontName, fontSize, fontStyle, -1, 0, 0);
    }
    // The measured height served only to centre the text. draw cuts the texture to textHeight, so
    // it must now be the full height or rows of the caret would be lost.
    textHeight = height;
    uploadCanvas(renderContext);
    getAlignedOffset(fontAlign, width, height, textWidth, textHeight, &drawX, &drawY, originX, originY);
    // The overflow was already shifted inside the canvas, so the picture starts at the node's left
    // edge whatever the alignment.
    if (textWidth > width)
        drawX = originX;
}

// Called from draw on the drawing thread, while the callbacks belong on the GUI thread, hence the
// queued task. It captures the token and not the node, which may be destroyed before the task
// runs.
void ZBNodeEditText::postSubmit()
{
    ZBGlobalTaskDispatch* dispatcher = taskDispatch ? taskDispatch : ZBGlobalTaskDispatch::getInstance();
    std::shared_ptr<std::atomic<ZBNodeEditText*>> token = self;
    dispatcher->async(
        [token] {
            // Nodes go away on this thread only: one found here stays for the whole task.
            ZBNodeEditText* node = token->load();
            if (!node)
                return false;
            ZBNodeSkinLock lock(node->skin);
            node->passKey(ZBKeyEnter, 0);
            return false;
        },
        &dispatcher->mainQueue);
}

void ZBNodeEditText::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    // A hidden field returns before its timers, so the blink and a pending Enter stand still until
    // it shows again.
    if (!visible)
        return;
    setSize(float(int32_t(width)), float(int32_t(height)));
    bool flipped = false;
    if (blinkTimer >= 0.0f) {
        blinkTimer += timeStep;
        if (blinkTimer >= blinkPeriod) {
            // The excess is dropped, so a long frame causes one flip and not several.
            blinkTimer = 0.0f;
            caretVisible = !caretVisible;
            flipped = true;
        }
    }
    bool repaint = false;
    if (layoutDirty) {
        layoutCaret();
        // setText and readAttributes land here; key edits do not, which keeps their caret where it
        // was.
        caretPos = text.length();
        redrawNeeded = 0;
        if (!flipped)
            layoutDirty = 0;
        repaint = true;
    } else if (flipped || redrawNeeded) {
        redrawNeeded = 0;
        repaint = true;
    } else if (textureDirty) {
        repaint = true;
    }
    if (repaint)
        paint(renderContext, originX, originY);
    // Only the part of the texture the text takes is drawn, placed by the alignment paint worked
    // out: 64 units for a textWidth of 64 in a field 200 wide.
    if (texture && renderContext)
        renderContext->drawTextureRect(texture.get(), 0, 0, std::min(width, textWidth), std::min(height, textHeight),
                                       std::round(drawX), std::round(drawY), -1, -1, kBlendPremultiplied, false,
                                       false);
    if (autoSubmitTimer >= 0.0) {
        autoSubmitTimer += timeStep;
        if (autoSubmitTimer >= kAutoSubmitSeconds) {
            // Cleared before posting, so one pause in typing sends one Enter.
            autoSubmitTimer = -1.0;
            postSubmit();
        }
    }
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
