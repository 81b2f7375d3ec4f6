/*
 * Builds preferences pages into a hidden dialog and compares the result with hand-written tables,
 * one of controls and one of sizer items. The fixture readies the shared toolkit and makes an
 * empty dialog, build() runs one layout function into it, and expectTables() reads the dialog back
 * as strings and compares both lists in order. build() has to come first, because the lists are
 * taken from the dialog. The expected rows mostly use literal ids rather than named constants, so
 * renumbering an id shows up as a difference. The last test looks at the contents of the broadcast
 * page's fields instead of its structure.
 */
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "gui/PreferencesAudioRoutingPageLayout.h"
#include "gui/PreferencesBroadcastPageLayout.h"
#include "gui/PreferencesControlPageLayout.h"
#include "gui/PreferencesGeneralPageLayout.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesKaraokePageLayout.h"
#include "gui/PreferencesThirdPartyServicesPageLayout.h"
#include "gui/PreferencesVideoPageLayout.h"
#include "tests/gui/PreferencesPageTables.h"
#include "tests/gui/XvfbToolkit.h"

namespace {

using namespace pagetables;

// Short forms that keep the sizer rows on one line. The rows compare the flags an item carries,
// even where they have no visible effect: a vertical box sizer moves an item only by its
// horizontal alignment, yet V on a column's item is still part of the expected value.
constexpr int V = wxALIGN_CENTER_VERTICAL;
// wxALIGN_CENTER is the horizontal and the vertical centre flag together, so C equals H | V. A row
// that expects C fails for an item carrying V alone.
constexpr int C = wxALIGN_CENTER;
// In a row this leaves an item at the top, since a horizontal sizer aligns only vertically; in a
// column it centres the item sideways.
constexpr int H = wxALIGN_CENTER_HORIZONTAL;
// Border on three sides, used for headings: without a bottom border a heading stays close to the
// control below it.
constexpr int TLR = wxTOP | wxLEFT | wxRIGHT;

using PageLayout = wxSizer* (*)(wxWindow*, bool, bool);

// A page built as the notebook builds it (no fitting, the sizer set), into a hidden dialog.
class PreferencesPage : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body but still call TearDown. The tests
    // may therefore use dialog without a check, while TearDown may not.
    void SetUp() override
    {
        // An empty text means the toolkit is ready; otherwise the text is the reason and goes into
        // the failure message. Windows need a running toolkit, so this comes before the dialog is
        // made.
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
        // The dialog has no parent and is not shown. It is the parent handed to the layout
        // function, so destroying it takes its child controls with it. The last argument is the
        // window's name, not its title.
        dialog = new wxDialog(nullptr, wxID_ANY, "Preferences", wxDefaultPosition, wxDefaultSize,
                              wxDEFAULT_DIALOG_STYLE, "-");
    }
    void TearDown() override
    {
        // Null when SetUp stopped at the toolkit check. A top-level window goes through Destroy()
        // rather than delete, because wxWidgets may put off the deletion until pending events are
        // handled.
        if (dialog)
            dialog->Destroy();
    }

    // Takes the page as a function pointer, since the layouts share one signature. Call it once
    // per test: a second page would add its controls to those already in the dialog, and the lists
    // would show both.
    void build(PageLayout layout)
    {
        // The flags are, in order, fitting and setting the sizer. Once it is set the dialog owns
        // the sizer, so top is not deleted here.
        wxSizer* top = layout(dialog, false, true);
        // Checks that the sizer attached to the dialog is the one returned, since sizerRows() is
        // given only the dialog. As an EXPECT it lets the table comparison run even after a
        // mismatch.
        EXPECT_EQ(dialog->GetSizer(), top);
    }

    // The order of the rows counts in both lists. A sizer row states its depth first and its
    // children follow at depth plus one, so the flat list describes a tree: after a column at 2
    // come its items at 3, and the next row at 2 ends that column.
    void expectTables(const std::vector<std::string>& controls, const std::vector<std::string>& sizers)
    {
        // Joined, a whole page is one comparison, so a failure reports the two lists as a whole
        // and not only the first differing row. Both checks are EXPECT, so wrong controls do not
        // hide wrong sizers.
        EXPECT_EQ(joined(controlRows(dialog)), joined(controls));
        EXPECT_EQ(joined(sizerRows(dialog)), joined(sizers));
    }

