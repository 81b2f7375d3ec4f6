#pragma once

#include <chrono>
#include <functional>

// wxWidgets on the test program's Xvfb display, with a window manager for maximise and full
// screen. Windows tests share one toolkit for the whole program.
namespace rendertest {

class Toolkit {
public:
    Toolkit();
    // Before the display goes: the toolkit lets go of it and the manager ends.
    void stop();
    bool started = false;
    int manager = 0;   // the window manager's process id
};

// Starts the toolkit on first use.
Toolkit& toolkit();

// Runs the toolkit's events until done answers true or the limit passes.
bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(2));

}  // namespace rendertest

#include <string>
#include <vector>

#include "common/ZBSystemUtils.h"

namespace rendertest {

// Answers OK/Cancel questions with `answer` and records each one; installed while it lives.
class AnswerHandler : public ZBDialogHandler {
public:
    AnswerHandler() { setDialogHandler(this); }
    ~AnswerHandler() override { setDialogHandler(nullptr); }
    bool showMessageDialog(const ZBString& message, const ZBString& caption, wxWindow*) override
    {
        questions.push_back(caption.toStdString() + ": " + message.toStdString());
        if (onQuestion)
            onQuestion();
        return answer;
    }
    void showMessageBox(const ZBString&, const ZBString&, wxWindow*) override {}
    ZBString getTextFromUser(const ZBString&, const ZBString&, const ZBString& text, wxWindow*) override
    {
        return text;
    }
    bool openURL(const ZBString&) override { return false; }

    bool answer = false;
    std::vector<std::string> questions;
    std::function<void()> onQuestion;
};

}  // namespace rendertest
