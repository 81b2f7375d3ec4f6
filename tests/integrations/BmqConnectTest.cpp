#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/timer.h>

#include <string>

#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "tests/gui/XvfbToolkit.h"
#include "tests/integrations/BmqClientFixture.h"
#include "tests/support/WebEngineForTests.h"

namespace {

using namespace bmq_service;

// Ends a sign-in window that stayed open too long, so a failing test cannot hang.
class ModalLimit : public wxTimer {
public:
    ModalLimit(wxDialog& dialog, int ms) : dialog(dialog) { StartOnce(ms); }
    void Notify() override
    {
        if (dialog.IsModal())
            dialog.EndModal(wxID_ABORT);
    }

private:
    wxDialog& dialog;
};

// The sign-in as the host does it: the service's page (a loopback page that sends the browser
// straight back with a code and the state it was given) in the real sign-in window, over plain
// HTTP because the web engine trusts no test CA.
class BmqConnect : public BmqClientFixture {
protected:
    BmqConnect() : BmqClientFixture(false) {}

    void SetUp() override
    {
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
        allowWebEngineInContainer();
        ZBGlobalTaskDispatch::renewIfStopped();
        ASSERT_TRUE(loadLanguageFile(ZBString(NORVIK_SOURCE_DIR "/resources/languages/english.xml")));
        setDialogHandler(&answers);
        BmqClientFixture::SetUp();
        server.route("GET", kAuthorizePath,
                     ServiceAnswer::redirect(std::string(kRedirect) + "?code=page-code").withQueryEcho("state"));
        server.route("POST", kTokenPath, tokenAnswer("atk-page", "rtk-page"));
        server.route("GET", kUserPath, userAnswer());
    }
    void TearDown() override
    {
        BmqClientFixture::TearDown();
        setDialogHandler(nullptr);
        // What the sign-in window left on the "main" queue finds it gone and does nothing.
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
    }

    // The next sign-in window runs modally as on screen.
    void answerWithTheWindow()
    {
        ZBDialogAnswer shown;
        shown.script = [](wxDialog& dialog) {
            ModalLimit limit(dialog, 60000);
            return dialog.ShowModal();
        };
        answers.queueAnswer(shown);
    }
    void answerQuestion(bool yes)
    {
        ZBDialogAnswer answer;
        answer.ok = yes;
        answers.queueAnswer(answer);
    }

    ZBDialogAnswerProvider answers;
};

TEST_F(BmqConnect, TheServicesPageConnectsTheVenueAndADeclinedSignOutKeepsIt)
{
    makeClient();
    answerWithTheWindow();
    bool done = false;
    bool connected = false;
    client->login(ZBString(), ZBString(), [&](int, double, bool ok, ZBString) {
        done = true;
        connected = ok;
        return true;
    }, &queue);
    ASSERT_TRUE(drainUntil([&] { return done; }));
    EXPECT_TRUE(connected);
    EXPECT_EQ(client->getState(), 1);
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].kind, ZBDialogQuestion::Modal);
    EXPECT_EQ(answers.questions()[0].caption, "Connect to BMQ");
    const auto pages = requestsTo(kAuthorizePath);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].queryValue("redirect_uri"), kRedirect);
    EXPECT_EQ(pages[0].queryValue("client_id"), "3");
    EXPECT_EQ(pages[0].queryValue("state").size(), 32u);

    // Asked to sign out, the host says no: the venue stays connected.
    answerQuestion(false);
    client->connect();
    ASSERT_EQ(answers.questions().size(), 2u);
    EXPECT_EQ(answers.questions()[1].message, "Sign out of this service?");
    EXPECT_EQ(client->getState(), 1);

    // Then yes, through logout, whose answer follows the disconnection.
    answerQuestion(true);
    bool answered = false;
    bool signedOut = false;
    client->logout(false, [&](int, double, bool ok, ZBString) {
        answered = true;
        signedOut = ok;
        return true;
    }, &queue);
    ASSERT_TRUE(drainUntil([&] { return answered; }));
    EXPECT_TRUE(signedOut);
    EXPECT_EQ(client->getState(), 0);
    int disconnections = 0;
    for (const BmqNotification& notice : notifications)
        disconnections += notice.text == "disconnected";
    EXPECT_EQ(disconnections, 1);
}

}  // namespace
