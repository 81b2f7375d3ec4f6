/*
 * Tests how the host signs in and out of the service through client->connect(), with a test server
 * and scripted dialog answers in place of a person at the screen. Answers are queued before
 * connect() is called; the installed provider uses them up in turn and records the questions
 * asked. The checks then compare the recorded questions, the requests the server got and the
 * values in the settings folder. Several tests drop the client before reading requests or stored
 * values, so what it does while closing is covered as well.
 */
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/textctrl.h>

#include <string>

#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "integrations/runtime/AccountLoginLayout.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/songrequest/ZBKaraoQDialog.h"
#include "tests/gui/XvfbToolkit.h"
#include "tests/integrations/KaraoQClientFixture.h"

namespace {

using namespace karaoq_service;

void setField(wxDialog& dialog, int id, const char* text)
{
    auto* field = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(id));
    ASSERT_NE(field, nullptr) << id;
    field->SetValue(wxString::FromUTF8(text));
}

// The host at the sign-in window, as the dialog handler hands it over.
class KaraoQConnect : public KaraoQClientFixture {
protected:
    void SetUp() override
    {
        // The toolkit, a running task queue, the language texts and the dialog handler come before
        // the fixture's own SetUp, so a question asked from there on already meets the scripted
        // answers.
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
        ZBGlobalTaskDispatch::renewIfStopped();
        ASSERT_TRUE(loadLanguageFile(ZBString(NORVIK_SOURCE_DIR "/resources/languages/english.xml")));
        setDialogHandler(&answers);
        KaraoQClientFixture::SetUp();
        routeWebService(server, 41, venueRow(41, 7, "Harbour"), "");
    }
    void TearDown() override
    {
        // The fixture is taken down while the scripted dialogs are still installed. The main queue
        // is run last, so tasks left over from this test do not run in the next one.
        KaraoQClientFixture::TearDown();
        setDialogHandler(nullptr);
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
    }

    // The next sign-in window is filled in and ended with code (without being shown).
    void answerWindow(const char* email, const char* password, int code)
    {
        // The script keeps the bare pointers and runs later, when the window is asked for, so
        // email and password must outlive connect(); the callers pass string literals.
        ZBDialogAnswer filled;
        filled.script = [email, password, code](wxDialog& dialog) {
            setField(dialog, accountids::kLoginEmail, email);
            setField(dialog, accountids::kLoginPassword, password);
            return code;
        };
        answers.queueAnswer(filled);
    }
    // The next sign-in window runs modally as on screen and receives event once it is up.
    void answerShownWindow(std::function<void(wxDialog&)> action)
    {
        ZBDialogAnswer shown;
        shown.script = [action](wxDialog& dialog) {
            // CallAfter queues the action before ShowModal blocks, and the modal loop then runs it
            // with the window up. The action has to end the window, otherwise ShowModal does not
            // return.
            dialog.CallAfter([&dialog, action] { action(dialog); });
            return dialog.ShowModal();
        };
        answers.queueAnswer(shown);
    }
    int windowsShown() const
    {
        int count = 0;
        for (const ZBDialogQuestion& question : answers.questions())
            count += question.kind == ZBDialogQuestion::Modal && question.caption == "Login to KaraoQ";
        return count;
    }

    ZBDialogAnswerProvider answers;
};

TEST_F(KaraoQConnect, AnEmptyPasswordOpensTheWindowAgainWithoutARequest)
{
    makeClient();
    // One answer is queued but two windows open: the empty password is refused, and the second
    // window gets the provider's default answer, which ends it.
    answerWindow("host@venue.test", "", kDialogCodeOK);
    client->connect();
    EXPECT_EQ(windowsShown(), 2) << "the second window was cancelled";
    EXPECT_EQ(answers.questions()[0].windowName, "-");
    client.reset();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(KaraoQConnect, TheEmailIsSentInLowerCaseAndStored)
{
    makeClient();
    answerWindow("Host@Venue.TEST", "pw", kDialogCodeOK);
    client->connect();
    ASSERT_TRUE(drainUntil([&] { return client->getState() == 1; }));
    const auto calls = requestsTo(kSoapPath);
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls[0].body.find("<email>host@venue.test</email>"), std::string::npos) << calls[0].body;
    EXPECT_EQ(client->getAccountName(), "host@venue.test");
    client.reset();
    EXPECT_EQ(storedValue(folder, "eml"), "host@venue.test");
    EXPECT_EQ(storedValue(folder, "pss"), "*");
}

