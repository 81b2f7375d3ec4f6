#pragma once

#include <functional>
#include <memory>

#include <wx/dialog.h>

#include "common/ZBCustomDataImpl.h"

class ZBNodePlaylist;
class wxColourPickerEvent;
class wxFontPickerEvent;
class wxTimerEvent;

// The host of the main window's dialogs: a generated layout is put into one of these, and one
// event table serves every hosted layout by control id. What a control does is not written here:
// each dialog's own code registers rows (kind of event, control id, handler) at start-up, and the
// dialog's handlers run the matching rows. GUI thread only, like every window.
//
// How an event goes on after the rows ran is fixed per kind, so a dialog behaves the same whichever
// rows are installed:
//   slider scroll, font and colour picker, check list, list selection, choice: let it go on (Skip);
//   list double click: goes on untouched; radio box and check box: swallowed;
//   radio button: consumed after its rows;
//   button: goes on, unless its row answers true (only the open dialog's OK and Cancel do);
//   timer: runs the "main" queue and is consumed, so a modal dialog with a running timer keeps
//          the queued main-thread work going;
//   close: see OnClose.
//
// Running one modally goes through the dialog handler (runModal in common/ZBSystemUtils.h), so
// tests can script it. A handler that ends the dialog calls endDialog, which works both in a real
// modal loop and under a script.
class CCatchEventsDialog;

// Ends a dialog with code, on screen and under a test's script alike: EndModal inside a modal
// loop; a modeless dialog on screen keeps the code as its return code and closes; a dialog that
// is not on screen (a scripted run) only keeps the code, which the script hands back.
void endDialog(wxDialog& dialog, int code);

class CCatchEventsDialog : public wxDialog {
public:
    // The kinds of event the rows can handle.
    enum class EventKind { Slider, Button, RadioButton, FontPicker, ColourPicker, CheckList, ListSelect, Choice };
    // A row's handler: (the dialog, the event; its id is the control's). For a button, true
    // consumes the event; other kinds ignore the result.
    using Handler = std::function<bool(CCatchEventsDialog& dialog, wxCommandEvent& event)>;

    CCatchEventsDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                       const wxSize& size, long style, const wxString& name);
    // Clears the open-dialog and beat-grid editor pointers when they point here; deletes the
    // attached object.
    ~CCatchEventsDialog() override;

    // The deck (0 or 1) a beat-grid editor or BPM dialog works on; set by its creator.
    int deck = 0;
    // The list whose columns a column-order dialog reorders; null unless set.
    ZBNodePlaylist* listNode = nullptr;
    // An object that lives as long as the dialog (the dialog owns it); replacing deletes the old.
    void setAttachedObject(std::unique_ptr<ZBCustomDataImpl> object) { attached = std::move(object); }
    ZBCustomDataImpl* getAttachedObject() const { return attached.get(); }

    // Ends the dialog with code (see endDialog below).
    void endDialog(int code) { ::endDialog(*this, code); }

    // The row table, shared by all these dialogs. Rows of one kind run in the order they were
    // added; a control id matches the rows of its id and those added with wxID_ANY. Adding a row
    // for a kind and id that has one replaces it. Start-up (and tests).
    static void addRow(EventKind kind, int id, Handler handler);
    static void removeRow(EventKind kind, int id);

    // The handlers of the event table (public so that a test can name what it expects).
    void OnSlider(wxScrollEvent& event);
    void OnCommand(wxCommandEvent& event);
    void OnOverlayItemEdited(wxCommandEvent& event);
    void OnFontChanged(wxFontPickerEvent& event);
    void OnColourChanged(wxColourPickerEvent& event);
    void OnCheckListBox(wxCommandEvent& event);
    void OnListBox(wxCommandEvent& event);
    void OnListBoxDoubleClick(wxCommandEvent& event);
    void OnChoice(wxCommandEvent& event);
    void OnRadioBox(wxCommandEvent& event);
    void OnCheckBox(wxCommandEvent& event);
    // Clears the open-dialog pointer when it is this dialog. Modal (or not on screen, as under a
    // test's script): goes on (the toolkit ends the loop). Modeless: destroys the dialog, clears the beat-grid editor pointer when it is
    // this one, and consumes the event.
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);

private:
    // True when a row consumed the event.
    bool runRows(EventKind kind, wxCommandEvent& event);

    std::unique_ptr<ZBCustomDataImpl> attached;

    wxDECLARE_EVENT_TABLE();
};

// The dialog whose OK and Cancel (and Yes and No) buttons act as the BPM dialog's: set by the
// BPM dialog's creator, cleared when it closes. Null when none.
CCatchEventsDialog* getOpenDialog();
void setOpenDialog(CCatchEventsDialog* dialog);
// The modeless beat-grid editor: set by its creator, cleared when it closes. Null when none.
CCatchEventsDialog* getBeatGridEditor();
void setBeatGridEditor(CCatchEventsDialog* dialog);
