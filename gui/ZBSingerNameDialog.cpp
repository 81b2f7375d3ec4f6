/*
 * Runs the modal dialog for a singer's name and key adjustment and owns the process-wide list of
 * names behind it. The two Transfer methods carry the values between the members and the controls,
 * and OK reads them back before it adds the name to the list. That changes memory only;
 * saveSingersListIfChanged writes the file later, finding the list through an atomic pointer that
 * getSingersList sets.
 */
#include "gui/ZBSingerNameDialog.h"

#include <atomic>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/valtext.h>

#include "common/ZBSystemUtils.h"
#include "gui/CCatchEventsDialog.h"
#include "gui/ZBSingersList.h"

namespace {

// Set once the process-wide list exists, so that the shutdown never creates one to save it.
std::atomic<ZBSingersList*> usedSingersList{nullptr};

// The text-entry dialog's own bits, which mean nothing to the name field.
constexpr long kDialogOnlyStyle = wxOK | wxCANCEL | wxCENTRE;

}  // namespace

wxIMPLEMENT_CLASS(ZBSingerNameDialog, wxDialog);

wxBEGIN_EVENT_TABLE(ZBSingerNameDialog, wxDialog)
    EVT_BUTTON(wxID_OK, ZBSingerNameDialog::OnOK)
    EVT_BUTTON(wxID_APPLY, ZBSingerNameDialog::OnClearSingers)
wxEND_EVENT_TABLE()

ZBSingerNameDialog::ZBSingerNameDialog(wxWindow* parent, const wxString& initialValue, float keyAdjust,
                                       float keyShown, const wxString& message, const wxString& caption, int style,
                                       const wxPoint& position)
{
    wxBusyCursor busy;
    // The base class was default-constructed, so the window exists only from here on and the
    // controls below can take it as parent.
    Create(GetParentForModalDialog(parent, style), wxID_ANY, caption, position, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog");
    value = initialValue;
    keyAdjustment = keyAdjust;
    dialogStyle = style;

    // Only a multi-line name field lets the fields grow in height; otherwise they stretch in width
    // alone.
    const int fieldProportion = (style & wxTE_MULTILINE) ? 1 : 0;
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(CreateTextSizer(message), wxSizerFlags().DoubleBorder());

    nameField = new wxTextCtrl(this, kNameFieldId, value, wxDefaultPosition, wxSize(300, wxDefaultCoord),
                               style & ~kDialogOnlyStyle, wxDefaultValidator, "text");
    top->Add(nameField, wxSizerFlags(fieldProportion).Expand().TripleBorder(wxLEFT | wxRIGHT));

    top->Add(CreateTextSizer("Song key adjust (semitones)"), wxSizerFlags().DoubleBorder());
    keyField = new wxSpinCtrlDouble(this, kKeyFieldId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxSP_ARROW_KEYS | wxSP_WRAP, -12, 12, 0, 1, "wxSpinCtrlDouble");
    keyField->SetDigits(2);
    keyField->SetValue(keyShown);
    top->Add(keyField, wxSizerFlags(fieldProportion).Expand().TripleBorder(wxLEFT | wxRIGHT));

    if (wxSizer* buttons = CreateSeparatedButtonSizer(wxOK | wxCANCEL | wxAPPLY))
        top->Add(buttons, wxSizerFlags().Expand().DoubleBorder());
    // The stock Apply button serves for clearing. It is relabelled before the sizer measures it,
    // so the longer text fits.
    if (wxWindow* clearButton = FindWindow(wxID_APPLY))
        clearButton->SetLabel(wxGetTranslation("Clear Singers"));

    SetAutoLayout(true);
    SetSizer(top);
    top->SetSizeHints(this);
    top->Fit(this);
    if (style & wxCENTRE)
        Centre(wxBOTH);
}

ZBSingerNameDialog::~ZBSingerNameDialog() = default;

ZBSingersList& ZBSingerNameDialog::getSingersList()
{
    static ZBSingersList list;
    // The release pairs with the acquire in saveSingersListIfChanged, so whoever reads the pointer
    // sees a fully built list.
    usedSingersList.store(&list, std::memory_order_release);
    return list;
}

int ZBSingerNameDialog::ShowModal()
{
    // Done at each showing, so names added since the dialog was built are offered too.
    refreshAutoComplete();
    return wxDialog::ShowModal();
}

bool ZBSingerNameDialog::TransferDataToWindow()
{
    nameField->SetValue(value);
    nameField->SetFocus();
    keyField->SetValue(keyAdjustment);
    return wxDialog::TransferDataToWindow();
}

bool ZBSingerNameDialog::TransferDataFromWindow()
{
    value = nameField->GetValue();
    keyAdjustment = keyField->GetValue();
    return wxDialog::TransferDataFromWindow();
}

void ZBSingerNameDialog::SetValue(const wxString& newValue)
{
    // Both copies change together; otherwise the next TransferDataToWindow would put the older
    // name back.
    value = newValue;
    nameField->SetValue(newValue);
}

void ZBSingerNameDialog::SetTextValidator(long style)
{
    nameField->SetValidator(wxTextValidator(style));
}

void ZBSingerNameDialog::refreshAutoComplete()
{
    wxArrayString names;
    // This sorts the shared list itself, so the order of the entries in the saved file changes
    // with it.
    getSingersList().getNames(names);
    nameField->AutoComplete(names);
}

void ZBSingerNameDialog::OnOK(wxCommandEvent&)
{
    // A refused check leaves the dialog open and the list untouched.
    if (!Validate() || !TransferDataFromWindow())
        return;
    getSingersList().addSinger(ZBString(nameField->GetValue()));
    endDialog(*this, wxID_OK);
}

void ZBSingerNameDialog::OnClearSingers(wxCommandEvent&)
{
    getSingersList().clear();
    // The field holds its own choices and would go on offering the cleared names.
    nameField->AutoComplete(wxArrayString());
    // The list is written by the shutdown; the dialog stays open for the name.
    showMessageBox(ZBString("All singers have been cleared from autocomplete"), ZBString("Message"), nullptr);
}

bool saveSingersListIfChanged()
{
    ZBSingersList* list = usedSingersList.load(std::memory_order_acquire);
    // A list that was never used counts as saved.
    return !list || list->saveIfChanged();
}

ZBString askAndRememberSingerName(const ZBString& message, const ZBString& caption, const ZBString& defaultName,
                                  float* keyAdjust)
{
    const ZBString name = askSingerName(message, caption, defaultName, keyAdjust);
    // The dialog's OK has kept a name typed into it already; this finds it and adds nothing.
    if (!name.isEmpty())
        ZBSingerNameDialog::getSingersList().addSinger(name);
    return name;
}
