#pragma once

#include <functional>

#include <wx/dialog.h>

// The add dialog of the track lists: four buttons, each running its action and then closing the
// dialog with the button's id as end code. The actions belong to the list controls, which
// install them at start-up; a button without an action only closes the dialog. GUI thread.
class CEventsAddDialog : public wxDialog {
public:
    static constexpr int kAddFilesId = 10104;        // files from a file chooser
    static constexpr int kAddFolderId = 10105;       // a folder from a folder chooser
    static constexpr int kImportITunesId = 10106;    // the iTunes import for the current list
    static constexpr int kImportListId = 10107;      // a list file

    CEventsAddDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                     const wxSize& size, long style, const wxString& name);

    // The action of one of the four buttons; an empty one removes it. Start-up (and tests).
    static void setAction(int buttonId, std::function<void()> action);

    void OnButton(wxCommandEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};
