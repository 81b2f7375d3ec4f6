#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/ZBSystemUtils.h"

// A dialog handler without windows, for tests and headless runs: every question is recorded
// with its text and answered at once from a script (cancelled when the script is empty), so no
// call ever blocks. Work posted to run after the current event waits until runPending, which
// plays the part of the event loop. Any thread.
//
// A custom dialog (runModal) is recorded as a Modal question with its title and window name; the
// next answer's script then acts on the built dialog as a user would (sets fields, sends events
// through ProcessWindowEvent) and returns the end code, without any event loop. An answer without
// a script ends the dialog with OK or Cancel after its ok flag.

struct ZBDialogQuestion {
    enum Kind { Message, Box, Text, Choice, File, Folder, Url, Modal };
    Kind kind = Message;
    std::string caption;
    std::string message;
    std::vector<std::string> choices;   // Choice: the entries; File: the wildcard
    int selected = -1;                  // Choice: the entry selected first
    std::string windowName;             // Modal, File, Folder: the window's name
};

struct ZBDialogAnswer {
    bool ok = false;      // OK/Yes for a question; a file or folder was chosen
    int choice = -1;      // the chosen entry of a choice, -1 for closed
    std::string text;     // a text request's text, a chosen file or folder
    std::vector<std::string> files;                // several chosen files (chooseFiles)
    std::function<int(wxDialog& dialog)> script;   // Modal: acts on the dialog, returns its end code
};

class ZBDialogAnswerProvider : public ZBDialogHandler {
public:
    void queueAnswer(const ZBDialogAnswer& answer);
    std::vector<ZBDialogQuestion> questions() const;
    // The questions of one kind, in the order they were asked.
    std::vector<ZBDialogQuestion> questions(ZBDialogQuestion::Kind kind) const;
    // Runs the work posted with callAfter, including work it posts in turn; returns how much ran.
    int runPending();
    size_t pendingCount() const;

    bool showMessageDialog(const ZBString& message, const ZBString& caption, wxWindow* parent) override;
    void showMessageBox(const ZBString& message, const ZBString& caption, wxWindow* parent) override;
    ZBString getTextFromUser(const ZBString& message, const ZBString& caption, const ZBString& defaultText,
                             wxWindow* parent) override;
    bool openURL(const ZBString& url) override;
    int showChoiceDialog(const ZBString& message, const ZBString& caption, const std::vector<ZBString>& choices,
                         int selected, wxWindow* parent) override;
    bool chooseFile(const ZBString& message, const ZBString& folder, const ZBString& fileName,
                    const ZBString& wildcard, bool forSaving, ZBString* chosen, wxWindow* parent) override;
    bool chooseFiles(const ZBString& message, const ZBString& folder, const ZBString& wildcard,
                     std::vector<ZBString>* chosen, wxWindow* parent) override;
    bool chooseFolder(const ZBString& message, const ZBString& folder, ZBString* chosen, wxWindow* parent) override;
    int runModal(wxDialog& dialog) override;
    void callAfter(std::function<void()> action) override;

private:
    ZBDialogAnswer ask(ZBDialogQuestion question);

    mutable std::mutex lock;
    std::deque<ZBDialogAnswer> answers;
    std::vector<ZBDialogQuestion> asked;
    std::deque<std::function<void()>> pending;
};
