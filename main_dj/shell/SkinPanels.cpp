/*
 * Shows one of the skin's panels at a time and lights its tab. Binding gives each tab its panel
 * index, a press brings that index back as the tag, and show applies it to every group and tab.
 * The choice is kept outside the skin, so a newly loaded skin opens on the panel chosen last.
 */
#include "main_dj/shell/SkinPanels.h"

#include <array>
#include <string>

#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlCallbacks.h"

namespace {

// A name's place here is its tab's tag and the value kept in shownPanel, and the name completes
// the node names looked up in the skin.
constexpr std::array<const char*, 6> kPanels = {"effects", "sampler", "video", "karaoke", "recording",
                                                 "decks"};

int32_t shownPanel = 0;

ZBDrawNode* namedNode(ZBSkin& skin, const char* prefix, const char* panel)
{
    // A deck below -1 asks for the skin's own named nodes.
    return skin.findNamedNode((std::string(prefix) + panel).c_str(), -2);
}

void show(ZBSkin& skin, int32_t panel)
{
    shownPanel = panel;
    for (int32_t index = 0; index < int32_t(kPanels.size()); ++index) {
        // Only the group: its children keep their own visibility and hide with it.
        if (ZBDrawNode* group = namedNode(skin, "_panel_", kPanels[size_t(index)]))
            group->setVisible(index == panel, false);
        if (ZBDrawNode* tab = namedNode(skin, "_tab_", kPanels[size_t(index)]))
            setSwitchState(tab, index == panel, false);
    }
}

}  // namespace

void bindSkinPanels(ZBSkin& skin)
{
    ZBSkin::LockGuard guard(skin);
    bool any = false;
    for (int32_t index = 0; index < int32_t(kPanels.size()); ++index)
        if (ZBDrawNode* tab = namedNode(skin, "_tab_", kPanels[size_t(index)])) {
            tab->callbackParam = index;
            setSwitchMode(tab, true);
            setSlot(tab, ZBSlot::Press, ZBControlCallback(showSkinPanel));
            any = true;
        }
    // A skin without any of these tabs keeps its groups as designed, since the user would have no
    // way to switch them.
    if (any)
        show(skin, shownPanel);
}

void showSkinPanel(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("showSkinPanel", value, tag, deck, node);
    if (!node || !node->skin || tag < 0 || tag >= int32_t(kPanels.size()))
        return;
    ZBSkin::LockGuard guard(*node->skin);
    show(*node->skin, tag);
}

int32_t getShownSkinPanel()
{
    return shownPanel;
}
