/*
 * Keeps the controls of the options window, the settings store and the skin's settings controls in
 * step. A user's edit enters through an event handler, which finds the setting by control id and
 * stores the new value with PreferencesDialog as its source. A change reported to
 * preferenceHasChanged travels the other way, to the dialog's control and to the skin, skipping
 * whichever of them made it. The source tag is what stops an update from circling. A process-wide
 * pointer to the dialog lets work from other threads find it on the GUI thread, so it must be set
 * before such work can run.
 */
#include "gui/ZBPreferencesDialog.h"

#include <atomic>
#include <cstdio>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "platform/ZBPlatformThread.h"

namespace {

// Does not own the dialog: it is set from outside and cleared by the dialog's destructor.
std::atomic<ZBPreferencesDialog*> processDialog{nullptr};

// Finds a control of the dialog by id and class; null when it is absent or of another class.
template <typename Control>
Control* findControl(wxWindow& dialog, int32_t controlId)
{
    // Negative ids are refused first because -1 marks a row without a control and is also the
    // toolkit's wxID_ANY. The cast turns a control of an unexpected class into null, so callers
    // need only one test.
    return controlId < 0 ? nullptr : dynamic_cast<Control*>(dialog.FindWindow(controlId));
}

// Shows settings stored as integers. The toolkit sends no change event for these three setters, so
// nothing is stored back.
void showInt(wxWindow& dialog, const ZBPreferencesDialogBase::Row& row, ZBPreferences& store, const char* name)
{
    int32_t value = 0;
    // When there is no integer to read, the control keeps what it shows.
    if (!store.getInt(name, &value))
        return;
    switch (row.kind) {
    case ZBPreferencesDialogBase::CheckBox:
        if (auto* box = findControl<wxCheckBox>(dialog, row.controlId))
            box->SetValue(value != 0);
        break;
    case ZBPreferencesDialogBase::Slider:
        if (auto* slider = findControl<wxSlider>(dialog, row.controlId))
            slider->SetValue(value);
        break;
    case ZBPreferencesDialogBase::ChoiceIndex:
        // A number outside the list clears the selection: with 4 items, 3 selects the last one,
        // while 4 or -1 selects none. The sign is tested before the cast, which would turn -1 into
        // a huge unsigned number.
        if (auto* choice = findControl<wxChoice>(dialog, row.controlId))
            choice->SetSelection(value >= 0 && unsigned(value) < choice->GetCount() ? value : wxNOT_FOUND);
        break;
    default:
        break;
    }
}

// Counterpart of showInt for settings stored as text; a failed read again leaves the control
// alone.
void showText(wxWindow& dialog, const ZBPreferencesDialogBase::Row& row, ZBPreferences& store, const char* name)
{
    wxString text;
    if (!store.getStringWx(name, &text))
        return;
    switch (row.kind) {
    case ZBPreferencesDialogBase::ChoiceText:
        if (auto* choice = findControl<wxChoice>(dialog, row.controlId)) {
            int found = wxNOT_FOUND;
            // Compares without regard to case and stops at the first match, so a stored "speakers"
            // selects an item "Speakers". With no match the selection is cleared, not left on an
            // item that is not the stored one.
            for (unsigned item = 0; item < choice->GetCount() && found == wxNOT_FOUND; ++item)
                if (choice->GetString(item).IsSameAs(text, false))
                    found = int(item);
            choice->SetSelection(found);
        }
        break;
    case ZBPreferencesDialogBase::TextField:
        // Set as an edit sets it: the field's change event follows and stores the text once
        // more as the dialog's own change, which leaves the dialog alone.
        if (auto* field = findControl<wxTextCtrl>(dialog, row.controlId))
            field->SetValue(text);
        break;
    case ZBPreferencesDialogBase::ColourPicker:
        if (auto* picker = findControl<wxColourPickerCtrl>(dialog, row.controlId)) {
            const wxColour colour(text);
            // Text that does not parse as a colour leaves the picker on its present colour.
            if (colour.IsOk())
                picker->SetColour(colour);
        }
        break;
    default:
        break;
    }
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ZBPreferencesDialog, wxDialog)
    EVT_SLIDER(wxID_ANY, ZBPreferencesDialog::OnSlider)
    EVT_BUTTON(wxID_ANY, ZBPreferencesDialog::OnCommand)
    EVT_TEXT(wxID_ANY, ZBPreferencesDialog::OnText)
    EVT_RADIOBOX(wxID_ANY, ZBPreferencesDialog::OnRadioBox)
    EVT_CHECKBOX(wxID_ANY, ZBPreferencesDialog::OnCheckbox)
    EVT_CHOICE(wxID_ANY, ZBPreferencesDialog::OnChoice)
    EVT_LISTBOX(wxID_ANY, ZBPreferencesDialog::OnCommand2)
    EVT_COLOURPICKER_CHANGED(wxID_ANY, ZBPreferencesDialog::OnColourChanged)
    EVT_CLOSE(ZBPreferencesDialog::OnClose)
    EVT_ACTIVATE(ZBPreferencesDialog::OnActivate)
wxEND_EVENT_TABLE()
// clang-format on

ZBPreferencesDialog::ZBPreferencesDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                         const wxPoint& position, const wxSize& size, long style, const wxString& name)
    : wxDialog(parent, id, title, position, size, style, name)
{
}

