#include "gui_nodes/ZBNodeDropDown.h"

ZBNodeDropDown::ZBNodeDropDown(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
    setMappable(true);
}

void ZBNodeDropDown::addItem(const ZBString& text, int64_t value)
{
    items.push_back({text, value});
}

void ZBNodeDropDown::clearItems()
{
    items.clear();
    selection = -1;
    caption = ZBString();
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeDropDown*>(mirror))
            other->clearItems();
}

ZBString ZBNodeDropDown::getItemText(int32_t index) const
{
    return index >= 0 && index < getItemCount() ? items[size_t(index)].text : ZBString();
}

int64_t ZBNodeDropDown::getSelectedValue() const
{
    return selection >= 0 && selection < getItemCount() ? items[size_t(selection)].value : 0;
}

void ZBNodeDropDown::setSelection(int32_t index, bool notify)
{
    if (index < 0 || index >= getItemCount())
        return;
    if (notify && beforeChangeCallback)
        beforeChangeCallback(selection, callbackParam, deck, this);
    selection = index;
    caption = items[size_t(index)].text;
    if (notify && changeCallback)
        changeCallback(selection, callbackParam, deck, this);
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeDropDown*>(mirror))
            other->setSelection(index, false);
}

void ZBNodeDropDown::setSelectionByValue(int64_t value, bool notify)
{
    if (notify && beforeChangeCallback)
        beforeChangeCallback(selection, callbackParam, deck, this);
    selection = -1;
    for (size_t n = 0; n < items.size(); ++n)
        if (items[n].value == value) {
            selection = int32_t(n);
            break;
        }
    caption = getItemText(selection);
    if (notify && changeCallback)
        changeCallback(selection, callbackParam, deck, this);
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeDropDown*>(mirror))
            other->setSelectionByValue(value, false);
}