    // No test calls this member; it counts through its lifetime. It is constructed before SetUp
    // and destroyed after TearDown, so it spans building, comparing and the Destroy() call.
    AssertsFail assertsFail;
    // A plain pointer, because wxWidgets deletes the dialog after Destroy(). It stays null until
    // SetUp reaches its last step.
    wxDialog* dialog = nullptr;
};

// Below the skin row, two columns stand side by side at depth 2 inside one row: tick boxes on the
// left, sliders and more tick boxes on the right. Each slider line is a row at depth 3 holding
// three windows at depth 4, so ids 10057 to 10080 run in threes: 10057 is the caption, 10058 the
// slider and 10059 the label with its value.
TEST_F(PreferencesPage, General)
{
    build(PreferencesGeneralPageLayout);
    // Right alignment shows only in a label wider than its text. wxST_NO_AUTORESIZE keeps the
    // width of 150 when the text changes, so the captions end at the same place and the sliders
    // after them line up.
    const long captionStyle = wxALIGN_RIGHT | wxST_NO_AUTORESIZE;
    // A slider row gives id, minimum, maximum, start value and width: 10058 starts at 100 between
    // 10 and 200. The label after it is fixed text, 10.0s for 100, and nothing here moves a
    // slider, so a new start value needs a matching label in the layout and in this table. The
    // slider lines carry border 5 with V alone. A border takes up space only on the sides named by
    // flags, so it adds no margin there, but the number is still compared.
    expectTables(
        {
            label(10038, "Select User Interface (skin)", wxST_NO_AUTORESIZE, 390),
            choice(10039, 450, {"Item1", "Item2"}),
            label(10040, "v2.0.0.0", wxALIGN_RIGHT),
            button(10041, "Data Folder"),
            button(10042, "Enable Full Disk Access"),
            check(10043, "Show Hints (tooltips)"),
            check(10044, "Search in the middle of words"),
            check(10045, "Reset Deck after Load"),
            check(10046, "Reset Pitch after Auto-Mix"),
            check(10047, "Use Slow Speed/Pitch Reset"),
            check(10048, "Beat-Matching when Auto-Mix"),
            check(10049, "Remember Song Equalizer Settings"),
            check(10050, "Detect Automatic Gain"),
            check(10051, "Use Auto-Cueing when loading/Auto-Mixing"),
            check(10052, "Use soft sounds for Auto-Cue detection"),
            check(10053, "Use Slip mode for looping"),
            check(10054, "High-quality Time-stretching"),
            check(10055, "Use sync-lock when possible"),
            check(10056, "ZIDuzarOD - eq knobs stems: Vocals, Instruments, Drums"),
            label(10057, "Auto-Mix Fade Time", captionStyle, 150),
            slider(10058, 10, 200, 100, 80),
            label(10059, "10.0s"),
            label(10060, "Auto-Mix Limit Track", captionStyle, 150),
            slider(10061, 0, 10, 0, 80),
            label(10062, "no limit"),
            label(10063, "Pitch/Tempo Range", captionStyle, 150),
            slider(10064, 1, 6, 3, 80),
            label(10065, "16%"),
            label(10066, "Cutoff Filter Mode", captionStyle, 150),
            slider(10067, 1, 3, 2, 80),
            label(10068, "LowPass && HighPass"),
            label(10069, "Crossfader Curve", captionStyle, 150),
            slider(10070, 0, 100, 50, 80),
            label(10071, "smooth - hard"),
            label(10072, "Sampler Mode", captionStyle, 150),
            slider(10073, 0, 2, 0, 80),
            label(10074, "normal"),
            label(10075, "Key Stepper", captionStyle, 150),
            slider(10076, 1, 3, 1, 80),
            label(10077, "Quarter semitone"),
            label(10078, "Key Notation", captionStyle, 150),
            slider(10079, 1, 5, 1, 80),
            label(10080, "Open Key + Standard"),
            check(10081, "Show flats (b) instead of sharps (#)"),
            check(10082, "Show color-coded musical keys"),
            check(10083, "Detect Musical Key"),
            check(10084, "Overwrite existing musical key when analyzing"),
            check(10085, "Auto match musical key when beat sync/match"),
        },
        {
            "column",
            item(1, window(10038), TLR | V, 10),
            item(1, "row", wxALL | wxEXPAND | V, 5),
            item(2, window(10039), wxALL | V, 5),
            item(2, spacer(32, 20), wxALL | C, 5),
            item(2, window(10040), wxALL | C, 5),
            item(2, window(10041), wxALL | C, 5),
            item(2, window(10042), wxALL | C, 5),
            item(1, spacer(20, 4), C, 5),
            item(1, "row", wxALL | C, 5),
            item(2, "column", wxALL | C, 0),
            item(3, window(10043), wxALL | V, 5),
            item(3, window(10044), wxALL | V, 5),
            item(3, window(10045), wxALL | V, 5),
            item(3, window(10046), wxALL | V, 5),
            item(3, window(10047), wxALL | V, 5),
            item(3, window(10048), wxALL | V, 5),
            item(3, window(10049), wxALL | V, 5),
            item(3, window(10050), wxALL | V, 5),
            item(3, window(10051), wxALL | V, 5),
            item(3, window(10052), wxALL | V, 5),
            item(3, window(10053), wxALL | V, 5),
            item(3, window(10054), wxALL | V, 5),
            item(3, window(10055), wxALL | V, 5),
            item(3, window(10056), wxALL | V, 5),
            item(2, "column", wxALL | C, 0),
            item(3, "row", V, 5),
            item(4, window(10057), wxALL | C, 5),
            item(4, window(10058), wxALL | C, 5),
            item(4, window(10059), wxALL | C, 5),
            item(3, "row", V, 5),
            item(4, window(10060), wxALL | C, 5),
            item(4, window(10061), wxALL | C, 5),
            item(4, window(10062), wxALL | C, 5),
            item(3, "row", V, 5),
            item(4, window(10063), wxALL | C, 5),
            item(4, window(10064), wxALL | C, 5),
            item(4, window(10065), wxALL | C, 5),
            item(3, "row", V, 5),
            item(4, window(10066), wxALL | C, 5),
            item(4, window(10067), wxALL | C, 5),
            item(4, window(10068), wxALL | C, 5),
            item(3, "row", V, 5),
            item(4, window(10069), wxALL | C, 5),
            item(4, window(10070), wxALL | C, 5),
            item(4, window(10071), wxALL | C, 5),
            item(3, "row", V, 5),
            item(4, window(10072), wxALL | C, 5),
            item(4, window(10073), wxALL | C, 5),
            item(4, window(10074), wxALL | C, 5),
            item(3, "row", V, 5),
            item(4, window(10075), wxALL | C, 5),
            item(4, window(10076), wxALL | C, 5),
            item(4, window(10077), wxALL | C, 5),
            item(3, "row", V, 5),
            item(4, window(10078), wxALL | C, 5),
            item(4, window(10079), wxALL | C, 5),
            item(4, window(10080), wxALL | C, 5),
            item(3, spacer(20, 20), wxALL | C, 5),
            item(3, window(10081), wxALL | V, 5),
            item(3, window(10082), wxALL | V, 5),
            item(3, window(10083), wxALL | V, 5),
            item(3, window(10084), wxALL | V, 5),
            item(3, window(10085), wxALL | V, 5),
            item(3, spacer(20, 20), wxALL | C, 5),
            item(1, spacer(20, 4), wxALL | C, 5),
        });
}