ZBPreferencesDialog::~ZBPreferencesDialog()
{
    // Work posted for this dialog finds no dialog any more.
    ZBPreferencesDialog* self = this;
    // Clears the pointer only if it still names this dialog. If another dialog has been set
    // meanwhile, destroying this one leaves the newer one in place.
    processDialog.compare_exchange_strong(self, nullptr);
}

ZBPreferencesDialog* getPreferencesDialog()
{
    // Pairs with the release store in setPreferencesDialog: a thread that sees the pointer also
    // sees what was written to the dialog before it was set.
    return processDialog.load(std::memory_order_acquire);
}

// Replaces the pointer without deleting the dialog it named before.
void setPreferencesDialog(ZBPreferencesDialog* dialog)
{
    processDialog.store(dialog, std::memory_order_release);
}

// Work may run before this returns or well after it, depending on the calling thread, so it must
// hold its data by value and not refer to the caller's locals.
void ZBPreferencesDialog::onGuiThread(std::function<void(ZBPreferencesDialog& dialog)> work)
{
    if (platform::isMainThread()) {
        if (ZBPreferencesDialog* dialog = getPreferencesDialog())
            work(*dialog);
        return;
    }
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    dispatch->async(
        [work = std::move(work)] {
            // The dialog is looked up when the work runs, not when it is posted, since it may be
            // destroyed or replaced in between.
            if (ZBPreferencesDialog* dialog = getPreferencesDialog())
                work(*dialog);
            return false;
        },
        &dispatch->mainQueue);
}

void ZBPreferencesDialog::showStoredValue(const std::string& name)
{
    ZBPreferences* store = getPreferences();
    const Row* row = findRow(name.c_str());
    // Rows such as ASplitStereoMode have control id -1 and end here; their value is visible only
    // on the skin.
    if (!store || !row || row->controlId < 0)
        return;
    // The kind decides how the value is read from the store: as an integer for the first group, as
    // text for the second.
    switch (row->kind) {
    case CheckBox:
    case Slider:
    case ChoiceIndex:
        showInt(*this, *row, *store, name.c_str());
        break;
    case ChoiceText:
    case TextField:
    case ColourPicker:
        showText(*this, *row, *store, name.c_str());
        break;
    default:
        break;
    }
}

void ZBPreferencesDialog::setLabelText(int32_t controlId, const wxString& text)
{
    if (auto* label = findControl<wxStaticText>(*this, controlId))
        if (label->GetLabel() != text)
            label->SetLabel(text);
}

