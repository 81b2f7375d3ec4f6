/*
 * Carries the open or closed state of the browser's branches between the preferences and the
 * browser control, in both directions. One name table serves both, and each direction holds the
 * skin lock while it looks up the browser and works on it.
 */
#include "main_dj/lists/BrowserBranches.h"

#include <cstring>

#include "common/ZBVocabulary.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"

// The position in this table is the branch number handed to the browser, so reordering the names
// would apply stored states to other branches.
const char* const kBrowserBranchPreferences[kBrowserBranchPreferenceCount] = {
    "BrowserExpandedUserLists",  "BrowserExpandediTunes",     "BrowserExpandedFavorites",
    "BrowserExpandedExplorer",   "BrowserExpandedPulselocker", "BrowserExpandediOS",
    "BrowserExpandedMuvika",     "BrowserExpandedBeatport",   "BrowserExpandedBeatsource",
    "BrowserExpandedKCP",        "BrowserExpandedTidal",      "BrowserExpandedMusicWorx",
    "BrowserExpandedSoundCloud", "BrowserExpandedBPMSupreme", "BrowserExpandedKaraokeNet"};

namespace {

ZBNodeBrowser* browserOf(ZBSkin& skin)
{
    const int32_t id = getActionId("browser");
    // A control of another type under this id gives null, just like an unknown action name.
    return id == kZBActionNone ? nullptr : dynamic_cast<ZBNodeBrowser*>(skin.getControl(id, -1));
}

}  // namespace

bool applyBrowserBranchPreference(const char* name, ZBPreferenceType type, int32_t value)
{
    for (int32_t branch = 0; branch < kBrowserBranchPreferenceCount; ++branch) {
        if (std::strcmp(name, kBrowserBranchPreferences[branch]) != 0)
            continue;
        ZBSkin* skin = mainWindowSkin();
        // True means that the name was recognised, not that a branch moved: a missing skin or a
        // value of another type changes nothing.
        if (!skin || type != ZBPreferenceType::Int)
            return true;
        ZBSkin::LockGuard guard(*skin);
        if (ZBNodeBrowser* browser = browserOf(*skin))
            browser->setBranchExpanded(branch, value != 0);
        return true;
    }
    return false;
}

void storeBrowserBranches(ZBSkin& skin, ZBPreferences& preferences)
{
    ZBSkin::LockGuard guard(skin);
    ZBNodeBrowser* browser = browserOf(skin);
    // Without a browser the stored values stay as they were instead of being overwritten with 0.
    if (!browser)
        return;
    for (int32_t branch = 0; branch < kBrowserBranchPreferenceCount; ++branch)
        preferences.setInt(kBrowserBranchPreferences[branch], browser->isBranchExpanded(branch) ? 1 : 0, false,
                           ZBPreferences::Program);
}