// Two group boxes stand side by side in one row, six lines for output and five for input. The
// output box carries C and is centred in the row's height, while the input box carries H and stays
// at the top. The lines inside are right-aligned and their drop-down lists are all 200 wide, so
// the lists stand exactly under each other although the captions differ in length.
TEST_F(PreferencesPage, AudioRouting)
{
    build(PreferencesAudioRoutingPageLayout);
    // The latency slider runs from 6 to 12 and starts at 10, beside a label that says 1024, which
    // is 2 to the power of 10; a new start value needs a new label text as well. A group row has
    // no id, so a box is known by its title, which appears in both tables and must be changed in
    // both. Deck A to Deck D occur in each box, so the ids tell them apart: 10007 to 10014 for
    // output, 10019 to 10026 for input.
    expectTables(
        {
            label(10001, "Select audio device", wxST_NO_AUTORESIZE),
            choice(10002, 337, {"NO AUDIO OUTPUT"}),
            label(10003, "Latency", wxALIGN_RIGHT | wxST_NO_AUTORESIZE),
            slider(10004, 6, 12, 10, 100),
            label(10005, "78.9 ms (1024)", wxST_NO_AUTORESIZE),
            button(10006, "ASIO Panel"),
            group("Output routing"),
            label(10007, "Deck A"),
            choice(10008, 200, {"ChoiceItem"}),
            label(10009, "Deck B"),
            choice(10010, 200, {"ChoiceItem"}),
            label(10011, "Deck C"),
            choice(10012, 200, {"ChoiceItem"}),
            label(10013, "Deck D"),
            choice(10014, 200, {"ChoiceItem"}),
            label(10015, "Sampler + Mic"),
            choice(10016, 200, {"ChoiceItem"}),
            label(10017, "Headphones"),
            choice(10018, 200, {"ChoiceItem"}),
            group("Input routing"),
            label(10019, "Deck A"),
            choice(10020, 200, {"ChoiceItem"}),
            label(10021, "Deck B"),
            choice(10022, 200, {"ChoiceItem"}),
            label(10023, "Deck C"),
            choice(10024, 200, {"ChoiceItem"}),
            label(10025, "Deck D"),
            choice(10026, 200, {"ChoiceItem"}),
            label(10027, "Microphone"),
            choice(10028, 200, {"ChoiceItem"}),
            check(10029, "Disable crossfader/volume faders (external mixer mode)"),
            label(10030, "Current audio settings: master FX can NOT be used", wxALIGN_RIGHT),
            check(10031, "Enable Limiter (limits distorsions for higher audio levels)"),
            label(10032, "Select an additional audio device for headphones output (optional)"),
            choice(10033, 450, {"ChoiceItem"}),
            label(10034, "Select an additional audio device for microphone input (optional)"),
            choice(10035, 450, {"ChoiceItem"}),
        },
        {
            "column",
            item(1, window(10001), TLR | V, 10),
            item(1, "row", wxBOTTOM | V, 5),
            item(2, window(10002), wxALL | C, 5),
            item(2, window(10003), wxALL | C, 5),
            item(2, window(10004), wxALL | C, 0),
            item(2, window(10005), wxALL | C, 5),
            item(2, window(10006), wxALL | C, 5),
            item(1, "row", wxALL | V, 0),
            item(2, groupBox("Output routing"), wxALL | C, 5),
            item(3, "row", wxALL | wxALIGN_RIGHT | V, 0),
            item(4, window(10007), wxALL | C, 5),
            item(4, window(10008), wxALL | C, 5),
            item(3, "row", wxALL | wxALIGN_RIGHT | V, 0),
            item(4, window(10009), wxALL | C, 5),
            item(4, window(10010), wxALL | C, 5),
            item(3, "row", wxALL | wxALIGN_RIGHT | V, 0),
            item(4, window(10011), wxALL | C, 5),
            item(4, window(10012), wxALL | C, 5),
            item(3, "row", wxALL | wxALIGN_RIGHT | V, 0),
            item(4, window(10013), wxALL | C, 5),
            item(4, window(10014), wxALL | C, 5),
            item(3, "row", wxALL | wxALIGN_RIGHT | V, 0),
            item(4, window(10015), wxALL | C, 5),
            item(4, window(10016), wxALL | C, 5),
            item(3, "row", wxALL | wxALIGN_RIGHT | V, 0),
            item(4, window(10017), wxALL | C, 5),
            item(4, window(10018), wxALL | C, 5),
            item(2, groupBox("Input routing"), wxALL | H, 5),
            item(3, "row", wxALL | wxALIGN_RIGHT | V, 0),
            item(4, window(10019), wxALL | C, 5),
            item(4, window(10020), wxALL | C, 5),
            item(3, "row", wxALL | wxALIGN_RIGHT | V, 0),
            item(4, window(10021), wxALL | C, 5),
            item(4, window(10022), wxALL | C, 5),
            item(3, "row", wxALL | wxALIGN_RIGHT | V, 0),
            item(4, window(10023), wxALL | C, 5),
            item(4, window(10024), wxALL | C, 5),
            item(3, "row", wxALL | wxALIGN_RIGHT | V, 0),
            item(4, window(10025), wxALL | C, 5),
            item(4, window(10026), wxALL | C, 5),
            item(3, "row", wxALL | wxALIGN_RIGHT | V, 0),
            item(4, window(10027), wxALL | C, 5),
            item(4, window(10028), wxALL | C, 5),
            item(1, "row", wxALL | V, 0),
            item(2, window(10029), wxALL | V, 5),
            item(2, window(10030), wxALL | C, 5),
            item(1, window(10031), wxALL | V, 5),
            item(1, spacer(20, 4), wxALL | C, 5),
            item(1, window(10032), wxLEFT | wxRIGHT | V, 10),
            item(1, window(10033), wxALL | V, 5),
            item(1, window(10034), TLR | V, 10),
            item(1, window(10035), wxALL | V, 5),
            item(1, spacer(20, 4), wxALL | C, 5),
        });
}

