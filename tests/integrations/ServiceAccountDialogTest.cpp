#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/clrpicker.h>
#include <wx/frame.h>
#include <wx/fontpicker.h>
#include <wx/listbox.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLoginLayout.h"
#include "integrations/runtime/CreditCardLayout.h"
#include "integrations/kcp/KCPAccountDetailsLayout.h"
#include "integrations/runtime/SubscriptionsLayout.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "integrations/bpmsupreme/ZBBPMSupremeDialog.h"
#include "integrations/kcp/ZBKCPDialog.h"
#include "integrations/karaokenet/ZBKaraokeNetDialog.h"
#include "integrations/muvika/ZBMuvikaDialog.h"
#include "tests/gui/XvfbToolkit.h"
#include "tests/support/RecordingAccountPlugin.h"

namespace {

using Kind = ZBAccountDialogKind;
const Kind kKinds[] = {Kind::BPMSupreme, Kind::KaraokeNet, Kind::KCP, Kind::Muvika};

std::unique_ptr<ZBServiceAccountDialog> makeDialog(Kind kind, ZBAccountWindowOwner* plugin, wxWindow* parent = nullptr)
{
    switch (kind) {
    case Kind::BPMSupreme:
        return std::make_unique<ZBBPMSupremeDialog>(plugin, parent, wxID_ANY, "Subscriptions");
    case Kind::KaraokeNet:
        return std::make_unique<ZBKaraokeNetDialog>(plugin, parent, wxID_ANY, "Subscriptions");
    case Kind::KCP:
        return std::make_unique<ZBKCPDialog>(plugin, parent, wxID_ANY, "Subscriptions");
    case Kind::Muvika:
        break;
    }
    return std::make_unique<ZBMuvikaDialog>(plugin, parent, wxID_ANY, "Subscriptions");
}

void click(wxWindow& dialog, int id)
{
    wxCommandEvent press(wxEVT_BUTTON, id);
    press.SetEventObject(&dialog);
    dialog.ProcessWindowEvent(press);
}

// The account windows run with the questions answered from a script and, in the tests of the
// modal loop, the dialogs themselves shown modally on the private display.
class ServiceAccountDialog : public XvfbToolkitTest {
protected:
    void SetUp() override
    {
        XvfbToolkitTest::SetUp();
        setDialogHandler(&answers);
    }
    void TearDown() override
    {
        setDialogHandler(nullptr);
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
    }

    std::vector<std::string> texts(ZBDialogQuestion::Kind kind) const
    {
        std::vector<std::string> found;
        for (const ZBDialogQuestion& question : answers.questions(kind))
            found.push_back(question.message);
        return found;
    }

