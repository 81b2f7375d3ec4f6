/*
 * Brings up the options window and the settings store and ties the skin's settings controls to
 * both. A skin control carries a tag; on release its callback turns the tag into a setting name
 * through the dialog's table and writes the store, whose listener applies the change. At start-up
 * the skin controls are prepared before the dialog fills its lists, because the main device list
 * serves both, and the store is given to the dialog before its values are announced. Shutdown cuts
 * these links before the window goes.
 */
#include "main_dj/preferences/PreferencesBringUp.h"

#include <string>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/listbox.h>

#include "common/ZBAppFolders.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferenceCatalogue.h"
#include "common/ZBPreferences.h"
#include "common/ZBVocabulary.h"
#include "gui/PreferencesIds.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBPreferencesControls.h"
#include "gui/ZBPreferencesDialog.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/preferences/PreferencesDialogActions.h"
#include "main_dj/preferences/PreferencesDialogLink.h"
#include "main_dj/preferences/PreferencesDialogLists.h"
#include "main_dj/preferences/PreferencesDialogPruning.h"
#include "soundio/ZBAudioDevices.h"

#define APPLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// The skin's settings controls: the control and its tag (its action index), which the
// preferences dialog's table links to the setting it writes.
struct CfgControl {
    // Looked up through getActionId, so a name the vocabulary does not know counts as a missing
    // control.
    const char* control;
    int32_t tag;
};

constexpr CfgControl kCfgSliders[] = {
    {"cfg_latency", 748},
    {"cfg_automix_duration", 750},
};

constexpr CfgControl kCfgYesNo[] = {
    {"cfg_split_stereo_mode", 753},
    {"cfg_automix_beatmatch", 754},
    {"cfg_automix_reset_pitch", 755},
    {"cfg_reset_deck_after_load", 757},
    {"cfg_slow_pitch_reset", 758},
};

constexpr CfgControl kCfgAudioDevice{"cfg_audio_device", 752};
constexpr CfgControl kCfgPitchRange{"cfg_pitch_range", 756};

// The setting a settings control mirrors (its tag is its action index), as the preferences
// dialog's table says; the same table answers while there is no dialog yet.
bool preferenceOfTag(int32_t tag, std::string* name, int32_t* kind)
{
    // The kind tells the drop-down callback whether the setting is kept as text or as a number.
    if (const ZBPreferencesDialog* dialog = getPreferencesDialog())
        return dialog->findBySkinControl(tag, name, kind);
    return findPreferenceOfSkinControl(tag, name, kind);
}

// The settings controls are optional in a skin: a missing one is skipped without a word.
ZBDrawNode* cfgNode(ZBSkin& skin, const char* name)
{
    const int32_t id = getActionId(name);
    return id == kZBActionNone ? nullptr : skin.getControl(id, -1);
}

void fillDropDown(ZBDrawNode* node, const std::vector<std::pair<ZBString, int64_t>>& items)
{
    auto* dropDown = dynamic_cast<ZBNodeDropDown*>(node);
    if (!dropDown)
        return;
    // The same node may be filled more than once, so the old items go first; otherwise each pass
    // would add them again.
    dropDown->clearItems();
    for (const auto& [text, value] : items)
        dropDown->addItem(text, value);
}

