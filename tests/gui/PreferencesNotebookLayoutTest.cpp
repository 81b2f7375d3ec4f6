#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <map>
#include <memory>
#include <string>

#include "gui/PreferencesAudioRoutingPageLayout.h"
#include "gui/PreferencesBroadcastPageLayout.h"
#include "gui/PreferencesControlPageLayout.h"
#include "gui/PreferencesGeneralPageLayout.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesKaraokePageLayout.h"
#include "gui/PreferencesNotebookLayout.h"
#include "gui/PreferencesThirdPartyServicesPageLayout.h"
#include "gui/PreferencesVideoPageLayout.h"
#include "tests/gui/PreferencesPageTables.h"
#include "tests/gui/XvfbToolkit.h"

namespace {

using namespace pagetables;

// A hidden dialog as the preferences dialog is made, destroyed with the test.
struct HiddenDialog {
    HiddenDialog()
        : dialog(new wxDialog(nullptr, wxID_ANY, "Preferences", wxDefaultPosition, wxSize(120, 90),
                              wxDEFAULT_DIALOG_STYLE, "-"))
    {
    }
    ~HiddenDialog() { dialog->Destroy(); }
    wxDialog* operator->() const { return dialog; }
    wxDialog* dialog;
};

class PreferencesNotebook : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
    }
    AssertsFail assertsFail;
};

TEST_F(PreferencesNotebook, SevenPanelsInOrderUnderOneNotebook)
{
    HiddenDialog dialog;
    wxSizer* top = PreferencesNotebookLayout(dialog.dialog, true, true);
    EXPECT_EQ(dialog->GetSizer(), top);
    // The notebook is the dialog's only child and the top sizer's only item.
    ASSERT_EQ(dialog->GetChildren().GetCount(), 1u);
    auto* notebook = dynamic_cast<wxNotebook*>(dialog->FindWindow(kPrefsNotebookId));
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(notebook->GetName(), "notebook");
    // Made with style 0, which the notebook takes as tabs on top.
    EXPECT_EQ(notebook->GetWindowStyleFlag() & ~wxTAB_TRAVERSAL, wxBK_TOP);
    EXPECT_EQ(joined(sizerRows(dialog.dialog)),
              joined({"column", item(1, window(kPrefsNotebookId),
                                     wxTOP | wxLEFT | wxRIGHT | wxEXPAND | wxALIGN_CENTER_VERTICAL, 5)}));

    const char* tabs[kPrefsPageCount] = {"General", "Audio Routing", "Video",     "Karaoke",
                                         "Control", "Broadcast",     "3rd Party Services"};
    // A control only the page of that index has.
    const int marks[kPrefsPageCount] = {kPrefsUserInterfaceId, kPrefsAudioDeviceId,  kPrefsVideoEnabledId,
                                        kPrefsBMQSingersNumId, kPrefsControllersListId, kPrefsBroadcastHostId,
                                        kPrefsDisableTidalId};
    ASSERT_EQ(notebook->GetPageCount(), size_t(kPrefsPageCount));
    for (int n = 0; n < kPrefsPageCount; ++n) {
        SCOPED_TRACE(tabs[n]);
        EXPECT_EQ(notebook->GetPageText(size_t(n)), tabs[n]);
        EXPECT_EQ(notebook->GetPageImage(size_t(n)), -1);
        auto* panel = dynamic_cast<wxPanel*>(notebook->GetPage(size_t(n)));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->GetId() < 0, true);
        EXPECT_EQ(panel->GetName(), "panel");
        EXPECT_EQ(panel->GetWindowStyleFlag(), wxTAB_TRAVERSAL | wxNO_BORDER);
        // Each page is a whole layout of its own: its sizer set, its controls its own children.
        ASSERT_NE(panel->GetSizer(), nullptr);
        wxWindow* mark = panel->FindWindow(marks[n]);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->GetParent(), panel);
    }
    // No page asked to be shown: the notebook keeps the first, as it does when pages are added
    // without selecting them.
    EXPECT_EQ(notebook->GetSelection(), 0);
}