// A single column with one group box in it. The contents of the box stand at depth 2, with the
// folder field and its button at 3 in a row of their own. The final item returns to depth 1, which
// puts the overlay button below the box and not inside it.
TEST_F(PreferencesPage, Video)
{
    build(PreferencesVideoPageLayout);
    // The folder field is empty, 337 wide and read-only, so a user cannot type a path into it; its
    // text can come only from code. The read-only style is part of the row, so losing it fails the
    // test.
    expectTables(
        {
            check(10173, "Enable separate video window"),
            check(10174, "Use max framerate for video/graphics (system can get very hot)"),
            check(10175, "Always show shaders on top of everything"),
            group("Link videos to audio tracks"),
            check(10176, "Automatically link videos to audio tracks"),
            check(10177, "Use random videos (otherwise use them in their alphabetical order)"),
            text(10178, "", 337, wxTE_READONLY),
            button(10179, "Choose videos folder"),
            button(10180, "Edit Video Overlays"),
        },
        {
            "column",
            item(1, spacer(20, 4), wxALL | C, 5),
            item(1, window(10173), wxALL | V, 5),
            item(1, window(10174), wxALL | V, 5),
            item(1, window(10175), wxALL | V, 5),
            item(1, spacer(20, 4), wxALL | C, 5),
            item(1, groupBox("Link videos to audio tracks"), wxALL | V, 5),
            item(2, window(10176), wxALL | V, 5),
            item(2, window(10177), wxALL | V, 5),
            item(2, "row", wxBOTTOM | V, 5),
            item(3, window(10178), wxALL | C, 5),
            item(3, window(10179), wxALL | C, 5),
            item(1, window(10180), wxALL | V, 5),
        });
}