    ZBDialogAnswerProvider answers;
    RecordingAccountPlugin plugin;
};

// What one button does in the dialogs of one service, with nothing selected in the lists.
struct Outcome {
    int code = 0;               // the end code, 0 for none
    bool cardWindow = false;
    bool page = false;
    const char* message = "";   // the selection message
};

struct ButtonCase {
    int id;
    Outcome byKind[4];   // BPM Supreme, KaraokeNet, Karaoke Cloud Pro, Party Tyme Karaoke
};

const Outcome none{};
const Outcome add{wxID_ADD};
const Outcome card{0, true};
const Outcome page{0, false, true};
const Outcome renewMessage{0, false, false, "Please select one subscription to renew"};
const Outcome cancelMessage{0, false, false, "Please select one subscription to cancel"};

const ButtonCase kButtonCases[] = {
    {15004, {add, add, add, add}},
    {15032, {add, add, none, add}},
    {15056, {none, none, Outcome{wxID_SETUP}, none}},
    {15060, {none, none, Outcome{wxID_RESET}, none}},
    {15062, {none, none, add, none}},
    {15063, {none, none, Outcome{wxID_REMOVE}, none}},
    {15034, {card, none, card, card}},
    {15036, {renewMessage, none, renewMessage, renewMessage}},
    {15037, {cancelMessage, none, none, cancelMessage}},
    {15012, {page, page, page, page}},
    // Ids outside the table.
    {15000, {none, none, none, none}},
    {15001, {none, none, none, none}},
    {15035, {none, none, none, none}},
    {15099, {none, none, none, none}},
};

TEST_F(ServiceAccountDialog, EveryButtonOfTheTableDoesWhatItsServiceColumnSays)
{
    for (const ButtonCase& button : kButtonCases)
        for (Kind kind : kKinds) {
            SCOPED_TRACE("button " + std::to_string(button.id) + " in dialog kind " + std::to_string(int(kind)));
            const Outcome& expected = button.byKind[int(kind)];
            ZBDialogAnswerProvider fresh;
            setDialogHandler(&fresh);
            RecordingAccountPlugin recorder;
            auto dialog = makeDialog(kind, &recorder);
            SubscriptionsLayout(dialog.get(), true, true);
            dialog->SetReturnCode(0);
            click(*dialog, button.id);

            EXPECT_EQ(dialog->GetReturnCode(), expected.code);
            EXPECT_EQ(recorder.cardWindowParents,
                      expected.cardWindow ? std::vector<wxWindow*>{dialog.get()} : std::vector<wxWindow*>{});
            const auto urls = fresh.questions(ZBDialogQuestion::Url);
            ASSERT_EQ(urls.size(), expected.page ? 1u : 0u);
            if (expected.page) {
                EXPECT_EQ(urls[0].message, recorder.passwordPage);
            }
            const auto boxes = fresh.questions(ZBDialogQuestion::Box);
            ASSERT_EQ(boxes.size(), *expected.message ? 1u : 0u);
            if (*expected.message) {
                EXPECT_EQ(boxes[0].message, expected.message);
                EXPECT_EQ(boxes[0].caption, "");
            }
            // Nothing selected: no question is asked and no subscription call is made.
            EXPECT_TRUE(fresh.questions(ZBDialogQuestion::Message).empty());
            EXPECT_TRUE(recorder.activated.empty());
            EXPECT_TRUE(recorder.cancelled.empty());
        }
}

TEST_F(ServiceAccountDialog, WithoutAPluginOrItsServiceOnlyTheEndingButtonsAct)
{
    RecordingAccountPlugin withoutService;
    withoutService.service = false;
    for (ZBAccountWindowOwner* owner : {static_cast<ZBAccountWindowOwner*>(nullptr),
                                        static_cast<ZBAccountWindowOwner*>(&withoutService)})
        for (Kind kind : kKinds) {
            auto dialog = makeDialog(kind, owner);
            SubscriptionsLayout(dialog.get(), true, true);
            for (int id : {15034, 15012}) {
                dialog->SetReturnCode(0);
                click(*dialog, id);
                EXPECT_EQ(dialog->GetReturnCode(), 0);
            }
            click(*dialog, 15004);
            EXPECT_EQ(dialog->GetReturnCode(), wxID_ADD);
        }
    EXPECT_TRUE(withoutService.cardWindowParents.empty());
    EXPECT_TRUE(answers.questions(ZBDialogQuestion::Url).empty());
}

TEST_F(ServiceAccountDialog, AnEmptyPasswordPageOpensNothing)
{
    plugin.passwordPage.clear();
    auto dialog = makeDialog(Kind::Muvika, &plugin);
    click(*dialog, 15012);
    EXPECT_TRUE(answers.questions(ZBDialogQuestion::Url).empty());
}

// Renew and cancel with an entry of "You are subscribed to:" selected: for Party Tyme Karaoke the
// question and, on yes, the call of the kept subscription; BPM Supreme's plugin is called at once.
struct SelectedCase {
    Kind kind;
    int id;
    bool yes;
    const char* question;   // "" when none is asked
    std::vector<int> activated;
    std::vector<std::pair<int, bool>> cancelled;
};

TEST_F(ServiceAccountDialog, RenewAndCancelWithASelectionAskAndCallTheKeptSubscription)
{
    const char* activate = "Are you sure you want to activate this subscription?";
    const char* cancel = "Are you sure you want to cancel this subscription?";
    const SelectedCase cases[] = {
        {Kind::Muvika, 15036, true, activate, {4711}, {}},
        {Kind::Muvika, 15036, false, activate, {}, {}},
        {Kind::Muvika, 15037, true, cancel, {}, {{4711, false}}},
        {Kind::Muvika, 15037, false, cancel, {}, {}},
        // BPM Supreme asks nothing: its plugin tells the user what it can do.
        {Kind::BPMSupreme, 15036, true, "", {4711}, {}},
        {Kind::BPMSupreme, 15037, true, "", {}, {{4711, false}}},
        {Kind::KCP, 15036, true, "", {}, {}},
        {Kind::KCP, 15037, true, "", {}, {}},
        {Kind::KaraokeNet, 15036, true, "", {}, {}},
    };
    for (const SelectedCase& test : cases) {
        SCOPED_TRACE("button " + std::to_string(test.id) + " in dialog kind " + std::to_string(int(test.kind)) +
                     (test.yes ? " answered yes" : " answered no"));
        ZBDialogAnswerProvider fresh;
        setDialogHandler(&fresh);
        ZBDialogAnswer answer;
        answer.ok = test.yes;
        fresh.queueAnswer(answer);
        RecordingAccountPlugin recorder;
        auto dialog = makeDialog(test.kind, &recorder);
        SubscriptionsLayout(dialog.get(), true, true);
        auto* subscribed = static_cast<wxListBox*>(dialog->FindWindow(accountids::kCurrentSubscriptions));
        subscribed->Append("Monthly, renews 2027-01-15");
        subscribed->SetSelection(0);
        click(*dialog, test.id);

        EXPECT_TRUE(fresh.questions(ZBDialogQuestion::Box).empty());
        const auto questions = fresh.questions(ZBDialogQuestion::Message);
        ASSERT_EQ(questions.size(), *test.question ? 1u : 0u);
        if (*test.question) {
            EXPECT_EQ(questions[0].message, test.question);
        }
        EXPECT_EQ(recorder.activated, test.activated);
        EXPECT_EQ(recorder.cancelled, test.cancelled);
    }
}

TEST_F(ServiceAccountDialog, ANewCountryGoesToTheSongShopAndPartyTymeKaraokePluginsOnly)
{
    for (Kind kind : kKinds) {
        RecordingAccountPlugin recorder;
        auto dialog = makeDialog(kind, &recorder);
        for (int id : {accountids::kCountry, accountids::kState}) {
            wxCommandEvent chosen(wxEVT_CHOICE, id);
            chosen.SetInt(39);
            chosen.SetEventObject(dialog.get());
            dialog->ProcessWindowEvent(chosen);
        }
        const bool handsOver = kind == Kind::KaraokeNet || kind == Kind::Muvika;
        ASSERT_EQ(recorder.countryChanges.size(), handsOver ? 1u : 0u);
        if (handsOver) {
            EXPECT_EQ(recorder.countryChanges[0].dialog, dialog.get());
            EXPECT_EQ(recorder.countryChanges[0].selection, 39);
        }
    }
    // Without user data nothing is called.
    auto dialog = makeDialog(Kind::Muvika, nullptr);
    wxCommandEvent chosen(wxEVT_CHOICE, accountids::kCountry);
    dialog->ProcessWindowEvent(chosen);
}

// The event table as the classes declare it.
struct TableProbe : ZBMuvikaDialog {
    using ZBMuvikaDialog::ZBMuvikaDialog;
    using ZBMuvikaDialog::GetEventTable;
};
struct BaseTableProbe : wxDialog {
    using wxDialog::GetEventTable;
};

TEST_F(ServiceAccountDialog, TheEventTableHasItsTwentyTwoEntriesOverTheDialogs)
{
    TableProbe dialog(&plugin, nullptr, wxID_ANY, "Account");
    BaseTableProbe plain;
    const wxEventTable* table = dialog.GetEventTable();
    const wxEventTableEntry* entry = table->entries;
    std::vector<wxEventType> types;
    for (; entry->m_fn; ++entry) {
        types.push_back(entry->m_eventType);
        EXPECT_EQ(entry->m_id, wxID_ANY);
        EXPECT_EQ(entry->m_lastId, wxID_ANY);
    }
    const std::vector<wxEventType> expected = {
        wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
        wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE,
        wxEVT_SCROLL_CHANGED, wxEVT_BUTTON, wxEVT_TEXT, wxEVT_RADIOBUTTON,
        wxEVT_RADIOBOX, wxEVT_CHECKBOX, wxEVT_FONTPICKER_CHANGED, wxEVT_COLOURPICKER_CHANGED,
        wxEVT_CHECKLISTBOX, wxEVT_LISTBOX, wxEVT_LISTBOX_DCLICK, wxEVT_CHOICE,
        wxEVT_CLOSE_WINDOW, wxEVT_TIMER};
    EXPECT_EQ(types, expected);
    EXPECT_EQ(table->baseTable, plain.GetEventTable());
}

// The dialogs on screen, in a real modal loop.
struct ScreenDialogs : ZBDialogAnswerProvider {
    int runModal(wxDialog& dialog) override { return dialog.ShowModal(); }
};

class ModalAccountDialog : public ServiceAccountDialog {
protected:
    void SetUp() override
    {
        ServiceAccountDialog::SetUp();
        setDialogHandler(&screen);
    }
    // A modal loop that nothing ends within a minute ends with this code rather than hang the test.
    static constexpr int kStuck = -7;
    int runGuarded(wxDialog& dialog)
    {
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog.EndModal(kStuck); });
        guard.StartOnce(60000);
        return runModal(dialog);
    }
    ZBGlobalTaskDispatch& dispatch = *ZBGlobalTaskDispatch::getInstance();
    ScreenDialogs screen;
};

