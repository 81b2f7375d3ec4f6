/*
 * Lets the user drag the two borders between browser, playlist and side list, and remembers the
 * result for each skin file. A drag callback picks the lists on both sides of its splitter;
 * moveSplitter then resizes them, shifts the border and stores the new values. After a skin load,
 * applySkinSettings goes the other way: it reads the seven values, judges them as a whole and
 * either applies them or makes them unreadable as floats. Both directions get their setting names
 * from keysOf.
 */
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/shell/SkinLayoutSettings.h"

#include <array>
#include <mutex>

#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBackImage.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/mixer/MixerControls.h"
#include "main_dj/shell/ScreensAndSkins.h"

#define APPLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// Narrower than these, the browser or a track list has no room for its columns.
constexpr float kMinBrowserWidth = 150.0f;
// The least width of the list to the right of either splitter, and of the playlist when it is on
// the left. A list must stay wider than this, not just equal to it.
constexpr float kMinListWidth = 300.0f;

// The order must match kSkinLayoutSuffixes, because keysOf uses one index for both. A swapped
// entry would store a width under the name of a position.
enum LayoutKey : size_t { BrowserW, SplitterBX, PlaylistW, PlaylistX, SplitterLX, SidelistW, SidelistX, KeyCount };
using LayoutValues = std::array<float, KeyCount>;

struct LayoutKeys {
    std::array<std::string, KeyCount> names;
    // True only if all seven names fit the store. Reading and writing both depend on it.
    bool usable = false;
};

// The setting names of the skin's layout. A skin file whose name makes them too long for the
// store keeps no layout; that is said once per file name.
LayoutKeys keysOf(const ZBSkin& skin)
{
    LayoutKeys keys;
    keys.usable = true;
    for (size_t i = 0; i < KeyCount; ++i) {
        keys.names[i] = skinLayoutKey(skin.getSkinPath(), kSkinLayoutSuffixes[i]);
        // The suffixes differ in length, so a file name can be short enough for browser_w and too
        // long for playlist_w. One refused name rules out the whole set, so that no partial layout
        // is kept.
        keys.usable = keys.usable && !keys.names[i].empty();
    }
    if (!keys.usable) {
        static std::mutex guard;
        // Holds just the last refused name: repeated drags on one skin log a single line, while
        // going to another such file and back logs again. The mutex is there because drags and the
        // restore may run on different threads.
        static std::string lastRefused;
        const std::string name = skin.getSkinPath().getName().toStdString();
        std::lock_guard<std::mutex> lock(guard);
        if (name != lastRefused) {
            lastRefused = name;
            APPLOG("skin layout: the name of skin file '%s' is too long to keep its list layout", name.c_str());
        }
    }
    return keys;
}

void storeFloats(const LayoutKeys& keys, std::initializer_list<std::pair<LayoutKey, float>> values)
{
    // Without a store or usable names the drag has still moved the lists; the new layout is just
    // not remembered.
    ZBPreferences* preferences = getPreferences();
    if (!preferences || !keys.usable)
        return;
    for (const auto& [key, value] : values)
        preferences->setFloat(keys.names[key].c_str(), value, false, ZBPreferences::Program);
}

// One splitter between a list on its left and one on its right: the border moves by dx when
// both keep more than their least width. The left list keeps its x, the right one moves.
struct SplitterMove {
    ZBDrawNode* left;
    // Only the left side needs its own limit, since the right list is always measured against
    // kMinListWidth.
    float leftLeast;
    LayoutKey leftWidthKey;
    ZBDrawNode* right;
    LayoutKey rightWidthKey, rightXKey, splitterXKey;
};

