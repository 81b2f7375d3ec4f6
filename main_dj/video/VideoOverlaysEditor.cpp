/*
 * Runs the modal dialog in which the user edits the overlay list. installEditorRows ties each
 * control's event to a small handler, which finds its control by id, takes the selected row
 * through selectedEntry, writes into the entry of overlayList() and calls
 * updateOverlaysVisibility. Handlers that change the rows, or an entry's type, text or file, pass
 * the dialog to that call, while those for anchor, sliders, font, colour and check mark pass null.
 * showOverlayItemDetails is the way back, from an entry to the controls, and its scaling must stay
 * the inverse of the handlers' scaling.
 */
#include "main_dj/video/VideoOverlaysEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/clrpicker.h>
#include <wx/fontpicker.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "common/ZBAppFolders.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "gui/CCatchEventsDialog.h"
#include "gui/VideoOverlaysEditorLayout.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/video/VideoControls.h"
#include "opengl_directx/ZBOverlayList.h"

using namespace overlayeditor;

namespace {

using Kind = CCatchEventsDialog::EventKind;

constexpr const char* kOverlayPageWildcard = "Overlays List (*.xml)|*.xml";
// Starts with a bar because chooseEntryFile puts the translated label in front of it, which gives
// the "label|patterns" form of a wildcard.
constexpr const char* kPictureAndVideoPatterns =
    "|*.jpg;*.jpeg;*.png;*.mp4;*.mpg;*.m4v;*.avi;*.asf;*.wmv;*.m2v;*.mkv;*.flv;*.mpeg;*.divx;*.mov";
// The entry's anchor code for each position button, in reading order (top left first).
constexpr int32_t kAlignOfPosition[] = {8, 1, 2, 7, 0, 3, 6, 5, 4};

// Null when the dialog has no window of that id or when it is a control of another class, so
// callers test the result before use.
template <class Control>
Control* find(wxWindow& dialog, int id)
{
    return dynamic_cast<Control*>(dialog.FindWindow(id));
}

// The entry the editor shows: the selected row's, while the list still has that entry; -1 for none.
int32_t selectedEntry(wxWindow& dialog)
{
    auto* rows = find<wxCheckListBox>(dialog, kEntryList);
    if (!rows)
        return -1;
    // Without a selection GetSelection gives -1, so the answer is -1 whatever the list says about
    // that index.
    const int32_t row = rows->GetSelection();
    return overlayList().getItem(row) ? row : -1;
}

// The position button of an anchor code; the centre for a code outside the grid.
int positionButtonOf(int32_t align)
{
    // Code 3 stands at index 5 of the table, so it gives kFirstPosition + 5. Code 0 is left out of
    // the match and ends at the centre together with the unknown codes.
    for (int n = 0; n < 9; ++n)
        if (kAlignOfPosition[n] == align && align != 0)
            return kFirstPosition + n;
    return kCentrePosition;
}

// A slider position from a stored value: the nearest whole step; 0 for a value that is no number.
int nearestStep(double value)
{
    // This test has to come before the limits: fmin and fmax pass over a NaN and would turn it
    // into a limit value. Infinities give 0 as well.
    if (!std::isfinite(value))
        return 0;
    // Limiting before the conversion keeps the result within int. Halves round away from zero, so
    // 2.5 gives 3 and -2.5 gives -3.
    constexpr double limit = std::numeric_limits<int>::max();
    return int(std::lround(std::fmax(-limit, std::fmin(limit, value))));
}

// Turns a stored 0 to 1 share into a byte: 0.5 gives 127.5 and so 128, while 1.2 gives 306 and is
// held at 255.
unsigned char colourChannel(float value)
{
    return static_cast<unsigned char>(std::clamp(nearestStep(double(value) * 255.0), 0, 255));
}

// What a font shown by the picker stores: bold 0, italic 1, both 2, neither -1. An underline of
// the entry is not kept: the picker offers none.
int32_t fontStyleOf(const wxFont& font)
{
    // The weight is compared as a number, so fonts heavier than bold are stored as bold too.
    const bool bold = font.GetNumericWeight() >= wxFONTWEIGHT_BOLD;
    const bool slanted = font.GetStyle() == wxFONTSTYLE_ITALIC || font.GetStyle() == wxFONTSTYLE_SLANT;
    if (bold)
        return slanted ? 2 : 0;
    return slanted ? 1 : -1;
}

// Makes path the current page: marks the list as loaded, remembers the file for later and refills
// the page list. loadPage and savePage call it only after the file was read or written, so a
// failure leaves the former page current.
void setCurrentPage(const ZBString& path)
{
    overlayListLoaded = true;
    if (ZBPreferences* preferences = getPreferences())
        preferences->setStringZB("CurrentOverlaysFilename", path, false, ZBPreferences::Program);
    fillOverlayPageList(getOverlaysFolder(), true);
}

// ---- the list's buttons ----------------------------------------------------------------------

void addEntry(wxWindow& dialog)
{
    // The index the list gives the new entry goes to both calls, so the controls show the entry
    // that was just added.
    const int32_t index = overlayList().addNewItem(true, -1);
    updateOverlaysVisibility(&dialog, index, true);
    showOverlayItemDetails(dialog, index);
}

// Of three entries, removing index 2 leaves two and selects min(2, 1) = 1, while removing index 0
// selects 0 again. Removing the only entry gives -1, and the controls then keep their last values.
void removeEntry(wxWindow& dialog)
{
    const int32_t index = selectedEntry(dialog);
    if (index < 0 || !overlayList().removeItem(index))
        return;
    // The next entry moves up into the row; after the last, the one before it is selected.
    const int32_t next = std::min(index, overlayList().getCount() - 1);
    updateOverlaysVisibility(&dialog, next, true);
    showOverlayItemDetails(dialog, next);
}

// The selection follows the moved entry by one row and stays where it was when the list refuses
// the move. The details are not refilled, because the same entry remains selected.
void moveEntry(wxWindow& dialog, bool up)
{
    const int32_t index = selectedEntry(dialog);
    if (index < 0)
        return;
    const bool moved = up ? overlayList().moveItemUp(index) : overlayList().moveItemDown(index);
    updateOverlaysVisibility(&dialog, moved ? index + (up ? -1 : 1) : index, true);
}

void clearEntries(wxWindow& dialog)
{
    // An empty list is cleared without a question; otherwise the user has to agree first.
    if (overlayList().getCount() > 0 &&
        !showMessageDialog(languageTextOrName("txt_confirm_clear_list"), languageTextOrName("txt_confirm_clear"),
                           &dialog))
        return;
    overlayList().clear();
    updateOverlaysVisibility(&dialog, -1, false);
}

void loadPage(wxWindow& dialog)
{
    ZBString path;
    if (!chooseFile(languageTextOrName("txt_addfile_title"), getOverlaysFolder(), ZBString(),
                    ZBString(kOverlayPageWildcard), false, &path, &dialog) ||
        path.isEmpty())
        return;
    // A file the user picked stays where it is even when it is no overlay list.
    if (!overlayList().loadFromXml(path, ZBString(), false)) {
        // Returning here keeps the page list and the remembered file name as they were.
        showMessageBox(ZBString("The overlay list could not be read from\n") + path, ZBString(), &dialog);
        return;
    }
    setCurrentPage(path);
    // A loaded page starts with its first entry selected. If the page is empty, the detail
    // controls keep their values.
    updateOverlaysVisibility(&dialog, 0, true);
    showOverlayItemDetails(dialog, 0);
}

void savePage(wxWindow& dialog)
{
    ZBString path;
    if (!chooseFile(languageTextOrName("txt_saveas_list_title"), getOverlaysFolder(), ZBString(),
                    ZBString(kOverlayPageWildcard), true, &path, &dialog) ||
        path.isEmpty())
        return;
    // The page becomes current only once it is written, so the remembered name does not point to a
    // file that could not be saved.
    if (!overlayList().saveToXml(path)) {
        showMessageBox(ZBString("The overlay list could not be saved to\n") + path, ZBString(), &dialog);
        return;
    }
    setCurrentPage(path);
}

// ---- the details of the selected entry -------------------------------------------------------

void setText(wxWindow& dialog)
{
    // The text is taken over when the button is pressed, not while the user types. An empty field
    // changes nothing, so the entry keeps its former text.
    auto* field = find<wxTextCtrl>(dialog, kText);
    const int32_t index = selectedEntry(dialog);
    if (!field || index < 0 || field->GetValue().empty())
        return;
    // selectedEntry has just found this entry, so the pointer is used without another test.
    overlayList().getItem(index)->nametext = ZBString(field->GetValue());
    updateOverlaysVisibility(&dialog, index, true);
}

void chooseEntryFile(wxWindow& dialog)
{
    const int32_t index = selectedEntry(dialog);
    if (index < 0)
        return;
    ZBString path;
    if (!chooseFile(languageTextOrName("txt_addfile_title"), ZBString(), ZBString(),
                    languageTextOrName("txt_all_supported_files") + ZBString(kPictureAndVideoPatterns), false, &path,
                    &dialog) ||
        path.isEmpty())
        return;
    ZBLOG("overlay editor: file chosen '%s'", path.toStdString().c_str());
    ZBOverlayListEntry& entry = *overlayList().getItem(index);
    entry.file = path;
    // Choosing a file also makes the entry an image or video. Setting a radio button from code
    // sends no event, so the entry's type is set here and not left to radioChanged.
    entry.type = 1;
    if (auto* field = find<wxTextCtrl>(dialog, kFile))
        field->ChangeValue(path.toWxString());
    if (auto* imageOrVideo = find<wxRadioButton>(dialog, kTypeImageOrVideo))
        imageOrVideo->SetValue(true);
    updateOverlaysVisibility(&dialog, index, true);
}

// Type and anchor: only the button that is now on counts.
void radioChanged(wxWindow& dialog, int id)
{
    auto* button = find<wxRadioButton>(dialog, id);
    const int32_t index = selectedEntry(dialog);
    if (!button || !button->GetValue() || index < 0)
        return;
    ZBOverlayListEntry& entry = *overlayList().getItem(index);
    if (id == kTypeText || id == kTypeImageOrVideo) {
        entry.type = id == kTypeText ? 0 : 1;
        updateOverlaysVisibility(&dialog, index, true);
        return;
    }
    // Only the position ids reach this line, as installEditorRows registers no others besides the
    // two types. The first button gives code 8, the third code 2. The table must keep one code for
    // each id from kFirstPosition to kLastPosition.
    entry.align = kAlignOfPosition[id - kFirstPosition];
    updateOverlaysVisibility(nullptr, index, true);
}

// The inverse of what showOverlayItemDetails does with the sliders. With a maximum of 100, size 50
// gives 1.0 and size 100 gives 2.0, rotation 25 gives -45 degrees, and opacity 25 gives 0.25. A
// maximum of 0 is turned away because each formula divides by it.
void sliderMoved(wxWindow& dialog, int id)
{
    auto* slider = find<wxSlider>(dialog, id);
    const int32_t index = selectedEntry(dialog);
    if (!slider || index < 0 || slider->GetMax() == 0)
        return;
    const float value = float(slider->GetValue());
    const float maximum = float(slider->GetMax());
    ZBOverlayListEntry& entry = *overlayList().getItem(index);
    // One slider drives both sides, so moving it makes width and height equal; the way back reads
    // width alone.
    if (id == kSize)
        entry.width = entry.height = value / (maximum * 0.5f);
    else if (id == kRotation)
        entry.rotation = (180.0f / maximum) * -value;
    else
        entry.opacity = value / maximum;
    updateOverlaysVisibility(nullptr, index, true);
}

void fontChosen(wxWindow& dialog)
{
    auto* picker = find<wxFontPickerCtrl>(dialog, kFont);
    const int32_t index = selectedEntry(dialog);
    if (!picker || index < 0)
        return;
    // A picker without a usable font changes nothing, and a point size that is not positive leaves
    // the stored size as it was.
    const wxFont font = picker->GetSelectedFont();
    if (!font.IsOk())
        return;
    ZBOverlayListEntry& entry = *overlayList().getItem(index);
    entry.font = ZBString(font.GetFaceName());
    if (font.GetPointSize() > 0)
        entry.fontsize = font.GetPointSize();
    entry.fontstyle = fontStyleOf(font);
    updateOverlaysVisibility(nullptr, index, true);
}

void colourChosen(wxWindow& dialog)
{
    auto* picker = find<wxColourPickerCtrl>(dialog, kColour);
    const int32_t index = selectedEntry(dialog);
    if (!picker || index < 0)
        return;
    const wxColour colour = picker->GetColour();
    ZBOverlayListEntry& entry = *overlayList().getItem(index);
    // Bytes become shares of 1, so 128 is stored as about 0.502 and colourChannel turns it back
    // into 128. The picker's alpha is not kept.
    entry.cr = float(colour.Red()) / 255.0f;
    entry.cg = float(colour.Green()) / 255.0f;
    entry.cb = float(colour.Blue()) / 255.0f;
    updateOverlaysVisibility(nullptr, index, true);
}

// The check mark is the entry's switch; its row already shows the new state.
void checkMarkChanged(wxWindow& dialog, int row)
{
    // The row comes from the event and need not be the selected one, so selectedEntry is not asked
    // here. It is checked against both the list and the control before it is used.
    auto* rows = find<wxCheckListBox>(dialog, kEntryList);
    ZBOverlayListEntry* entry = overlayList().getItem(row);
    if (!rows || !entry || row >= int(rows->GetCount()))
        return;
    entry->enabled = rows->IsChecked(unsigned(row));
    updateOverlaysVisibility(nullptr, row, true);
}

// The rows of the dialog host that make the editor work; they act only in a dialog that has the
// editor's entry list.
void installEditorRows()
{
    const auto add = [](Kind kind, int id, void (*action)(wxWindow&, int, wxCommandEvent&)) {
        // The entry list is the mark of the editor: another dialog with the same control ids
        // passes through untouched. The handler answers false whether or not the action ran. The
        // action is a plain function pointer, so the lambdas given to add cannot capture anything.
        CCatchEventsDialog::addRow(kind, id, [action](CCatchEventsDialog& dialog, wxCommandEvent& event) {
            if (find<wxCheckListBox>(dialog, kEntryList))
                action(dialog, event.GetId(), event);
            return false;
        });
    };
    add(Kind::Button, kAdd, [](wxWindow& dialog, int, wxCommandEvent&) { addEntry(dialog); });
    add(Kind::Button, kRemove, [](wxWindow& dialog, int, wxCommandEvent&) { removeEntry(dialog); });
    add(Kind::Button, kUp, [](wxWindow& dialog, int, wxCommandEvent&) { moveEntry(dialog, true); });
    add(Kind::Button, kDown, [](wxWindow& dialog, int, wxCommandEvent&) { moveEntry(dialog, false); });
    add(Kind::Button, kClear, [](wxWindow& dialog, int, wxCommandEvent&) { clearEntries(dialog); });
    add(Kind::Button, kLoad, [](wxWindow& dialog, int, wxCommandEvent&) { loadPage(dialog); });
    add(Kind::Button, kSave, [](wxWindow& dialog, int, wxCommandEvent&) { savePage(dialog); });
    add(Kind::Button, kSetText, [](wxWindow& dialog, int, wxCommandEvent&) { setText(dialog); });
    add(Kind::Button, kChooseFile, [](wxWindow& dialog, int, wxCommandEvent&) { chooseEntryFile(dialog); });
    // The id inside the lambda is its own parameter, filled from the event, and not the loop
    // variable.
    for (int id : {kTypeText, kTypeImageOrVideo})
        add(Kind::RadioButton, id, [](wxWindow& dialog, int id, wxCommandEvent&) { radioChanged(dialog, id); });
    for (int id = kFirstPosition; id <= kLastPosition; ++id)
        add(Kind::RadioButton, id, [](wxWindow& dialog, int id, wxCommandEvent&) { radioChanged(dialog, id); });
    for (int id : {kSize, kRotation, kOpacity})
        add(Kind::Slider, id, [](wxWindow& dialog, int id, wxCommandEvent&) { sliderMoved(dialog, id); });
    add(Kind::FontPicker, kFont, [](wxWindow& dialog, int, wxCommandEvent&) { fontChosen(dialog); });
    add(Kind::ColourPicker, kColour, [](wxWindow& dialog, int, wxCommandEvent&) { colourChosen(dialog); });
    add(Kind::CheckList, kEntryList,
        [](wxWindow& dialog, int, wxCommandEvent& event) { checkMarkChanged(dialog, event.GetInt()); });
    // Selecting a row only refills the controls and changes no entry.
    add(Kind::ListSelect, kEntryList, [](wxWindow& dialog, int, wxCommandEvent&) {
        showOverlayItemDetails(dialog, selectedEntry(dialog));
    });
}

// Builds the dialog, gives its pickers their first values, shows entry 0 and returns when the
// dialog closes. It needs the main window as parent and a running wx application.
void runVideoOverlaysEditor()
{
    if (!mainWindow || !wxTheApp) {
        ZBLOG("video overlays editor: no window toolkit, nothing shown");
        return;
    }
    installEditorRows();
    CCatchEventsDialog dialog(mainWindow->getToolkitWindow(), wxID_ANY, "Edit Video Overlays", wxDefaultPosition,
                              wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
    VideoOverlaysEditorLayout(&dialog, true, true);
    if (wxWindow* save = dialog.FindWindow(kSave))
        save->SetLabel("Save as");
    if (auto* font = find<wxFontPickerCtrl>(dialog, kFont)) {
        // These font and colour values last only while the list is empty; otherwise the details of
        // entry 0, shown below, replace them.
        font->SetSize(wxSize(400, 400));
        font->SetSelectedFont(wxFont(wxFontInfo(48).FaceName("Arial")));
        font->SetSelectedColour(*wxBLACK);
    }
    if (auto* colour = find<wxColourPickerCtrl>(dialog, kColour))
        colour->SetColour(*wxWHITE);
    updateOverlaysVisibility(&dialog, 0, true);
    showOverlayItemDetails(dialog, 0);
    dialog.CentreOnParent(wxBOTH);
    runModal(dialog);
}

} // namespace

void FShowVideoOverlays(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    // The observer hears of the call even when there is no main window and nothing is shown.
    notifyControlCallbackObserver("FShowVideoOverlays", value, tag, deck, node);
    if (!mainWindow)
        return;
    // A modal dialog runs an event loop of its own: never inside a control's event or under the
    // skin lock.
    if (ZBNodeCallbackScope::isActive() || ZBSkin::anyLockHeldByThisThread())
        runAfterEvent(runVideoOverlaysEditor);
    else
        runVideoOverlaysEditor();
}

// Sliders and text fields are set with calls that send no change event, so filling them does not
// write rounded values back into the entry.
void showOverlayItemDetails(wxWindow& dialog, int32_t index)
{
    const ZBOverlayListEntry* entry = overlayList().getItem(index);
    if (!entry)
        return;
    // With a maximum of 100 a width of 1.0 puts the slider at 50, and a width above 2.0 asks for a
    // position beyond the maximum.
    if (auto* size = find<wxSlider>(dialog, kSize))
        size->SetValue(nearestStep(double(size->GetMax()) * entry->width * 0.5));
    // The sign is turned around as in sliderMoved: -45 degrees on a maximum of 100 gives 25.
    if (auto* rotation = find<wxSlider>(dialog, kRotation))
        rotation->SetValue(nearestStep(-double(entry->rotation) * rotation->GetMax() / 180.0));
    if (auto* opacity = find<wxSlider>(dialog, kOpacity))
        opacity->SetValue(nearestStep(double(opacity->GetMax()) * entry->opacity));
    // Any other type leaves both type buttons as they are.
    if (entry->type == 0 || entry->type == 1)
        if (auto* type = find<wxRadioButton>(dialog, entry->type == 0 ? kTypeText : kTypeImageOrVideo))
            type->SetValue(true);
    if (auto* position = find<wxRadioButton>(dialog, positionButtonOf(entry->align)))
        position->SetValue(true);
    if (auto* text = find<wxTextCtrl>(dialog, kText))
        text->ChangeValue(entry->nametext.toWxString());
    if (auto* file = find<wxTextCtrl>(dialog, kFile))
        file->ChangeValue(entry->file.toWxString());
    if (auto* font = find<wxFontPickerCtrl>(dialog, kFont)) {
        const int32_t style = entry->fontstyle;
        // The size is raised to at least 1, since a font needs a positive point size.
        wxFontInfo info(std::max(entry->fontsize, 1));
        info.FaceName(entry->font.toWxString()).Italic(style == 1 || style == 2).Bold(style == 0 || style == 2);
        // Style 3 is shown underlined, but fontStyleOf has no code for it, so choosing a font
        // replaces it.
        info.Underlined(style == 3);
        font->SetSelectedFont(wxFont(info));
    }
    if (auto* colour = find<wxColourPickerCtrl>(dialog, kColour))
        colour->SetColour(
            wxColour(colourChannel(entry->cr), colourChannel(entry->cg), colourChannel(entry->cb), wxALPHA_OPAQUE));
}