TEST_F(ModalAccountDialog, ATaskPostedToTheMainQueueRunsWhileTheWindowIsUp)
{
    ZBMuvikaDialog dialog(&plugin, nullptr, wxID_ANY, "Sign in");
    AccountLoginLayout(&dialog, true, true);
    bool ran = false;
    ASSERT_TRUE(dispatch.postToMain([&] {
        ran = dialog.IsModal();
        dialog.EndModal(wxID_OK);
    }));
    EXPECT_EQ(runGuarded(dialog), wxID_OK);
    EXPECT_TRUE(ran);
}

TEST_F(ModalAccountDialog, TheCloseBoxEndsAModalWindowWithCancel)
{
    ZBKCPDialog dialog(&plugin, nullptr, wxID_ANY, "Account details");
    KCPAccountDetailsLayout(&dialog, true, true);
    ASSERT_TRUE(dispatch.postToMain([&] { dialog.Close(); }));
    EXPECT_EQ(runGuarded(dialog), wxID_CANCEL);
}

TEST_F(ModalAccountDialog, TheCloseBoxDestroysAModelessWindow)
{
    auto* dialog = new ZBKCPDialog(&plugin, nullptr, wxID_ANY, "Account details");
    KCPAccountDetailsLayout(dialog, true, true);
    wxWeakRef<wxDialog> alive(dialog);
    dialog->Show();
    dialog->Close();
    // Destroyed, not merely hidden, once the toolkit deletes what was closed.
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(alive);
}