void moveSplitter(ZBDrawNode* splitter, int32_t dx, int32_t dy, const SplitterMove& move)
{
    if (dx == 0 || !splitter || !splitter->skin || !move.left || !move.right)
        return;
    // Both positions are read before any node changes, so the new ones are the old values plus dx
    // whatever the resizing does to the arrangement.
    const float splitterX = splitter->getAbsoluteX();
    const float rightX = move.right->getAbsoluteX();
    // Example: with a browser of 400, a playlist of 600 and dx = 20, the widths become 420 and 580
    // and their sum stays 1000. Both limits are tested before anything is changed, and a step that
    // breaks one is dropped whole, not shortened to the limit. Written as a negated comparison,
    // the test also refuses a NaN width.
    const float leftWidth = move.left->width + float(dx);
    if (!(leftWidth > move.leftLeast))
        return;
    const float rightWidth = move.right->width - float(dx);
    if (!(rightWidth > kMinListWidth))
        return;
    move.left->setMinimumSize(leftWidth, -1);
    move.right->setMinimumSize(rightWidth, -1);
    move.right->setAbsolutePositionX(rightX + float(dx));
    splitter->setAbsolutePositionX(splitterX + float(dx));
    // The pointer stayed where it was while the splitter moved under it.
    if (auto* image = dynamic_cast<ZBNodeBackImage*>(splitter))
        image->addSplitterOffset(float(-dx), float(-dy));
    // One drag stores four of the seven settings. The other three keep what an earlier drag left,
    // or stay absent and are read as -1.
    storeFloats(keysOf(*splitter->skin), {{move.leftWidthKey, leftWidth},
                                          {move.rightWidthKey, rightWidth},
                                          {move.rightXKey, rightX + float(dx)},
                                          {move.splitterXKey, splitterX + float(dx)}});
}

// -1 for a setting that is absent or not a float.
LayoutValues readLayout(const ZBPreferences& preferences, const LayoutKeys& keys)
{
    LayoutValues values{};
    for (size_t i = 0; i < KeyCount; ++i)
        if (!preferences.getFloat(keys.names[i].c_str(), &values[i]))
            values[i] = -1.0f;
    return values;
}

// Every check that fails is logged; true when none did.
bool layoutFits(const LayoutValues& v, float skinWidth)
{
    // An eighth of the skin's width. For a width of 1920 it is 240, so the browser splitter may
    // stand from 240 to 864 and the list splitter from 480 to 1536, at least 240 to the right of
    // the first.
    const float unit = skinWidth * 0.125f;
    // A value takes part in a range check only when it is set.
    const auto outside = [](float value, float low, float high) { return value > 0 && (value < low || value > high); };
    // All nine checks are evaluated, so the log can name several failures at once. Absent values
    // enter the last sum as -1, which makes it slightly smaller. With nothing stored, no check
    // fails and applyLayout then has nothing to change.
    const bool failed[9] = {
        outside(v[SplitterBX], unit, skinWidth * 0.45f),
        outside(v[SplitterLX], 2 * unit, skinWidth * 0.8f),
        v[SplitterBX] > 0 && v[SplitterLX] > 0 && v[SplitterLX] < v[SplitterBX] + unit,
        outside(v[PlaylistX], unit, skinWidth * 0.75f),
        outside(v[SidelistX], 2 * unit, skinWidth * 0.85f),
        outside(v[BrowserW], unit, skinWidth * 0.75f),
        outside(v[PlaylistW], unit, skinWidth * 0.75f),
        outside(v[SidelistW], unit, skinWidth * 0.75f),
        v[PlaylistW] + v[BrowserW] + v[SidelistW] > skinWidth,
    };
    bool fits = true;
    for (int check = 0; check < 9; ++check)
        if (failed[check]) {
            // The number is the check's place in the list above, counted from 1: "invalid (3)"
            // means the two splitters are too close together.
            APPLOG("invalid (%d)", check + 1);
            fits = false;
        }
    return fits;
}

void applyLayout(ZBSkin& skin, const LayoutValues& v)
{
    ZBDrawNode* browser = skin.findNamedNode("browser", -1);
    ZBDrawNode* playlist = skin.findNamedNode("playlist", -1);
    ZBDrawNode* sidelist = skin.findNamedNode("sidelist", -1);
    ZBDrawNode* browserSplitter = skin.findNamedNode("img_splitter_browser", -1);
    ZBDrawNode* listSplitter = skin.findNamedNode("img_splitter_list", -1);
    // A missing node or an absent value (-1) is skipped, so the skin's own design stays in force
    // there.
    const auto width = [](ZBDrawNode* node, float value) {
        if (node && value > 0)
            node->setMinimumSize(value, -1);
    };
    const auto place = [](ZBDrawNode* node, float value) {
        if (node && value > 0)
            node->setAbsolutePositionX(value);
    };
    width(browser, v[BrowserW]);
    place(browserSplitter, v[SplitterBX]);
    width(playlist, v[PlaylistW]);
    place(playlist, v[PlaylistX]);
    place(listSplitter, v[SplitterLX]);
    width(sidelist, v[SidelistW]);
    place(sidelist, v[SidelistX]);
}