// Updates two places in turn, the dialog's control and the skin, and leaves out the one the change
// came from. A slider moved in the dialog arrives with source PreferencesDialog: its control is
// left alone and only the skin is set.
void ZBPreferencesDialog::preferenceHasChanged(const char* name, ZBPreferences::NotificationSource source)
{
    ZBPreferences* store = getPreferences();
    const Row* row = findRow(name);
    if (!store || !row || store->getType(name) == int32_t(ZBPreferenceType::None))
        return;
    if (source != ZBPreferences::PreferencesDialog) {
        if (row->kind == Reserved)
            ZBLOG("TODO: IMPLEMENT ME");
        else if (row->controlId >= 0 && platform::isMainThread())
            showStoredValue(name);
        else if (row->controlId >= 0)
            onGuiThread([target = this, key = std::string(name)](ZBPreferencesDialog& dialog) {
                // The captured pointer is only compared, never followed, so it does no harm if
                // that dialog is gone by now. The name was copied into a string because the
                // caller's pointer need not outlive the call.
                if (&dialog == target)
                    dialog.showStoredValue(key);
            });
    }
    // A skin control that made the change shows it already.
    if (source == ZBPreferences::SkinControl)
        return;
    // Unlike the control's update, this is not posted: the skin functions run on the thread that
    // made the change.
    mirrorOntoSkin(name, *row, *store);
}

void ZBPreferencesDialog::mirrorAllOntoSkin() const
{
    ZBPreferences* store = getPreferences();
    if (!store)
        return;
    // Settings without a stored value are passed over, which leaves their skin controls as the
    // skin made them.
    for (const auto& [name, row] : getRows())
        if (store->getType(name.c_str()) != int32_t(ZBPreferenceType::None))
            mirrorOntoSkin(name.c_str(), row, *store);
}

// Chooses the skin function by the row's skin type, and for drop-downs also by its kind. A
// function the shell did not supply is tested for before the store is read.
void ZBPreferencesDialog::mirrorOntoSkin(const char* name, const Row& row, ZBPreferences& store) const
{
    if (row.skinControl == 0)
        return;
    if (row.skinControlType == SkinSlider) {
        int32_t value = 0;
        if (skinMirror.setSliderValue && store.getInt(name, &value))
            skinMirror.setSliderValue(row.skinControl, value);
    } else if (row.skinControlType == SkinDropDown && row.kind == ChoiceText) {
        // getString is given no length, so the buffer takes its size from the store's own limit,
        // plus one byte for the terminator.
        char text[kZBPreferenceTextBytes + 1];
        if (skinMirror.selectDropDownText && store.getString(name, text))
            skinMirror.selectDropDownText(row.skinControl, text);
    } else if (row.skinControlType == SkinDropDown) {
        int32_t value = 0;
        if (skinMirror.selectDropDownValue && store.getInt(name, &value))
            skinMirror.selectDropDownValue(row.skinControl, value);
    }
}

// The store is written in any case, but the row only when a name is found, so handlers must test
// the returned name before using the row. Both results point into the dialog's rows.
const std::string* ZBPreferencesDialog::rowOfEvent(int32_t controlId, const Row** row, ZBPreferences** store)
{
    *store = getPreferences();
    if (!*store || controlId < 0 || !FindWindow(controlId))
        return nullptr;
    return findNameOfControl(controlId, row);
}

// Reads the position from the control itself, not from the event. The source passed to the store
// keeps preferenceHasChanged from setting the slider again while it is being dragged.
void ZBPreferencesDialog::OnSlider(wxCommandEvent& event)
{
    const Row* row = nullptr;
    ZBPreferences* store = nullptr;
    // A slider stores its position whatever kind its row has.
    if (const std::string* name = rowOfEvent(event.GetId(), &row, &store))
        if (auto* slider = findControl<wxSlider>(*this, event.GetId()))
            store->setInt(name->c_str(), slider->GetValue(), false, ZBPreferences::PreferencesDialog);
    event.Skip();
}

