/*
 * Carries out what the options window's buttons and lists ask for, and brings the window up. FCfg
 * checks that the dialog exists and shows it at once or after the current event, while
 * onPreferencesDialogAction turns a control id into one of the local steps. The steps that pick a
 * path write it into a text control of the dialog. The folder launcher and the two song-request
 * hooks are replaceable functions under one mutex: the setters store them, and the users copy them
 * out before calling.
 */
#include "main_dj/preferences/PreferencesDialogActions.h"

#include <mutex>

#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "common/ZBAppFolders.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "gui/CCatchEventsDialog.h"
#include "gui/PreferencesIds.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBPreferencesDialog.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/preferences/PreferencesDialogLists.h"
#include "soundio/ZBAsioDevices.h"

namespace {


// Guards the three functions below. It is held just long enough to copy or replace them, never
// during a call, because std::mutex is not recursive and a hook that called a setter would
// otherwise deadlock.
std::mutex hooksLock;
ZBFolderLauncher folderLauncher;
std::function<void()> songRequestConnect;
std::function<void()> songRequestUpload;

wxWindow* mainToolkitWindow()
{
    // Null until the main window exists; the choosers then get a null parent.
    return mainWindow ? mainWindow->getToolkitWindow() : nullptr;
}

bool launchFolder(const std::string& folder)
{
    ZBFolderLauncher launcher;
    {
        std::lock_guard guard(hooksLock);
        // The copy keeps the function alive for the call even if another one is installed
        // meanwhile. An empty copy falls through to the desktop's own handler.
        launcher = folderLauncher;
    }
    if (launcher)
        return launcher(folder);
    // The folder is handed over as it is: no command line, no shell, no quoting.
    return wxLaunchDefaultApplication(wxString::FromUTF8(folder.c_str()));
}

void runSongRequestHook(bool connect)
{
    std::function<void()> hook;
    {
        std::lock_guard guard(hooksLock);
        hook = connect ? songRequestConnect : songRequestUpload;
    }
    if (hook)
        hook();
    else
        ZBLOG("song request: no service chosen");
}

void showDataFolder()
{
    const std::string folder = getAppDataFolder().toStdString();
    ZBLOG("appDataDir='%s'", folder.c_str());
    if (!launchFolder(folder))
        ZBLOG("the data folder could not be opened");
}

void deselectControllers(wxWindow& dialog)
{
    // The list shows the connected controllers; a row is no choice of anything.
    if (auto* list = dynamic_cast<wxListBox*>(dialog.FindWindow(kPrefsControllersListId)))
        list->DeselectAll();
}

void chooseVideoFolder(wxWindow& dialog)
{
    ZBString folder;
    // A false result ends the step here, with the field and its stored setting untouched.
    if (!chooseFolder(languageText("txt_addfolder_title"), ZBString(), &folder, mainToolkitWindow()))
        return;
    // Set as an edit sets it, so the field's change stores it.
    if (auto* field = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(kPrefsLinkVideoFolderId)))
        field->SetValue(folder.toWxString());
}

void chooseKaraokeBackground(wxWindow& dialog)
{
    const ZBString filter = languageText("txt_all_supported_files") +
                            ZBString("|*.jpg;*.jpeg;*.png;*.mp4;*.mpg;*.m4v;*.avi;*.asf;*.wmv;*.m2v;*.mkv;*.flv;"
                                     "*.mpeg;*.divx;*.mov");
    ZBString file;
    if (!chooseFile(languageText("txt_addfile_title"), ZBString(), ZBString(), filter, false, &file,
                    mainToolkitWindow()))
        return;
    // The background is switched on in the store before the field gets its path, and not at all
    // when the chooser returned false.
    if (ZBPreferences* store = getPreferences())
        store->setInt("BMQBackgroundEnabled", 1, false, ZBPreferences::Program);
    if (auto* field = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(kPrefsBMQBackgroundFileId)))
        field->SetValue(file.toWxString());
}

