/*
 * Offers one choice out of a list, either as a caption that opens a popup menu or as a row of
 * cells clicked directly. The items live in the menu, with itemCount beside it as the bound for
 * lookups. Both click routes end in setSelection, which changes the caption, runs the callbacks
 * and sets captionDirty for the next draw. Setters pass their change on to the mirrors, which have
 * menus of their own. Some setters call others while holding the skin lock, so the same thread
 * must be able to take it twice.
 */
#include "gui_nodes/ZBNodeDropDown.h"

#include <algorithm>
#include <cmath>

#include "common/ZBAttributeMap.h"
#include "common/ZBSystemUtils.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBMenu.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

constexpr int32_t kBlendPremultiplied = 2;
constexpr int32_t kAlignRight = 3;
// Where a click counts in the all-options mode: a little towards the side the texts lean to.
constexpr float kAlignmentBias = 0.15f;
const ZBString kDownArrow(u"\u25BE");

// Mirrors of another class are skipped. The setters call this after their own lock scope has
// ended; each mirror then takes the lock itself and passes the change on to its own mirrors, so
// the mirror links must not form a loop.
template <typename Body>
void onEachMirror(const ZBDrawNode& node, Body body)
{
    for (ZBDrawNode* mirror : node.mirrors)
        if (auto* dropDown = dynamic_cast<ZBNodeDropDown*>(mirror))
            body(*dropDown);
}

}  // namespace

ZBNodeDropDown::ZBNodeDropDown(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1),
      menu(std::make_unique<ZBMenu>(owner)),
      self(std::make_shared<std::atomic<ZBNodeDropDown*>>(this))
{
    setMappable(true);
    // The menu gets a plain pointer to the node, which is enough because the node owns the menu.
    menu->setCallback(&ZBNodeDropDown::menuChosen, this);
}

ZBNodeDropDown::~ZBNodeDropDown()
{
    // A queued popup shares the token, which can outlive the node, and reads null from here on.
    self->store(nullptr);
}

void ZBNodeDropDown::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    const ZBAttributeMap& a = *attributes;
    transparent = a.getBool("transparent", false);
    dontShowCaption = a.getBool("dontshowcaption", false);
    showDownArrow = a.getBool("showdownarrow", false);
    showAllOptions = a.getBool("showalloptions", false);
    // The cells replace the popup, so the arrow is turned off even when the skin asks for both.
    if (showAllOptions)
        showDownArrow = 0;
    upperCase = a.getBool("uppercase", false);
    divisions = a.getInt("divisions", -1);
    a.getColour("backcolor", backColour.data(), nullptr);
    a.getColour("fontcolor", fontColour.data(), nullptr);
    // The inactive colour falls back to the font colour, which must therefore be read first.
    const std::array<float, 4> normal = fontColour;
    a.getColour("fontcolorinactive", fontColourInactive.data(), normal.data());
    fontOffsetX = a.getInt("fontoffsetx", 0);
    fontOffsetY = a.getInt("fontoffsety", 0);
    if (fontOffsetX == -1)
        fontOffsetX = 0;
    if (fontOffsetY == -1)
        fontOffsetY = 0;
    fontName = a.getStringZB("fontname", ZBString("Arial"));
    fontSize = a.getFloat("fontsize", 12.0f);
    fontAlign = a.getAlignment("fontalign", -1);
    fontStyle = a.getFontStyle("fontstyle", -1);
    // An absent or empty caption keeps the present text, which may be that of the selected item.
    const ZBString text = a.getStringZB("caption", ZBString());
    if (!text.isEmpty() && text != caption)
        setCaption(text);
    captionDirty = 1;
}

void ZBNodeDropDown::addItem(const ZBString& text, int64_t value)
{
    {
        ZBNodeSkinLock lock(skin);
        menu->append(text, value, false);
        // Must change together with the menu, since the lookups check their index against this
        // count.
        ++itemCount;
        captionDirty = 1;
    }
    onEachMirror(*this, [&](ZBNodeDropDown& mirror) { mirror.addItem(text, value); });
}

void ZBNodeDropDown::clearItems()
{
    {
        ZBNodeSkinLock lock(skin);
        menu->clear();
        // The selection and caption are kept. While the list is empty getSelectedValue gives 0;
        // once it is refilled, the old index refers to whichever item then has that place.
        itemCount = 0;
        captionDirty = 1;
    }
    onEachMirror(*this, [](ZBNodeDropDown& mirror) { mirror.clearItems(); });
}

ZBString ZBNodeDropDown::getItemText(int32_t index) const
{
    return index >= 0 && index < itemCount ? menu->getItemText(index) : ZBString();
}