void prepareCfgControls(ZBSkin& skin)
{
    // Held until the function returns, so the controls cannot be used under the skin lock while
    // half prepared.
    ZBSkin::LockGuard guard(skin);
    for (const CfgControl& control : kCfgSliders)
        if (ZBDrawNode* node = cfgNode(skin, control.control)) {
            // The node hands this back to its callback as the tag, the callback's one link to the
            // setting.
            node->callbackParam = control.tag;
            // The two sliders share this loop but not their range: tag 748 runs from 6 to 12, the
            // other from 10 to 200.
            if (control.tag == 748)
                setRange(node, 6, 12);
            else
                setRange(node, 10, 200);
            setSlot(node, ZBSlot::Release, ZBControlCallback(storeCfgControlValue));
        }
    if (ZBDrawNode* node = cfgNode(skin, kCfgAudioDevice.control)) {
        // Its items come with the dialog's device choice (fillAudioDeviceChoice).
        node->callbackParam = kCfgAudioDevice.tag;
        setSlot(node, ZBSlot::Release, ZBControlCallback(storeCfgDropDownValue));
    }
    // The numbers are what the setting receives: picking the "yes" text stores 1, "no" stores 0.
    const std::vector<std::pair<ZBString, int64_t>> yesNo = {
        {getLanguageText(getTextId("txt_yes")), 1}, {getLanguageText(getTextId("txt_no")), 0}};
    for (const CfgControl& control : kCfgYesNo)
        if (ZBDrawNode* node = cfgNode(skin, control.control)) {
            node->callbackParam = control.tag;
            fillDropDown(node, yesNo);
            setSlot(node, ZBSlot::Release, ZBControlCallback(storeCfgDropDownValue));
        }
    if (ZBDrawNode* node = cfgNode(skin, kCfgPitchRange.control)) {
        node->callbackParam = kCfgPitchRange.tag;
        // The setting holds the step, not the percentage: choosing "16%" gives the value 3.
        fillDropDown(node, {{ZBString("4%"), 1}, {ZBString("8%"), 2}, {ZBString("16%"), 3},
                            {ZBString("24%"), 4}, {ZBString("32%"), 5}, {ZBString("50%"), 6}});
        setSlot(node, ZBSlot::Release, ZBControlCallback(storeCfgDropDownValue));
    }
}

}  // namespace

// Writing with the source SkinControl lets the listener tell this change from others and leave
// alone the control that made it. A tag the table does not know writes nothing.
void storeCfgControlValue(int32_t value, int32_t tag, int32_t, ZBDrawNode*)
{
    ZBPreferences* store = getPreferences();
    std::string name;
    int32_t kind = 0;
    if (store && preferenceOfTag(tag, &name, &kind))
        store->setInt(name.c_str(), value, false, ZBPreferences::SkinControl);
}

// The value argument is ignored: caption and value are read from the node itself, so a node that
// is not a drop-down stores nothing.
void storeCfgDropDownValue(int32_t, int32_t tag, int32_t, ZBDrawNode* node)
{
    ZBPreferences* store = getPreferences();
    std::string name;
    int32_t kind = 0;
    auto* dropDown = dynamic_cast<ZBNodeDropDown*>(node);
    if (!store || !dropDown || !preferenceOfTag(tag, &name, &kind))
        return;
    // A setting kept as text (the sound device, found again by name when the list order
    // changes) takes the item's text.
    if (kind == ZBPreferencesDialogBase::ChoiceText)
        store->setStringZB(name.c_str(), dropDown->getCaption(), false, ZBPreferences::SkinControl);
    else
        store->setInt(name.c_str(), int32_t(dropDown->getSelectedValue()), false, ZBPreferences::SkinControl);
}

namespace {

// Step 4 of the build, between the layout and the binding: what the program does not offer goes,
// the lists are filled.
void arrangeDialog(ZBPreferencesDialog& dialog)
{
    // Pruning comes before filling. Where a control is not found, FindWindow gives null and the
    // cast passes that null on to the fill function.
    adjustPreferencesDialog(dialog);
    fillSkinsList(dynamic_cast<wxChoice*>(dialog.FindWindow(kPrefsUserInterfaceId)));
    // The main device choice passes an action id as well, so the skin's drop-down gets the same
    // items; the second output and the input have no skin control and pass -1.
    fillAudioDeviceChoice(dynamic_cast<wxChoice*>(dialog.FindWindow(kPrefsAudioDeviceId)),
                          getActionId(kCfgAudioDevice.control), 0);
    fillAudioDeviceChoice(dynamic_cast<wxChoice*>(dialog.FindWindow(kPrefsAudioDevice2Id)), -1, 1);
    fillAudioDeviceChoice(dynamic_cast<wxChoice*>(dialog.FindWindow(kPrefsAudioDevice3Id)), -1, 2);
    // Must follow the filling of the main device choice, because the routing choices list the
    // channels of the device shown there.
    fillRoutingChoices(dynamic_cast<wxChoice*>(dialog.FindWindow(kPrefsAudioDeviceId)));
    fillTimecodeTypes(dynamic_cast<wxChoice*>(dialog.FindWindow(kPrefsTimecodeTypeId)));
    fillControllersList(dynamic_cast<wxListBox*>(dialog.FindWindow(kPrefsControllersListId)));
    dialog.setCommandListener(onPreferencesDialogAction);
}

bool makeProcessDialog(ZBMainWindow* window)
{
    if (!wxTheApp) {
        APPLOG("no window toolkit: the preferences dialog is not made");
        // The skin's device drop-down still gets its items, with no dialog choice to fill beside
        // it. Returning true lets the caller go on to the store.
        fillAudioDeviceChoice(nullptr, getActionId(kCfgAudioDevice.control), 0);
        return true;
    }
    wxWindow* parent = window ? window->getToolkitWindow() : nullptr;
    ZBPreferencesDialog* dialog = makePreferencesDialog(parent, nullptr, arrangeDialog);
    if (!dialog) {
        APPLOG("error: cannot create preferences dialog");
        return false;
    }
    installPreferencesDialogRows();
    // The dialog becomes the process's dialog last, once its lists are filled and its rows
    // installed, so the listener does not reach a half-built one.
    setPreferencesDialog(dialog);
    return true;
}

}  // namespace

