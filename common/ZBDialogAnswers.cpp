/*
 * Answers dialog calls from a prepared queue. Each call that needs an answer packs its texts into
 * a question and passes it to ask, which records it and takes the next queued answer. One queue
 * serves all kinds, so answers must be queued in the order the questions will come. A single mutex
 * guards answers, questions and posted work, while scripts and posted actions run with it
 * released.
 */
#include "common/ZBDialogAnswers.h"

#include <wx/dialog.h>

void ZBDialogAnswerProvider::queueAnswer(const ZBDialogAnswer& answer)
{
    std::lock_guard guard(lock);
    answers.push_back(answer);
}

std::vector<ZBDialogQuestion> ZBDialogAnswerProvider::questions() const
{
    // The caller gets a copy, so questions asked later do not change it.
    std::lock_guard guard(lock);
    return asked;
}

std::vector<ZBDialogQuestion> ZBDialogAnswerProvider::questions(ZBDialogQuestion::Kind kind) const
{
    std::lock_guard guard(lock);
    std::vector<ZBDialogQuestion> found;
    for (const ZBDialogQuestion& question : asked)
        if (question.kind == kind)
            found.push_back(question);
    return found;
}

size_t ZBDialogAnswerProvider::pendingCount() const
{
    std::lock_guard guard(lock);
    return pending.size();
}

// Takes one action per turn, so work posted by an action runs in the same call, after what was
// already waiting. An action that always posts another keeps this from returning.
int ZBDialogAnswerProvider::runPending()
{
    int ran = 0;
    for (;;) {
        std::function<void()> action;
        {
            std::lock_guard guard(lock);
            if (pending.empty())
                return ran;
            action = std::move(pending.front());
            pending.pop_front();
        }
        action();   // outside the lock: it may ask questions or post more work
        ++ran;
    }
}

// Recording and answering happen under one lock, so with several threads asking, the n-th answer
// still goes to the n-th question that takes one.
ZBDialogAnswer ZBDialogAnswerProvider::ask(ZBDialogQuestion question)
{
    std::lock_guard guard(lock);
    asked.push_back(std::move(question));
    // The default answer has ok false and choice -1, which callers report as cancelled.
    if (answers.empty())
        return ZBDialogAnswer();
    ZBDialogAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

bool ZBDialogAnswerProvider::showMessageDialog(const ZBString& message, const ZBString& caption, wxWindow*)
{
    return ask({ZBDialogQuestion::Message, caption.toStdString(), message.toStdString(), {}, -1}).ok;
}

void ZBDialogAnswerProvider::showMessageBox(const ZBString& message, const ZBString& caption, wxWindow*)
{
    // A message box takes no answer from the script.
    std::lock_guard guard(lock);
    // Does not go through ask, which would use up an answer meant for the next question.
    asked.push_back({ZBDialogQuestion::Box, caption.toStdString(), message.toStdString(), {}, -1});
}

ZBString ZBDialogAnswerProvider::getTextFromUser(const ZBString& message, const ZBString& caption,
                                                 const ZBString& defaultText, wxWindow*)
{
    // The default text is recorded as the only entry of choices. It is not returned on its own: an
    // accepted answer gives its own text, even when empty.
    const ZBDialogAnswer answer =
        ask({ZBDialogQuestion::Text, caption.toStdString(), message.toStdString(), {defaultText.toStdString()}, -1});
    // Cancelling and accepting an empty text look the same to the caller.
    return answer.ok ? ZBString(answer.text) : ZBString();
}

bool ZBDialogAnswerProvider::openURL(const ZBString& url)
{
    return ask({ZBDialogQuestion::Url, std::string(), url.toStdString(), {}, -1}).ok;
}

int ZBDialogAnswerProvider::showChoiceDialog(const ZBString& message, const ZBString& caption,
                                             const std::vector<ZBString>& choices, int selected, wxWindow*)
{
    ZBDialogQuestion question{ZBDialogQuestion::Choice, caption.toStdString(), message.toStdString(), {}, selected};
    for (const ZBString& choice : choices)
        question.choices.push_back(choice.toStdString());
    const ZBDialogAnswer answer = ask(std::move(question));
    // A scripted index outside the list counts as closed: with three choices, 0 to 2 pass and 3
    // gives -1.
    return answer.ok && answer.choice >= 0 && answer.choice < int(choices.size()) ? answer.choice : -1;
}

bool ZBDialogAnswerProvider::chooseFile(const ZBString& message, const ZBString& folder, const ZBString& fileName,
                                        const ZBString& wildcard, bool forSaving, ZBString* chosen, wxWindow*)
{
    // The caption field tells saving from opening, and the wildcard is the only entry of choices.
    // Folder and file name are not recorded.
    const ZBDialogAnswer answer = ask({ZBDialogQuestion::File, forSaving ? "save" : "open", message.toStdString(),
                                       {wildcard.toStdString()}, -1, "filedlg"});
    // On cancel the caller's string keeps its old value.
    if (answer.ok && chosen)
        *chosen = ZBString(answer.text);
    return answer.ok;
}

bool ZBDialogAnswerProvider::chooseFiles(const ZBString& message, const ZBString&, const ZBString& wildcard,
                                         std::vector<ZBString>* chosen, wxWindow*)
{
    const ZBDialogAnswer answer = ask({ZBDialogQuestion::File, "open multiple", message.toStdString(),
                                       {wildcard.toStdString()}, -1, "filedlg"});
    if (!answer.ok)
        return false;
    if (chosen) {
        // Files are appended; entries already in the caller's vector stay. An answer with only
        // text set counts as one chosen file.
        for (const std::string& file : answer.files)
            chosen->push_back(ZBString(file));
        if (answer.files.empty() && !answer.text.empty())
            chosen->push_back(ZBString(answer.text));
    }
    return true;
}

bool ZBDialogAnswerProvider::chooseFolder(const ZBString& message, const ZBString& folder, ZBString* chosen, wxWindow*)
{
    const ZBDialogAnswer answer =
        ask({ZBDialogQuestion::Folder, std::string(), message.toStdString(), {}, -1, "wxDirCtrl"});
    if (answer.ok && chosen)
        *chosen = ZBString(answer.text);
    return answer.ok;
}

// A script's return value is the end code and the answer's ok flag is then ignored. The answer is
// a copy held here, so it stays alive while its script queues or consumes others.
int ZBDialogAnswerProvider::runModal(wxDialog& dialog)
{
    const ZBDialogAnswer answer = ask({ZBDialogQuestion::Modal, std::string(dialog.GetTitle().utf8_str()),
                                       std::string(), {}, -1, std::string(dialog.GetName().utf8_str())});
    // The script runs outside the lock: the dialog's handlers may ask questions of their own.
    if (answer.script)
        return answer.script(dialog);
    return answer.ok ? kDialogCodeOK : kDialogCodeCancel;
}

// Only stores the action, even when called from the thread that drains; it runs in runPending.
void ZBDialogAnswerProvider::callAfter(std::function<void()> action)
{
    std::lock_guard guard(lock);
    pending.push_back(std::move(action));
}