// Buttons carry no setting; the listener gets the dialog and the button's id and decides what to
// do.
void ZBPreferencesDialog::OnCommand(wxCommandEvent& event)
{
    if (CommandListener listener = getCommandListener())
        listener(this, event.GetId());
    event.Skip();
}

// List box selections take the same path as buttons. The listener is told only the list's id and
// must ask the control for the selected item.
void ZBPreferencesDialog::OnCommand2(wxCommandEvent& event)
{
    if (CommandListener listener = getCommandListener())
        listener(this, event.GetId());
    event.Skip();
}

void ZBPreferencesDialog::OnText(wxCommandEvent& event)
{
    const Row* row = nullptr;
    ZBPreferences* store = nullptr;
    if (const std::string* name = rowOfEvent(event.GetId(), &row, &store))
        if (row->kind == TextField)
            if (auto* field = findControl<wxTextCtrl>(*this, event.GetId()))
                store->setStringWx(name->c_str(), field->GetValue(), false, ZBPreferences::PreferencesDialog);
    event.Skip();
}

// No setting is stored from a radio box; the event is just passed on.
void ZBPreferencesDialog::OnRadioBox(wxCommandEvent& event)
{
    event.Skip();
}

// The class of the control decides here, not the row's kind; the value stored is 1 or 0.
void ZBPreferencesDialog::OnCheckbox(wxCommandEvent& event)
{
    const Row* row = nullptr;
    ZBPreferences* store = nullptr;
    if (const std::string* name = rowOfEvent(event.GetId(), &row, &store))
        if (auto* box = findControl<wxCheckBox>(*this, event.GetId()))
            store->setInt(name->c_str(), box->GetValue() ? 1 : 0, false, ZBPreferences::PreferencesDialog);
    event.Skip();
}

void ZBPreferencesDialog::OnChoice(wxCommandEvent& event)
{
    const Row* row = nullptr;
    ZBPreferences* store = nullptr;
    if (const std::string* name = rowOfEvent(event.GetId(), &row, &store))
        if (auto* choice = findControl<wxChoice>(*this, event.GetId())) {
            // The two kinds must be stored as showStoredValue reads them back: the position as an
            // integer or the item's text.
            if (row->kind == ChoiceIndex)
                store->setInt(name->c_str(), choice->GetSelection(), false, ZBPreferences::PreferencesDialog);
            else if (row->kind == ChoiceText)
                store->setStringWx(name->c_str(), choice->GetStringSelection(), false,
                                   ZBPreferences::PreferencesDialog);
        }
    event.Skip();
}

void ZBPreferencesDialog::OnColourChanged(wxColourPickerEvent& event)
{
    const Row* row = nullptr;
    ZBPreferences* store = nullptr;
    if (const std::string* name = rowOfEvent(event.GetId(), &row, &store))
        if (row->kind == ColourPicker) {
            const wxColour colour = event.GetColour();
            // Exactly fits "#", six hexadecimal digits and the terminator. Each channel is at most
            // 255, so two digits are enough; transparency is not stored.
            char text[8];
            std::snprintf(text, sizeof text, "#%02X%02X%02X", unsigned(colour.Red()), unsigned(colour.Green()),
                          unsigned(colour.Blue()));
            store->setString(name->c_str(), text, false, ZBPreferences::PreferencesDialog);
        }
    event.Skip();
}

void ZBPreferencesDialog::OnClose(wxCloseEvent& event)
{
    // Edits have already reached the store one by one; closing is the point where the dialog has
    // it saved.
    if (ZBPreferences* store = getPreferences())
        store->save(nullptr);
    ZBLOG("OnClose");
    // Skipping lets wxDialog's own close handling run, which does the actual closing.
    event.Skip();
}

void ZBPreferencesDialog::OnActivate(wxActivateEvent& event)
{
    // A modal dialog is left visible, since hiding it would end its modal loop.
    if (!event.GetActive() && !IsModal())
        Hide();
    event.Skip();
}