// Stored as integers, the values no longer read as floats: the next load finds no layout.
void discardLayout(ZBPreferences& preferences, const LayoutKeys& keys, const LayoutValues& v, const ZBSkin& skin)
{
    for (const std::string& name : keys.names)
        preferences.setInt(name.c_str(), -1, false, ZBPreferences::Program);
    APPLOG("warn: browser-lists splitters invalidated");
    const float skinWidth = float(skin.screenWidth);
    // The values were read before the settings were overwritten, so this still shows the layout
    // that was refused.
    APPLOG("applySkinSettings browser-lists newBrowserW=%.1f, newSplitt_bX=%.1f, newPlaylistW=%.1f, "
           "newPlaylistX=%.1f, newSplitt_lX=%.1f, newSidelistW=%.1f, newSidelistX=%.1f, totalWidth=%.1f, "
           "skinWidth=%d, ratioWidth=%.3f",
           double(v[BrowserW]), double(v[SplitterBX]), double(v[PlaylistW]), double(v[PlaylistX]),
           double(v[SplitterLX]), double(v[SidelistW]), double(v[SidelistX]), double(skinWidth),
           int(skin.screenWidth), double(skin.ratioWidth));
}

}  // namespace

std::string skinLayoutKey(const ZBString& skinFile, const char* suffix)
{
    // A file name of "club" with the suffix "browser_w" gives "__skin_club__browser_w", 22 bytes.
    // The limit counts bytes, so accented letters use it up faster, and a name of exactly the
    // limit is accepted.
    std::string key = "__skin_" + skinFile.getName().toStdString() + "__" + suffix;
    return key.size() > kZBPreferenceNameBytes ? std::string() : key;
}

void FBrowserSplitterDrag(int32_t value, int32_t dx, int32_t dy, int32_t, int32_t tag, int32_t deck,
                          ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (!node || !node->skin)
        return;
    ZBSkin& skin = *node->skin;
    // The playlist gives up the width that the browser gains; the side list and its splitter stay
    // where they are.
    moveSplitter(node, dx, dy,
                 {skin.findNamedNode("browser", -1), kMinBrowserWidth, BrowserW, skin.findNamedNode("playlist", -1),
                  PlaylistW, PlaylistX, SplitterBX});
}

void FListSplitterDrag(int32_t value, int32_t dx, int32_t dy, int32_t, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (!node || !node->skin)
        return;
    ZBSkin& skin = *node->skin;
    // Here the playlist is the left list: it keeps its x and trades width with the side list, and
    // both must stay wider than kMinListWidth.
    moveSplitter(node, dx, dy,
                 {skin.findNamedNode("playlist", -1), kMinListWidth, PlaylistW, skin.findNamedNode("sidelist", -1),
                  SidelistW, SidelistX, SplitterLX});
}

// The path argument is ignored: the setting names come from the skin that the main window holds
// now.
void applySkinSettings(const ZBString&)
{
    ZBPreferences* preferences = getPreferences();
    ZBSkin* skin = mainWindowSkin();
    if (!preferences || !skin || skin->getSkinPath().isEmpty())
        return;
    {
        // The lock covers the reading, the check and the changes to the nodes, and ends with this
        // block, so the crossfader is set without it.
        ZBSkin::LockGuard guard(*skin);
        const LayoutKeys keys = keysOf(*skin);
        if (keys.usable) {
            const LayoutValues values = readLayout(*preferences, keys);
            if (layoutFits(values, float(skin->screenWidth)))
                applyLayout(*skin, values);
            else
                discardLayout(*preferences, keys, values, *skin);
        }
    }
    // A skin of one deck has no fader travel to share: its deck is always fully heard.
    if (skin->decks == 1)
        setCrossfaderPosition(0);
}