TEST_F(ModalAccountDialog, AWindowOpenedByAQueuedTaskClosesByAPostedEndAndBothQueuesDrain)
{
    ZBMuvikaDialog outer(&plugin, nullptr, wxID_ANY, "Subscriptions");
    SubscriptionsLayout(&outer, true, true);
    int nestedCode = 0;
    ASSERT_TRUE(dispatch.postToMain([&] {
        // Runs from the outer window's timer; the card window's own timer runs the queue again.
        ZBMuvikaDialog nested(&plugin, &outer, wxID_ANY, "Credit card");
        CreditCardLayout(&nested, true, true);
        dispatch.postToMain([&] { nested.EndModal(wxID_OK); });
        nestedCode = runModal(nested);
        dispatch.postToMain([&] { outer.EndModal(wxID_ADD); });
    }));
    EXPECT_EQ(runGuarded(outer), wxID_ADD);
    EXPECT_EQ(nestedCode, wxID_OK);
    EXPECT_TRUE(dispatch.mainQueue.isEmpty());
    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(wxTheApp->HasPendingEvents());
}

// The run of an account window, scripted as a user would act on it.
class AccountWindowRun : public ServiceAccountDialog {
protected:
    struct Form {
        std::string email;
        int fills = 0, submits = 0, clears = 0;
        std::vector<int> otherCodes;
    };
    ZBAccountWindowSteps steps(Form& form)
    {
        ZBAccountWindowSteps steps;
        steps.title = ZBString("Sign in");
        steps.layout = AccountLoginLayout;
        steps.fill = [&form](wxDialog& dialog) {
            ++form.fills;
            setAccountText(&dialog, accountids::kLoginEmail, ZBString(form.email));
        };
        steps.readBack = [&form](wxDialog& dialog) {
            form.email = getAccountText(&dialog, accountids::kLoginEmail).toStdString();
            return ZBAccountCheck{form.email.find('@') != std::string::npos, ZBString("Please enter your e-mail")};
        };
        steps.submit = [&form] { ++form.submits; };
        steps.clearForm = [&form] {
            ++form.clears;
            form.email.clear();
        };
        steps.otherCode = [&form](int code) { form.otherCodes.push_back(code); };
        return steps;
    }
    void script(std::function<int(wxDialog&)> act)
    {
        ZBDialogAnswer answer;
        answer.script = std::move(act);
        answers.queueAnswer(answer);
    }
};

