#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <wx/dialog.h>

#include "gui/ZBPreferencesDialogBase.h"

class wxActivateEvent;
class wxColourPickerEvent;

// The skin operations through which the dialog mirrors a setting onto a skin settings control
// (the shell fills them in; a missing one is skipped). Drop-downs are selected without running
// their callbacks, a slider is set with its callback.
struct ZBPreferencesSkinMirror {
    void (*selectDropDownValue)(int32_t control, int32_t value) = nullptr;
    void (*selectDropDownText)(int32_t control, const char* text) = nullptr;
    void (*setSliderValue)(int32_t control, int32_t value) = nullptr;
};

// The options window: a notebook of pages whose controls are bound to settings by the table of
// its base. A change in a control is stored at once (source PreferencesDialog); a change of a
// setting from anywhere else is shown in its control and mirrored onto the skin.
//
// Threads: the window and its controls belong to the GUI thread. preferenceHasChanged runs on
// the thread of the change; off the GUI thread it passes the control's update to the GUI thread,
// where the control is set from the store as it is then, so the control always ends on the
// stored value. Controls are looked up by id at each use, never kept: a control whose page was
// deleted is simply absent.
class ZBPreferencesDialog : public wxDialog, public ZBPreferencesDialogBase {
public:
    ZBPreferencesDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                        const wxSize& size, long style, const wxString& name);
    ~ZBPreferencesDialog() override;

    void setSkinMirror(const ZBPreferencesSkinMirror& mirror) { skinMirror = mirror; }

    void preferenceHasChanged(const char* name, ZBPreferences::NotificationSource source) override;

    // GUI thread: sets the control of a registered setting from the store (nothing when the
    // setting, its control or its stored value is missing, or the value's type does not fit).
    void showStoredValue(const std::string& name);
    // GUI thread: every setting with a skin settings control shown there again, as after a skin
    // load, which makes the controls anew with the skin's own captions.
    void mirrorAllOntoSkin() const;
    // GUI thread: the text of the static text with that id, when there is one and it differs.
    void setLabelText(int32_t controlId, const wxString& text);

    // Runs work with the process's dialog on the GUI thread: at once when called there, else
    // posted to the GUI thread's "main" queue, where it runs only when the dialog is still the
    // process's dialog then. Nothing without a dialog.
    static void onGuiThread(std::function<void(ZBPreferencesDialog& dialog)> work);

    // The handlers of the event table; each lets the event go on.
    void OnSlider(wxCommandEvent& event);
    void OnCommand(wxCommandEvent& event);
    void OnCommand2(wxCommandEvent& event);
    void OnText(wxCommandEvent& event);
    void OnRadioBox(wxCommandEvent& event);
    void OnCheckbox(wxCommandEvent& event);
    void OnChoice(wxCommandEvent& event);
    void OnColourChanged(wxColourPickerEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnActivate(wxActivateEvent& event);

private:
    // The storing handlers' common steps: the event's control must exist and the dialog have a
    // store; then the first row (in name order) with that control. Null when any is missing.
    const std::string* rowOfEvent(int32_t controlId, const Row** row, ZBPreferences** store);
    void mirrorOntoSkin(const char* name, const Row& row, ZBPreferences& store) const;

    ZBPreferencesSkinMirror skinMirror;

    wxDECLARE_EVENT_TABLE();
};

// The process's dialog: null before start-up made it and after shutdown. Any thread.
ZBPreferencesDialog* getPreferencesDialog();
// GUI thread.
void setPreferencesDialog(ZBPreferencesDialog* dialog);
