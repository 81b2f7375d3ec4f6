#pragma once

#include "common/ZBSystemUtils.h"

// The program's dialogs on screen, through the toolkit. Installed at start-up with
// setDialogHandler. GUI thread, except openURL.
class ZBWxDialogHandler : public ZBDialogHandler {
public:
    bool showMessageDialog(const ZBString& message, const ZBString& caption, wxWindow* parent) override;
    void showMessageBox(const ZBString& message, const ZBString& caption, wxWindow* parent) override;
    ZBString getTextFromUser(const ZBString& message, const ZBString& caption, const ZBString& defaultText,
                             wxWindow* parent) override;
    // The singer name dialog, run through runModal.
    ZBString askSingerName(const ZBString& message, const ZBString& caption, const ZBString& defaultName,
                           float* keyAdjust, wxWindow* parent) override;
    bool openURL(const ZBString& url) override;
    // The language chooser's kind of dialog: a choice beside OK; closing it answers -1.
    int showChoiceDialog(const ZBString& message, const ZBString& caption, const std::vector<ZBString>& choices,
                         int selected, wxWindow* parent) override;
    bool chooseFile(const ZBString& message, const ZBString& folder, const ZBString& fileName,
                    const ZBString& wildcard, bool forSaving, ZBString* chosen, wxWindow* parent) override;
    // The choosers are named "filedlg" and "wxDirCtrl" and make the chosen folder the current one.
    bool chooseFiles(const ZBString& message, const ZBString& folder, const ZBString& wildcard,
                     std::vector<ZBString>* chosen, wxWindow* parent) override;
    bool chooseFolder(const ZBString& message, const ZBString& folder, ZBString* chosen, wxWindow* parent) override;
    // ShowModal on the dialog as it was built; refused (Cancel, logged) while this thread holds
    // a skin lock.
    int runModal(wxDialog& dialog) override;
    void callAfter(std::function<void()> action) override;
};
