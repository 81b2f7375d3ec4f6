/*
 * Builds one notebook page: loose check boxes first, then a framed group for linking videos, then
 * a single button. The controls are children of the page, while top, the group's sizer and the
 * folder row nest to place them; finishLayout then deals with callFit and setSizer. No preference
 * is read or written here.
 */
#include "gui/PreferencesVideoPageLayout.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "gui/LayoutEnding.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesLayoutParts.h"

using namespace prefslayout;

wxSizer* PreferencesVideoPageLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    allowIgnoredSizerFlags();
    auto* top = new wxBoxSizer(wxVERTICAL);
    // A spacer takes the border too: 4 high with 5 above and below makes 14.
    top->Add(20, 4, 0, wxALL | kCentredBothWays, 5);
    top->Add(makeCheck(parent, kPrefsVideoEnabledId, _("Enable separate video window")), 0, wxALL | kCentred, 5);
    top->Add(makeCheck(parent, kPrefsRenderMaxFramerateId,
                       _("Use max framerate for video/graphics (system can get very hot)")),
             0, wxALL | kCentred, 5);
    top->Add(makeCheck(parent, kPrefsShadersOnTopId, _("Always show shaders on top of everything")), 0,
             wxALL | kCentred, 5);
    top->Add(20, 4, 0, wxALL | kCentredBothWays, 5);

    wxStaticBoxSizer* link = makeGroupBox(parent, _("Link videos to audio tracks"));
    top->Add(link, 0, wxALL | kCentred, 5);
    link->Add(makeCheck(parent, kPrefsLinkVideoEnabledId, _("Automatically link videos to audio tracks")), 0,
              wxALL | kCentred, 5);
    link->Add(makeCheck(parent, kPrefsLinkVideoRandomId,
                        _("Use random videos (otherwise use them in their alphabetical order)")),
              0, wxALL | kCentred, 5);
    auto* folder = new wxBoxSizer(wxHORIZONTAL);
    // Only a bottom border: the field's own border of 5 already lines it up with the check boxes
    // above, which have the same.
    link->Add(folder, 0, wxBOTTOM | kCentred, 5);
    // Read-only stops typing, but code can still set the path; it starts empty.
    folder->Add(makeText(parent, kPrefsLinkVideoFolderId, wxEmptyString, 337, wxTE_READONLY), 0,
                wxALL | kCentredBothWays, 5);
    folder->Add(makeButton(parent, kPrefsChooseVideoFolderButtonId, _("Choose videos folder")), 0,
                wxALL | kCentredBothWays, 5);

    // Goes into top, not link, and so stands below the frame.
    top->Add(makeButton(parent, kPrefsEditVideoOverlaysButtonId, _("Edit Video Overlays")), 0, wxALL | kCentred, 5);
    return finishLayout(parent, top, callFit, setSizer);
}