bool buildPreferencesDialog(ZBMainWindow* window, const ZBString& preferencesPath)
{
    // Built once per program run: the dialog lives until shutdown destroys it.
    if (!getPreferencesDialog()) {
        if (ZBSkin* skin = window ? window->getSkin() : nullptr)
            prepareCfgControls(*skin);
        if (!window)
            APPLOG("error: main window does not exist when creating preferences dialog!");
        // In a headless run no dialog is registered, so each later call passes through here again
        // and fills the skin's device list anew.
        if (!makeProcessDialog(window))
            return false;
    }

    if (!getPreferences())
        loadPreferences();
    ZBPreferences* store = getPreferences();
    if (!store)
        return false;
    // Has to come before notifyAll, whose announcements reach the dialog through the listener.
    if (ZBPreferencesDialog* dialog = getPreferencesDialog())
        dialog->setPreferences(store);
    // A store that is already loaded is not read again, so values changed since then are kept;
    // they are still announced below.
    if (!store->isLoaded())
        store->load(preferencesPath.toStdString().c_str(), false);
    store->notifyAll();

    ZBString defaultDevice;
    char name[256];
    // With no device, or one whose name cannot be read, the default device name stays empty.
    if (getAudioDeviceCount(true) > 0 && getAudioDeviceName(getDefaultAudioDevice(true), name))
        defaultDevice = ZBString(name);
    int width = 0, height = 0;
    if (window)
        window->getDisplaySize(&width, &height);
    // Without a window the default skin is chosen for a display size of 0 by 0.
    insertPreferenceDefaults(*store, defaultDevice, getDefaultSkin(width, height));
    return true;
}

void refreshCfgControls(ZBSkin& skin)
{
    // A stored value can be shown only on a control that has its items, so preparing and filling
    // come before the mirroring at the end.
    prepareCfgControls(skin);
    ZBPreferencesDialog* dialog = getPreferencesDialog();
    if (!dialog)
        return;
    fillAudioDeviceChoice(dynamic_cast<wxChoice*>(dialog->FindWindow(kPrefsAudioDeviceId)),
                          getActionId(kCfgAudioDevice.control), 0);
    dialog->mirrorAllOntoSkin();
}

void destroyPreferencesDialog()
{
    ZBPreferencesDialog* dialog = getPreferencesDialog();
    if (!dialog)
        return;
    // Both links are cut before the window goes: the listener asks for the process's dialog on
    // each change and now finds none.
    dialog->setPreferences(nullptr);
    setPreferencesDialog(nullptr);
    // A modal run still on the stack returns once its loop ends; the window goes after it.
    if (dialog->IsModal()) {
        dialog->EndModal(wxID_CANCEL);
        // Destroy puts off the deletion of a top-level window, so the object outlives the modal
        // call still using it. With no such call, the other branch deletes at once and needs no
        // further event loop.
        dialog->Destroy();
    } else {
        delete dialog;
    }
}
