#include "main_dj/preferences/PreferencesDialogPruning.h"

#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include "gui/PreferencesIds.h"
#include "main_dj/shell/AppStartup.h"
#include "main_dj/video/SongRequestConnector.h"

namespace {

constexpr ZBPrunedOption uncheckHideDisable(int32_t id)
{
    return {id, true, true, true};
}
constexpr ZBPrunedOption hideDisable(int32_t id)
{
    return {id, false, true, true};
}
constexpr ZBPrunedOption hide(int32_t id)
{
    return {id, false, true, false};
}
constexpr ZBPrunedOption disable(int32_t id)
{
    return {id, false, false, true};
}

constexpr ZBPrunedOption kPruned[] = {
    // Key detection and display, the song-request service and two deck options.
    uncheckHideDisable(10083), uncheckHideDisable(10084), uncheckHideDisable(10081), uncheckHideDisable(10082),
    uncheckHideDisable(10085), uncheckHideDisable(10249), uncheckHideDisable(10253), uncheckHideDisable(10254),
    uncheckHideDisable(10255), uncheckHideDisable(10054), uncheckHideDisable(10053),
    // The song-request buttons, split audio and the routing of decks C and D and the sampler.
    hideDisable(10250), hideDisable(10251), hideDisable(10252), hideDisable(10056),
    hideDisable(10012), hideDisable(10014), hideDisable(10016), hideDisable(10024), hideDisable(10026),
    hideDisable(10028),
    // Service switches, the extra value rows, timecode and the master effects note, and the
    // captions of the routing choices hidden above.
    hide(10042), hide(10244), hide(10241), hide(10240), hide(10245), hide(10246), hide(10247), hide(10242),
    hide(10248), hide(10243), hide(10072), hide(10073), hide(10074), hide(10075), hide(10076), hide(10077),
    hide(10078), hide(10079), hide(10080), hide(10139), hide(10140), hide(10030),
    hide(10011), hide(10013), hide(10015), hide(10023), hide(10025), hide(10027),
    // The deck inputs stay in view but cannot be changed.
    disable(10020), disable(10022),
};

constexpr int kDeletedPages[] = {kPrefsThirdPartyServicesPage, kPrefsBroadcastPage, kPrefsKaraokePage,
                                 kPrefsVideoPage};

void fitPage(wxNotebook& notebook, int page)
{
    if (page < 0 || size_t(page) >= notebook.GetPageCount())
        return;
    wxWindow* window = notebook.GetPage(page);
    if (window)
        window->Fit();
}

void showAndEnable(wxWindow* control)
{
    if (!control)
        return;
    control->Show();
    control->Enable();
}

// With a song-request service chosen its sign-in and songbook buttons stay, alone on the
// services page.
bool keepSongRequestButton(wxWindow& dialog, int songRequestType)
{
    wxWindow* button = dialog.FindWindow(kPrefsKaraoQLoginButtonId);
    if (songRequestType < 0 || !button)
        return false;
    if (songRequestType == 0)
        button->SetLabel("Login to BMQ");
    showAndEnable(button);
    wxWindow* songbook = dialog.FindWindow(kPrefsKaraoQUpdateButtonId);
    if (songbook && songRequestType == 0)
        songbook->SetLabel("Update BMQ Songbook");
    showAndEnable(songbook);
    // The captions ask to switch services off with boxes that are not shown.
    for (wxWindow* child : button->GetParent()->GetChildren())
        if (child->GetId() == kPrefsSkinCaptionId)
            child->Hide();
    return true;
}

}  // namespace

std::span<const ZBPrunedOption> prunedPreferenceOptions()
{
    return kPruned;
}

std::span<const int> deletedPreferencePages()
{
    return kDeletedPages;
}

void adjustPreferencesDialog(wxWindow& dialog)
{
    for (const ZBPrunedOption& option : kPruned) {
        wxWindow* control = dialog.FindWindow(option.controlId);
        if (!control)
            continue;
        if (option.unchecked)
            if (auto* box = dynamic_cast<wxCheckBox*>(control))
                box->SetValue(false);
        if (option.hidden)
            control->Hide();
        if (option.disabled)
            control->Disable();
    }
    if (auto* notebook = dynamic_cast<wxNotebook*>(dialog.FindWindow(kPrefsNotebookId))) {
        fitPage(*notebook, kPrefsVideoPage);
        const bool keepServicesPage = keepSongRequestButton(dialog, songRequestServiceType());
        for (const int page : kDeletedPages)
            if (size_t(page) < notebook->GetPageCount() && !(keepServicesPage && page == kPrefsThirdPartyServicesPage))
                notebook->DeletePage(size_t(page));
        fitPage(*notebook, kPrefsGeneralPage);
        fitPage(*notebook, kPrefsAudioRoutingPage);
        notebook->Fit();
    }
    if (auto* version = dynamic_cast<wxStaticText*>(dialog.FindWindow(kPrefsVersionLabelId)))
        version->SetLabel(wxString("v3.20.7.0") + (isRunFromIDE() ? " (IDE)" : ""));
}