TEST_F(AccountWindowRun, NothingOpensWhileThePluginHasNoService)
{
    plugin.service = false;
    Form form;
    EXPECT_EQ(runAccountWindow(Kind::KCP, &plugin, steps(form)), wxID_NONE);
    EXPECT_EQ(runAccountWindow(Kind::KCP, nullptr, steps(form)), wxID_NONE);
    EXPECT_TRUE(answers.questions().empty());
    EXPECT_EQ(form.fills, 0);
}

TEST_F(AccountWindowRun, AFailedCheckTellsTheUserAndReopensTheWindowRefilled)
{
    Form form;
    form.email = "kept";
    wxFrame parent(nullptr, wxID_ANY, "Main window");
    wxWindow* seenParent = nullptr;
    script([&](wxDialog& dialog) {
        EXPECT_NE(dynamic_cast<ZBKCPDialog*>(&dialog), nullptr);
        EXPECT_EQ(dialog.GetName(), "-");
        EXPECT_EQ(dialog.GetWindowStyleFlag() & wxDEFAULT_DIALOG_STYLE, long(wxDEFAULT_DIALOG_STYLE));
        seenParent = dialog.GetParent();
        EXPECT_EQ(getAccountText(&dialog, accountids::kLoginEmail).toStdString(), "kept");
        setAccountText(&dialog, accountids::kLoginEmail, ZBString("no at sign"));
        return int(wxID_OK);
    });
    script([&](wxDialog& dialog) {
        EXPECT_EQ(getAccountText(&dialog, accountids::kLoginEmail).toStdString(), "no at sign");
        setAccountText(&dialog, accountids::kLoginEmail, ZBString("host@venue.test"));
        return int(wxID_OK);
    });
    ZBAccountWindowSteps run = steps(form);
    run.parent = &parent;
    EXPECT_EQ(runAccountWindow(Kind::KCP, &plugin, run), wxID_OK);
    EXPECT_EQ(seenParent, &parent);
    EXPECT_EQ(form.fills, 2);
    EXPECT_EQ(form.submits, 1);
    EXPECT_EQ(form.email, "host@venue.test");
    EXPECT_EQ(texts(ZBDialogQuestion::Box), std::vector<std::string>{"Please enter your e-mail"});
    const auto windows = answers.questions(ZBDialogQuestion::Modal);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].caption, "Sign in");
    EXPECT_EQ(windows[0].windowName, "-");
}

TEST_F(AccountWindowRun, CancelEmptiesTheKeptFormAndOtherCodesGoOn)
{
    Form form;
    form.email = "kept@venue.test";
    script([](wxDialog&) { return int(wxID_CANCEL); });
    EXPECT_EQ(runAccountWindow(Kind::Muvika, &plugin, steps(form)), wxID_CANCEL);
    EXPECT_EQ(form.clears, 1);
    EXPECT_EQ(form.email, "");

    script([](wxDialog& dialog) {
        click(dialog, accountids::kCreateAccount);
        return dialog.GetReturnCode();
    });
    EXPECT_EQ(runAccountWindow(Kind::BPMSupreme, &plugin, steps(form)), wxID_ADD);
    EXPECT_EQ(form.otherCodes, std::vector<int>{wxID_ADD});
    EXPECT_EQ(form.submits, 0);
}

} // namespace
