#pragma once

// The user of the account windows in a test: each window the program runs is acted on by the
// next script (which fills it as a user would and returns its end code), each question answered
// in turn, and what was asked read back. Over a ZBDialogAnswerProvider the test installed.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/dialog.h>

#include "common/ZBDialogAnswers.h"

class ScriptedAccountWindows {
public:
    explicit ScriptedAccountWindows(ZBDialogAnswerProvider& dialogs) : dialogs(dialogs) {}

    void window(std::function<int(wxDialog&)> act)
    {
        ZBDialogAnswer answer;
        answer.script = std::move(act);
        dialogs.queueAnswer(answer);
    }
    void answer(bool ok)
    {
        ZBDialogAnswer answer;
        answer.ok = ok;
        dialogs.queueAnswer(answer);
    }
    // In order: the windows' titles (Modal), else the messages.
    std::vector<std::string> asked(ZBDialogQuestion::Kind kind) const
    {
        std::vector<std::string> texts;
        for (const ZBDialogQuestion& question : dialogs.questions(kind))
            texts.push_back(kind == ZBDialogQuestion::Modal ? question.caption : question.message);
        return texts;
    }

private:
    ZBDialogAnswerProvider& dialogs;
};
