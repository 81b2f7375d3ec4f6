/*
 * Shows the program's questions as wxWidgets dialogs and turns the answers back into strings,
 * flags or an index. Text crosses in both directions as UTF-8 through toWx and fromWx. Cancelling
 * comes back as false, an empty string or -1, and the callers' output pointers are written only
 * after OK. askSingerName opens its dialog through runModal, which refuses while the thread holds
 * a skin lock.
 */
#include "gui/ZBWxDialogHandler.h"

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "common/ZBFileWildcard.h"
#include "common/ZBLogging.h"
#include "gui/ChoiceDialogLayout.h"
#include "gui/ZBSingerNameDialog.h"
#include "gui/ZBSkin.h"

namespace {

wxString toWx(const ZBString& text)
{
    // FromUTF8 gives an empty string for text that is not valid UTF-8.
    return wxString::FromUTF8(text.toStdString().c_str());
}

ZBString fromWx(const wxString& text)
{
    // The buffer from utf8_str may be a temporary that ends with this statement, so its bytes are
    // copied into a std::string at once.
    return ZBString(std::string(text.utf8_str()));
}

// Falls back to the application's top window, so that a modal dialog has an owner; the result is
// still null when there is no application object or top window.
wxWindow* parentOrTop(wxWindow* parent)
{
    return parent ? parent : (wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
}

} // namespace

bool ZBWxDialogHandler::showMessageDialog(const ZBString& message, const ZBString& caption, wxWindow* parent)
{
    wxMessageDialog dialog(parentOrTop(parent), toWx(message), toWx(caption), wxOK | wxCANCEL | wxCENTRE);
    const int answer = dialog.ShowModal();
    // Escape and the close box count as Cancel, so they answer false.
    return answer == wxID_OK || answer == wxID_YES;
}

void ZBWxDialogHandler::showMessageBox(const ZBString& message, const ZBString& caption, wxWindow* parent)
{
    wxMessageBox(toWx(message), toWx(caption), wxOK | wxCENTRE, parent);
}

ZBString ZBWxDialogHandler::getTextFromUser(const ZBString& message, const ZBString& caption,
                                            const ZBString& defaultText, wxWindow* parent)
{
    // The toolkit returns an empty string on Cancel, so callers cannot tell that from OK with an
    // empty field.
    return fromWx(wxGetTextFromUser(toWx(message), toWx(caption), toWx(defaultText), parentOrTop(parent)));
}

ZBString ZBWxDialogHandler::askSingerName(const ZBString& message, const ZBString& caption,
                                          const ZBString& defaultName, float* keyAdjust, wxWindow* parent)
{
    // A null keyAdjust starts the dialog at key 0, and the key chosen there is then discarded.
    const float key = keyAdjust ? *keyAdjust : 0.0f;
    ZBSingerNameDialog dialog(parentOrTop(parent), toWx(defaultName), key, key, toWx(message), toWx(caption),
                              wxOK | wxCANCEL | wxCENTRE, wxDefaultPosition);
    // Any answer but OK, including runModal's refusal under a skin lock, gives an empty name and
    // leaves *keyAdjust as it was.
    if (runModal(dialog) != wxID_OK)
        return ZBString();
    if (keyAdjust)
        *keyAdjust = float(dialog.getKeyAdjust());
    return fromWx(dialog.GetValue());
}

bool ZBWxDialogHandler::openURL(const ZBString& url)
{
    // The default application is tried only when the browser could not be launched.
    return wxLaunchDefaultBrowser(toWx(url)) || wxLaunchDefaultApplication(toWx(url));
}

int ZBWxDialogHandler::showChoiceDialog(const ZBString& message, const ZBString& caption,
                                        const std::vector<ZBString>& choices, int selected, wxWindow* parent)
{
    wxDialog dialog(parent, wxID_ANY, toWx(caption), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
                    "dialog");
    // The layout supplies the controls; the message is inserted at index 0, ahead of them, and the
    // dialog owns it as its parent.
    wxSizer* top = ChoiceDialogLayout(&dialog, false, false);
    if (!message.isEmpty())
        top->Insert(0, new wxStaticText(&dialog, wxID_ANY, toWx(message)), 0, wxLEFT | wxRIGHT | wxTOP, 15);
    dialog.SetSizer(top, true);
    // Sizes the dialog from its sizer, so the message has to be inserted before this.
    top->SetSizeHints(&dialog);
    // The cast is unchecked: ChoiceDialogLayout must have given this id to a wxChoice.
    auto* choice = static_cast<wxChoice*>(dialog.FindWindow(kChoiceDialogChoiceId));
    for (const ZBString& entry : choices)
        choice->Append(toWx(entry));
    // An index outside the list is skipped: with three choices, 0 to 2 are accepted, while -1 and
    // 3 select nothing here.
    if (selected >= 0 && selected < int(choices.size()))
        choice->SetSelection(selected);
    dialog.Centre();
    const int answer = dialog.ShowModal();
    if (answer != wxID_OK && answer != wxID_YES)
        return -1;
    // OK with nothing selected answers -1, the same as Cancel.
    return choice->GetSelection() == wxNOT_FOUND ? -1 : choice->GetSelection();
}

namespace {

wxString wildcardOrAll(const ZBString& wildcard)
{
    // An empty wildcard falls back to the toolkit's pattern for all files.
    return wildcard.isEmpty() ? wxString(wxFileSelectorDefaultWildcardStr) : toWx(addUpperCasePatterns(wildcard));
}

} // namespace

bool ZBWxDialogHandler::chooseFile(const ZBString& message, const ZBString& folder, const ZBString& fileName,
                                   const ZBString& wildcard, bool forSaving, ZBString* chosen, wxWindow* parent)
{
    // Saving asks before replacing a file, and opening accepts only an existing one.
    // wxFD_CHANGE_DIR changes the working directory of the whole process, so relative paths
    // resolve differently afterwards.
    const long style = (forSaving ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST)) |
                       wxFD_CHANGE_DIR;
    wxFileDialog dialog(parentOrTop(parent), toWx(message), toWx(folder), toWx(fileName), wildcardOrAll(wildcard),
                        style, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // With a null chosen the caller learns only that a file was accepted.
    if (chosen)
        *chosen = fromWx(dialog.GetPath());
    return true;
}

bool ZBWxDialogHandler::chooseFiles(const ZBString& message, const ZBString& folder, const ZBString& wildcard,
                                    std::vector<ZBString>* chosen, wxWindow* parent)
{
    wxFileDialog dialog(parentOrTop(parent), toWx(message), toWx(folder), wxString(), wildcardOrAll(wildcard),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE | wxFD_CHANGE_DIR, wxDefaultPosition,
                        wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // Paths are appended: entries already in the vector stay, and a caller wanting only the new
    // ones passes it empty.
    if (chosen) {
        wxArrayString paths;
        dialog.GetPaths(paths);
        for (const wxString& path : paths)
            chosen->push_back(fromWx(path));
    }
    return true;
}

bool ZBWxDialogHandler::chooseFolder(const ZBString& message, const ZBString& folder, ZBString* chosen,
                                     wxWindow* parent)
{
    wxDirDialog dialog(parentOrTop(parent), toWx(message), toWx(folder),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST | wxDD_CHANGE_DIR, wxDefaultPosition, wxDefaultSize,
                       "wxDirCtrl");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    if (chosen)
        *chosen = fromWx(dialog.GetPath());
    return true;
}

int ZBWxDialogHandler::runModal(wxDialog& dialog)
{
    // The modal loop would hold the skin lock for as long as the dialog is open, and the
    // drawing would wait for it.
    if (ZBSkin::anyLockHeldByThisThread()) {
        ZBLOG("error: a dialog asked under the skin lock was answered as cancelled: %s",
              dialog.GetTitle().utf8_str().data());
        // Answering Cancel sends the caller down its ordinary cancel path, without a separate
        // error case.
        return wxID_CANCEL;
    }
    return dialog.ShowModal();
}

void ZBWxDialogHandler::callAfter(std::function<void()> action)
{
    // CallAfter queues the action for the event loop, so whatever it captures must stay valid
    // after this method returns. Without an application object there is no queue, and the action
    // runs at once on the calling thread.
    if (wxTheApp)
        wxTheApp->CallAfter(std::move(action));
    else
        action();
}
