/*
 * Creates the notebook, then for each table row a panel, its contents and its tab, so control
 * passes through the page layouts one after another. The sizer returned here holds just the
 * notebook.
 */
#include "gui/PreferencesNotebookLayout.h"

#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "gui/LayoutEnding.h"
#include "gui/PreferencesAudioRoutingPageLayout.h"
#include "gui/PreferencesBroadcastPageLayout.h"
#include "gui/PreferencesControlPageLayout.h"
#include "gui/PreferencesGeneralPageLayout.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesKaraokePageLayout.h"
#include "gui/PreferencesLayoutParts.h"
#include "gui/PreferencesThirdPartyServicesPageLayout.h"
#include "gui/PreferencesVideoPageLayout.h"

using namespace prefslayout;

wxSizer* PreferencesNotebookLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    allowIgnoredSizerFlags();
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* notebook = new wxNotebook(parent, kPrefsNotebookId, wxDefaultPosition, wxDefaultSize, 0, wxNotebookNameStr);
    using PageLayout = wxSizer* (*)(wxWindow*, bool, bool);
    // Row order gives the tab index and must follow PreferencesPage. A row too many fails to
    // compile, but a missing one leaves a null layout that the loop would call. The table is not
    // static, so the tab texts are translated anew on each call.
    const struct {
        PageLayout layout;
        wxString tab;
    } pages[kPrefsPageCount] = {
        {PreferencesGeneralPageLayout, _("General")},
        {PreferencesAudioRoutingPageLayout, _("Audio Routing")},
        {PreferencesVideoPageLayout, _("Video")},
        {PreferencesKaraokePageLayout, _("Karaoke")},
        {PreferencesControlPageLayout, _("Control")},
        {PreferencesBroadcastPageLayout, _("Broadcast")},
        {PreferencesThirdPartyServicesPageLayout, _("3rd Party Services")},
    };
    for (const auto& page : pages) {
        auto* panel = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                                  wxPanelNameStr);
        // With setSizer true the panel owns its sizer, which is why the result can be dropped.
        page.layout(panel, false, true);
        notebook->AddPage(panel, page.tab, false, -1);
    }
    top->Add(notebook, 0, wxTOP | wxLEFT | wxRIGHT | wxEXPAND | kCentred, 5);
    return finishLayout(parent, top, callFit, setSizer);
}