TEST_F(KaraoQConnect, AFailedSignInIsShownAndTheWindowOpensAgain)
{
    server.route("POST", kSoapPath, soapAnswer(djIdReply(-1)));
    makeClient();
    answerWindow("Host@Venue.test", "pw", kDialogCodeOK);
    // The window opens again with the e-mail typed, and only that.
    std::string offeredEmail, offeredPassword;
    ZBDialogAnswer again;
    again.script = [&](wxDialog& dialog) {
        if (auto* field = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(accountids::kLoginEmail)))
            offeredEmail = std::string(field->GetValue().utf8_str());
        if (auto* field = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(accountids::kLoginPassword)))
            offeredPassword = std::string(field->GetValue().utf8_str());
        return kDialogCodeCancel;
    };
    answers.queueAnswer(again);
    client->connect();
    // The condition does the work as well: on each pass it runs the main queue, then the dialogs
    // that were put off, until the second window has opened. That window's script writes to the
    // two local strings by reference, so it must run before the test returns.
    ASSERT_TRUE(drainUntil([&] {
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
        answers.runPending();
        return windowsShown() == 2;
    }));
    bool shown = false;
    for (const ZBDialogQuestion& question : answers.questions())
        shown = shown || (question.kind == ZBDialogQuestion::Box && question.message == "KaraoQ: cannot login");
    EXPECT_TRUE(shown);
    EXPECT_EQ(offeredEmail, "host@venue.test");
    EXPECT_EQ(offeredPassword, "");
    EXPECT_EQ(client->getState(), 0);
}

TEST_F(KaraoQConnect, CreateAccountOpensTheServicesPage)
{
    makeClient();
    const std::string site = server.baseUrl() + "/site/";
    answerShownWindow([site](wxDialog& dialog) {
        auto* link = dynamic_cast<wxHyperlinkCtrl*>(dialog.FindWindow(accountids::kForgotPasswordLink));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(std::string(link->GetURL().utf8_str()), site);
        wxCommandEvent press(wxEVT_BUTTON, accountids::kCreateAccount);
        dialog.ProcessWindowEvent(press);
    });
    client->connect();
    const auto questions = answers.questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].kind, ZBDialogQuestion::Url);
    EXPECT_EQ(questions[1].message, site);
    client.reset();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(KaraoQConnect, TheCloseBoxActsAsCancel)
{
    makeClient();
    // Both fields hold a complete login when the window closes, so the absence of requests shows
    // that closing discards the input instead of sending it.
    answerShownWindow([](wxDialog& dialog) {
        setField(dialog, accountids::kLoginEmail, "host@venue.test");
        setField(dialog, accountids::kLoginPassword, "pw");
        dialog.Close();
    });
    client->connect();
    EXPECT_EQ(windowsShown(), 1);
    client.reset();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(KaraoQConnect, ADeclinedSignOutStaysConnected)
{
    // Stored before the client is made, so the client signs in by itself and the test starts
    // connected without a login window.
    storeAccount("host@venue.test", "*");
    makeClient();
    ASSERT_EQ(nextConnectionNotice(), "connected");
    // Left at its defaults, the answer counts as a refusal; the later yes differs by ok = true
    // alone.
    ZBDialogAnswer no;
    answers.queueAnswer(no);
    client->connect();
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].kind, ZBDialogQuestion::Message);
    EXPECT_EQ(client->getState(), 1);
    EXPECT_EQ(windowsShown(), 0);

    ZBDialogAnswer yes;
    yes.ok = true;
    answers.queueAnswer(yes);
    client->connect();
    EXPECT_EQ(nextConnectionNotice(), "disconnected");
    client.reset();
    EXPECT_EQ(storedValue(folder, "eml"), "(absent)");
}

}  // namespace