int64_t ZBNodeDropDown::getItemValue(int32_t index) const
{
    // 0 also means that there is no such item, so a caller whose items can hold 0 has to check the
    // index itself.
    return index >= 0 && index < itemCount ? menu->getItemValue(index) : 0;
}

int64_t ZBNodeDropDown::getSelectedValue() const
{
    return getItemValue(selection);
}

// The first callback hears the old index and the second the new one, both under the skin lock.
// Choosing the item already selected is not filtered out and notifies again. Mirrors are told with
// notify off, so they run no callbacks of their own.
void ZBNodeDropDown::setSelection(int32_t index, bool notify)
{
    if (index < 0 || index >= itemCount)
        return;
    {
        ZBNodeSkinLock lock(skin);
        if (notify && beforeChangeCallback)
            beforeChangeCallback(selection, callbackParam, deck, this);
        selection = index;
        captionDirty = 1;   // the cells show the selected item in its own colour
        setCaption(getItemText(index));
        if (notify && changeCallback)
            changeCallback(selection, callbackParam, deck, this);
    }
    onEachMirror(*this, [index](ZBNodeDropDown& mirror) { mirror.setSelection(index, false); });
}

void ZBNodeDropDown::setSelectionByText(const ZBString& text, bool notify)
{
    const int32_t index = menu->findText(text);
    if (index >= 0)
        setSelection(index, notify);
}

void ZBNodeDropDown::setSelectionByValue(int64_t value, bool notify)
{
    {
        ZBNodeSkinLock lock(skin);
        if (notify && beforeChangeCallback)
            beforeChangeCallback(selection, callbackParam, deck, this);
        // Unlike the lookup by text, the result is taken unchecked: an index outside the list
        // gives an empty caption, and the callbacks still run. Mirrors search for the value in
        // their own menus, where its index may differ.
        selection = menu->findValue(value);
        captionDirty = 1;
        setCaption(getItemText(selection));
        if (notify && changeCallback)
            changeCallback(selection, callbackParam, deck, this);
    }
    onEachMirror(*this, [value](ZBNodeDropDown& mirror) { mirror.setSelectionByValue(value, false); });
}

void ZBNodeDropDown::setCaption(const ZBString& text)
{
    {
        ZBNodeSkinLock lock(skin);
        if (text != caption) {
            caption = text;
            captionDirty = 1;
        }
    }
    // Passed on even when the text is unchanged here, because a mirror's caption may differ.
    onEachMirror(*this, [&text](ZBNodeDropDown& mirror) { mirror.setCaption(text); });
}

// The result is stored back, so it grows with the list and does not shrink when items go;
// readAttributes sets it anew. Divisions of -1 with 4 items give 4 cells, 8 with 4 items give 8.
// The minimum of 1 keeps the cell width from being divided by zero.
int32_t ZBNodeDropDown::cellCount()
{
    divisions = std::max({divisions, itemCount, 1});
    return divisions;
}

void ZBNodeDropDown::clickAt(float x)
{
    // An x of -1 or below skips the cells and opens the menu.
    if (showAllOptions && x > -1.0f) {
        int32_t item = -1;
        {
            ZBNodeSkinLock lock(skin);
            const int32_t cells = cellCount();
            const float cellWidth = width / float(cells);
            const float bias = alignedRight() ? -kAlignmentBias
                                              : (fontAlign >= 6 && fontAlign <= 8) ? kAlignmentBias : 0.0f;
            // With 4 cells on a width of 200, x 145 is 2.9 cells in: cell 2 without a bias, cell 3
            // once 0.15 is added.
            const int32_t cell = int32_t(std::floor(x / cellWidth + bias));
            // Undoes the shift that paint gives right-aligned items: with 3 items in 4 cells, cell
            // 2 holds item 2 + 3 - 4 = 1. The empty cell 0 gives -1, which setSelection ignores.
            item = itemCount < cells && alignedRight() ? cell + itemCount - cells : cell;
        }
        setSelection(item, true);
        return;
    }
    postPopup();
}

void ZBNodeDropDown::postPopup()
{
    float left = 0, top = 0;
    getAbsolutePosition(left, top);
    // The menu runs an event loop of its own: it opens once the event that asked for it is over,
    // with the skin lock free, and finds nothing should the node be gone by then.
    std::shared_ptr<std::atomic<ZBNodeDropDown*>> token = self;
    runAfterEvent([token, left, top] {
        if (ZBNodeDropDown* node = token->load())
            node->menu->popup(left, top);
    });
}