// Ids are not unique across pages. This page uses 10057 for its first caption, which is the fade
// time caption on the general page, and 10136 for the ticker caption, which is a plain label on
// the control page. A lookup by id therefore has to start from the page concerned, not from a
// window that holds several pages.
TEST_F(PreferencesPage, Karaoke)
{
    build(PreferencesKaraokePageLayout);
    // The same style as on the general page, but the rows name no width of 150, so each caption is
    // as wide as its own text asks for.
    const long captionStyle = wxALIGN_RIGHT | wxST_NO_AUTORESIZE;
    // Start values and labels belong together: 3 out of 0 to 5 is shown as 3 singers, and 127 out
    // of 0 to 127 as 100%. The colour picker's row comes from the general control() helper with
    // the start colour appended as text, which has to match what controlRows() writes, leading
    // space included. In the sizer table the picker carries V where the field beside it carries C.
    // Within a row both give the same position, but the flag values differ and are compared.
    expectTables(
        {
            label(10057, "Show next singers list on video output", captionStyle),
            slider(10217, 0, 5, 3, 80),
            label(10218, "3 singers"),
            label(10219, "Background music / filler player volume", captionStyle),
            slider(10220, 0, 127, 127, 80),
            label(10221, "100%"),
            check(10222, "Use case/preview player as background music / filler player"),
            check(10223, "Always start a new track when filler music player resumes"),
            check(10224, "Enable next singers list scrolling text (ticker)"),
            label(10136, "Custom ticker message"),
            text(10225, "* * *", 300),
            // Made with style 0; the picker keeps its button reachable by tabbing and draws no border.
            control("wxColourPickerCtrl", 10226, "colourpicker", "", wxTAB_TRAVERSAL | wxNO_BORDER, -1) +
                " colour=#000000",
            check(10227, "Keep singers in rotation, even without songs"),
            check(10228, "Show singers without songs"),
            text(10229, "Pick a song", 300),
            check(10230, "Fixed rotation (add a new singer after the last added singer)"),
            group("Karaoke Singers List video output"),
            check(10231, "Enable custom background (image or video) for Singers List"),
            text(10232, "", 337, wxTE_READONLY),
            button(10233, "Choose image or video"),
        },
        {
            "column",
            item(1, spacer(20, 4), wxALL | C, 5),
            item(1, "row", V, 5),
            item(2, window(10057), wxALL | C, 5),
            item(2, window(10217), wxALL | C, 5),
            item(2, window(10218), wxALL | C, 5),
            item(1, "row", V, 5),
            item(2, window(10219), wxALL | C, 5),
            item(2, window(10220), wxALL | C, 5),
            item(2, window(10221), wxALL | C, 5),
            item(1, window(10222), wxALL | V, 5),
            item(1, window(10223), wxALL | V, 5),
            item(1, spacer(20, 20), wxALL | C, 5),
            item(1, window(10224), wxALL | V, 5),
            item(1, "row", wxALL | V, 0),
            item(2, window(10136), wxALL | C, 5),
            item(2, window(10225), wxALL | C, 5),
            item(2, window(10226), wxALL | V, 5),
            item(1, window(10227), wxALL | V, 5),
            item(1, "row", wxALL | V, 0),
            item(2, window(10228), wxALL | V, 5),
            item(2, window(10229), wxALL | C, 5),
            item(1, window(10230), wxALL | V, 5),
            item(1, spacer(20, 20), wxALL | C, 5),
            item(1, groupBox("Karaoke Singers List video output"), wxALL | V, 5),
            item(2, window(10231), wxALL | V, 5),
            item(2, "row", wxBOTTOM | V, 5),
            item(3, window(10232), wxALL | C, 5),
            item(3, window(10233), wxALL | C, 5),
        });
}

