#pragma once

#include <wx/dialog.h>

#include "common/ZBString.h"

class ZBSingersList;
class wxSpinCtrlDouble;
class wxTextCtrl;

// Asks a karaoke singer's name, offering the remembered singers (ZBSingersList) as autocomplete
// choices, together with the song's key adjustment in semitones. OK keeps a new name in the
// list; "Clear Singers" forgets every remembered name and leaves the dialog open. Shown through
// the dialog handler (askSingerName), never directly. GUI thread only.
class ZBSingerNameDialog : public wxDialog {
public:
    static constexpr int kNameFieldId = 3000;
    static constexpr int kKeyFieldId = 3001;

    // keyAdjust is what TransferDataToWindow shows and OK replaces; keyShown is the key field's
    // value until then. style: the toolkit's text-entry dialog style (wxOK | wxCANCEL | wxCENTRE,
    // wxTE_MULTILINE for a multi-line name field).
    ZBSingerNameDialog(wxWindow* parent, const wxString& value, float keyAdjust, float keyShown,
                       const wxString& message, const wxString& caption, int style, const wxPoint& position);
    ~ZBSingerNameDialog() override;

    // The process-wide singers list: loaded on first use, written by the shutdown
    // (saveSingersListIfChanged) and by its destructor at exit.
    static ZBSingersList& getSingersList();

    // Offers the remembered names (sorted) as choices, then runs the modal loop.
    int ShowModal() override;
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    void SetValue(const wxString& value);
    void SetTextValidator(long style);
    void refreshAutoComplete();

    // The name and key adjustment (semitones) as the last OK left them.
    const wxString& GetValue() const { return value; }
    double getKeyAdjust() const { return keyAdjustment; }

    void OnOK(wxCommandEvent& event);
    void OnClearSingers(wxCommandEvent& event);

private:
    wxTextCtrl* nameField = nullptr;
    wxSpinCtrlDouble* keyField = nullptr;
    wxString value;
    double keyAdjustment = 0;
    int dialogStyle = 0;

    wxDECLARE_CLASS(ZBSingerNameDialog);
    wxDECLARE_EVENT_TABLE();
};

// GUI thread, at shutdown: writes the singers list when it was used and changed. False when the
// write failed (logged). Creates no list that was not used.
bool saveSingersListIfChanged();

// Asks a singer's name through the dialog handler (the singer name dialog on screen): the name,
// or an empty text when cancelled; keyAdjust (semitones), when given, is shown and receives the
// answer. A name answered another way than through the dialog (a scripted answer) is remembered
// in the singers list as the dialog's OK would. GUI thread, outside control callbacks.
ZBString askAndRememberSingerName(const ZBString& message, const ZBString& caption, const ZBString& defaultName,
                                  float* keyAdjust = nullptr);
