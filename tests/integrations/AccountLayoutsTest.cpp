/*
 * Builds the account dialog layouts on real wxDialog windows and compares what comes out with
 * tables written by hand. Rows assembles the expected listing line by line, expectedFor picks the
 * table by the layout's name, and kLayouts feeds each layout through two parameterized tests: one
 * for controls, default button and tab order, one for the pixels against a golden picture. The
 * AccountLayoutSizers tests cover what a single build cannot show: who owns the sizer, refitting
 * after rows are hidden, the entries of the card choices, and the global createAccountTopSizer
 * that follows the latest create-account dialog.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLayoutParts.h"
#include "integrations/runtime/AccountLoginLayout.h"
#include "integrations/runtime/CreateAccountLayout.h"
#include "integrations/runtime/CreditCardLayout.h"
#include "integrations/kcp/KCPAccountDetailsLayout.h"
#include "integrations/kcp/KCPCreateAccountLayout.h"
#include "integrations/kcp/KCPCreditCardLayout.h"
#include "integrations/runtime/SubscriptionsLayout.h"
#include "tests/gui/DialogLayoutRows.h"
#include "tests/gui/TextTestSetup.h"
#include "tests/gui/XvfbToolkit.h"
#include "tests/support/WindowPicture.h"

NORVIK_TEXT_TEST_SETUP

namespace {

using dialogrows::hex;
using dialogrows::joined;
using Layout = wxSizer* (*)(wxWindow*, bool, bool);

// How items sit in their sizers, written out here so that a wrong flag in the layouts shows.
struct Place {
    long flags;
    int border;
};
// The Rows helpers use this place by default, so a row written without one expects centring and 5
// pixels on all four sides.
const Place A{wxALIGN_CENTER | wxALL, 5};
const Place B{wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5};
const Place C{wxALIGN_CENTER_VERTICAL | wxALL, 5};
// D has no top border and E no right one, so cells placed with them sit closer to their neighbour
// on that side.
const Place D{wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxBOTTOM, 5};
const Place E{wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM, 5};
const Place F{wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxTOP, 10};
// No side flag is set, so the border of 5 takes up no space; it is stated because at() passes the
// number on together with the flags.
const Place G{wxALIGN_CENTER_VERTICAL, 5};

// The rows of dialogLayoutRows, built from the tables of each layout.
struct Rows {
    std::vector<std::string> rows;
    // expectedRows writes the dialog at depth 0 and its vertical sizer at depth 1, so the first
    // row added here belongs at depth 2, which indent() turns into four spaces.
    int depth = 2;

    std::string at(const Place& place) const { return dialogrows::place(place.flags, place.border); }
    std::string indent() const { return std::string(size_t(depth) * 2, ' '); }
    // Rows are compared in the order they are added, so the calls have to follow the order of the
    // items in the sizer. Returning the object itself lets the tables chain their calls.
    Rows& add(const std::string& row, const Place& place)
    {
        rows.push_back(indent() + row + at(place));
        return *this;
    }
    // The right flag sets the text alignment inside the control, which is a window style; place is
    // separate and says how the sizer aligns the whole control. A width of -1 stands for no
    // minimum width.
    Rows& label(int id, const char* text, int width, bool right, const Place& place = A)
    {
        return add("wxStaticText id=" + std::to_string(id) + " name=staticText label=" + text +
                       " style=" + hex(right ? wxALIGN_RIGHT : 0) + " minw=" + std::to_string(width),
                   place);
    }
    // The row ends in an empty value, so a field is expected to start out blank.
    Rows& field(int id, int width, bool password = false, const Place& place = A)
    {
        return add("wxTextCtrl id=" + std::to_string(id) + " name=text label= style=" +
                       hex(password ? wxTE_PASSWORD : 0) + " minw=" + std::to_string(width) + " value=",
                   place);
    }
    // The value -1 is wxNOT_FOUND: a freshly built choice has nothing selected, however many items
    // it holds.
    Rows& choice(int id, int width, int items, const Place& place = A)
    {
        return add("wxChoice id=" + std::to_string(id) + " name=choice label= style=0x0 minw=" + std::to_string(width) +
                       " items=" + std::to_string(items) + " value=-1",
                   place);
    }
    Rows& button(int id, const char* text, const Place& place = A)
    {
        return add("wxButton id=" + std::to_string(id) + " name=button label=" + text + " style=0x0 minw=-1", place);
    }
    Rows& spacer(int width, int height, const Place& place = A)
    {
        return add("spacer " + std::to_string(width) + "x" + std::to_string(height), place);
    }
    // Two equal spacers fill both cells of a label-and-field row, so the label added next starts
    // in the first column again.
    Rows& spacerRow(int width, int height) { return spacer(width, height).spacer(width, height); }
    // A nested sizer: its row, then its items one level deeper.
    Rows& sizer(const std::string& kind, const Place& place, const std::function<void(Rows&)>& items)
    {
        add(kind, place);
        // The callback receives this same object, so its rows join the same list. The depth must
        // drop back afterwards, or later siblings would be indented like children: rows of a grid
        // directly under the top sizer get 6 spaces, the next row of the top sizer 4 again.
        ++depth;
        items(*this);
        --depth;
        return *this;
    }
    // Cancel comes before the confirming button. The ids are the values of wxID_CANCEL and
    // wxID_OK, so only the caption of the second button differs between forms.
    Rows& closingButtons(const char* ok)
    {
        return sizer("wxBoxSizer horizontal", E, [&](Rows& row) { row.button(5101, "Cancel").button(5100, ok); });
    }
    // Month, gap, year label and year share one nested sizer because the grid has a single cell
    // for them. The year is expected with 0 items, since its entries depend on the date and come
    // from fillCardYearChoice. The label's id is a parameter because the KCP create form uses
    // 15053 where the card forms use 15000.
    Rows& expiry(int choiceWidth, int yearLabelId)
    {
        return sizer("wxBoxSizer horizontal", G, [&](Rows& cell) {
            cell.choice(accountids::kCardMonth, choiceWidth, 12)
                .spacer(4, 20)
                .label(yearLabelId, "Year", -1, false)
                .choice(accountids::kCardYear, choiceWidth, 0);
        });
    }
};

std::vector<std::string> expectedRows(const char* title, const std::function<void(Rows&)>& top)
{
    Rows rows;
    // The id 5000 and the name "-" must match what AccountDialog passes to its base. That
    // constructor gives only the default dialog style; wxDialog adds the tab traversal flag
    // itself, so it is expected here.
    rows.rows = {std::string("wxDialog id=5000 name=- label=") + title +
                     " style=" + hex(wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL),
                 "  wxBoxSizer vertical"};
    top(rows);
    return rows.rows;
}

// The grid is read in pairs, one row per two cells. After the password a lone spacer takes the
// label cell so that the link stands under the fields, and Create Account shares the last row with
// the closing buttons.
std::vector<std::string> loginRows()
{
    return expectedRows("Account", [](Rows& top) {
        top.sizer("wxFlexGridSizer", A, [](Rows& grid) {
            // Several captions carry the id 15000, so FindWindow cannot tell them apart; code that
            // needs one particular label has to rely on one with its own id.
            grid.spacerRow(20, 4)
                .label(15000, "E-mail", 120, true, B)
                .field(15001, 200, false, B)
                .label(15000, "Password", 120, true, B)
                .field(15002, 200, true, B)
                .spacer(20, 4)
                .add("wxHyperlinkCtrl id=15003 name=hyperlink label=Forgot your password? style=" +
                         hex(wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxNO_BORDER) + " minw=-1",
                     D)
                .button(15004, "Create Account", C)
                .closingButtons("Login");
        });
    });
}

std::vector<std::string> createAccountRows()
{
    return expectedRows("Account", [](Rows& top) {
        top.sizer("wxFlexGridSizer", A, [](Rows& grid) {
            // One form row: a right-aligned caption at least 160 wide in the first column and a
            // field at least 200 wide in the second.
            const auto row = [&](int labelId, const char* text, int fieldId, bool password = false) {
                grid.label(labelId, text, 160, true).field(fieldId, 200, password);
            };
            grid.spacerRow(20, 4);
            row(15005, "Email", 15006);
            row(15007, "Password", 15008, true);
            row(15009, "Re-type password", 15010, true);
            // The form holds both the password fields above and this button. The BPM Supreme
            // account window hides one set or the other, depending on whether an account is
            // created or edited.
            grid.label(15011, "Password", 160, true).button(15012, "Change password", C);
            grid.spacerRow(20, 4);
            row(15000, "Company name", 15013);
            row(15014, "Company business ID", 15015);
            row(15016, "Office name", 15017);
            grid.spacerRow(20, 4);
            row(15000, "First name", 15018);
            row(15000, "Last name", 15019);
            row(15020, "Address", 15021);
            row(15022, "City", 15023);
            row(15024, "ZIP", 15025);
            // Country and state are expected with 0 items: the layout creates the choices but puts
            // no entries in them.
            grid.label(15026, "Country", 160, true).choice(15027, 200, 0);
            grid.label(15028, "State", 160, true).choice(15029, 200, 0);
            row(15030, "Phone", 15031);
            // The button gets a sizer of its own in the first column, beside the closing buttons
            // in the second, so the two groups share the last row of the grid.
            grid.sizer("wxBoxSizer horizontal", C, [](Rows& cell) { cell.button(15032, "Subscriptions"); });
            grid.closingButtons("Create");
        });
    });
}

// There is no grid here: captions, lists and button rows go straight into the vertical sizer, so
// the captions need no minimum width. There are no closing buttons either, which is why kLayouts
// gives this layout no default button.
std::vector<std::string> subscriptionsRows()
{
    return expectedRows("Account", [](Rows& top) {
        const auto list = [&](int id) {
            top.add("wxListBox id=" + std::to_string(id) + " name=listBox label= style=" + hex(wxLB_SINGLE) +
                        " minw=630 items=0 value=-1",
                    F);
        };
        top.label(15000, "Available subscriptions:", -1, false, F);
        list(15033);
        top.sizer("wxBoxSizer horizontal", D, [](Rows& row) { row.button(15034, "Activate New Subscription"); });
        top.label(15000, "You are subscribed to:", -1, false, F);
        list(15035);
        top.sizer("wxBoxSizer horizontal", D, [](Rows& row) {
            row.button(15036, "Renew Subscription").button(15037, "Cancel Subscription");
        });
    });
}

// The 20x20 spacer near the end fills the label cell of the last row, which puts the closing
// buttons under the fields.
std::vector<std::string> creditCardRows()
{
    return expectedRows("Account", [](Rows& top) {
        top.sizer("wxFlexGridSizer", A, [](Rows& grid) {
            grid.spacerRow(20, 4)
                .label(15000, "Name", 100, true)
                .field(15038, 200)
                .label(15000, "Number", 100, true)
                .field(15039, 200)
                .label(15000, "Exp Month", 100, true)
                .expiry(60, 15000)
                .label(15000, "CVC/CVV", 100, true)
                .field(15042, 200)
                .spacer(20, 20)
                .closingButtons("Save");
        });
    });
}

// Differs from the plain card form in its first row, a type choice with 4 entries, and in expiry
// choices 70 wide instead of 60.
std::vector<std::string> kcpCreditCardRows()
{
    return expectedRows("Account", [](Rows& top) {
        top.sizer("wxFlexGridSizer", A, [](Rows& grid) {
            grid.spacerRow(20, 4)
                .label(15000, "Type", 100, true)
                .choice(15049, 200, 4)
                .label(15000, "Name", 100, true)
                .field(15038, 200)
                .label(15000, "Number", 100, true)
                .field(15039, 200)
                .label(15000, "Exp Month", 100, true)
                .expiry(70, 15000)
                .label(15000, "CVC/CVV", 100, true)
                .field(15042, 200)
                .spacer(20, 20)
                .closingButtons("Save");
        });
    });
}

// This form joins the account fields and the card fields in one grid. Unlike the plain create form
// it has no office row, adds a second address line, and gives the company and name captions ids of
// their own (15043 to 15045), so these labels can be found one by one.
std::vector<std::string> kcpCreateAccountRows()
{
    return expectedRows("Account", [](Rows& top) {
        top.sizer("wxFlexGridSizer", A, [](Rows& grid) {
            const auto row = [&](int labelId, const char* text, int fieldId, bool password = false) {
                grid.label(labelId, text, 160, true).field(fieldId, 200, password);
            };
            grid.spacerRow(20, 4);
            row(15005, "Email", 15006);
            row(15007, "Password", 15008, true);
            row(15009, "Re-type password", 15010, true);
            grid.label(15011, "Password", 160, true).button(15012, "Change password", C);
            grid.spacerRow(20, 4);
            row(15043, "Company name", 15013);
            row(15014, "Company business ID", 15015);
            grid.spacerRow(20, 4);
            row(15044, "First name", 15018);
            row(15045, "Last name", 15019);
            row(15020, "Address", 15021);
            // Both address captions carry 15020 while their fields differ (15021 and 15046), so a
            // lookup by the label id reaches only the first of them.
            row(15020, "Address 2", 15046);
            row(15022, "City", 15023);
            row(15024, "ZIP", 15025);
            grid.label(15026, "Country", 160, true).choice(15027, 200, 0);
            grid.label(15028, "State", 160, true).choice(15029, 200, 0);
            row(15030, "Phone", 15031);
            grid.spacerRow(4, 20);
            // The spacer takes the label cell, so the charge text lines up with the fields.
            grid.spacer(4, 20).label(15047, "You will be charged $99", -1, false);
            grid.label(15048, "Credit Card", 160, true).choice(15049, 200, 4);
            row(15050, "Name on card", 15038);
            row(15051, "Number", 15039);
            grid.label(15052, "Exp Month", 160, true).expiry(70, 15053);
            row(15054, "CVC/CVV", 15042);
            grid.sizer("wxBoxSizer horizontal", C, [](Rows& cell) { cell.button(15032, "Subscriptions"); });
            grid.closingButtons("Create");
        });
    });
}

// The caller supplies the id of the group box, because that one is handed out when the box is
// created and cannot be written into the table.
std::vector<std::string> kcpAccountDetailsRows(int groupBoxId)
{
    return expectedRows("Account", [&](Rows& top) {
        top.sizer("wxStaticBoxSizer vertical", {wxALIGN_CENTER | wxALL, 10}, [](Rows& box) {
            box.sizer("wxBoxSizer vertical", {wxALL, 5}, [](Rows& column) {
                const auto line = [&](int id, const char* text) { column.label(id, text, -1, false, C); };
                // Each group of buttons becomes one horizontal sizer inside the column, even when
                // it holds a single button.
                const auto buttons = [&](std::vector<std::pair<int, const char*>> row) {
                    column.sizer("wxBoxSizer horizontal", C, [&](Rows& cell) {
                        for (const auto& [id, text] : row)
                            cell.button(id, text);
                    });
                };
                line(15055, "Your subscription expires in 26 days");
                buttons({{15056, "Cancel subscription"}});
                column.spacer(20, 20);
                line(15057, "user@example.com Firstname Lastname");
                line(15058, "Address 1");
                line(15059, "Address 2");
                buttons({{15012, "Change password"}, {15060, "Reset password"}});
                column.spacer(20, 20);
                line(15061, "Credit card ending in 1234, exp 01/21");
                buttons({{15062, "Change credit card"}, {15063, "Remove credit card"}});
            });
        });
        // The static box belongs to its sizer but is not an item of any sizer, so it is listed
        // after the tree with an "unsized:" mark. It is pushed directly because add() would give
        // it an indent and a place.
        top.rows.push_back("unsized: wxStaticBox id=" + std::to_string(groupBoxId) +
                           " name=groupBox label=Account details style=0x0 minw=-1");
    });
}

// The name does three jobs: it selects the expected table, names the golden picture and becomes
// the test's suffix. It must therefore be unique and consist of characters that gtest accepts in a
// test name.
struct LayoutCase {
    const char* name;
    Layout layout;
    int defaultButton;   // 0: none
};

const LayoutCase kLayouts[] = {
    {"AccountLogin", AccountLoginLayout, 5100},
    {"KCPLogin", KCPLoginLayout, 5100},
    {"CreateAccount", CreateAccountLayout, 5100},
    {"Subscriptions", SubscriptionsLayout, 0},
    {"KCPSubscriptions", KCPSubscriptionsLayout, 0},
    {"CreditCard", CreditCardLayout, 5100},
    {"KCPAccountDetails", KCPAccountDetailsLayout, 0},
    {"KCPCreditCard", KCPCreditCardLayout, 5100},
    {"KCPCreateAccount", KCPCreateAccountLayout, 5100},
};

// The KCP login and subscriptions layouts share the tables of the plain ones, so a change to one
// of a pair shows as a failure unless the other follows. A new name in kLayouts needs its own
// branch, since whatever is not matched above is held against the account details table.
std::vector<std::string> expectedFor(const std::string& name, wxDialog& dialog)
{
    if (name == "AccountLogin" || name == "KCPLogin")
        return loginRows();
    if (name == "CreateAccount")
        return createAccountRows();
    if (name == "Subscriptions" || name == "KCPSubscriptions")
        return subscriptionsRows();
    if (name == "CreditCard")
        return creditCardRows();
    if (name == "KCPCreditCard")
        return kcpCreditCardRows();
    if (name == "KCPCreateAccount")
        return kcpCreateAccountRows();
    // The group box takes an id of its own.
    int groupBoxId = 0;
    // The box is found by its caption. If there is none, the id stays 0 and the comparison of the
    // rows fails.
    for (wxWindow* child : dialog.GetChildren())
        if (child->GetLabel() == "Account details")
            groupBoxId = child->GetId();
    return kcpAccountDetailsRows(groupBoxId);
}

struct AccountDialog : wxDialog {
    AccountDialog() : wxDialog(nullptr, 5000, "Account", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-")
    {
    }
};

// XvfbToolkitTest is already a test class and brings up the display, so only the parameter
// interface is mixed in instead of TestWithParam.
class AccountLayouts : public XvfbToolkitTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(AccountLayouts, BuildTheirControlsWithTheirIdsCaptionsSizesAndPlaces)
{
    AccountDialog dialog;
    // The two flags are call-fit and set-sizer, in that order; with the second one on, the dialog
    // takes over the returned sizer.
    wxSizer* top = GetParam().layout(&dialog, true, true);
    EXPECT_EQ(dialog.GetSizer(), top);
    // Both listings are joined into one string each, so an extra, absent or moved row fails as
    // surely as a wrong flag.
    EXPECT_EQ(joined(dialogLayoutRows(&dialog)), joined(expectedFor(GetParam().name, dialog)));

    wxWindow* defaultItem = dialog.GetDefaultItem();
    if (GetParam().defaultButton)
        EXPECT_EQ(defaultItem, dialog.FindWindow(GetParam().defaultButton));
    else
        EXPECT_EQ(defaultItem, nullptr);

    // Tab order is creation order, which is the order of the table.
    std::vector<wxWindow*> sized;
    // Walks the sizers depth first and collects the windows in layout order. Spacers are neither
    // window nor sizer and drop out. The type is std::function because the lambda has to call
    // itself.
    std::function<void(wxSizer*)> walk = [&](wxSizer* sizer) {
        for (wxSizerItem* item : sizer->GetChildren()) {
            if (item->IsWindow())
                sized.push_back(item->GetWindow());
            else if (item->IsSizer())
                walk(item->GetSizer());
        }
    };
    walk(top);
    std::vector<wxWindow*> created;
    // The group box is a child of the dialog but not a sizer item, so it would have no partner in
    // the other list.
    for (wxWindow* child : dialog.GetChildren())
        if (!dynamic_cast<wxStaticBox*>(child))
            created.push_back(child);
    EXPECT_EQ(created, sized);
}

// What the window shows, held against the picture made once and looked at by eye.
TEST_P(AccountLayouts, LookAsTheirGoldenPictures)
{
    AccountDialog dialog;
    GetParam().layout(&dialog, true, true);
    // In the top left corner, away from the pointer, which the display starts in its middle: a
    // control under it would be drawn hovered or not, depending on when the window appeared.
    dialog.Move(0, 0);
    // The picture has to be taken while the dialog is still up; it is hidden only afterwards.
    const RgbaPicture picture = windowPicture(&dialog);
    dialog.Hide();
    ASSERT_GT(picture.width, 0);
    const std::string golden = std::string(NORVIK_TEST_DATA_DIR) + "/account_" + GetParam().name + ".png";
    // With this variable set the run writes the picture and returns before any comparison, so it
    // proves nothing about the look; a run without the variable does the checking.
    if (std::getenv("NORVIK_WRITE_GOLDEN")) {
        ASSERT_TRUE(savePng(golden, picture));
        return;
    }
    // Whether the display gives the window the keyboard focus varies with the tests run before
    // (no window manager): the focused field's ring then comes and goes, about 1.5 % of the pixels.
    EXPECT_EQ(checkAgainstGolden(picture, golden, 8, 0.98), "");
}

// The prefix is left empty and the lambda supplies the layout's name as suffix, so a failing case
// is listed by name instead of by index.
INSTANTIATE_TEST_SUITE_P(, AccountLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

using AccountLayoutSizers = XvfbToolkitTest;

TEST_F(AccountLayoutSizers, WithoutSetSizerTheCallerOwnsTheSizerWhateverCallFitSays)
{
    for (const LayoutCase& layout : kLayouts) {
        for (bool callFit : {false, true}) {
            AccountDialog dialog;
            dialog.SetSize(123, 77);
            // Without set-sizer no window takes the sizer over, so the test must delete it. The
            // pointer is declared after the dialog and therefore goes first, while the controls it
            // refers to still exist.
            std::unique_ptr<wxSizer> top(layout.layout(&dialog, callFit, false));
            EXPECT_EQ(dialog.GetSizer(), nullptr) << layout.name;
            // The odd size 123x77 set above must survive even with call-fit on, since a dialog
            // without a sizer has nothing to fit to.
            EXPECT_EQ(dialog.GetSize(), wxSize(123, 77)) << layout.name;
            // The controls are the dialog's all the same.
            EXPECT_FALSE(dialog.GetChildren().empty()) << layout.name;
            // The global may still point at the sizer that is about to be deleted with the
            // unique_ptr, and no dialog owns that sizer, so it is reset by hand.
            if (layout.layout == CreateAccountLayout)
                createAccountTopSizer = nullptr;
        }
    }
}

TEST_F(AccountLayoutSizers, SetSizerWithoutCallFitKeepsTheSizeAndASecondCallReplacesTheSizer)
{
    AccountDialog dialog;
    dialog.SetSize(123, 77);
    wxSizer* first = KCPCreateAccountLayout(&dialog, false, true);
    EXPECT_EQ(dialog.GetSizer(), first);
    EXPECT_EQ(dialog.GetSize(), wxSize(123, 77));
    // From here on the first sizer must not be used: wxWindow::SetSizer deletes the one it
    // replaces by default.
    wxSizer* second = KCPCreateAccountLayout(&dialog, true, true);
    EXPECT_EQ(dialog.GetSizer(), second);
    // Fitted: at least as large as the form needs.
    EXPECT_EQ(dialog.GetClientSize(), second->GetMinSize());
    // The minimum is set along with the size, so the user cannot shrink the dialog below the form.
    EXPECT_EQ(dialog.GetMinClientSize(), second->GetMinSize());
}

TEST_F(AccountLayoutSizers, TheKCPCreateAccountFormHasNoOfficeRowAndOneAddressLabelIdForTwoLabels)
{
    AccountDialog dialog;
    KCPCreateAccountLayout(&dialog, true, true);
    auto* address = dynamic_cast<wxStaticText*>(dialog.FindWindow(accountids::kAddressLabel));
    ASSERT_NE(address, nullptr);
    // FindWindow returns the first match, so the caption "Address" rather than "Address 2" shows
    // which label the shared id leads to.
    EXPECT_EQ(address->GetLabel(), "Address");
    EXPECT_EQ(dialog.FindWindow(accountids::kOfficeNameLabel), nullptr);
    EXPECT_EQ(dialog.FindWindow(accountids::kOfficeName), nullptr);
}

TEST_F(AccountLayoutSizers, CardChoicesStartUnselectedWithTwelveMonthsAndNoYears)
{
    for (Layout layout : {CreditCardLayout, KCPCreditCardLayout, KCPCreateAccountLayout}) {
        AccountDialog dialog;
        layout(&dialog, true, true);
        auto* month = dynamic_cast<wxChoice*>(dialog.FindWindow(accountids::kCardMonth));
        ASSERT_NE(month, nullptr);
        ASSERT_EQ(month->GetCount(), 12u);
        // Months are two digits with a leading zero: index 0 is "01", index 11 is "12".
        for (unsigned n = 0; n < 12; ++n)
            EXPECT_EQ(month->GetString(n), wxString::Format("%02u", n + 1));
        // The three layouts do not all have a type, country or state choice, so ids that are not
        // found are passed over.
        for (int id : {accountids::kCardMonth, accountids::kCardYear, accountids::kCardType, accountids::kCountry,
                       accountids::kState}) {
            auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(id));
            if (!choice)
                continue;
            EXPECT_EQ(choice->GetSelection(), wxNOT_FOUND) << id;
            // Month and card type come with fixed entries; the others must still be empty after
            // the layout is built.
            if (id != accountids::kCardMonth && id != accountids::kCardType) {
                EXPECT_EQ(choice->GetCount(), 0u) << id;
            }
        }
    }
}

TEST_F(AccountLayoutSizers, TheYearChoiceOffersTheCurrentYearAndTheNineAfterIt)
{
    AccountDialog dialog;
    CreditCardLayout(&dialog, true, true);
    auto* year = static_cast<wxChoice*>(dialog.FindWindow(accountids::kCardYear));
    // Starts from a different year so that leftovers would show: after the second fill there must
    // be 10 entries, from 2026 to 2026 + 9 = 2035, and not 20.
    fillCardYearChoice(year, 2031);
    fillCardYearChoice(year, 2026);   // a second fill replaces the first
    ASSERT_EQ(year->GetCount(), 10u);
    EXPECT_EQ(year->GetString(0), "2026");
    EXPECT_EQ(year->GetString(9), "2035");

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    fillCardYearChoice(year);
    ASSERT_EQ(year->GetCount(), 10u);
    // tm_year counts from 1900, so in 2026 it is 126: the first entry is 126 + 1900 and the last
    // 126 + 1909 = 2035.
    EXPECT_EQ(year->GetString(0), wxString::Format("%d", local.tm_year + 1900));
    EXPECT_EQ(year->GetString(9), wxString::Format("%d", local.tm_year + 1909));
}

TEST_F(AccountLayoutSizers, HiddenRowsTakeNoSpaceOnceTheDialogIsRefitted)
{
    AccountDialog dialog;
    CreateAccountLayout(&dialog, true, true);
    dialog.Layout();
    const auto y = [&](int id) { return dialog.FindWindow(id)->GetPosition().y; };
    // From the company name to the office name are two rows, the company and the business id. With
    // rows 34 pixels apart this gives 68, which is the height that must vanish when two rows of
    // that size are hidden.
    const int twoRows = y(accountids::kOfficeName) - y(accountids::kCompanyName);
    const int officeToFirstName = y(accountids::kFirstName) - y(accountids::kOfficeName);
    const int height = dialog.GetClientSize().y;
    // With a distance of 0 the height check below would pass although no row had gone.
    ASSERT_GT(twoRows, 0);

    // Label and field are hidden together, because a grid row closes up only when none of its
    // cells is shown.
    for (int id : {accountids::kCompanyIdLabel, accountids::kCompanyId, accountids::kOfficeNameLabel,
                   accountids::kOfficeName})
        dialog.FindWindow(id)->Hide();
    ASSERT_NE(createAccountTopSizer, nullptr);
    refitCreateAccountDialog(&dialog);
    dialog.Layout();
    EXPECT_EQ(dialog.GetClientSize().y, height - twoRows);
    // First name must now follow the company name at the distance it had from the office name, so
    // no gap is left where the two rows were.
    EXPECT_EQ(y(accountids::kFirstName) - y(accountids::kCompanyName), officeToFirstName);
    // The rows below keep their order.
    EXPECT_LT(y(accountids::kFirstName), y(accountids::kLastName));
    EXPECT_LT(y(accountids::kLastName), y(accountids::kPhone));
}

TEST_F(AccountLayoutSizers, TheCreateAccountTopSizerFollowsTheLastDialogAndIsClearedWhenItGoes)
{
    // The dialogs live on the heap so that the test decides when each one dies. They are deleted
    // directly because Destroy() puts off the deletion of a top-level window, and the global is
    // checked straight after.
    auto* first = new AccountDialog;
    wxSizer* firstTop = CreateAccountLayout(first, true, true);
    EXPECT_EQ(createAccountTopSizer, firstTop);
    auto* second = new AccountDialog;
    wxSizer* secondTop = CreateAccountLayout(second, true, true);
    EXPECT_EQ(createAccountTopSizer, secondTop);

    // The first dialog going leaves the second's sizer in place; the second going clears it.
    delete first;
    EXPECT_EQ(createAccountTopSizer, secondTop);
    delete second;
    EXPECT_EQ(createAccountTopSizer, nullptr);
}

} // namespace