// The pages are built one after the other, so every window of a page comes after every window of
// the pages before it, and a lookup by a shared identifier finds the earliest page's control.
TEST_F(PreferencesNotebook, SharedIdentifiersFindTheEarliestPagesControl)
{
    HiddenDialog dialog;
    PreferencesNotebookLayout(dialog.dialog, true, true);
    auto* notebook = static_cast<wxNotebook*>(dialog->FindWindow(kPrefsNotebookId));
    const auto pageOf = [notebook](wxWindow* window) {
        for (size_t n = 0; n < notebook->GetPageCount(); ++n)
            if (window && window->GetParent() == notebook->GetPage(n))
                return int(n);
        return -1;
    };
    const struct {
        int id;
        int page;
        const char* label;
        int sharers;   // controls under this identifier across the dialog
    } cases[] = {
        {kPrefsSkinCaptionId, kPrefsGeneralPage, "Select User Interface (skin)", 3},
        {kPrefsFadeTimeCaptionId, kPrefsGeneralPage, "Auto-Mix Fade Time", 2},
        {kPrefsSharedCaptionId, kPrefsKaraokePage, "Custom ticker message", 1 + 1 + 12},
    };
    for (const auto& shared : cases) {
        SCOPED_TRACE(shared.id);
        wxWindow* found = dialog->FindWindow(shared.id);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(pageOf(found), shared.page);
        EXPECT_EQ(found->GetLabel(), shared.label);
        int count = 0;
        for (size_t n = 0; n < notebook->GetPageCount(); ++n)
            for (wxWindow* child : notebook->GetPage(n)->GetChildren())
                count += child->GetId() == shared.id;
        EXPECT_EQ(count, shared.sharers);
    }
    // Bound controls are unique across the dialog: no identifier from 10001 up, other than the
    // three shared captions, appears twice.
    std::map<int, int> seen;
    for (size_t n = 0; n < notebook->GetPageCount(); ++n)
        for (wxWindow* child : notebook->GetPage(n)->GetChildren())
            if (child->GetId() > kPrefsNotebookId)
                ++seen[child->GetId()];
    for (const auto& [id, count] : seen) {
        const bool shared = id == kPrefsSkinCaptionId || id == kPrefsFadeTimeCaptionId || id == kPrefsSharedCaptionId;
        EXPECT_EQ(count, shared ? count : 1) << id;
    }
}

// Every layout answers its top sizer whatever it is asked; without setSizer the parent has no
// sizer and keeps its size, with both the parent's minimum size covers what the sizer needs.
TEST_F(PreferencesNotebook, FitAndSetSizerAsAsked)
{
    const struct {
        const char* name;
        wxSizer* (*layout)(wxWindow*, bool, bool);
    } layouts[] = {
        {"notebook", PreferencesNotebookLayout},
        {"general", PreferencesGeneralPageLayout},
        {"audio routing", PreferencesAudioRoutingPageLayout},
        {"video", PreferencesVideoPageLayout},
        {"karaoke", PreferencesKaraokePageLayout},
        {"control", PreferencesControlPageLayout},
        {"broadcast", PreferencesBroadcastPageLayout},
        {"3rd party services", PreferencesThirdPartyServicesPageLayout},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        {
            HiddenDialog dialog;
            const wxSize before = dialog->GetSize();
            std::unique_ptr<wxSizer> top(layout.layout(dialog.dialog, true, false));
            ASSERT_NE(top, nullptr);
            EXPECT_EQ(dialog->GetSizer(), nullptr);
            EXPECT_EQ(dialog->GetSize(), before);
            EXPECT_EQ(dialog->GetMinSize(), wxDefaultSize);
        }
        {
            HiddenDialog dialog;
            const wxSize before = dialog->GetSize();
            wxSizer* top = layout.layout(dialog.dialog, false, true);
            EXPECT_EQ(dialog->GetSizer(), top);
            EXPECT_EQ(dialog->GetSize(), before);
            EXPECT_EQ(dialog->GetMinSize(), wxDefaultSize);
        }
        {
            HiddenDialog dialog;
            wxSizer* top = layout.layout(dialog.dialog, true, true);
            EXPECT_EQ(dialog->GetSizer(), top);
            const wxSize needed = top->GetMinSize();
            EXPECT_GE(dialog->GetMinClientSize().x, needed.x);
            EXPECT_GE(dialog->GetMinClientSize().y, needed.y);
            EXPECT_GE(dialog->GetClientSize().x, needed.x);
            EXPECT_GE(dialog->GetClientSize().y, needed.y);
        }
    }

    // Fitted, the dialog holds the whole notebook and its borders (5 above and at the sides).
    HiddenDialog dialog;
    PreferencesNotebookLayout(dialog.dialog, true, true);
    wxWindow* notebook = dialog->FindWindow(kPrefsNotebookId);
    const wxSize notebookSize = notebook->GetBestSize();
    EXPECT_GE(dialog->GetMinClientSize().x, notebookSize.x + 10);
    EXPECT_GE(dialog->GetMinClientSize().y, notebookSize.y + 5);
    // Every page fits inside the notebook.
    auto* pages = static_cast<wxNotebook*>(notebook);
    for (size_t n = 0; n < pages->GetPageCount(); ++n) {
        const wxSize page = pages->GetPage(n)->GetSizer()->GetMinSize();
        EXPECT_GE(notebookSize.x, page.x) << n;
        EXPECT_GE(notebookSize.y, page.y) << n;
    }
}

// Setting a layout on a parent that has a sizer deletes the old one.
TEST_F(PreferencesNotebook, ALayoutReplacesAnOlderSizer)
{
    struct WatchedSizer : wxBoxSizer {
        explicit WatchedSizer(bool& deleted) : wxBoxSizer(wxHORIZONTAL), deleted(deleted) {}
        ~WatchedSizer() override { deleted = true; }
        bool& deleted;
    };
    HiddenDialog dialog;
    bool deleted = false;
    dialog->SetSizer(new WatchedSizer(deleted));
    wxSizer* top = PreferencesNotebookLayout(dialog.dialog, false, true);
    EXPECT_EQ(dialog->GetSizer(), top);
    EXPECT_TRUE(deleted);
}

} // namespace