// The window's own steps before it shows: the skin choice usable, its caption, a centred first
// showing and the controllers connected now.
void showPreferencesDialog()
{
    ZBPreferencesDialog* dialog = getPreferencesDialog();
    if (!dialog)
        return;
    if (wxWindow* skins = dialog->FindWindow(kPrefsUserInterfaceId))
        skins->Enable();
    if (wxWindow* caption = dialog->FindWindow(kPrefsSkinCaptionId))
        caption->SetLabel("Select User Interface (skin)");
    // Remembers which dialog was centred, not just that one was: the same dialog keeps the place
    // the user moved it to, and a newly made one is centred once.
    static ZBPreferencesDialog* centred = nullptr;
    if (centred != dialog) {
        dialog->CentreOnParent(wxBOTH);
        centred = dialog;
    }
    // Refilled at each showing, since controllers may have come or gone. If the id finds no list
    // box, the cast gives null and fillControllersList returns.
    fillControllersList(dynamic_cast<wxListBox*>(dialog->FindWindow(kPrefsControllersListId)));
    runModal(*dialog);
}

}  // namespace

void FCfg(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    // The observer hears of the call even when there is no dialog to show. The four arguments have
    // no other use here.
    notifyControlCallbackObserver("FCfg", value, tag, deck, node);
    if (!getPreferencesDialog())
        return;
    // A modal window runs an event loop of its own: never inside a control's event or under the
    // skin lock.
    if (ZBNodeCallbackScope::isActive() || ZBSkin::anyLockHeldByThisThread())
        runAfterEvent(showPreferencesDialog);
    else
        showPreferencesDialog();
}

void onPreferencesDialogAction(ZBPreferencesDialogBase* base, int32_t controlId)
{
    // Null when the sender is another kind of dialog. The cases that work on the dialog's fields
    // also require it to be the process's own one; the remaining cases need no dialog and run for
    // any sender.
    auto* dialog = dynamic_cast<ZBPreferencesDialog*>(base);
    switch (controlId) {
    case kPrefsAsioPanelButtonId:
        showAsioControlPanel();
        break;
    case kPrefsDataFolderButtonId:
        showDataFolder();
        break;
    case kPrefsControllersListId:
        if (dialog && dialog == getPreferencesDialog())
            deselectControllers(*dialog);
        break;
    case kPrefsChooseVideoFolderButtonId:
        if (dialog && dialog == getPreferencesDialog())
            chooseVideoFolder(*dialog);
        break;
    case kPrefsEditVideoOverlaysButtonId:
        FShowVideoOverlays(-1, -1, -1, nullptr);
        break;
    case kPrefsChooseBackgroundButtonId:
        if (dialog && dialog == getPreferencesDialog())
            chooseKaraokeBackground(*dialog);
        break;
    case kPrefsKaraoQLoginButtonId:
        runSongRequestHook(true);
        break;
    case kPrefsKaraoQUpdateButtonId:
        runSongRequestHook(false);
        break;
    default:
        break;
    }
}

void installPreferencesDialogRows()
{
    // The same panel as in the switch above, but reached from any CCatchEventsDialog, so the
    // handler ignores both of its arguments.
    CCatchEventsDialog::addRow(CCatchEventsDialog::EventKind::Button, kPrefsAsioPanelButtonId,
                               [](CCatchEventsDialog&, wxCommandEvent&) {
                                   showAsioControlPanel();
                                   return false;
                               });
}

void setFolderLauncher(ZBFolderLauncher launcher)
{
    // A folder being opened at this moment finishes with the launcher it has already copied.
    std::lock_guard guard(hooksLock);
    folderLauncher = std::move(launcher);
}

void setSongRequestHooks(std::function<void()> connect, std::function<void()> uploadSongbook)
{
    // Both hooks change under one lock, so no button press can find the new sign-in beside the old
    // upload.
    std::lock_guard guard(hooksLock);
    songRequestConnect = std::move(connect);
    songRequestUpload = std::move(uploadSongbook);
}
