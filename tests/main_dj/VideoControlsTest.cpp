/*
 * Tests what the video panel controls: the overlay layers, the drop-downs for effects,
 * transitions, shaders and overlay pages, the singer ticker and the linked videos. The fixture
 * loads the shipped skin, shows its own singer list and offers helpers that choose entries as a
 * user would and read back what a layer shows. Results arrive by two routes: tasks on the main
 * queue, which the tests run by hand, and lists committed for the render thread, which the tests
 * take over by calling render. Code that touches skin nodes holds the skin lock and gives it up
 * before the main queue runs. Some tests stop the program themselves, since that is when the
 * overlay page is saved.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/video/VideoControls.h"
#include "opengl_directx/ZBOverlayGraphicsLayers.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "opengl_directx/ZBOverlayGraphicsSimple.h"
#include "opengl_directx/ZBOverlayItem.h"
#include "opengl_directx/ZBOverlayList.h"
#include "opengl_directx/ZBOverlayPageLoader.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/common/Await.h"
#include "tests/gui/ImageTestSupport.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/CapturedLog.h"

namespace {

// A rotation entry: singer, song title (none: an entry without a track), flags.
struct Singer {
    std::string name;
    const char* title = nullptr;
    bool current = false;
    bool needsApproval = false;
};

// The program with the shipped skin; the side list shows a singer list of the test's own.
class VideoControlsTest : public HeadlessProgramTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(window->loadSkin(ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml"),
                                     ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks_1280x720.png"), 1280,
                                     720, 1, 1.0f));
        singers = ZBList::create(ZBString("singers under test"), false, 0, 0);
        ZBSkin::LockGuard guard(*window->getSkin());
        // The shipped skin must be loaded by now, because the list goes to a node of that skin.
        auto* sidelist = dynamic_cast<ZBNodePlaylist*>(findControl(*window->getSkin(), "sidelist", -1));
        ASSERT_NE(sidelist, nullptr);
        sidelist->setList(singers);
    }
    void TearDown() override
    {
        // A test may already have stopped the program, so the window is checked before each use.
        if (window && window->getSkin()) {
            ZBSkin::LockGuard guard(*window->getSkin());
            if (auto* sidelist = dynamic_cast<ZBNodePlaylist*>(findControl(*window->getSkin(), "sidelist", -1)))
                sidelist->setList(nullptr);
        }
        if (window)
            stopProgram();
        // Deleted last, when the view has let go of the list and the program has stopped, so
        // nothing can still read from it.
        if (singers) {
            ZBList::unregister(singers);
            delete singers;
        }
    }

    void setRotation(const std::vector<Singer>& entries)
    {
        singers->clear();
        int row = 0;
        for (const Singer& singer : entries) {
            ZBListItem item;
            if (singer.title) {
                TZBDatabaseTrack record;
                // The singer's name is part of the path, so two singers with the same song title
                // get separate library records.
                record.tags[TAG_FILENAME] = ZBString("/karaoke/" + singer.name + "-" + singer.title + ".mp4");
                // The artist is made from the title with "By " in front, so the expected overlay
                // lines can tell the two apart.
                record.tags[TAG_ARTIST] = ZBString("By " + std::string(singer.title));
                record.tags[TAG_TITLE] = ZBString(singer.title);
                item.id = ZBDatabase::getInstance()->addTrack(&record);
            }
            // An entry without a title keeps the id of a fresh item and therefore has no track
            // behind it.
            item.singerName = ZBString(singer.name);
            item.currentSinger = singer.current;
            item.needsApproval = singer.needsApproval;
            singers->insertItem(item, row++, false, true);
        }
    }
    void setInt(const char* name, int32_t value) { getPreferences()->setInt(name, value, false, ZBPreferences::Program); }
    void setText(const char* name, const std::string& value)
    {
        getPreferences()->setStringZB(name, ZBString(value), false, ZBPreferences::Program);
    }

    std::vector<std::string> tickerTexts()
    {
        std::vector<std::string> texts;
        // Asks for the ticker's items directly, so no ticker has to run or be drawn.
        for (const ZBTickerItemSource& item : singerTickerItems(singers))
            texts.push_back(item.text);
        return texts;
    }
    // The texts the next-singer layer hands to the render thread, with their heights.
    std::vector<std::pair<std::string, double>> overlayTexts()
    {
        updateKaraokeOverlays();
        EXPECT_NE(karaokeMessageLayer, nullptr);
        // The EXPECT above does not leave the function, so the null layer has to be handled here.
        if (!karaokeMessageLayer)
            return {};
        // Hidden, the render pass only takes the committed list.
        karaokeMessageLayer->setVisible(false);
        karaokeMessageLayer->render(0, nullptr, 1280, 720);
        std::vector<std::pair<std::string, double>> texts;
        // Other kinds of item are skipped. The heading comes first among the texts, followed by
        // one line per singer.
        for (const ZBOverlayItem& item : karaokeMessageLayer->getShownItems())
            if (item.type == kOverlayItemText)
                texts.emplace_back(item.text, item.y);
        return texts;
    }
    ZBNodeDropDown* dropDown(const char* name)
    {
        return dynamic_cast<ZBNodeDropDown*>(findControl(*window->getSkin(), name, -1));
    }
    std::vector<std::pair<std::string, int64_t>> items(ZBNodeDropDown* node)
    {
        // Separators are included with their empty text, so an index here is the same as the one
        // setSelection takes.
        std::vector<std::pair<std::string, int64_t>> all;
        for (int32_t n = 0; n < node->getItemCount(); ++n)
            all.emplace_back(node->getItemText(n).toStdString(), node->getItemValue(n));
        return all;
    }

    // Chooses the overlay page of that name in the video panel as the user does, lets the main
    // queue run, and answers the name the drop-down then shows.
    std::string pickOverlayPage(const std::string& name)
    {
        {
            // The inner block frees the skin lock before the main queue runs, so the tasks do not
            // run under it. If no entry has the name, nothing is chosen and the old selection is
            // answered.
            ZBSkin::LockGuard guard(*window->getSkin());
            ZBNodeDropDown* node = dropDown("dropdown_video_overlay");
            for (int32_t n = 0; n < node->getItemCount(); ++n)
                if (node->getItemText(n).toStdString() == name)
                    node->setSelection(n, true);
        }
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
        ZBSkin::LockGuard guard(*window->getSkin());
        // Looked up and read again after the queue has run, because a page that is refused puts
        // the earlier selection back.
        ZBNodeDropDown* node = dropDown("dropdown_video_overlay");
        return node->getItemText(node->getSelection()).toStdString();
    }
    // Takes the overlay-list layer's lists as the render thread does until it shows count items.
    bool awaitShownOverlays(size_t count)
    {
        if (!overlayListLayer)
            return false;
        // The visible state is put back at the end, so a test can still check it after waiting.
        const bool visible = overlayListLayer->isVisible() != 0;
        overlayListLayer->setVisible(false);   // hidden, a render pass only takes the committed list
        const bool shown = awaitCondition(
            [&] {
                // The list is prepared on another thread, so each poll renders again to take
                // whatever has been committed by then.
                overlayListLayer->render(0, nullptr, 1280, 720);
                return overlayListLayer->getShownItems().size() == count;
            },
            std::chrono::seconds(60));
        overlayListLayer->setVisible(visible);
        return shown;
    }

    ZBList* singers = nullptr;
};

TEST_F(VideoControlsTest, StartUpMakesTheLayersInTheirOrderAndFillsTheDropDowns)
{
    ASSERT_NE(karaokeMessageLayer, nullptr);
    ASSERT_NE(shaderOverlayLayer, nullptr);
    ASSERT_NE(overlayListLayer, nullptr);
    ZBOverlayGraphicsLayers* container = videoMixLink().overlayGraphicsLayers();
    ASSERT_NE(container, nullptr);
    // Shaders are not on top by default: the mix draws the shader layer itself.
    EXPECT_EQ(container->getLayers(), (std::vector<ZBOverlayGraphicsLayerBase*>{karaokeMessageLayer.get(),
                                                                               overlayListLayer.get()}));
    // The lock is held to the end of the test, since everything that follows reads skin nodes.
    ZBSkin::LockGuard guard(*window->getSkin());
    for (const char* name : {"dropdown_video_transition"}) {
        ZBNodeDropDown* node = dropDown(name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->getItemCount(), 11);
        EXPECT_EQ(node->getItemText(1).toStdString(), "Cut");
    }
    // The effect drop-down exists once per deck, unlike the transition, which is looked up with -1
    // for no deck.
    for (int32_t deck : {0, 1}) {
        auto* effects = dynamic_cast<ZBNodeDropDown*>(findControl(*window->getSkin(), "dropdown_video_fx", deck));
        ASSERT_NE(effects, nullptr) << deck;
        EXPECT_EQ(effects->getItemCount(), 11);
        EXPECT_EQ(effects->getItemText(3).toStdString(), "Invert");
    }
    EXPECT_NE(dropDown("dropdown_video_overlay"), nullptr);
    EXPECT_NE(dropDown("dropdown_video_shader"), nullptr);
    EXPECT_NE(findControl(*window->getSkin(), "enable_video_overlays", -1), nullptr);
}

TEST_F(VideoControlsTest, ASkinChangeLeavesTheVideoDropDownsFilledWithTheCurrentChoices)
{
    ASSERT_NE(shaderOverlayLayer, nullptr);
    shaderOverlayLayer->removeAllShaders();
    shaderOverlayLayer->addShader({ZBString("Waves"), ZBString("w1"), ZBString("w1.glsl")});
    // The shader list's change is worked off on the main queue, so that is run before the choices
    // are made.
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        // Deck 1 gets a choice and deck 0 does not, so a mix-up of the decks would show after the
        // skin change.
        dynamic_cast<ZBNodeDropDown*>(findControl(*window->getSkin(), "dropdown_video_fx", 1))->setSelection(3, true);
        dropDown("dropdown_video_transition")->setSelection(2, true);
        // The drop-downs are emptied by hand, so any entries found later must have been filled in
        // by the skin change. Not every name exists for each deck number, hence the check on the
        // node.
        for (const char* name : {"dropdown_video_fx", "dropdown_video_transition", "dropdown_video_overlay",
                                 "dropdown_video_shader"})
            for (int32_t deck : {-1, 0, 1})
                if (auto* node = dynamic_cast<ZBNodeDropDown*>(findControl(*window->getSkin(), name, deck)))
                    node->clearItems();
    }
    // The skin is loaded with the lock free; the block above has ended for that reason.
    ASSERT_TRUE(window->loadSkin(ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml"),
                                 ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks_1280x720.png"), 1280, 720,
                                 1, 1.0f));
    ZBSkin::LockGuard guard(*window->getSkin());
    for (int32_t deck : {0, 1}) {
        auto* effects = dynamic_cast<ZBNodeDropDown*>(findControl(*window->getSkin(), "dropdown_video_fx", deck));
        ASSERT_NE(effects, nullptr);
        EXPECT_EQ(effects->getItemCount(), 11);
        // Entries and selection are restored separately: a drop-down that was merely filled again
        // would stand at 0 on both decks.
        EXPECT_EQ(effects->getSelection(), deck == 1 ? 3 : 0);
    }
    EXPECT_EQ(dropDown("dropdown_video_transition")->getItemCount(), 11);
    EXPECT_EQ(dropDown("dropdown_video_transition")->getSelection(), 2);
    EXPECT_EQ(items(dropDown("dropdown_video_overlay")).at(0).first, "- none -");
    // A shader's value is its index plus one, with 0 for none. The two commands have values of
    // 1000 and above, away from the shaders.
    EXPECT_EQ(items(dropDown("dropdown_video_shader")),
              (std::vector<std::pair<std::string, int64_t>>{
                  {"No shader", 0}, {"Waves", 1}, {"", 0}, {"Edit shaders ...", 1001}, {"Add a new shader ...", 1000}}));
}

TEST_F(VideoControlsTest, EffectAndTransitionChoicesReachTheMix)
{
    // Each call is stored with a leading 0 for an effect or 1 for a transition, so one comparison
    // checks kinds, arguments and order.
    std::vector<std::vector<int32_t>> calls;
    videoMixLink().setVideoEffect = [&](int32_t api, int32_t deck, int32_t effect, int32_t force) {
        calls.push_back({0, api, deck, effect, force});
    };
    videoMixLink().setVideoTransition = [&](int32_t api, int32_t transition) { calls.push_back({1, api, transition}); };
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        dynamic_cast<ZBNodeDropDown*>(findControl(*window->getSkin(), "dropdown_video_fx", 1))->setSelection(3, true);
        dropDown("dropdown_video_transition")->setSelection(1, true);
    }
    // The callbacks refer to a local of this test, so the link is reset before that goes out of
    // scope.
    resetVideoMixLink();
    // Reads as effect 3 on deck 1 without force, then transition 1, both with api 1.
    EXPECT_EQ(calls, (std::vector<std::vector<int32_t>>{{0, 1, 1, 3, 0}, {1, 1, 1}}));
}

TEST_F(VideoControlsTest, TickerAndNextSingerOverlayFollowTheRotation)
{
    // Thirty bytes, six more than the 24 that the overlay keeps of a name.
    const std::string longName(30, 'n');
    // "ü" takes bytes 23 and 24: the cut goes before it.
    const std::string umlautName = std::string(23, 'u') + "\xC3\xBC" + "tail";
    struct Case {
        const char* what;
        std::vector<Singer> rotation;
        // Counts waiting singers: with 2, both B and C are shown although A is on stage as well.
        int32_t singersShown;
        int32_t showEmpty;
        // Shown when nobody is waiting. The value "* * *" counts as no message and leaves the
        // ticker empty.
        std::string custom;
        // One text per ticker item. The heading is part of the first upcoming item, and each item
        // but the last ends in a comma and a space.
        std::vector<std::string> ticker;
        std::vector<std::string> lines;   // overlay texts after the title
    };
    // Singers who are left out take no number: when D is hidden or F waits for approval, the next
    // singer becomes number 1.
    const Case cases[] = {
        {"A on stage, B and C waiting",
         {{"A", "Song A", true}, {"B", "Song B"}, {"C", "Song C"}},
         2, 0, "",
         {"Now appearing: A (Song A)", "Upcoming: 1. B (Song B), ", "2. C (Song C)"},
         {"1. B: By Song B - Song B", "2. C: By Song C - Song C"}},
        {"empty rotation, placeholder message", {}, 2, 0, "* * *", {}, {}},
        {"empty rotation, own message", {}, 2, 0, "Welcome", {"Welcome"}, {}},
        {"long name whole in the ticker, cut in the overlay",
         {{longName, "Hit"}},
         1, 0, "",
         {"Upcoming: 1. " + longName + " (Hit)"},
         {"1. " + longName.substr(0, 24) + "...: By Hit - Hit"}},
        {"multi-byte character at the cut",
         {{umlautName, "Hit"}},
         1, 0, "",
         {"Upcoming: 1. " + umlautName + " (Hit)"},
         {"1. " + std::string(23, 'u') + "...: By Hit - Hit"}},
        {"singer without a song shown",
         {{"D"}, {"E", "Song E"}},
         2, 1, "",
         {"Upcoming: 1. D (Pick a song), ", "2. E (Song E)"},
         {"1. D: Pick a song", "2. E: By Song E - Song E"}},
        {"singer without a song hidden",
         {{"D"}, {"E", "Song E"}},
         2, 0, "",
         {"Upcoming: 1. E (Song E)"},
         {"1. E: By Song E - Song E"}},
        {"waiting for approval", {{"F", "Song F", false, true}, {"G", "Song G"}}, 3, 0, "",
         {"Upcoming: 1. G (Song G)"}, {"1. G: By Song G - Song G"}},
    };
    // The headings are the same for all cases, so they are set once; the loop changes the settings
    // that the cases differ in.
    setText("BMQCustomMessageNowAppearing", "Now appearing:");
    setText("BMQCustomMessageUpcoming", "Upcoming:");
    setText("BMQCustomMessagePickSong", "Pick a song");
    setText("BMQCustomMessageNextSinger", "Next singers");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rotation is cleared and filled again for each case, so no singer carries over from
        // the one before.
        setRotation(c.rotation);
        setInt("BMQSingersNum", c.singersShown);
        setInt("BMQShowEmptySingers", c.showEmpty);
        setText("BMQTickerCustomMessage", c.custom);
        EXPECT_EQ(tickerTexts(), c.ticker);
        const auto texts = overlayTexts();
        std::vector<std::string> lines;
        // Starts at 1 because text 0 is the heading, which is checked on its own below.
        for (size_t n = 1; n < texts.size(); ++n)
            lines.push_back(texts[n].first);
        EXPECT_EQ(lines, c.lines);
        if (!c.lines.empty()) {
            // The index below needs at least one text, and a failed EXPECT_EQ above would not have
            // stopped the test.
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts[0].first, "Next singers");
            EXPECT_NEAR(texts[0].second, 0.81, 1e-6);
            // Lines step down by 0.6 / max(singers shown, 3) from 0.6.
            for (size_t n = 1; n < texts.size(); ++n)
                EXPECT_NEAR(texts[n].second, 0.6 - 0.6 / std::max(c.singersShown, 3) * double(n - 1), 1e-6);
        } else {
            // With no singer to announce, the heading is left out too.
            EXPECT_TRUE(texts.empty());
        }
    }
}

TEST_F(VideoControlsTest, ShaderDropDownFollowsTheListAndKeepsTheRunningShader)
{
    ASSERT_NE(shaderOverlayLayer, nullptr);
    shaderOverlayLayer->removeAllShaders();
    shaderOverlayLayer->addShader({ZBString("Waves"), ZBString("w1"), ZBString("w1.glsl")});
    shaderOverlayLayer->addShader({ZBString("Stars"), ZBString("s1"), ZBString("s1.glsl")});
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();
    // The list event is also sent directly, and the answer true says that it was handled.
    ASSERT_TRUE(FVideoShaderCallback(ZBOverlayGraphicsShaderLayer::shaderListChanged));
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        ZBNodeDropDown* shaders = dropDown("dropdown_video_shader");
        ASSERT_NE(shaders, nullptr);
        EXPECT_EQ(items(shaders), (std::vector<std::pair<std::string, int64_t>>{{"No shader", 0},
                                                                                {"Waves", 1},
                                                                                {"Stars", 2},
                                                                                {"", 0},
                                                                                {"Edit shaders ...", 1001},
                                                                                {"Add a new shader ...", 1000}}));
        // Filling the list must not choose a shader by itself, though two are now on offer.
        EXPECT_EQ(shaders->getSelection(), 0);
    }
    // The separator: logged, the drop-down back on the running shader (none).
    const std::string log = capturedLog([&] {
        ZBSkin::LockGuard guard(*window->getSkin());
        // Entry 3 is the empty separator after the two shaders. Choosing it must not start
        // anything.
        dropDown("dropdown_video_shader")->setSelection(3, true);
    });
    EXPECT_TRUE(logContains(log, "FVideoShaderOnChange: unknown value")) << log;
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        EXPECT_EQ(dropDown("dropdown_video_shader")->getSelection(), 0);
    }
    // A cancelled prompt: no download, the shader stays.
    ZBDialogAnswer cancel;
    // A default answer has ok unset, which the prompt takes as cancelled.
    answers.queueAnswer(cancel);
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        dropDown("dropdown_video_shader")->setSelection(5, true);
        // Read under the same lock as the choice: the command entry gives way to the running
        // shader at once, without the main queue.
        EXPECT_EQ(dropDown("dropdown_video_shader")->getSelection(), 0);
    }
    // -1 means that no shader runs, which the drop-down shows as entry 0.
    EXPECT_EQ(shaderOverlayLayer->getCurrentShader(), -1);
    const auto asked = answers.questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, ZBDialogQuestion::Text);
    // An address before the layer has drawn: nothing is fetched, and a message box says why.
    ZBDialogAnswer address;
    address.ok = true;
    address.text = "https://shaders.example/view/abc";
    answers.queueAnswer(address);
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        dropDown("dropdown_video_shader")->setSelection(5, true);
    }
    // The main queue is run before the questions are counted, so that anything the refused
    // download left there has been done.
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();
    const auto after = answers.questions();
    // The count covers the whole test: the cancelled prompt, the second prompt and the message
    // box, which is therefore number 2.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].kind, ZBDialogQuestion::Box);
    EXPECT_EQ(after[2].message, "error: texture is not available");
    EXPECT_TRUE(logContains(capturedLog([] { FVideoShaderCallback(7); }), "FVideoShaderCallback: unknown event"));
}

TEST_F(VideoControlsTest, OverlayPagesListTheFolderAndSelectTheCurrentPage)
{
    namespace fs = std::filesystem;
    const fs::path pages = temp / "pages";
    const fs::path empty = temp / "no pages";
    fs::create_directories(pages);
    fs::create_directories(empty);
    // The text file has the same contents as the pages, so it can be left out for its extension
    // alone.
    for (const char* name : {"a.xml", "b.xml", "notes.txt"})
        std::ofstream(pages / name) << "<overlays version=\"1\"></overlays>\n";
    // Lies beside the pages folder, so listing the folder cannot find it.
    const fs::path outside = temp / "elsewhere.xml";
    std::ofstream(outside) << "<overlays version=\"1\"></overlays>\n";
    struct Case {
        fs::path folder;
        fs::path current;
        std::vector<std::string> items;
        int32_t selection;
    };
    // A current page from elsewhere is added after the folder's own pages and selected. A folder
    // without pages gives "- none -" alone, even though a current page is set.
    const Case cases[] = {
        {pages, pages / "b.xml", {"a", "b"}, 1},
        {empty, pages / "b.xml", {"- none -"}, 0},
        {pages, outside, {"a", "b", "elsewhere"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string() + " " + c.current.string());
        // The preference is set before the list is filled, because filling takes the selection
        // from it.
        setText("CurrentOverlaysFilename", c.current.string());
        fillOverlayPageList(ZBString(c.folder.string()), true);
        ZBSkin::LockGuard guard(*window->getSkin());
        ZBNodeDropDown* node = dropDown("dropdown_video_overlay");
        ASSERT_NE(node, nullptr);
        std::vector<std::string> texts;
        for (const auto& item : items(node))
            texts.push_back(item.first);
        EXPECT_EQ(texts, c.items);
        EXPECT_EQ(node->getSelection(), c.selection);
    }
}

TEST_F(VideoControlsTest, ChoosingAPageShowsItsEnabledEntriesAndShutdownSavesTheList)
{
    namespace fs = std::filesystem;
    const fs::path pages = temp / "pages";
    fs::create_directories(pages);
    ZBOverlayList page;
    // One entry is enabled and one is not, so a shown count of 1 proves that the switch of an
    // entry is respected.
    page.addNewItem(true, -1);
    page.getItem(0)->nametext = ZBString("Red words");
    page.getItem(0)->cr = 1, page.getItem(0)->cg = 0, page.getItem(0)->cb = 0;
    page.addNewItem(false, -1);
    ASSERT_TRUE(page.saveToXml(ZBString((pages / "show.xml").string())));
    fillOverlayPageList(ZBString(pages.string()), false);
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        // The folder holds a single page, so entry 0 is it.
        dropDown("dropdown_video_overlay")->setSelection(0, true);
    }
    EXPECT_EQ(getPreferenceString("CurrentOverlaysFilename", ZBString()).toStdString(), (pages / "show.xml").string());
    ASSERT_NE(overlayListLayer, nullptr);
    // The count alone could be right by chance, so the text is compared as well.
    ASSERT_TRUE(awaitShownOverlays(1)) << "the page is rasterised off the GUI thread and then shown";
    EXPECT_STREQ(overlayListLayer->getShownItems()[0].text, "Red words");
    // The switch hides and shows the layer and remembers it.
    FEnableVideoOverlays(1, 0, -1, nullptr);
    EXPECT_EQ(overlayListLayer->isVisible(), 1);
    FEnableVideoOverlays(0, 0, -1, nullptr);
    EXPECT_EQ(overlayListLayer->isVisible(), 0);
    // The default passed here is 1, so the 0 must come from the stored preference.
    EXPECT_EQ(getPreferenceInt("CurrentOverlaysVisible", 1), 0);

    // Added to the list in memory and not saved by the test, so it can reach the file only through
    // the shutdown.
    overlayList().addNewItem(true, -1);
    stopProgram();
    ZBOverlayList saved;
    ASSERT_TRUE(saved.loadFromXml(ZBString((pages / "show.xml").string()), ZBString()));
    // Two entries from the page, the disabled one included, and the one added while it was shown.
    EXPECT_EQ(saved.getCount(), 3);
}

TEST_F(VideoControlsTest, ARefusedShaderPutsTheDropDownBackAndABoxSaysWhy)
{
    ASSERT_NE(shaderOverlayLayer, nullptr);
    const std::filesystem::path folder = getShadersFolder().toStdString();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "st-solid.frag") << "float4 st_main(VOut input) {\n    return float4(1.0, 0.5, 0.0, 1.0);\n}\n";
    // 300 KiB of comment is over the 256 KiB limit, so the shader is refused for its size and not
    // for its contents.
    std::ofstream(folder / "st-large.frag") << "// " << std::string(300 * 1024, 'x') << "\n";
    // The list is emptied first, so the indexes used below are 0 for Solid and 1 for Large.
    shaderOverlayLayer->removeAllShaders();
    shaderOverlayLayer->addShader({ZBString("Solid"), ZBString("solid"), ZBString("st-solid.frag")});
    shaderOverlayLayer->addShader({ZBString("Large"), ZBString("large"), ZBString("st-large.frag")});
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();

    // The video mix's render thread draws the layer; here the test draws its frames.
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    const auto frame = [&] { shaderOverlayLayer->render(1.0 / 30.0, context, 1280, 720); };
    // The first shader has to be drawing before the second is picked, because the message names it
    // as the one that comes back.
    shaderOverlayLayer->setCurrentShader(0);
    frame();
    // The shader becomes ready in the background, so the test waits before it draws the next frame
    // with it.
    ASSERT_TRUE(awaitCondition([&] { return shaderOverlayLayer->isShaderActive(); }));
    frame();
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();

    {
        ZBSkin::LockGuard guard(*window->getSkin());
        // Entry 2 is Large, shader index 1, since entry 0 stands for no shader.
        dropDown("dropdown_video_shader")->setSelection(2, true);
    }
    // The choice is taken at once and the refusal comes later, while frames are being drawn.
    EXPECT_EQ(shaderOverlayLayer->getCurrentShader(), 1);
    ASSERT_TRUE(awaitCondition([&] {
        // Each poll does both jobs: a frame lets the layer notice the refusal, and the main queue
        // lets the box open.
        frame();
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
        return !answers.questions(ZBDialogQuestion::Box).empty();
    }));
    const auto boxes = answers.questions(ZBDialogQuestion::Box);
    // Several frames may have passed by now, yet the refusal must be told once.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "The shader 'Large' is larger than 256 KiB. The shader 'Solid' is shown again.");
    EXPECT_EQ(shaderOverlayLayer->getCurrentShader(), 0);
    ZBSkin::LockGuard guard(*window->getSkin());
    EXPECT_EQ(dropDown("dropdown_video_shader")->getSelection(), 1) << "back on the shader that draws";
}

TEST_F(VideoControlsTest, PickingAFileThatIsNoOverlayPageLeavesItAndTheCurrentPageAlone)
{
    namespace fs = std::filesystem;
    const fs::path pages = temp / "pages";
    fs::create_directories(pages);
    ZBOverlayList page;
    page.addNewItem(true, -1);
    page.getItem(0)->nametext = ZBString("Kept words");
    ASSERT_TRUE(page.saveToXml(ZBString((pages / "show.xml").string())));
    // Another program's file that happens to sit in the folder.
    const std::string foreignBytes = "<?xml version=\"1.0\"?>\n<playlist><track name=\"mine\"/></playlist>\n";
    // Written in binary mode, so the comparison of bytes at the end is not upset by translated
    // line ends.
    std::ofstream(pages / "foreign.xml", std::ios::binary) << foreignBytes;
    fillOverlayPageList(ZBString(pages.string()), false);
    // A proper page is chosen first, so there is something to go back to when the next choice is
    // refused.
    ASSERT_EQ(pickOverlayPage("show"), "show");
    ASSERT_EQ(getPreferenceString("CurrentOverlaysFilename", ZBString()).toStdString(), (pages / "show.xml").string());
    // Counted here so that questions asked earlier do not matter.
    const size_t questionsBefore = answers.questions().size();

    EXPECT_EQ(pickOverlayPage("foreign"), "show") << "the drop-down goes back to the page still shown";
    EXPECT_EQ(getPreferenceString("CurrentOverlaysFilename", ZBString()).toStdString(), (pages / "show.xml").string());
    // The list in memory must still be the old page. A half-loaded foreign file would otherwise be
    // what the shutdown saves.
    ASSERT_EQ(overlayList().getCount(), 1);
    EXPECT_EQ(overlayList().getItem(0)->nametext.toStdString(), "Kept words");
    const auto asked = answers.questions();
    ASSERT_EQ(asked.size(), questionsBefore + 1) << "the user is told";
    EXPECT_EQ(asked.back().kind, ZBDialogQuestion::Box);
    // The message must name the file, but its exact wording is left open.
    EXPECT_NE(asked.back().message.find((pages / "foreign.xml").string()), std::string::npos) << asked.back().message;

    // An edit after the refusal shows that the shutdown writes to the earlier page and not to the
    // file that was picked last.
    overlayList().getItem(0)->nametext = ZBString("Edited words");
    stopProgram();
    std::ifstream foreign(pages / "foreign.xml", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(foreign), {}), foreignBytes) << "byte for byte";
    // The foreign file must not have been put aside under another name with ".bad-" in it either.
    for (const auto& entry : fs::directory_iterator(pages))
        EXPECT_EQ(entry.path().filename().string().find(".bad-"), std::string::npos) << entry.path();
    ZBOverlayList saved;
    ASSERT_TRUE(saved.loadFromXml(ZBString((pages / "show.xml").string()), ZBString()));
    ASSERT_EQ(saved.getCount(), 1);
    EXPECT_EQ(saved.getItem(0)->nametext.toStdString(), "Edited words") << "the page is saved under its own name";
}

TEST_F(VideoControlsTest, AtStartUpACurrentPageThatIsNoOverlayPageStaysWhereItIs)
{
    namespace fs = std::filesystem;
    // Picked as the current page before such picks were refused.
    const fs::path foreign = temp / "foreign.xml";
    const std::string foreignBytes = "<?xml version=\"1.0\"?>\n<playlist/>\n";
    std::ofstream(foreign, std::ios::binary) << foreignBytes;
    setText("CurrentOverlaysFilename", foreign.string());
    // The program has already started, so the video controls are released and started again to
    // read the preference afresh.
    releaseVideoControls();
    startVideoControls();
    EXPECT_FALSE(overlayListLoaded) << "so nothing is saved over it";
    // The shutdown is the moment at which a loaded page is written back, so the bytes are compared
    // after it.
    stopProgram();
    std::ifstream kept(foreign, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), foreignBytes);
    for (const auto& entry : fs::directory_iterator(temp.path()))
        EXPECT_EQ(entry.path().filename().string().find(".bad-"), std::string::npos) << entry.path();
}

TEST_F(VideoControlsTest, AnOverlayPageBeyondItsCapsShowsWhatFitsAndSaysWhatWasLeftOut)
{
    namespace fs = std::filesystem;
    const fs::path pages = temp / "pages";
    fs::create_directories(pages);
    // 4096 × 4096 with alpha: 64 MiB decoded, so four of the eight fit the budget.
    initTestImageHandlers();
    const fs::path picture = pages / "huge.png";
    std::ofstream(picture, std::ios::binary)
        << encodeImage(makeImage(4096, 4096, solid(200, 30, 30, 128), true), wxBITMAP_TYPE_PNG);
    ZBOverlayList words, pictures;
    for (int n = 0; n < 5000; ++n)
        words.getItem(words.addNewItem(true, -1))->nametext = ZBString("Entry " + std::to_string(n));
    // Eight entries share one picture file; the budget counts the decoded pixels of each entry, so
    // sharing does not save anything.
    for (int n = 0; n < 8; ++n) {
        ZBOverlayListEntry& entry = *pictures.getItem(pictures.addNewItem(true, -1));
        entry.type = 1;
        entry.file = ZBString(picture.string());
    }
    ASSERT_TRUE(words.saveToXml(ZBString((pages / "words.xml").string())));
    ASSERT_TRUE(pictures.saveToXml(ZBString((pages / "pictures.xml").string())));
    fillOverlayPageList(ZBString(pages.string()), false);
    const struct {
        const char* page;
        size_t shown;
        std::string logLine;
    } cases[] = {
        // The list itself keeps its first 1000 entries; the page shows 300 of them.
        {"words", size_t(ZBOverlayPageLoader::kMaxEntries), "of 1000 enabled entries, 700 left out over the cap of 300 entries and 0 over"},
        {"pictures", 4, "of 8 enabled entries, 0 left out over the cap of 300 entries and 4 over the pixel budget of "
                        "256 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string path = (pages / (std::string(c.page) + ".xml")).string();
        bool shown = false;
        // The wait belongs inside the capture, because the line about entries left out is logged
        // while the page is being loaded.
        const std::string log = capturedLog([&] {
            EXPECT_EQ(pickOverlayPage(c.page), c.page);
            shown = awaitShownOverlays(c.shown);
        });
        EXPECT_TRUE(shown) << overlayListLayer->getShownItems().size();
        // Exactly one such line: choosing a page must not load it twice.
        EXPECT_EQ(logCount(log, "overlay page '" + path + "': " + c.logLine), 1u) << log;
        uint64_t pixelBytes = 0;
        for (const ZBOverlayItem& item : overlayListLayer->getShownItems())
            for (int32_t f = 0; item.pixelFrames && f < item.pixelFrameCount; ++f)
                pixelBytes += item.pixelFrames[f].size();
        // Four pictures of 64 MiB come to exactly 256 MiB, so the limit itself is still allowed.
        EXPECT_LE(pixelBytes, ZBOverlayPageLoader::kMaxPixelBytes);
    }
    // The pictures page came last, so the layer and the list are compared for the same page: four
    // shown, eight kept.
    EXPECT_EQ(overlayListLayer->getShownItems().size(), 4u);
    EXPECT_EQ(overlayList().getCount(), 8) << "the list keeps every entry, so saving it loses none";
}

TEST_F(VideoControlsTest, ShaderLayerPlacementAndLinkedVideos)
{
    ZBOverlayGraphicsLayers* container = videoMixLink().overlayGraphicsLayers();
    // On top, the shader layer goes between the singer messages and the overlay page, not after
    // both.
    placeShaderLayer(true);
    EXPECT_EQ(container->getLayers(),
              (std::vector<ZBOverlayGraphicsLayerBase*>{karaokeMessageLayer.get(), shaderOverlayLayer.get(),
                                                        overlayListLayer.get()}));
    // Changing the preference is enough to take the layer out again; placeShaderLayer is not
    // called by the test this time.
    setInt("ShadersOnTop", 0);
    EXPECT_EQ(container->getLayers(), (std::vector<ZBOverlayGraphicsLayerBase*>{karaokeMessageLayer.get(),
                                                                               overlayListLayer.get()}));

    namespace fs = std::filesystem;
    const fs::path videos = temp / "videos";
    fs::create_directories(videos);
    // Created in reverse order and with one file that is no video, so both the sorting and the
    // filter are tested.
    for (const char* name : {"b.mp4", "a.mkv", "notes.txt"})
        std::ofstream(videos / name) << "x";
    // The folder is scanned when the preference changes, so the list can be read straight away.
    setText("LinkVideoFolder", videos.string());
    EXPECT_EQ(linkedVideoFiles,
              (std::vector<ZBString>{ZBString((videos / "a.mkv").string()), ZBString((videos / "b.mp4").string())}));
    // Moved off zero first, so the reset that comes with an empty folder setting can be seen.
    linkedVideoNext = 1;
    setText("LinkVideoFolder", "");
    EXPECT_TRUE(linkedVideoFiles.empty());
    EXPECT_EQ(linkedVideoNext, 0u);
}

TEST(VideoControlsText, CutsAtACharacterBoundaryWithEllipsis)
{
    struct Case {
        std::string text;
        size_t limit;
        std::string expected;
    };
    // The limit counts bytes and leaves the dots out: 25 bytes become 24 and three dots. In the
    // last case a limit of 15 would split the three-byte character that starts after 14 bytes, so
    // 14 are kept.
    const Case cases[] = {
        {"short", 24, "short"},
        {std::string(24, 'x'), 24, std::string(24, 'x')},
        {std::string(25, 'x'), 24, std::string(24, 'x') + "..."},
        {std::string(14, 'x') + "\xE2\x82\xAC" + "yy", 15, std::string(14, 'x') + "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cutWithEllipsis(c.text, c.limit), c.expected) << c.text;
}

}  // namespace