// One plain column without nested rows, so all the items stand at depth 1. The list of controllers
// starts empty, because the layout only makes the control and puts no entries in it.
TEST_F(PreferencesPage, Control)
{
    build(PreferencesControlPageLayout);
    // The list box row is a control() row plus a text for its contents, items=0 and nothing
    // between the braces, in the form controlRows() writes. Should the layout start with an entry,
    // this text has to change too.
    expectTables(
        {
            label(10135, "Connected external controllers", wxST_NO_AUTORESIZE),
            label(10136, "The following MIDI / HID devices are connected and currently in use"),
            control("wxListBox", 10137, "listBox", "", wxLB_MULTIPLE, 480) + " items=0 value=0 {}",
            check(10138, "Automatically configure audio for controllers (where possible)"),
            label(10139, "Select the time-coded vinyl/CD engine"),
            choice(10140, 480, {"ChoiceItem"}),
        },
        {
            "column",
            item(1, window(10135), TLR | V, 10),
            item(1, window(10136), TLR | V, 10),
            item(1, window(10137), wxALL | V, 5),
            item(1, window(10138), wxALL | V, 5),
            item(1, spacer(20, 4), wxALL | C, 5),
            item(1, window(10139), wxLEFT | wxRIGHT | V, 10),
            item(1, window(10140), wxALL | V, 5),
        });
    // The list box row names a width of 480 but no height, so the height of 160 gets a check of
    // its own.
    EXPECT_EQ(dialog->FindWindow(kPrefsControllersListId)->GetMinSize(), wxSize(480, 160));
}

