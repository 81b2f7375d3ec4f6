/*
 * Builds the page as one vertical sizer whose sections are added from top to bottom, in the order
 * they appear. The controls are created on parent with the identifiers by which other code can
 * find them, while the sizers only arrange them. makeRoutingBox turns a list of captions and
 * identifiers into a titled box, so both routing directions share one row format. No event is
 * bound and no setting is read here: the page shows fixed starting values until other code changes
 * them.
 */
#include "gui/PreferencesAudioRoutingPageLayout.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "gui/LayoutEnding.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesLayoutParts.h"

using namespace prefslayout;

namespace {

// One channel of a routing box. The caption has an identifier of its own, apart from that of the
// choice, so either control can be looked up alone.
struct RoutingRow {
    int captionId;
    wxString caption;
    int choiceId;
};

// A routing box: one right-aligned row per channel, its caption beside its choice.
wxSizer* makeRoutingBox(wxWindow* parent, const wxString& title, std::initializer_list<RoutingRow> rows)
{
    // The box comes before the captions and choices because wxWidgets wants a static box created
    // ahead of the sibling controls inside it; otherwise it may cover them on some platforms.
    wxStaticBoxSizer* box = makeGroupBox(parent, title);
    for (const RoutingRow& routing : rows) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        // The choices all get the same width of 200, so aligning the rows to the right puts the
        // choices in one column however long the captions are. The row has no border because its
        // two controls bring their own.
        box->Add(row, 0, wxALL | wxALIGN_RIGHT | kCentred, 0);
        row->Add(makeLabel(parent, routing.captionId, routing.caption), 0, wxALL | kCentredBothWays, 5);
        row->Add(makeChoice(parent, routing.choiceId, 200, {_("ChoiceItem")}), 0, wxALL | kCentredBothWays, 5);
    }
    return box;
}

} // namespace

wxSizer* PreferencesAudioRoutingPageLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    // Has to precede the first Add, since wxWidgets checks alignment flags as each item is added.
    allowIgnoredSizerFlags();
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(makeLabel(parent, kPrefsAudioDeviceCaptionId, _("Select audio device"), -1, wxST_NO_AUTORESIZE), 0,
             wxTOP | wxLEFT | wxRIGHT | kCentred, 10);

    auto* device = new wxBoxSizer(wxHORIZONTAL);
    top->Add(device, 0, wxBOTTOM | kCentred, 5);
    device->Add(makeChoice(parent, kPrefsAudioDeviceId, 337, {_("NO AUDIO OUTPUT")}), 0, wxALL | kCentredBothWays,
                5);
    device->Add(makeLabel(parent, kPrefsLatencyCaptionId, _("Latency"), -1, wxALIGN_RIGHT | wxST_NO_AUTORESIZE), 0,
                wxALL | kCentredBothWays, 5);
    // The slider starts at 10 in a range of 6 to 12. The label after it has a fixed starting text
    // that is not computed from this value, so a change to one needs a matching change to the
    // other.
    device->Add(makeSlider(parent, kPrefsALatencyNewId, 10, 6, 12, 100), 0, wxALL | kCentredBothWays, 0);
    // With wxST_NO_AUTORESIZE the label does not resize itself when its text changes, so its first
    // text sets the width it starts with.
    device->Add(makeLabel(parent, kPrefsLatencyLabelId, _("78.9 ms (1024)"), -1, wxST_NO_AUTORESIZE), 0,
                wxALL | kCentredBothWays, 5);
    device->Add(makeButton(parent, kPrefsAsioPanelButtonId, _("ASIO Panel")), 0, wxALL | kCentredBothWays, 5);

    auto* routing = new wxBoxSizer(wxHORIZONTAL);
    top->Add(routing, 0, wxALL | kCentred, 0);
    // The output box is built first, so Tab passes through its six choices before it reaches the
    // five of the input box.
    routing->Add(makeRoutingBox(parent, _("Output routing"),
                                {{kPrefsRoutingOutDeckACaptionId, _("Deck A"), kPrefsRoutingOutDeckAId},
                                 {kPrefsRoutingOutDeckBCaptionId, _("Deck B"), kPrefsRoutingOutDeckBId},
                                 {kPrefsRoutingOutDeckCCaptionId, _("Deck C"), kPrefsRoutingOutDeckCId},
                                 {kPrefsRoutingOutDeckDCaptionId, _("Deck D"), kPrefsRoutingOutDeckDId},
                                 {kPrefsRoutingOutSamplerMicCaptionId, _("Sampler + Mic"),
                                  kPrefsRoutingOutSamplerMicId},
                                 {kPrefsRoutingOutHeadphonesCaptionId, _("Headphones"), kPrefsRoutingOutHeadphonesId}}),
                 0, wxALL | kCentredBothWays, 5);
    // Without a vertical alignment flag the box stays at the top of the row. It has one row fewer
    // than the output box, so this keeps the Deck A to Deck D rows of both boxes level; centring
    // it would shift them.
    routing->Add(makeRoutingBox(parent, _("Input routing"),
                                {{kPrefsRoutingInDeckACaptionId, _("Deck A"), kPrefsRoutingInDeckAId},
                                 {kPrefsRoutingInDeckBCaptionId, _("Deck B"), kPrefsRoutingInDeckBId},
                                 {kPrefsRoutingInDeckCCaptionId, _("Deck C"), kPrefsRoutingInDeckCId},
                                 {kPrefsRoutingInDeckDCaptionId, _("Deck D"), kPrefsRoutingInDeckDId},
                                 {kPrefsRoutingInMicrophoneCaptionId, _("Microphone"), kPrefsRoutingInMicrophoneId}}),
                 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    auto* options = new wxBoxSizer(wxHORIZONTAL);
    top->Add(options, 0, wxALL | kCentred, 0);
    options->Add(makeCheck(parent, kPrefsDisableCrossfaderAndVolumesId,
                           _("Disable crossfader/volume faders (external mixer mode)")),
                 0, wxALL | kCentred, 5);
    options->Add(makeLabel(parent, kPrefsMasterFxNoteId, _("Current audio settings: master FX can NOT be used"), -1,
                           wxALIGN_RIGHT),
                 0, wxALL | kCentredBothWays, 5);
    top->Add(makeCheck(parent, kPrefsLimiterId, _("Enable Limiter (limits distorsions for higher audio levels)")), 0,
             wxALL | kCentred, 5);
    // A spacer, not a control: 4 pixels high plus a border of 5 above and below separates the
    // sections by 14 pixels.
    top->Add(20, 4, 0, wxALL | kCentredBothWays, 5);

    top->Add(makeLabel(parent, kPrefsAudioDevice2CaptionId,
                       _("Select an additional audio device for headphones output (optional)")),
             0, wxLEFT | wxRIGHT | kCentred, 10);
    top->Add(makeChoice(parent, kPrefsAudioDevice2Id, 450, {_("ChoiceItem")}), 0, wxALL | kCentred, 5);
    // This caption has a top border of 10 to part it from the choice above; the caption of the
    // headphones device has none, because the spacer does that job.
    top->Add(makeLabel(parent, kPrefsAudioDevice3CaptionId,
                       _("Select an additional audio device for microphone input (optional)")),
             0, wxTOP | wxLEFT | wxRIGHT | kCentred, 10);
    top->Add(makeChoice(parent, kPrefsAudioDevice3Id, 450, {_("ChoiceItem")}), 0, wxALL | kCentred, 5);
    top->Add(20, 4, 0, wxALL | kCentredBothWays, 5);
    return finishLayout(parent, top, callFit, setSizer);
}
