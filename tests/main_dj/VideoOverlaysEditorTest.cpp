/*
 * Drives the overlay editor and the shader list from inside their own dialogs and checks what
 * reaches the shared overlay list, the layers, the preferences and the skin. A test queues an
 * answer whose script plays the user, opens the dialog by a direct call, a skin control or a
 * preferences action, then runs the pending work; the checks that follow read the global state and
 * the recorded questions. Questions raised while a script runs need their own answer queued before
 * the click that raises them. The overlay list is global, so it is emptied before each test and
 * refilled with entries named by letter.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/clrpicker.h>
#include <wx/dialog.h>
#include <wx/fontpicker.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "gui/PreferencesIds.h"
#include "gui/ShaderRenameLayout.h"
#include "gui/VideoOverlaysEditorLayout.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/preferences/PreferencesDialogActions.h"
#include "main_dj/video/VideoControls.h"
#include "main_dj/video/VideoOverlaysEditor.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "opengl_directx/ZBOverlayGraphicsSimple.h"
#include "opengl_directx/ZBOverlayItem.h"
#include "opengl_directx/ZBOverlayList.h"
#include "tests/common/Await.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/main_dj/TestToolkit.h"
#include "tests/support/CapturedLog.h"

namespace {

namespace fs = std::filesystem;
using namespace overlayeditor;

// The running program with the shipped skin on a headless main window, the windowing toolkit up
// on the test's X server; the editor's dialogs are built as on screen and the test's scripts act
// in them as the user would.
class VideoOverlaysEditorTest : public HeadlessProgramTest {
protected:
    // The toolkit comes up before the program and goes down after it, as the program's dialogs
    // need it. Each helper is wrapped because a fatal failure inside a helper only leaves that
    // helper; the wrapper ends the set-up as well.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(toolkit.start());
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(window->loadSkin(ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml"),
                                     ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks_1280x720.png"), 1280,
                                     720, 1, 1.0f));
        // Tests count rows and compare names, so they start from an empty list whatever the start
        // of the program or the skin put there.
        overlayList().clear();
    }
    void TearDown() override
    {
        // wxWidgets deletes objects scheduled for destruction in its idle handling, so one idle
        // pass runs while the program is still up. The app pointer is tested because this also
        // runs after a set-up that failed before the toolkit had started.
        if (wxTheApp)
            wxTheApp->ProcessIdle();
        stopProgram();
        toolkit.stop();
    }

    // Opens the editor as the preferences dialog's button does; script acts in it, then it ends.
    void edit(const std::function<void(wxDialog&)>& script)
    {
        // Works for scripts that capture locals by reference: the pending work is run before this
        // returns, so the script has finished while those locals still exist. The dialog's result
        // is fixed to OK, which leaves a script free to return nothing.
        ZBDialogAnswer answer;
        answer.script = [script](wxDialog& dialog) {
            script(dialog);
            return int(wxID_OK);
        };
        // The answer has to be waiting before the editor opens, since nobody is there to end a
        // modal dialog.
        answers.queueAnswer(answer);
        FShowVideoOverlays(-1, -1, -1, nullptr);
        answers.runPending();
    }
    // Queues the reply to the next message, file or text question; text is the path or name given,
    // and ok false stands for no or cancel. Inside a script, call it before the click that raises
    // the question.
    void answerQuestion(bool ok, const std::string& text = {})
    {
        ZBDialogAnswer answer;
        answer.ok = ok;
        answer.text = text;
        answers.queueAnswer(answer);
    }
    // Questions pile up over the whole test, earlier dialogs included, so a test that opens
    // several compares counts from before and after.
    std::vector<ZBDialogQuestion> asked(ZBDialogQuestion::Kind kind) const
    { return answers.questions(kind); }
    // Entries "A", "B", ... in the overlay list, all shown.
    static void makeEntries(int count)
    {
        // The letter is 'A' plus the position, so a count of 3 gives A, B, C; counts above 26
        // would run past the letters.
        overlayList().clear();
        for (int n = 0; n < count; ++n)
            overlayList().getItem(overlayList().addNewItem(true, -1))->nametext = ZBString(std::string(1, char('A' + n)));
    }
    // Reads the list itself and not the dialog's rows, so it also works once the dialog is gone.
    static std::vector<std::string> entryNames()
    {
        std::vector<std::string> names;
        for (int n = 0; n < overlayList().getCount(); ++n)
            names.push_back(overlayList().getItem(n)->nametext.toStdString());
        return names;
    }
    // The pointer is dereferenced unchecked: n must be the position of an existing entry. The
    // reference gives direct write access, which tests use to prepare entries before the editor
    // opens.
    static ZBOverlayListEntry& entry(int n) { return *overlayList().getItem(n); }

    // What a user's hand does to the controls, with the event the control would send.
    template <class Control>
    static Control& control(wxDialog& dialog, int id)
    {
        // The cast also checks that the id belongs to the expected kind of control. An ASSERT is
        // not possible here, as gtest allows it only in functions returning void.
        auto* found = dynamic_cast<Control*>(dialog.FindWindow(id));
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }
    static void click(wxDialog& dialog, int id)
    {
        // The event goes straight to the dialog and is handled before the call returns, so the
        // effect of a click can be checked on the next line.
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(dialog.FindWindow(id));
        dialog.ProcessWindowEvent(event);
    }
    static void selectRow(wxDialog& dialog, int row)
    {
        // SetSelection changes the control without sending an event, so the one a mouse click
        // would cause is built by hand, with the row as its integer.
        auto& rows = control<wxCheckListBox>(dialog, kEntryList);
        rows.SetSelection(row);
        wxCommandEvent event(wxEVT_LISTBOX, kEntryList);
        event.SetEventObject(&rows);
        event.SetInt(row);
        dialog.ProcessWindowEvent(event);
    }
    static void checkRadio(wxDialog& dialog, int id)
    {
        // The integer 1 marks the button as switched on. An event left at its default of 0 reads
        // as a button going off, which the editor ignores.
        auto& radio = control<wxRadioButton>(dialog, id);
        radio.SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, id);
        event.SetEventObject(&radio);
        event.SetInt(1);
        dialog.ProcessWindowEvent(event);
    }
    static void moveSlider(wxDialog& dialog, int id, int value)
    {
        // The new value is put both into the control and into the event, so the result does not
        // depend on which of the two the handler reads.
        auto& slider = control<wxSlider>(dialog, id);
        slider.SetValue(value);
        wxScrollEvent event(wxEVT_SCROLL_CHANGED, id, value);
        event.SetEventObject(&slider);
        dialog.ProcessWindowEvent(event);
    }
    static void pickFont(wxDialog& dialog, const wxFont& font)
    {
        // Setting the font from code sends no event either; the picker event carries the same font
        // that the control now shows.
        auto& picker = control<wxFontPickerCtrl>(dialog, kFont);
        picker.SetSelectedFont(font);
        wxFontPickerEvent event(&picker, kFont, font);
        dialog.ProcessWindowEvent(event);
    }
    static void pickColour(wxDialog& dialog, const wxColour& colour)
    {
        auto& picker = control<wxColourPickerCtrl>(dialog, kColour);
        picker.SetColour(colour);
        wxColourPickerEvent event(&picker, kColour, colour);
        dialog.ProcessWindowEvent(event);
    }
    // Gives wxNOT_FOUND when no row is selected.
    static int selectedRow(wxDialog& dialog) { return control<wxCheckListBox>(dialog, kEntryList).GetSelection(); }

    // The texts and anchors the overlay layer hands to the render thread.
    std::vector<std::pair<std::string, int32_t>> layerTexts()
    {
        // Without a layer the result is empty, which a caller sees as a plain mismatch with its
        // expected texts.
        std::vector<std::pair<std::string, int32_t>> texts;
        if (!overlayListLayer)
            return texts;
        // Hidden, the render pass only takes the committed list.
        const bool visible = overlayListLayer->isVisible() != 0;
        // Visibility is restored right after the pass, so repeated polling leaves the layer as it
        // was found.
        overlayListLayer->setVisible(false);
        overlayListLayer->render(0, nullptr, 1280, 720);
        overlayListLayer->setVisible(visible);
        // Items of other types are passed over; the pair keeps the item's text and its align
        // value, the same number the editor stores in the entry.
        for (const ZBOverlayItem& item : overlayListLayer->getShownItems())
            if (item.type == kOverlayItemText)
                texts.emplace_back(item.text, item.align);
        return texts;
    }

    // The page is built off the GUI thread: the layer's texts once they are the expected ones, or
    // the last seen after a generous wait.
    std::vector<std::pair<std::string, int32_t>> layerTextsOnceThere(
        const std::vector<std::pair<std::string, int32_t>>& expected)
    {
        std::vector<std::pair<std::string, int32_t>> texts;
        // The assignment sits inside the condition so that, after a timeout, the last texts seen
        // are returned and the caller's comparison prints them.
        awaitCondition([&] { return (texts = layerTexts()) == expected; }, std::chrono::seconds(30));
        return texts;
    }

    TestToolkit toolkit;
};

std::string readFile(const fs::path& path)
{
    // Binary mode keeps line ends as they are on disk, so a comparison is exact. A file that
    // cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(VideoOverlaysEditorTest, TheListButtonsWorkOnTheUsersList)
{
    // One row is one click: the list before it, the selected row or wxNOT_FOUND, the button, and
    // the names and selection expected afterwards.
    struct Case {
        const char* what;
        int entries;
        int selected;
        int button;
        int answers;   // 0 none asked, 1 yes, -1 no
        std::vector<std::string> after;
        int selectedAfter;
    };
    // The selection follows the entry when it moves: with B selected in A, B, C, "up" gives B, A,
    // C and row 0. After a removal from the middle the row number stays, so row 1 now means C.
    const Case cases[] = {
        {"add", 1, 0, kAdd, 0, {"A", "New Item"}, 1},
        {"remove the last: the one before it is selected", 3, 2, kRemove, 0, {"A", "B"}, 1},
        {"remove from the middle: the next moves up", 3, 1, kRemove, 0, {"A", "C"}, 1},
        {"remove the only one", 1, 0, kRemove, 0, {}, wxNOT_FOUND},
        {"remove without a selection", 2, wxNOT_FOUND, kRemove, 0, {"A", "B"}, wxNOT_FOUND},
        {"up", 3, 1, kUp, 0, {"B", "A", "C"}, 0},
        {"down from the last stays", 3, 2, kDown, 0, {"A", "B", "C"}, 2},
        {"clear an empty list: no question", 0, wxNOT_FOUND, kClear, 0, {}, wxNOT_FOUND},
        {"clear answered no", 2, 0, kClear, -1, {"A", "B"}, 0},
        {"clear answered yes", 2, 0, kClear, 1, {}, wxNOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeEntries(c.entries);
        // The cases share one record of questions, so only the growth during this case counts.
        const size_t questionsBefore = asked(ZBDialogQuestion::Message).size();
        // -2 is neither a row nor wxNOT_FOUND, so a script that never ran cannot pass for an empty
        // selection.
        int selectedAfter = -2;
        unsigned rowsAfter = 0;
        edit([&](wxDialog& dialog) {
            // The editor opens with its first entry selected, so a case without a selection has to
            // clear it explicitly.
            if (c.selected != wxNOT_FOUND)
                selectRow(dialog, c.selected);
            else
                control<wxCheckListBox>(dialog, kEntryList).SetSelection(wxNOT_FOUND);
            // Queued only where a question is expected; an answer nobody asked for would stay in
            // the queue for a later case.
            if (c.answers != 0)
                answerQuestion(c.answers > 0);
            click(dialog, c.button);
            selectedAfter = selectedRow(dialog);
            rowsAfter = control<wxCheckListBox>(dialog, kEntryList).GetCount();
        });
        // The names come from the list and the row count from the dialog, so an editor that
        // updates just one of them fails.
        EXPECT_EQ(entryNames(), c.after);
        EXPECT_EQ(selectedAfter, c.selectedAfter);
        EXPECT_EQ(rowsAfter, c.after.size());
        const std::vector<ZBDialogQuestion> questions = asked(ZBDialogQuestion::Message);
        // Stops the test on a wrong count, which also makes sure that back() below has a question
        // to return.
        ASSERT_EQ(questions.size() - questionsBefore, c.answers != 0 ? 1u : 0u);
        if (c.answers != 0) {
            EXPECT_EQ(questions.back().caption, "Clear");
            EXPECT_EQ(questions.back().message, "Remove every track from this list?");
        }
    }
}

TEST_F(VideoOverlaysEditorTest, EditsOfTheDetailsGoToTheSelectedEntry)
{
    makeEntries(2);
    // The pointer to member lets one loop check different fields of the entry.
    struct SliderCase {
        int id;
        int value;
        float ZBOverlayListEntry::*field;
        float expected;
    };
    // Size is the slider value divided by 40, so 80 gives 2.0 and 4 gives 0.1. A rotation step is
    // 15 degrees with the sign turned round, so -12 gives 180. Opacity is the value divided by 10.
    const SliderCase sliders[] = {
        {kSize, 80, &ZBOverlayListEntry::width, 2.0f},       {kSize, 40, &ZBOverlayListEntry::height, 1.0f},
        {kSize, 4, &ZBOverlayListEntry::width, 0.1f},        {kRotation, -12, &ZBOverlayListEntry::rotation, 180.0f},
        {kRotation, 12, &ZBOverlayListEntry::rotation, -180.0f}, {kRotation, 0, &ZBOverlayListEntry::rotation, 0.0f},
        {kOpacity, 10, &ZBOverlayListEntry::opacity, 1.0f},  {kOpacity, 1, &ZBOverlayListEntry::opacity, 0.1f},
    };
    // Indexed by the button's offset from kFirstPosition; the stored number does not follow the
    // button order. Offset 0 stores 8, offset 4 stores 0 and offset 8 stores 4.
    const int32_t alignOfButton[] = {8, 1, 2, 7, 0, 3, 6, 5, 4};
    struct FontCase {
        wxFontWeight weight;
        wxFontStyle style;
        int32_t expected;
    };
    // Plain is -1, because 0 already means bold; 1 is italic and 2 is both.
    const FontCase fonts[] = {
        {wxFONTWEIGHT_BOLD, wxFONTSTYLE_ITALIC, 2},
        {wxFONTWEIGHT_NORMAL, wxFONTSTYLE_NORMAL, -1},
        {wxFONTWEIGHT_NORMAL, wxFONTSTYLE_ITALIC, 1},
        {wxFONTWEIGHT_BOLD, wxFONTSTYLE_NORMAL, 0},
    };
    entry(1).fontstyle = 3;   // underlined: a pick from the picker drops it
    edit([&](wxDialog& dialog) {
        selectRow(dialog, 1);
        for (const SliderCase& c : sliders) {
            moveSlider(dialog, c.id, c.value);
            EXPECT_FLOAT_EQ(entry(1).*c.field, c.expected) << c.id << " at " << c.value;
        }
        // The last size case checked only the width after 4; the height was last checked at 1.0.
        // Equal values show that the slider writes both fields.
        EXPECT_FLOAT_EQ(entry(1).width, entry(1).height);
        for (int n = 0; n < 9; ++n) {
            checkRadio(dialog, kFirstPosition + n);
            EXPECT_EQ(entry(1).align, alignOfButton[n]) << kFirstPosition + n;
        }
        // The image type is chosen first so that the return to text has something to undo. The
        // row's label follows the type at once, with a suffix after the name.
        checkRadio(dialog, kTypeImageOrVideo);
        EXPECT_EQ(entry(1).type, 1);
        EXPECT_EQ(control<wxCheckListBox>(dialog, kEntryList).GetString(1), "B (image/video)");
        checkRadio(dialog, kTypeText);
        EXPECT_EQ(entry(1).type, 0);
        for (const FontCase& c : fonts) {
            pickFont(dialog, wxFont(wxFontInfo(30).FaceName("Liberation Serif").Style(c.style).Weight(c.weight)));
            EXPECT_EQ(entry(1).fontstyle, c.expected) << c.weight << " " << c.style;
        }
        EXPECT_EQ(entry(1).font.toStdString(), "Liberation Serif");
        EXPECT_EQ(entry(1).fontsize, 30);
        // Channels are stored as fractions of 255: 51 / 255 = 0.2.
        pickColour(dialog, wxColour(255, 51, 0));
        EXPECT_FLOAT_EQ(entry(1).cr, 1.0f);
        EXPECT_FLOAT_EQ(entry(1).cg, 0.2f);
        EXPECT_FLOAT_EQ(entry(1).cb, 0.0f);
        // The check mark switches the entry.
        auto& rows = control<wxCheckListBox>(dialog, kEntryList);
        // Row 0 is switched off while row 1 is selected: the check mark acts on its own row, which
        // the event's integer names, and not on the selected entry.
        rows.Check(0, false);
        wxCommandEvent check(wxEVT_CHECKLISTBOX, kEntryList);
        check.SetEventObject(&rows);
        check.SetInt(0);
        dialog.ProcessWindowEvent(check);
    });
    EXPECT_FALSE(entry(0).enabled);
    // The other entry kept its defaults throughout.
    const ZBOverlayListEntry defaults;
    EXPECT_EQ(entry(0).align, defaults.align);
    EXPECT_FLOAT_EQ(entry(0).width, defaults.width);
    EXPECT_EQ(entry(0).fontstyle, defaults.fontstyle);
}

TEST_F(VideoOverlaysEditorTest, EditsWithoutAnEntryOrWithAZeroMaximumAreSkipped)
{
    makeEntries(1);
    // Comparing the list's XML as a whole catches a change to any field written there, without
    // naming the fields one by one.
    const std::string before = overlayList().toXml();
    edit([&](wxDialog& dialog) {
        control<wxCheckListBox>(dialog, kEntryList).SetSelection(wxNOT_FOUND);
        moveSlider(dialog, kSize, 80);
        checkRadio(dialog, kFirstPosition);
        pickColour(dialog, *wxRED);
        // ChangeValue fills the field without sending a text event, so only the click on the
        // button could store the text.
        control<wxTextCtrl>(dialog, kText).ChangeValue("Lost");
        click(dialog, kSetText);
        // No answer is queued here: without a selected entry the button must return before it
        // opens a file question, which the empty record of file questions confirms at the end.
        click(dialog, kChooseFile);
        // From here an entry is selected, so the skips below come from the value or the event and
        // not from a missing selection.
        selectRow(dialog, 0);
        // A slider whose maximum is 0 would divide by it.
        control<wxSlider>(dialog, kOpacity).SetRange(-5, 0);
        // -3 lies within the new range, so it stays as set and the zero maximum is the one reason
        // to skip it.
        moveSlider(dialog, kOpacity, -3);
        // A radio button that is off does not count.
        control<wxRadioButton>(dialog, kTypeText).SetValue(true);
        // The event keeps its default integer 0, which means off; if it were obeyed, the entry's
        // type would change to image and show in the XML.
        wxCommandEvent off(wxEVT_RADIOBUTTON, kTypeImageOrVideo);
        dialog.ProcessWindowEvent(off);
        // An empty text is not set.
        control<wxTextCtrl>(dialog, kText).ChangeValue("");
        click(dialog, kSetText);
    });
    EXPECT_EQ(overlayList().toXml(), before);
    EXPECT_TRUE(asked(ZBDialogQuestion::File).empty());
}

TEST_F(VideoOverlaysEditorTest, AnEntryIsShownInTheControlsToTheNearestStep)
{
    makeEntries(1);
    ZBOverlayListEntry& shown = entry(0);
    // The first six fields are written into the entry; size, turn and see are the slider positions
    // expected for them, button is the position button expected to be on, and the flags describe
    // the font in the picker.
    struct Case {
        float width, height, rotation, opacity;
        int32_t align, fontstyle;
        int size, turn, see, button;
        bool bold, italic, underlined;
    };
    // Values between steps are rounded: 0.26 * 40 = 10.4 shows as 10, 100 / -15 = -6.67 as -7, and
    // 0.55 * 10 = 5.5 as 6. Align values that belong to no button, here 9 and -1, show the centre
    // button.
    const Case cases[] = {
        // width and height apart: the slider follows the width
        {0.26f, 0.9f, 100.0f, 0.55f, 9, 3, 10, -7, 6, kCentrePosition, false, false, true},
        {2.0f, 2.0f, -180.0f, 1.0f, 4, 2, 80, 12, 10, kLastPosition, true, true, false},
        {1.0f, 0.5f, 0.0f, 0.1f, 8, 0, 40, 0, 1, kFirstPosition, true, false, false},
        {0.1f, 0.1f, 180.0f, 0.3f, -1, 1, 4, -12, 3, kCentrePosition, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " align " << c.align << " style " << c.fontstyle);
        // The entry is written before the editor opens, because the controls are filled on
        // opening; the script selects nothing and relies on the first entry being shown.
        shown.width = c.width, shown.height = c.height, shown.rotation = c.rotation, shown.opacity = c.opacity;
        shown.align = c.align, shown.fontstyle = c.fontstyle;
        shown.font = ZBString("Liberation Sans"), shown.fontsize = 36;
        shown.cr = 0.5f, shown.cg = 1.0f, shown.cb = 0.0f;
        edit([&](wxDialog& dialog) {
            EXPECT_EQ(control<wxSlider>(dialog, kSize).GetValue(), c.size);
            EXPECT_EQ(control<wxSlider>(dialog, kRotation).GetValue(), c.turn);
            EXPECT_EQ(control<wxSlider>(dialog, kOpacity).GetValue(), c.see);
            EXPECT_TRUE(control<wxRadioButton>(dialog, c.button).GetValue());
            const wxFont font = control<wxFontPickerCtrl>(dialog, kFont).GetSelectedFont();
            EXPECT_EQ(font.GetWeight() == wxFONTWEIGHT_BOLD, c.bold);
            EXPECT_EQ(font.GetStyle() == wxFONTSTYLE_ITALIC, c.italic);
            EXPECT_EQ(font.GetUnderlined(), c.underlined);
            EXPECT_EQ(font.GetPointSize(), 36);
            EXPECT_EQ(font.GetFaceName(), "Liberation Sans");
            // 0.5 * 255 = 127.5 is rounded up to 128, not cut to 127.
            EXPECT_EQ(control<wxColourPickerCtrl>(dialog, kColour).GetColour(), wxColour(128, 255, 0));
        });
    }
}

TEST_F(VideoOverlaysEditorTest, TextAndFileGoToTheSelectedEntry)
{
    makeEntries(1);
    std::string row;
    // The log is captured around the whole edit, since choosing the file is expected to leave its
    // path there.
    const std::string log = capturedLog([&] {
        edit([&](wxDialog& dialog) {
            control<wxTextCtrl>(dialog, kText).ChangeValue("Hello");
            click(dialog, kSetText);
            answerQuestion(true, "/media/shows/logo.png");
            // One choice of a file changes several things: the path, the type, the radio button
            // and the row's label. The type was not set by hand before.
            click(dialog, kChooseFile);
            EXPECT_EQ(control<wxTextCtrl>(dialog, kFile).GetValue(), "/media/shows/logo.png");
            EXPECT_TRUE(control<wxRadioButton>(dialog, kTypeImageOrVideo).GetValue());
            // Copied out while the dialog still exists; its controls are gone by the time the
            // checks below run.
            row = control<wxCheckListBox>(dialog, kEntryList).GetString(0).utf8_string();
        });
    });
    EXPECT_EQ(entry(0).nametext.toStdString(), "Hello");
    EXPECT_EQ(entry(0).file.toStdString(), "/media/shows/logo.png");
    EXPECT_EQ(entry(0).type, 1);
    EXPECT_EQ(row, "Hello (image/video)");
    EXPECT_TRUE(logContains(log, "/media/shows/logo.png")) << log;
    const std::vector<ZBDialogQuestion> files = asked(ZBDialogQuestion::File);
    // Ends the test here if the question is absent, before the element accesses below.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].caption, "open");
    EXPECT_EQ(files[0].choices.at(0),
              "All supported files|*.jpg;*.jpeg;*.png;*.mp4;*.mpg;*.m4v;*.avi;*.asf;*.wmv;*.m2v;*.mkv;*.flv;*.mpeg;"
              "*.divx;*.mov");
}

TEST_F(VideoOverlaysEditorTest, SaveAsThenLoadGivesTheSameEntriesAndMakesThemTheCurrentPage)
{
    const fs::path folder = getOverlaysFolder().toStdString();
    // Creates missing parent folders too and does nothing if the folder is already there.
    fs::create_directories(folder);
    makeEntries(2);
    // The two entries get differing values in several fields, so a field lost in writing or
    // reading shows up in the XML comparison.
    entry(0).align = 2, entry(0).cr = 0.5f, entry(0).fontstyle = 2;
    entry(1).type = 1, entry(1).file = ZBString((folder / "logo.png").string()), entry(1).rotation = 45;
    std::ofstream(folder / "logo.png") << "not looked at";
    // Taken before the editor opens, as the reference for what the load must bring back.
    const std::string saved = overlayList().toXml();
    const std::string page = (folder / "show.xml").string();

    edit([&](wxDialog& dialog) {
        EXPECT_EQ(dialog.FindWindow(kSave)->GetLabel(), "Save as");
        // Three questions follow in turn, and each answer is queued just before its click: the
        // path to save to, the yes to clearing, and the path to load from.
        answerQuestion(true, page);
        click(dialog, kSave);
        answerQuestion(true);   // clear: yes
        // The list is emptied between saving and loading, so the entries found at the end can only
        // come from the file.
        click(dialog, kClear);
        answerQuestion(true, page);
        click(dialog, kLoad);
        // A load selects the first entry and fills the detail controls from it.
        EXPECT_EQ(selectedRow(dialog), 0);
        EXPECT_EQ(control<wxTextCtrl>(dialog, kText).GetValue(), "A");
    });
    EXPECT_EQ(overlayList().toXml(), saved);
    EXPECT_EQ(getPreferenceString("CurrentOverlaysFilename", ZBString()).toStdString(), page);
    const std::vector<ZBDialogQuestion> files = asked(ZBDialogQuestion::File);
    // The question about clearing is of the Message kind, so just the save and the load count
    // here.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].caption, "save");
    EXPECT_EQ(files[0].message, "Save the list as");
    EXPECT_EQ(files[1].caption, "open");
    EXPECT_EQ(files[1].message, "Add files");
    EXPECT_EQ(files[1].choices.at(0), "Overlays List (*.xml)|*.xml");
    // The page list was filled again and shows the new page as the current one.
    ZBSkin::LockGuard guard(*window->getSkin());
    auto* pages = dynamic_cast<ZBNodeDropDown*>(findControl(*window->getSkin(), "dropdown_video_overlay", -1));
    ASSERT_NE(pages, nullptr);
    // The selection must be a real row before it is used as an index.
    ASSERT_GE(pages->getSelection(), 0);
    // The drop-down shows the page as the file's name without folder and extension: show.xml
    // becomes "show".
    EXPECT_EQ(pages->getItemText(pages->getSelection()).toStdString(), "show");
}

TEST_F(VideoOverlaysEditorTest, AFailedSaveOrLoadIsReportedAndChangesNothing)
{
    const fs::path folder = getOverlaysFolder().toStdString();
    fs::create_directories(folder);
    // Well-formed XML that is not an overlay list, so the load has to fail on the content and not
    // on the parsing.
    const fs::path notAList = folder / "notes.xml";
    std::ofstream(notAList) << "<notes><note>keep me</note></notes>\n";
    // A known value is stored first; otherwise an untouched preference could not be told from one
    // that was reset.
    getPreferences()->setStringZB("CurrentOverlaysFilename", ZBString("/before.xml"), false, ZBPreferences::Program);
    makeEntries(2);
    const std::string before = overlayList().toXml();
    edit([&](wxDialog& dialog) {
        // The parent folder does not exist, so the file cannot be created; the check below also
        // shows that no folder was made for it.
        answerQuestion(true, temp / "no such folder/page.xml");
        click(dialog, kSave);
        answerQuestion(true, notAList.string());
        click(dialog, kLoad);
    });
    EXPECT_EQ(overlayList().toXml(), before);
    EXPECT_EQ(getPreferenceString("CurrentOverlaysFilename", ZBString()).toStdString(), "/before.xml");
    EXPECT_FALSE(fs::exists(temp / "no such folder/page.xml"));
    // The refused file keeps its content: a failed load must not write to the path it was given.
    EXPECT_EQ(readFile(notAList), "<notes><note>keep me</note></notes>\n");
    // Failures are reported in boxes, recorded in the order of the clicks: the save first, then
    // the load.
    const std::vector<ZBDialogQuestion> boxes = asked(ZBDialogQuestion::Box);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].message.find("could not be saved"), std::string::npos) << boxes[0].message;
    EXPECT_NE(boxes[1].message.find("could not be read"), std::string::npos) << boxes[1].message;
}

TEST_F(VideoOverlaysEditorTest, TheSkinsButtonOpensTheEditorAndItsEditsReachTheOverlayLayer)
{
    std::string fontFace;
    int fontSize = 0;
    wxColour colour;
    ZBDialogAnswer answer;
    answer.script = [&](wxDialog& dialog) {
        // Read before the add button is clicked, while the list is still empty, so these are the
        // pickers' starting values and not those of an entry.
        const wxFont font = control<wxFontPickerCtrl>(dialog, kFont).GetSelectedFont();
        fontFace = font.GetFaceName().utf8_string();
        fontSize = font.GetPointSize();
        colour = control<wxColourPickerCtrl>(dialog, kColour).GetColour();
        click(dialog, kAdd);
        control<wxTextCtrl>(dialog, kText).ChangeValue("Hello");
        click(dialog, kSetText);
        checkRadio(dialog, kFirstPosition + 2);   // top right
        return int(wxID_OK);
    };
    answers.queueAnswer(answer);
    // Press and release both come before the pending work is run, as a full click on the skin's
    // button would.
    ASSERT_TRUE(invoker().press("show_video_overlays", -1));
    invoker().release("show_video_overlays", -1);
    answers.runPending();
    const std::vector<ZBDialogQuestion> dialogs = asked(ZBDialogQuestion::Modal);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, "Edit Video Overlays");
    EXPECT_EQ(dialogs[0].windowName, "-");
    // Before any entry: the picker's own start, Arial 48 pt, and a white colour.
    EXPECT_EQ(fontFace, "Arial");
    EXPECT_EQ(fontSize, 48);
    EXPECT_EQ(colour, *wxWHITE);
    // The third position button, offset 2, stores align 2, and that number must arrive unchanged
    // in the layer's item.
    const std::vector<std::pair<std::string, int32_t>> hello{{"Hello", 2}};
    EXPECT_EQ(layerTextsOnceThere(hello), hello);
}

TEST_F(VideoOverlaysEditorTest, ThePreferencesButtonOpensTheEditor)
{
    ZBDialogAnswer answer;
    answer.script = [](wxDialog& dialog) { return dialog.FindWindow(kEntryList) ? int(wxID_OK) : int(wxID_CANCEL); };
    answers.queueAnswer(answer);
    // The action is called directly with the button's id, so no preferences dialog has to be
    // built; the caption below tells which dialog came up.
    onPreferencesDialogAction(nullptr, kPrefsEditVideoOverlaysButtonId);
    answers.runPending();
    const std::vector<ZBDialogQuestion> dialogs = asked(ZBDialogQuestion::Modal);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, "Edit Video Overlays");
}

TEST_F(VideoOverlaysEditorTest, TheShaderListRenamesAndRemovesThroughTheLayer)
{
    ASSERT_NE(shaderOverlayLayer, nullptr);
    // Replaces whatever shaders the program started with by three known ones, so that row numbers
    // are fixed.
    shaderOverlayLayer->removeAllShaders();
    for (const char* name : {"Waves", "Stars", "Tunnel"})
        shaderOverlayLayer->addShader({ZBString(name), ZBString(name), ZBString(std::string(name) + ".glsl")});
    // Runs the tasks waiting for the main thread, so that news of these changes is delivered
    // before the dialog opens.
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();

    std::vector<std::string> rowsAtStart, rowsAtEnd;
    size_t questionsWithoutSelection = 0;
    ZBDialogAnswer answer;
    // The rows go from Waves, Stars, Tunnel to Waves, Neon, Tunnel by the rename; the cancelled
    // and the refused rename leave them alone, and removing row 0 leaves Neon, Tunnel.
    answer.script = [&](wxDialog& dialog) {
        auto& list = control<wxListBox>(dialog, shaderlist::kList);
        for (unsigned n = 0; n < list.GetCount(); ++n)
            rowsAtStart.push_back(list.GetString(n).utf8_string());
        // No selection: nothing is asked.
        list.SetSelection(wxNOT_FOUND);
        click(dialog, shaderlist::kRename);
        click(dialog, shaderlist::kRemove);
        questionsWithoutSelection = answers.questions().size();
        list.SetSelection(1);
        answerQuestion(true, "Neon");
        click(dialog, shaderlist::kRename);
        // An empty answer changes nothing.
        answerQuestion(false);
        click(dialog, shaderlist::kRename);
        // The layer refuses a shader it no longer has: the row stays.
        list.SetSelection(2);
        // Taken out behind the dialog's back: the list still shows row 2, so the rename is asked
        // for and then turned down by the layer.
        shaderOverlayLayer->removeShader(2);
        answerQuestion(true, "Gone");
        click(dialog, shaderlist::kRename);
        list.SetSelection(0);
        click(dialog, shaderlist::kRemove);
        for (unsigned n = 0; n < list.GetCount(); ++n)
            rowsAtEnd.push_back(list.GetString(n).utf8_string());
        click(dialog, shaderlist::kClose);
        // Returns the code that the close button has just set, so the dialog ends as it would for
        // a user.
        return dialog.GetReturnCode();
    };
    answers.queueAnswer(answer);
    // The shader drop-down's "Edit shaders ..." item opens the list once its event has returned.
    {
        // The braces give the skin's lock back before the pending work opens the dialog.
        ZBSkin::LockGuard guard(*window->getSkin());
        auto* shaders = dynamic_cast<ZBNodeDropDown*>(findControl(*window->getSkin(), "dropdown_video_shader", -1));
        ASSERT_NE(shaders, nullptr);
        FVideoShaderCallback(ZBOverlayGraphicsShaderLayer::shaderListChanged);
        // The item is found by its value, because its position depends on how many shaders are
        // listed.
        int edit = -1;
        for (int n = 0; n < shaders->getItemCount(); ++n)
            if (shaders->getItemValue(n) == kShaderItemEdit)
                edit = n;
        ASSERT_GE(edit, 0);
        shaders->setSelection(edit, true);
    }
    answers.runPending();
    const std::vector<ZBDialogQuestion> dialogs = asked(ZBDialogQuestion::Modal);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, "Edit shaders");
    EXPECT_EQ(rowsAtStart, (std::vector<std::string>{"Waves", "Stars", "Tunnel"}));
    EXPECT_EQ(questionsWithoutSelection, 1u);   // the dialog itself
    EXPECT_EQ(rowsAtEnd, (std::vector<std::string>{"Neon", "Tunnel"}));
    const std::vector<ZBDialogQuestion> texts = asked(ZBDialogQuestion::Text);
    // Three name questions: the rename to Neon, the cancelled one and the one the layer refused.
    // The clicks without a selection added none.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].caption, "Rename shader");
    EXPECT_EQ(texts[0].message, "Please edit the shader name");
    // The layer holds one shader while the dialog showed two rows, because Tunnel was removed from
    // the layer only.
    ASSERT_EQ(shaderOverlayLayer->getShaderCount(), 1);
    EXPECT_EQ(shaderOverlayLayer->getShaderName(0).toStdString(), "Neon");
    // The layer tells the drop-down, which shows the new name.
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();
    ZBSkin::LockGuard guard(*window->getSkin());
    auto* shaders = dynamic_cast<ZBNodeDropDown*>(findControl(*window->getSkin(), "dropdown_video_shader", -1));
    // The shader at layer index 0 is item 1 of the drop-down, as another item stands before the
    // shaders.
    EXPECT_EQ(shaders->getItemText(1).toStdString(), "Neon");
}

TEST_F(VideoOverlaysEditorTest, AddInTheShaderListClosesItAndAsksForTheShadersAddress)
{
    ZBDialogAnswer answer;
    answer.script = [&](wxDialog& dialog) {
        // The button ends the list with a return code of its own, which the script passes on
        // unchanged.
        click(dialog, shaderlist::kAdd);
        return dialog.GetReturnCode();
    };
    answers.queueAnswer(answer);
    editShaders();
    // No address question may have come up when the call returns; it is raised by the pending
    // work, after the list dialog has closed, so the two never stand open together.
    EXPECT_TRUE(asked(ZBDialogQuestion::Text).empty());
    answers.runPending();
    const std::vector<ZBDialogQuestion> texts = asked(ZBDialogQuestion::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].caption, "Add a new shader");
}

} // namespace