// The connection box stands at depth 3 in a column of its own, because a separator line and a note
// are stacked beneath it, while the stream box stands directly in the row at depth 2. That is why
// the same pairs of caption and field are at depth 5 on one side and at 4 on the other.
TEST_F(PreferencesPage, Broadcast)
{
    build(PreferencesBroadcastPageLayout);
    // The captions share one id, which the sizer table writes as 10136, and one width of 100, so
    // the fields beside them line up. FindWindow() with that id returns the first match and cannot
    // pick out a particular caption.
    const auto caption = [](const char* text) { return label(kPrefsSharedCaptionId, text, 0, 100); };
    // Caption rows read alike in the sizer table, so the text of a caption is tied to its field by
    // its place in the control table: Host comes before 10161, Port before 10162. The note under
    // the separator has id 10136 too, but is written with label() because it has no width of 100.
    // Its text is two adjacent literals that the compiler joins, so the one line break in it is
    // the one after "in order".
    expectTables(
        {
            label(10158, "Select broadcast type", wxST_NO_AUTORESIZE, 350),
            choice(10159, 400, {"Icecast2", "Shoutcast"}),
            label(10160, "", wxALIGN_RIGHT | wxST_NO_AUTORESIZE, 320),
            group("Connection"),
            caption("Host"),
            text(10161, "localhost", 220),
            caption("Port"),
            text(10162, "8000", 220),
            caption("Username"),
            text(10163, "source", 220),
            caption("Password"),
            text(10164, "", 220, wxTE_PASSWORD),
            caption("Mount"),
            text(10165, "/stream1", 220),
            control("wxStaticLine", 10122, "staticLine", "", wxLI_HORIZONTAL, -1),
            label(10136, "Note that if you change any settings, in order\nto apply them you need to (re)start "
                         "broadcasting"),
            group("Stream"),
            caption("Format"),
            choice(10166, 220, {"Ogg Vorbis", "MP3"}),
            caption("Bitrate"),
            choice(10167, 220, {"64 kbps", "96 kbps", "128 kbps", "192 kbps", "320 kbps"}),
            caption("Name"),
            text(10168, "stream1", 220),
            caption("Description"),
            text(10169, "Live DJ mixing stream", 220),
            caption("Website"),
            text(10170, "", 220),
            caption("Genre"),
            text(10171, "Live", 220),
            check(10172, "Update metadata info dynamically", true),
        },
        {
            "column",
            item(1, window(10158), TLR | V, 10),
            item(1, "row", wxBOTTOM | V, 5),
            item(2, window(10159), wxALL | C, 5),
            item(2, window(10160), wxALL | C, 5),
            item(1, "row", wxALL | V, 5),
            item(2, "column", wxALL | H, 0),
            item(3, groupBox("Connection"), wxALL | H, 5),
            item(4, "row", wxALL | C, 0),
            item(5, window(10136), wxALL | C, 5),
            item(5, window(10161), wxALL | C, 5),
            item(4, "row", wxALL | C, 0),
            item(5, window(10136), wxALL | C, 5),
            item(5, window(10162), wxALL | C, 5),
            item(4, "row", wxALL | C, 0),
            item(5, window(10136), wxALL | C, 5),
            item(5, window(10163), wxALL | C, 5),
            item(4, "row", wxALL | C, 0),
            item(5, window(10136), wxALL | C, 5),
            item(5, window(10164), wxALL | C, 5),
            item(4, "row", wxALL | C, 0),
            item(5, window(10136), wxALL | C, 5),
            item(5, window(10165), wxALL | C, 5),
            item(3, window(10122), wxALL | C, 5),
            item(3, window(10136), wxALL | C, 0),
            item(2, groupBox("Stream"), wxALL | H, 5),
            item(3, "row", wxALL | C, 0),
            item(4, window(10136), wxALL | C, 5),
            item(4, window(10166), wxALL | C, 5),
            item(3, "row", wxALL | C, 0),
            item(4, window(10136), wxALL | C, 5),
            item(4, window(10167), wxALL | C, 5),
            item(3, "row", wxALL | C, 0),
            item(4, window(10136), wxALL | C, 5),
            item(4, window(10168), wxALL | C, 5),
            item(3, "row", wxALL | C, 0),
            item(4, window(10136), wxALL | C, 5),
            item(4, window(10169), wxALL | C, 5),
            item(3, "row", wxALL | C, 0),
            item(4, window(10136), wxALL | C, 5),
            item(4, window(10170), wxALL | C, 5),
            item(3, "row", wxALL | C, 0),
            item(4, window(10136), wxALL | C, 5),
            item(4, window(10171), wxALL | C, 5),
            item(3, window(10172), wxALL | C, 10),
        });
}