void ZBNodeDropDown::menuChosen(void* userData, int32_t index, int64_t)
{
    // The window's menu command, outside any event routing: the user's choice always notifies.
    static_cast<ZBNodeDropDown*>(userData)->setSelection(index, true);
}

bool ZBNodeDropDown::onEvent(int32_t kind, int32_t, float px, float, int32_t pointer, int32_t, int32_t, int32_t,
                             int32_t, int32_t, int16_t, int32_t)
{
    if (kind == ZBNodeEventPointerUp && pointer == 0)
        clickAt(px);
    // Presses and moves return true as well, though only the release of pointer 0 acts. The test
    // needs the pointer kinds to be consecutive, from down to move.
    return kind >= ZBNodeEventPointerDown && kind <= ZBNodeEventPointerMove;
}

void ZBNodeDropDown::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeDropDown*>(master);
    if (!from)
        return;
    // Items are appended, so the master's index fits here only if this list was empty before.
    // addItem also fills this node's own mirrors.
    for (int32_t index = 0; index < from->itemCount; ++index)
        addItem(from->getItemText(index), from->getItemValue(index));
    if (from->selection >= 0 && from->selection < itemCount) {
        selection = from->selection;
        caption = getItemText(selection);
        captionDirty = 1;
        onEachMirror(*this, [this](ZBNodeDropDown& mirror) { mirror.setSelection(selection, false); });
    }
    // The master's caption can have been set apart from its selection, so it is compared last and
    // wins over the item's text.
    if (from->caption != caption) {
        caption = from->caption;
        captionDirty = 1;
        onEachMirror(*this, [this](ZBNodeDropDown& mirror) { mirror.setCaption(caption); });
    }
    beforeChangeCallback = from->beforeChangeCallback;
    changeCallback = from->changeCallback;
}

void ZBNodeDropDown::paint(ZBRenderContext* renderContext)
{
    ZBString shown = caption;
    if (upperCase)
        shown.makeUpper();
    captionDirty = 0;
    // Drops the fraction of the size, 99.6 becoming 99, before the canvas is fetched.
    setSize(float(int32_t(width)), float(int32_t(height)));
    ZBDrawContext* canvas = drawContext.get();
    if (!canvas)
        return;
    canvas->clearTransparent();
    if (!transparent) {
        canvas->setFillColor(backColour[0], backColour[1], backColour[2], backColour[3]);
        canvas->fillRectangle(0, 0, width, height);
    }
    const float boxHeight = height - float(fontOffsetY);
    // Upper case applies to the single caption only; the cells show the item texts as stored.
    // Without items this mode shows the caption too.
    if (showAllOptions && itemCount > 0) {
        const int32_t cells = cellCount();
        const float cellWidth = width / float(cells);
        // Right-aligned items fill the cells from the last one backwards.
        const int32_t firstCell = alignedRight() ? cells - itemCount : 0;
        for (int32_t item = 0; item < itemCount; ++item) {
            const std::array<float, 4>& colour = item == selection ? fontColour : fontColourInactive;
            canvas->setTextColor(colour[0], colour[1], colour[2], colour[3]);
            const float cellLeft = float(firstCell + item) * cellWidth;
            canvas->drawText(cellLeft + float(fontOffsetX), float(fontOffsetY), getItemText(item), fontName, fontSize,
                             fontStyle, fontAlign, int32_t(cellWidth - float(fontOffsetX)), int32_t(boxHeight));
        }
    } else {
        canvas->setTextColor(fontColour[0], fontColour[1], fontColour[2], fontColour[3]);
        canvas->drawText(float(fontOffsetX), float(fontOffsetY), shown, fontName, fontSize, fontStyle, fontAlign,
                         int32_t(width - float(fontOffsetX)), int32_t(boxHeight));
    }
    if (showDownArrow) {
        canvas->setTextColor(fontColourInactive[0], fontColourInactive[1], fontColourInactive[2],
                             fontColourInactive[3]);
        canvas->drawText(float(fontOffsetX), float(fontOffsetY), kDownArrow, fontName, fontSize, fontStyle,
                         kAlignRight, int32_t(width - float(fontOffsetX)), int32_t(boxHeight));
    }
    uploadCanvas(renderContext);
}

void ZBNodeDropDown::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    // With dontShowCaption nothing is painted here, neither background nor arrow, and captionDirty
    // stays set.
    if ((captionDirty || textureDirty) && !dontShowCaption)
        paint(renderContext);
    if (texture && renderContext)
        renderContext->drawTextureRect(texture.get(), 0, 0, float(canvasWidth), float(canvasHeight), originX,
                                       originY, width, height, kBlendPremultiplied, false, false);
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
