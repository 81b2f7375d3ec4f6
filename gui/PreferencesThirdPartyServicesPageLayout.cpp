/*
 * Builds one notebook page: two lines of advice, two columns of check boxes that turn services
 * off, and a block for the one service that is turned on instead. Check boxes are listed as
 * identifier and label pairs, which addChecks makes and adds in list order. The layout only
 * creates and places controls; the buttons do nothing until code elsewhere finds them by
 * identifier. Keep the pairs together when editing, since a label set against the wrong identifier
 * would show one preference and change another.
 */
#include "gui/PreferencesThirdPartyServicesPageLayout.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui/LayoutEnding.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesLayoutParts.h"

using namespace prefslayout;

namespace {

// One check box to be made: its window identifier and its translated label.
struct Check {
    int id;
    wxString label;
};

// Appends the boxes to the end of sizer, so several calls on one sizer continue the same column.
void addChecks(wxWindow* parent, wxSizer* sizer, std::initializer_list<Check> checks)
{
    for (const Check& check : checks)
        sizer->Add(makeCheck(parent, check.id, check.label), 0, wxALL | kCentred, 5);
}

} // namespace

wxSizer* PreferencesThirdPartyServicesPageLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    allowIgnoredSizerFlags();
    auto* top = new wxBoxSizer(wxVERTICAL);
    // This label and the next are two halves of one sentence, so a translation has to read across
    // both. Having no bottom border, they stand 10 apart, not 20.
    top->Add(makeLabel(parent, kPrefsSkinCaptionId,
                       _("Select all the 3rd-party services/integrations you want to use and"), -1,
                       wxST_NO_AUTORESIZE),
             0, wxTOP | wxLEFT | wxRIGHT | kCentred, 10);
    top->Add(makeLabel(parent, kPrefsSkinCaptionId,
                       _("please disable all the services not used as they slow down your machine"), -1,
                       wxST_NO_AUTORESIZE),
             0, wxTOP | wxLEFT | wxRIGHT | kCentred, 10);
    top->Add(20, 20, 0, wxALL | kCentredBothWays, 5);

    auto* services = new wxBoxSizer(wxHORIZONTAL);
    top->Add(services, 0, wxALL | kCentred, 15);
    auto* left = new wxBoxSizer(wxVERTICAL);
    // A horizontal sizer ignores horizontal centring, so both columns start at the top: the right
    // one, with four boxes against five, ends one row earlier.
    services->Add(left, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 0);
    addChecks(parent, left,
              {{kPrefsDisableKaraokeNetId, _("Disable Party Tyme karaoke song store service")},
               {kPrefsDisablePartyTymeId, _("Disable Party Tyme Karaoke service")},
               {kPrefsDisableKCPId, _("Disable Karaoke Cloud Pro (KCP) service")},
               {kPrefsDisableMusicWorxId, _("Disable MusicWorx service")},
               {kPrefsDisablePulselockerId, _("Disable Pulselocker service")}});
    auto* right = new wxBoxSizer(wxVERTICAL);
    services->Add(right, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 0);
    addChecks(parent, right,
              {{kPrefsDisableSoundCloudId, _("Disable SoundCloud service")},
               {kPrefsDisableBeatportId, _("Disable Beatport service")},
               {kPrefsDisableBeatsourceId, _("Disable Beatsource service")},
               {kPrefsDisableTidalId, _("Disable TIDAL service")}});

    auto* karaoQ = new wxBoxSizer(wxVERTICAL);
    top->Add(karaoQ, 0, wxALL | kCentred, 15);
    // Checked means on here, the reverse of the boxes above, where checked means off.
    addChecks(parent, karaoQ, {{kPrefsEnableKaraoQId, _("Enable KaraoQ service")}});
    auto* songbook = new wxBoxSizer(wxHORIZONTAL);
    karaoQ->Add(songbook, 0, wxALL | kCentred, 5);
    songbook->Add(makeButton(parent, kPrefsKaraoQLoginButtonId, _("Login to KaraoQ")), 0, wxALL | kCentredBothWays, 5);
    songbook->Add(makeButton(parent, kPrefsKaraoQUpdateButtonId, _("Update KaraoQ Songbook")), 0,
                  wxALL | kCentredBothWays, 5);
    // A fixed sample text; no age is worked out here. The label may resize to whatever text
    // replaces it.
    songbook->Add(makeLabel(parent, kPrefsKaraoQUpdatedLabelId, _("updated 10 s ago")), 0, wxALL | kCentredBothWays,
                  5);
    // Added to karaoQ after the button row, so these boxes appear below the buttons.
    addChecks(parent, karaoQ,
              {{kPrefsCatalogUseKaraokeCatalogId, _("Use Karaoke Catalog tracks for KaraoQ songbook")},
               {kPrefsCatalogUsePartyTymeKaraokeId, _("Use Party Tyme Karaoke tracks for KaraoQ songbook")},
               {kPrefsCatalogUseKCPId, _("Use Karaoke Cloud Pro tracks for KaraoQ songbook")}});
    return finishLayout(parent, top, callFit, setSizer);
}