// The heading is one sentence split over two labels with the same id, so their sizer rows are
// equal and only the control table fixes which half comes first. Below it two columns share a row,
// five tick boxes from 10240 to 10244 and four from 10245 to 10248. Their H flag does not centre
// them vertically in the row, so the shorter column starts level with the longer one.
TEST_F(PreferencesPage, ThirdPartyServices)
{
    build(PreferencesThirdPartyServicesPageLayout);
    // The age shown in 10252 is fixed text from the layout, so the row does not depend on when the
    // test runs. The two blocks below the heading have a border of 15. The columns inside the
    // first carry wxALL with border 0, so they add nothing to the 5 around each tick box.
    expectTables(
        {
            label(10038, "Select all the 3rd-party services/integrations you want to use and", wxST_NO_AUTORESIZE),
            label(10038, "please disable all the services not used as they slow down your machine",
                  wxST_NO_AUTORESIZE),
            check(10240, "Disable Party Tyme karaoke song store service"),
            check(10241, "Disable Party Tyme Karaoke service"),
            check(10242, "Disable Karaoke Cloud Pro (KCP) service"),
            check(10243, "Disable MusicWorx service"),
            check(10244, "Disable Pulselocker service"),
            check(10245, "Disable SoundCloud service"),
            check(10246, "Disable Beatport service"),
            check(10247, "Disable Beatsource service"),
            check(10248, "Disable TIDAL service"),
            check(10249, "Enable KaraoQ service"),
            button(10250, "Login to KaraoQ"),
            button(10251, "Update KaraoQ Songbook"),
            label(10252, "updated 10 s ago"),
            check(10253, "Use Karaoke Catalog tracks for KaraoQ songbook"),
            check(10254, "Use Party Tyme Karaoke tracks for KaraoQ songbook"),
            check(10255, "Use Karaoke Cloud Pro tracks for KaraoQ songbook"),
        },
        {
            "column",
            item(1, window(10038), TLR | V, 10),
            item(1, window(10038), TLR | V, 10),
            item(1, spacer(20, 20), wxALL | C, 5),
            item(1, "row", wxALL | V, 15),
            item(2, "column", wxALL | H, 0),
            item(3, window(10240), wxALL | V, 5),
            item(3, window(10241), wxALL | V, 5),
            item(3, window(10242), wxALL | V, 5),
            item(3, window(10243), wxALL | V, 5),
            item(3, window(10244), wxALL | V, 5),
            item(2, "column", wxALL | H, 0),
            item(3, window(10245), wxALL | V, 5),
            item(3, window(10246), wxALL | V, 5),
            item(3, window(10247), wxALL | V, 5),
            item(3, window(10248), wxALL | V, 5),
            item(1, "column", wxALL | V, 15),
            item(2, window(10249), wxALL | V, 5),
            item(2, "row", wxALL | V, 5),
            item(3, window(10250), wxALL | C, 5),
            item(3, window(10251), wxALL | C, 5),
            item(3, window(10252), wxALL | C, 5),
            item(2, window(10253), wxALL | V, 5),
            item(2, window(10254), wxALL | V, 5),
            item(2, window(10255), wxALL | V, 5),
        });
}

// The fields that must not carry a secret or an outside address start empty, and the password
// is masked whatever is typed into it.
TEST_F(PreferencesPage, BroadcastFieldsHoldNoPasswordOrAddress)
{
    // GoogleTest makes a new fixture for each test, so this page is built in a dialog of its own
    // and shows the untouched start values.
    build(PreferencesBroadcastPageLayout);
    // FindWindow() gives a general window pointer. The cast yields null both for a missing id and
    // for a control of another type, and the assertion ends the test before the pointer is used.
    auto* password = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(kPrefsBroadcastPassId));
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->GetValue().empty());
    EXPECT_TRUE(password->HasFlag(wxTE_PASSWORD));
    auto* website = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(kPrefsBroadcastStreamWebId));
    ASSERT_NE(website, nullptr);
    EXPECT_TRUE(website->GetValue().empty());
    // Goes wider than the website field above: labels are searched as well as field values.
    // GetChildren() lists direct children, so the loop covers the controls whose parent is the
    // dialog itself.
    for (wxWindow* child : dialog->GetChildren()) {
        // What a text control holds is its value and not its label, so both are searched. The
        // space keeps the two from forming a match together, as a label ending in "ht" and a value
        // starting with "tp" would.
        const wxString shown = child->GetLabel() + " " +
                               (dynamic_cast<wxTextCtrl*>(child) ? static_cast<wxTextCtrl*>(child)->GetValue() : "");
        // Contains() is case-sensitive and matches at any position, so "http" covers "https" as
        // well. The host field's "localhost" passes both checks.
        EXPECT_FALSE(shown.Contains("http")) << shown;
        EXPECT_FALSE(shown.Contains("www.")) << shown;
    }
}

} // namespace
