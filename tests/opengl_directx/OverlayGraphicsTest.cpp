// Timed overlay pages: documents generated in the tests, frames driven by the test (it stands for
// the render thread), the loader's body run by the test or by the layer's own thread against the
// loopback server.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBDateTime.h"
#include "common/ZBPreferences.h"
#include "opengl_directx/ZBOverlayGraphics.h"
#include "opengl_directx/ZBVideoSimpleRenderer.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/ImageTestSupport.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/VideoClips.h"

namespace {

// Seconds, as the layer's render call takes them; page and item times in the documents are
// milliseconds, so one frame advances a page by 33.33 ms.
constexpr double kFrame = 1.0 / 30.0;
// The digits run from the year down to the second, so the value ends in 143000 for 14:30:00. The
// schedule tests place their windows around this time.
constexpr ZBDateTimeValue kTestNowStart = 20261215143000;
// Tests may assign this to move the clock; SetUp puts the start value back, so a change doesn't
// leak into the next test.
ZBDateTimeValue testNow = kTestNowStart;
// Reads the variable at each call, so assigning testNow in the middle of a test takes effect at
// the layer's next look at the time.
ZBDateTimeValue testClock() { return testNow; }

// <page> with its attributes and the items (and schedules) inside.
std::string page(const std::string& attributes, const std::string& items = "", const std::string& extra = "")
{
    // The strings are pasted in unescaped: attribute values need single quotes and text that is
    // already valid XML. The extra part lands after the items element, as its sibling, which is
    // where the schedules belong.
    return "<page " + attributes + "><items>" + items + "</items>" + extra + "</page>";
}

// Wraps finished page elements in the root. An empty pages string still gives a well-formed
// document with an empty page list, which the replacing reload test relies on.
std::string document(const std::string& pages, const std::string& rootAttributes = "")
{
    return "<?xml version='1.0' encoding='UTF-8'?><overlay " + rootAttributes + "><pages>" + pages +
           "</pages></overlay>";
}

// A live-input item: kept in its page, drawn through the callable, no resources.
std::string liveItem(int id, const std::string& attributes = "")
{
    // Nothing has to be found or decoded for such an item, so it isn't dropped on loading, and
    // tests can count on it when they compare ids or positions.
    return "<item id='" + std::to_string(id) + "' type='live' " + attributes + "/>";
}

// One call of the draw callback. The id is copied, while the page is a bare pointer into the
// layer, to be compared and not followed once the layer may have deleted the page.
struct DrawnItem {
    int32_t id;
    const ZBOverlayPage* page;
};

// Base fixture: a layer without its own thread, whose draw callback notes the items instead of
// painting them. A test advances time with frame() and loads on its own thread, so the results can
// be checked straight after each call.
struct OverlayPagesTest : testing::Test {
    // The layer is a member with an initialiser, so it already exists here; the fixed clock is in
    // place before the test loads its first page.
    void SetUp() override
    {
        testNow = kTestNowStart;
        setDateTimeNowSource(testClock);
    }
    // The layer goes first and the real clock comes back last, so nothing in the layer sees the
    // time source change under it. A test that destroys the layer must put another in its place,
    // since stop() is called on it here without a check.
    void TearDown() override
    {
        layer->stop();
        layer.reset();
        setDateTimeNowSource(nullptr);
    }

    // One frame of the layer; answers the ids of the items it drew.
    std::vector<int32_t> frame(double dt = kFrame)
    {
        // The callback appends to this list during render, so clearing it first makes the result
        // cover this one frame.
        drawn.clear();
        layer->render(dt, context, 1280, 720);
        std::vector<int32_t> ids;
        for (const DrawnItem& item : drawn) {
            // The current page is read after render has returned. The check therefore also shows
            // that a page switch within the frame comes before the drawing.
            EXPECT_EQ(item.page, layer->getCurrentPage()) << "items are drawn with their page";
            ids.push_back(item.id);
        }
        return ids;
    }

    // The value -1 can stand for "no page" because the reader turns negative page ids into 0, so
    // no loaded page has it.
    int32_t currentId() const
    {
        const ZBOverlayPage* shown = layer->getCurrentPage();
        return shown ? shown->id : -1;
    }

    // Gives the milliseconds run on the current page. The call hands out the sync id as well,
    // which isn't needed here.
    double currentElapsed() const
    {
        int32_t syncid = 0;
        double elapsed = 0;
        layer->getCurrentPageInfo(&syncid, &elapsed);
        return elapsed;
    }

    // Passes the document as text with no file path, which the layer treats as a fetched document:
    // its ClipsPath is ignored. Tests that need the clips folder write a file and pass its path
    // instead. Mode 0 loads the pages.
    void load(const std::string& xml, bool replace = false, bool replaceNow = false)
    {
        layer->addNewPagesFromXML(nullptr, xml.c_str(), 0, replace, replaceNow);
    }

    // Loads the document and shows its first page; answers that page.
    const ZBOverlayPage* loadAndShow(const std::string& xml)
    {
        // Loading only queues the pages; it takes a frame to make the first one current.
        load(xml);
        frame();
        // An ASSERT can't be used in a function that returns a value, so this one records the
        // failure and goes on. The caller then gets null.
        EXPECT_NE(layer->getCurrentPage(), nullptr);
        return layer->getCurrentPage();
    }

    // Writes an 8 by 4 picture, the size the tests later look for in pixelWidth and pixelHeight,
    // and answers its full path. The image handlers must be set up before the PNG is encoded. The
    // name may contain a subfolder, such as clips/logo.png.
    std::string writePng(const std::string& name)
    {
        initTestImageHandlers();
        return folder.write(name, encodeImage(makeImage(8, 4, solid(10, 200, 30, 255), true), wxBITMAP_TYPE_PNG));
    }

    // Members are destroyed in reverse order, so the layer goes before the list its callback
    // writes to, and the folder outlives them both.
    TempFolder folder;
    std::vector<DrawnItem> drawn;
    std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    // The last argument says whether the layer runs its own loader thread. With false, nothing is
    // fetched until the test calls loaderTick() or loads a document itself.
    std::unique_ptr<ZBOverlayGraphics> layer = std::make_unique<ZBOverlayGraphics>(
        [this](ZBOverlayItem* item, ZBOverlayPage* shown, void*, double, std::shared_ptr<ZBRenderContext>, float,
               float) { drawn.push_back({item->id, shown}); },
        nullptr, false);
};

// --- Reading documents ---------------------------------------------------------------------------

TEST_F(OverlayPagesTest, PageAttributesAndTheirDefaults)
{
    // The width of 50 is under the limit and the height of 1080 above it, so one page shows both
    // the default and a kept value. The trigger names the loopback address because showing the
    // page starts it.
    const ZBOverlayPage* shown = loadAndShow(document(
        page("id='-4' duration='1500' referencewidth='50' referenceheight='1080' trigger='http://127.0.0.1:1/t'")));
    EXPECT_EQ(shown->id, 0) << "a negative id gives 0";
    EXPECT_EQ(shown->syncid, -1);
    EXPECT_FLOAT_EQ(shown->duration, 1500);
    EXPECT_EQ(shown->referencewidth, 720) << "below 100 gives the default";
    EXPECT_EQ(shown->referenceheight, 1080);
    EXPECT_STREQ(shown->trigger, "http://127.0.0.1:1/t");
    EXPECT_FLOAT_EQ(shown->left, 0);
    EXPECT_FLOAT_EQ(shown->top, 0);
    EXPECT_FLOAT_EQ(shown->width, 1);
    EXPECT_FLOAT_EQ(shown->height, 1);
    EXPECT_FLOAT_EQ(shown->opacity, 1);
}

// All cases share one page of 1000 ms: case i becomes the item with id i. This works because items
// keep their document order and live items aren't dropped.
TEST_F(OverlayPagesTest, ItemAttributesTable)
{
    const struct {
        const char* what;
        const char* attributes;
        std::function<void(const ZBOverlayItem&)> check;
    } cases[] = {
        {"no duration lasts to the page end", "showat='200'",
         [](const ZBOverlayItem& item) {
             // The missing duration is filled from what is left of the page: 1000 - 200 = 800 ms.
             EXPECT_FLOAT_EQ(item.showAtTime, 200);
             EXPECT_FLOAT_EQ(item.duration, 800);
         }},
        {"a negative showat gives 0, a zero duration the page's", "showat='-5' duration='0'",
         [](const ZBOverlayItem& item) {
             EXPECT_FLOAT_EQ(item.showAtTime, 0);
             EXPECT_FLOAT_EQ(item.duration, 1000);
         }},
        {"finaltop 0.2 gives a final y of 0.8", "top='0.3' finaltop='0.2'",
         [](const ZBOverlayItem& item) {
             // The documents measure from the top and the item from the bottom, so y is 1 - top:
             // 0.3 gives 0.7, and finaltop 0.2 gives 0.8. The item thus moves up. Only the pair
             // that has a final value is animated, so animateX stays false.
             EXPECT_DOUBLE_EQ(item.y, 0.7);
             EXPECT_TRUE(item.animateY);
             EXPECT_FLOAT_EQ(item.startY, 0.7f);
             EXPECT_FLOAT_EQ(item.finalY, 0.8f);
             EXPECT_FALSE(item.animateX);
         }},
        {"the other animation pairs",
         "left='0.1' finalleft='0.9' width='0.2' finalwidth='0.4' height='0.1' finalheight='0.3' opacity='0.5' "
         "finalopacity='1' rotation='10' finalrotation='370'",
         [](const ZBOverlayItem& item) {
             EXPECT_TRUE(item.animateX && item.animateWidth && item.animateHeight && item.animateOpacity &&
                         item.animateRotation);
             EXPECT_FLOAT_EQ(item.startX, 0.1f);
             EXPECT_FLOAT_EQ(item.finalX, 0.9f);
             EXPECT_FLOAT_EQ(item.startWidth, 0.2f);
             EXPECT_FLOAT_EQ(item.finalWidth, 0.4f);
             EXPECT_FLOAT_EQ(item.finalHeight, 0.3f);
             EXPECT_FLOAT_EQ(item.startOpacity, 0.5f);
             // Angles aren't wrapped at 360: going from 10 to 370 is a full turn, which would be
             // no movement at all if 370 became 10.
             EXPECT_FLOAT_EQ(item.finalRotation, 370);
         }},
        {"speed 0 gives 0.01", "speed='0' separatorwidth='-3'",
         [](const ZBOverlayItem& item) {
             // Both values are raised to a lower limit: the speed to 0.01, not to zero, and the
             // negative separator width to 0.
             EXPECT_FLOAT_EQ(item.tickerSpeed, 0.01f);
             EXPECT_FLOAT_EQ(item.tickerSeparatorWidth, 0);
         }},
        {"alwaysontop Both gives 4", "alwaysontop='Both'",
         [](const ZBOverlayItem& item) { EXPECT_EQ(item.alwaysOnTopMode, 4); }},
        {"alwaysontop MUSIC gives 1", "alwaysontop='MUSIC'",
         [](const ZBOverlayItem& item) { EXPECT_EQ(item.alwaysOnTopMode, 1); }},
        {"alwaysontop marketing gives 2", "alwaysontop='marketing'",
         [](const ZBOverlayItem& item) { EXPECT_EQ(item.alwaysOnTopMode, 2); }},
        {"alwaysontop of another word gives 0", "alwaysontop='sometimes'",
         [](const ZBOverlayItem& item) { EXPECT_EQ(item.alwaysOnTopMode, 0); }},
        {"booleans", "maintainaspectratio='yes' useheightasreference='1'",
         [](const ZBOverlayItem& item) {
             // Both spellings, the word yes and the digit 1, count as true.
             EXPECT_TRUE(item.keepAspectRatio);
             EXPECT_TRUE(item.useHeightAsReference);
         }},
    };
    std::string items;
    for (size_t i = 0; i < std::size(cases); ++i)
        items += liveItem(int(i), cases[i].attributes);
    const ZBOverlayPage* shown = loadAndShow(document(page("id='1' duration='1000'", items)));
    // Stops here on a wrong count, since the loop below indexes the items by case number and would
    // run past the end.
    ASSERT_EQ(shown->items.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(shown->items[i]->type, kOverlayItemLiveInput);
        cases[i].check(*shown->items[i]);
    }
}

TEST_F(OverlayPagesTest, TypeWordsAnyCase)
{
    // The word is matched without regard to case. An unknown word doesn't drop the item: it stays
    // in the page with the type kOverlayItemNone, so the count still matches the table.
    const struct {
        const char* word;
        int32_t type;
    } cases[] = {{"Live", kOverlayItemLiveInput}, {"LIVE", kOverlayItemLiveInput}, {"hologram", kOverlayItemNone}};
    std::string items;
    for (const auto& one : cases)
        items += "<item type='" + std::string(one.word) + "'/>";
    const ZBOverlayPage* shown = loadAndShow(document(page("duration='1000'", items)));
    ASSERT_EQ(shown->items.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(shown->items[i]->type, cases[i].type) << cases[i].word;
    EXPECT_EQ(shown->items[0]->id, -1) << "an item without id";
}

TEST_F(OverlayPagesTest, ItemPropertiesApplyInOrderAndTheFileNameWins)
{
    // The second properties element of item 1 names no font, size, style or colour, which shows
    // what outlives it. The font name stays, while size, style and colour fall back to their
    // defaults: red, 1 after FF8000, ends as 0. That element also has both value and filename, to
    // show which one ends up as the text.
    const std::string items =
        "<item id='1' type='live'>"
        "<item-properties fontsize='40' fontstyle='BoldItalic' font-colour='#FF8000' fontname='Serif' value='first'/>"
        "<item-properties filename='/clips/logo.png' value='second'/>"
        "</item>"
        "<item id='2' type='live'><item-properties value='only text' fontstyle='underline'/></item>";
    const ZBOverlayPage* shown = loadAndShow(document(page("duration='1000'", items)));
    ASSERT_EQ(shown->items.size(), 2u);
    const ZBOverlayItem& first = *shown->items[0];
    EXPECT_STREQ(first.text, "/clips/logo.png") << "filename is applied after value";
    EXPECT_STREQ(first.fontName, "Serif") << "kept: the later properties name no font";
    EXPECT_EQ(first.fontSize, -1) << "each properties element sets the size, -1 when missing";
    EXPECT_EQ(first.fontStyle, -1);
    EXPECT_FLOAT_EQ(first.fontRed, 0) << "opaque black when missing";
    const ZBOverlayItem& second = *shown->items[1];
    EXPECT_STREQ(second.text, "only text");
    EXPECT_EQ(second.fontStyle, -1) << "underline is no style of pages";
}

TEST_F(OverlayPagesTest, FontPropertiesOfOneElement)
{
    // The colour has eight digits; the first three pairs are red, green and blue, so FF gives 1,
    // 80 gives 128/255 and 00 gives 0. The fourth pair isn't checked here.
    const ZBOverlayPage* shown = loadAndShow(document(page(
        "duration='1000'", "<item type='live'><item-properties fontsize='40' fontstyle='ItalicBold' "
                           "font-colour='#FF800040' fontname='Serif'/></item>")));
    const ZBOverlayItem& item = *shown->items[0];
    EXPECT_EQ(item.fontSize, 40);
    EXPECT_EQ(item.fontStyle, 2);
    EXPECT_FLOAT_EQ(item.fontRed, 1);
    EXPECT_FLOAT_EQ(item.fontGreen, 128 / 255.0f);
    EXPECT_FLOAT_EQ(item.fontBlue, 0);
    EXPECT_STREQ(item.fontName, "Serif");
}

TEST_F(OverlayPagesTest, TextAndImageItemsArePreparedOnTheLoader)
{
    // The fixture's callback makes no pixels, so any sizes found on the items must come from
    // loading and not from drawing.
    const std::string picture = writePng("logo.png");
    const ZBOverlayPage* shown = loadAndShow(document(
        page("duration='1000'", "<item id='1' type='text'><item-properties value='Happy hour' fontsize='36'/></item>"
                                "<item id='2' type='image'><item-properties filename='" + picture + "'/></item>")));
    ASSERT_EQ(shown->items.size(), 2u);
    EXPECT_EQ(shown->items[0]->pixelFrameCount, 1) << "the text was rasterised";
    EXPECT_GT(shown->items[0]->pixelWidth, 0);
    EXPECT_EQ(shown->items[1]->pixelWidth, 8) << "the picture was decoded";
    EXPECT_EQ(shown->items[1]->pixelHeight, 4);
}

TEST_F(OverlayPagesTest, TickerItemsGetATickerOfTheirFile)
{
    // The ticker reads its entries from a file of its own, so that file has to exist before the
    // page is loaded.
    const std::string items = folder.write("singers.xml", "<items><item type='text' value='Anna'/></items>");
    const ZBOverlayPage* shown = loadAndShow(document(page(
        "duration='1000'", "<item id='1' type='ticker' top='0.9' height='0.05' speed='8'><item-properties "
                           "filename='" + items + "' fontsize='30' fontname='Sans'/></item>")));
    ASSERT_EQ(shown->items.size(), 1u);
    EXPECT_NE(shown->items[0]->ticker, nullptr);
    EXPECT_EQ(shown->items[0]->videoRenderer, nullptr);
}

TEST_F(OverlayPagesTest, ADeviceResetMakesTheTexturesAgain)
{
    // The recording callback would make no textures, so this test swaps in a layer with the real
    // item drawing. The old layer is stopped before the assignment destroys it.
    layer->stop();
    layer = std::make_unique<ZBOverlayGraphics>(renderOverlayItem, nullptr, false);
    const ZBOverlayPage* shown = loadAndShow(document(page(
        "duration='1000'", "<item id='1' type='text' left='0.5' top='0.5' width='0.2' height='0.1' opacity='1'>"
                           "<item-properties value='Last orders' fontsize='36'/></item>")));
    // The pointer stays good for the whole test because the page remains the current one; the
    // reset clears the item's textures but leaves the item alone.
    ZBOverlayItem* item = shown->items[0];
    ASSERT_NE(item->textures[0], nullptr) << "the first frame made the texture";
    layer->resetAllGraphicsResourcesInUse();
    EXPECT_EQ(item->textures[0], nullptr);
    // Forgets the calls of the first frame, so the single draw counted below belongs to the frame
    // after the reset.
    context->calls.clear();
    frame();
    EXPECT_NE(item->textures[0], nullptr);
    EXPECT_EQ(context->callsNamed("drawTextureWithEffect").size(), 1u);
}

TEST_F(OverlayPagesTest, MissingFilesAreLookedUpInTheClipsFolderOrDropped)
{
    // The picture exists only in the clips subfolder, while item 1 gives its bare name. It can be
    // found only by joining the name to the clips folder.
    writePng("clips/logo.png");
    const std::string items = "<item id='1' type='image'><item-properties filename='logo.png'/></item>"
                              "<item id='2' type='image'><item-properties filename='absent.png'/></item>"
                              "<item id='3' type='video'><item-properties filename='absent.mp4'/></item>"
                              "<item id='4' type='live'/>";
    // The document goes to disk because ClipsPath is taken from a local file and not from document
    // text. The path is written without its final separator to show that one is added.
    const std::string path =
        folder.write("overlays.xml", document(page("id='7' duration='1000'", items),
                                              "ClipsPath='" + folder.path() + "/clips'"));
    std::string log = capturedLog([&] { layer->addNewPagesFromXML(path.c_str(), nullptr, 0, false, false); });
    EXPECT_EQ(layer->getClipsPath(), folder.path() + "/clips/") << "a separator is added";
    // The log counts items from 0 in document order, so item 1 is the one with id 2, and item 2
    // the one with id 3.
    EXPECT_TRUE(logContains(log, "**     error -- page id=7 item 1 NOT loaded, skipping")) << log;
    EXPECT_TRUE(logContains(log, "**     error -- page id=7 item 2 NOT loaded, skipping")) << log;
    EXPECT_FALSE(logContains(log, "item 0 NOT loaded")) << log;
    frame();
    ASSERT_NE(layer->getCurrentPage(), nullptr);
    const auto& kept = layer->getCurrentPage()->items;
    // Dropped items leave no gap: the live item with id 4 moves up to index 1.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]->id, 1);
    EXPECT_EQ(std::string(kept[0]->text), folder.path() + "/clips/logo.png");
    EXPECT_EQ(kept[0]->pixelWidth, 8);
    EXPECT_EQ(kept[1]->id, 4);
}

TEST_F(OverlayPagesTest, ModeTwoTakesOnlyTheClipsFolder)
{
    // The document has a complete page, so an empty queue afterwards shows that the mode left it
    // out and not that there was nothing to load. A path that already ends in a separator is kept
    // as it is.
    const std::string path = folder.write(
        "overlays.xml", document(page("id='1' duration='1000'", liveItem(1)), "ClipsPath='/media/clips/'"));
    layer->addNewPagesFromXML(path.c_str(), nullptr, ZBOverlayGraphics::kReloadClipsPathOnly, false, false);
    EXPECT_EQ(layer->getClipsPath(), "/media/clips/");
    EXPECT_EQ(layer->getIncomingCount(), 0u);
}

TEST_F(OverlayPagesTest, AFetchedDocumentCannotChooseTheClipsFolder)
{
    // The load helper passes text without a path, which is how a fetched document reaches the
    // parser. Only the attribute is refused, not the document.
    std::string log = capturedLog(
        [&] { load(document(page("id='1' duration='1000'", liveItem(1)), "ClipsPath='/etc'")); });
    EXPECT_EQ(layer->getClipsPath(), "");
    EXPECT_TRUE(logContains(log, "ClipsPath of a fetched document ignored")) << log;
    EXPECT_EQ(layer->getIncomingCount(), 1u) << "its pages load as ever";
}

TEST_F(OverlayPagesTest, DocumentErrorsAreLoggedAndLoadNothing)
{
    // The three ways to fail: markup that breaks off, an empty text, and well-formed XML with the
    // wrong root. The layer is shared by all cases, so the zero count also shows that nothing was
    // left behind by an earlier one.
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"<overlay><pages>", "XML not parsed successfully [addNewPagesFromXML]"},
        {"", "XML not parsed successfully [addNewPagesFromXML]"},
        {"<overlays><pages/></overlays>", "XML root node is NOT 'overlay' [addNewPagesFromXML]"},
    };
    for (const auto& one : cases) {
        std::string log = capturedLog([&] { load(one.text); });
        EXPECT_TRUE(logContains(log, one.line)) << one.text << "\n" << log;
        EXPECT_EQ(layer->getIncomingCount(), 0u);
    }
}

TEST_F(OverlayPagesTest, OverlongValuesAreCutOrRefused)
{
    // The ids run from 0 to 300, one item more than a page takes, so the one left out is id 300
    // and the last kept is 299.
    std::string items;
    for (int i = 0; i < 301; ++i)
        items += liveItem(i);
    // With the two bytes of the accented letter in front, the text comes to 1102 bytes and is cut
    // to 1023. With the leading slash, the file name comes to 1101 bytes.
    const std::string longText(1100, 'x');
    // The address is 17 + 250 = 267 bytes long. It is refused as a whole and leaves an empty
    // trigger, not a shortened address.
    const std::string longTrigger = "http://127.0.0.1/" + std::string(250, 'a');
    std::string log = capturedLog([&] {
        load(document(page("id='3' duration='1000' trigger='" + longTrigger + "'", items) +
                      page("id='4' duration='1000'",
                           "<item type='live'><item-properties value='\xC3\xA9" + longText + "'/></item>"
                           "<item type='image'><item-properties filename='/" + longText + "'/></item>")));
    });
    EXPECT_TRUE(logContains(log, "page id=3 holds 300 items: the others are ignored")) << log;
    EXPECT_TRUE(logContains(log, "trigger of page id=3 refused")) << log;
    EXPECT_TRUE(logContains(log, "text of page id=4 item 0 cut to 1023 bytes")) << log;
    EXPECT_TRUE(logContains(log, "file name of page id=4 item 1 too long")) << log;
    frame();
    const ZBOverlayPage* first = layer->getCurrentPage();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->items.size(), 300u);
    EXPECT_EQ(first->items.back()->id, 299);
    EXPECT_STREQ(first->trigger, "");
    // Only asks for the change; the frame that follows carries it out.
    layer->nextPage();
    frame();
    const ZBOverlayPage* second = layer->getCurrentPage();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->items.size(), 1u) << "the item with the long file name is dropped";
    EXPECT_EQ(std::strlen(second->items[0]->text), 1023u) << "2 + 1021 bytes: cut at a character boundary";
}

// --- Playing ---------------------------------------------------------------------------------------

TEST_F(OverlayPagesTest, PagesSwitchAtTheirEnd)
{
    load(document(page("id='1' duration='1000'", liveItem(10)) + page("id='2' duration='2000'", liveItem(20))));
    std::vector<int32_t> pageOfFrame;
    // Runs 92 frames, so the last ones fall after both pages have ended.
    for (int i = 0; i <= 91; ++i) {
        frame();
        pageOfFrame.push_back(currentId());
    }
    // Frame 0 shows page 1; 30 frames of 1/30 s later it has run its second.
    EXPECT_EQ(pageOfFrame[29], 1);
    // Thirty frames of 33.33 ms make up the 1000 ms of page 1, so frame 30 already belongs to page
    // 2. That page's 2000 ms take 60 frames, from 30 to 89.
    EXPECT_EQ(pageOfFrame[30], 2);
    EXPECT_EQ(pageOfFrame[89], 2);
    EXPECT_EQ(pageOfFrame[90], -1) << "nothing queued after page 2";
    EXPECT_EQ(drawn.size(), 0u);
}

TEST_F(OverlayPagesTest, TheOverrunIsCarriedIntoTheNextPage)
{
    // The first frame shows page 1 at 0 ms and the next 29 bring it to 966.67 ms. The late frame
    // reaches 1016.67 ms, so page 2 starts at 16.67 ms and not at 0, and a slow frame doesn't
    // delay the pages after it.
    load(document(page("id='1' duration='1000'") + page("id='2' duration='2000'")));
    frame();
    for (int i = 0; i < 29; ++i)
        frame();
    EXPECT_EQ(currentId(), 1);
    frame(0.050);   // a late frame: 966.67 + 50 ms
    EXPECT_EQ(currentId(), 2);
    EXPECT_NEAR(currentElapsed(), 1000.0 * 29 / 30 + 50 - 1000, 1e-6);
}

TEST_F(OverlayPagesTest, ItemsAreDrawnWithinTheirTimes)
{
    // Item 1 is due from 100 to 300 ms, item 2 from 500 ms to the page end, and item 3 throughout.
    // The steps sit on both sides of each edge: the start time is included and the end time isn't,
    // so item 1 is drawn at 299 but not at 300.
    load(document(page("id='1' duration='1000'", liveItem(1, "showat='100' duration='200'") +
                                                     liveItem(2, "showat='500'") + liveItem(3))));
    const struct {
        double toElapsed;
        std::vector<int32_t> ids;
    } steps[] = {
        {0, {3}}, {99, {3}}, {100, {1, 3}}, {299, {1, 3}}, {300, {3}}, {499, {3}}, {500, {2, 3}}, {999, {2, 3}},
    };
    frame();
    for (const auto& step : steps) {
        // The step is worked out from the page's own clock, in seconds, so the frame lands on the
        // wanted millisecond and rounding doesn't build up. The last step stops at 999, before the
        // page would end.
        const double dt = (step.toElapsed - currentElapsed()) / 1000.0;
        EXPECT_EQ(frame(dt), step.ids) << "at " << step.toElapsed << " ms";
    }
}

TEST_F(OverlayPagesTest, SkipAndNext)
{
    load(document(page("id='1' duration='5000'") + page("id='2' duration='5000'") + page("id='3' duration='5000'") +
                  page("id='4' duration='5000'")));
    frame();
    ASSERT_EQ(currentId(), 1);
    EXPECT_EQ(layer->getNextPage()->id, 2);
    // Sets a request that the next frame takes up. The new page then starts at 0 ms, as no overrun
    // is carried over when a page is left early.
    layer->nextPage();
    frame();
    EXPECT_EQ(currentId(), 2);
    EXPECT_DOUBLE_EQ(currentElapsed(), 0);
    // Page 3 is already waiting as the next page; skipping discards it along with page 2, and page
    // 4 is shown.
    layer->skipPage();
    frame();
    EXPECT_EQ(currentId(), 4) << "skip leaves the next page out";
    EXPECT_FALSE(layer->isSkipRequested());
    EXPECT_FALSE(layer->isNextRequested());
    // Pages 1, 2 and 3 are retired, the last without having been shown. Pages taken out of play
    // are held until deleteRetiredPages() is called, so leaving a page doesn't free it during the
    // frame.
    EXPECT_EQ(layer->getRetiredCount(), 3u);
    layer->deleteRetiredPages();
    EXPECT_EQ(layer->getRetiredCount(), 0u);
}

TEST_F(OverlayPagesTest, SyncFollowsAnOutsideTimeBase)
{
    // The sync ids run 10, 20, 5, 30 and so drop once, between pages 2 and 3. That drop lets the
    // table tell a sequence that starts again from one that goes on rising.
    const std::string pages = page("id='1' syncid='10' duration='5000'") + page("id='2' syncid='20' duration='5000'") +
                              page("id='3' syncid='5' duration='5000'") + page("id='4' syncid='30' duration='5000'");
    // With an equal id the page jumps to the given time, but no further than 50 ms before its end:
    // 9000 on a page of 5000 gives 4950. A different id either moves to the next page or restarts
    // this one, and both begin at 0.
    const struct {
        const char* what;
        int skipFirst;   // pages to move past before the sync
        int32_t syncid;
        double ms;
        int32_t expectedPage;
        double expectedElapsed;
    } cases[] = {
        {"equal, inside", 0, 10, 1234, 1, 1234},
        {"equal, past the end", 0, 10, 9000, 1, 4950},
        {"higher moves on", 0, 11, 0, 2, 0},
        {"lower with a lower next moves on", 1, 15, 0, 3, 0},   // page 2 (20), next page 3 (5)
        {"lower with a higher next restarts", 2, 1, 0, 3, 0},   // page 3 (5), next page 4 (30)
        {"negative does nothing", 0, -1, 1234, 1, 100},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        // Each case needs the queue from its start, so it gets a new layer. Drawing plays no part,
        // hence no callbacks.
        layer->stop();
        layer = std::make_unique<ZBOverlayGraphics>(nullptr, nullptr, false);
        load(document(pages));
        frame();
        for (int i = 0; i < one.skipFirst; ++i) {
            layer->nextPage();
            frame();
        }
        // Puts the page at 100 ms first. A restart then shows as 0 and an ignored sync as 100,
        // which would look alike on a fresh page.
        frame(0.1);
        layer->syncTo(one.syncid, one.ms);
        // A frame of zero length lets the sync take effect without adding time, so the elapsed
        // value can be compared closely.
        frame(0);
        EXPECT_EQ(currentId(), one.expectedPage);
        EXPECT_NEAR(currentElapsed(), one.expectedElapsed, 1e-9);
    }
}

TEST_F(OverlayPagesTest, AReplaceNowReloadSwitchesOnTheNextFrame)
{
    // After the first frame page 1 is shown, page 2 waits as the next page and only page 3 is
    // still in the incoming queue.
    load(document(page("id='1' duration='5000'") + page("id='2' duration='5000'") + page("id='3' duration='5000'")));
    frame();
    ASSERT_EQ(currentId(), 1);
    // Dropping the queue removes page 3 but not page 2, which has already left it. The skip
    // request set by this load passes over page 2, so the next frame goes straight from page 1 to
    // page 8.
    load(document(page("id='8' duration='5000'") + page("id='9' duration='5000'")), false, true);
    EXPECT_TRUE(layer->isSkipRequested());
    EXPECT_EQ(layer->getIncomingCount(), 2u) << "the queued page 3 was dropped";
    frame();
    EXPECT_EQ(currentId(), 8);
    EXPECT_EQ(layer->getNextPage()->id, 9);
}

TEST_F(OverlayPagesTest, AQuietReloadAppendsAndAReplacingOneDrops)
{
    // No frame is run in this test, so all pages stay in the incoming queue and the counts are
    // exact: 2 + 2 = 4 after the second load, then 2 once a replacing load has dropped those four.
    const std::string two = document(page("id='1' duration='5000'") + page("id='2' duration='5000'"));
    load(two);
    load(two);
    EXPECT_EQ(layer->getIncomingCount(), 4u);
    load(two, true, false);
    EXPECT_EQ(layer->getIncomingCount(), 2u);
    EXPECT_FALSE(layer->isSkipRequested());
    load(document(""), true, false);
    EXPECT_EQ(layer->getIncomingCount(), 0u) << "a replacing document without pages empties the queue";
}

TEST_F(OverlayPagesTest, PagesOutsideTheirScheduleAreSkipped)
{
    // The windows run from 12:00 to 14:00 and from 14:00 to 23:00. At the starting time of 14:30
    // only the second is open.
    const std::string lunch = "<schedules><schedule starttime='20261215120000' endtime='20261215140000'/></schedules>";
    const std::string evening = "<schedules><schedule starttime='20261215140000' endtime='20261215230000'/></schedules>";
    load(document(page("id='1' duration='5000'", liveItem(1), lunch) +
                  page("id='2' duration='5000'", liveItem(2), evening) +
                  page("id='3' duration='5000'", liveItem(3), lunch)));
    EXPECT_EQ(frame(), std::vector<int32_t>{2}) << "14:30: page 1 is out of its window";
    // Set to exactly the end time, which already counts as outside the window. Page 2 therefore
    // stops after one frame, long before its 5000 ms are up.
    testNow = 20261215230000;
    EXPECT_EQ(frame(), std::vector<int32_t>{}) << "page 2's window ended and page 3's is past";
    frame();
    EXPECT_EQ(currentId(), -1);
}

TEST_F(OverlayPagesTest, APageWithoutDurationIsSkippedAtOnce)
{
    // Page 1 has no duration and is passed over within the same frame, so page 2 is drawn without
    // an empty frame in between.
    load(document(page("id='1'", liveItem(1)) + page("id='2' duration='1000'", liveItem(2))));
    EXPECT_EQ(frame(), std::vector<int32_t>{2});
    load(document(page("id='5'", liveItem(5))));
    // One second ends page 2. With nothing queued behind it, page 5 does become current, but it
    // isn't active: the next frame draws nothing and removes it.
    frame(1);   // page 2 ends; page 5 is the only one left
    ASSERT_EQ(currentId(), 5);
    EXPECT_FLOAT_EQ(layer->getCurrentPage()->duration, -1);
    EXPECT_FALSE(layer->isPageActive(layer->getCurrentPage()));
    EXPECT_EQ(frame(), std::vector<int32_t>{}) << "never drawn";
    EXPECT_EQ(currentId(), -1);
}

TEST_F(OverlayPagesTest, TheNextPagesVideosAreOpenedAhead)
{
    // The clip is made with an outside tool; an empty path means that failed, and the test stops
    // there instead of failing later on a missing renderer.
    const std::string clip = videoClip(kClip10s);
    ASSERT_FALSE(clip.empty()) << "the ffmpeg tool made no clip";
    load(document(page("id='1' duration='5000'") +
                  page("id='2' duration='5000'", "<item id='1' type='video' duration='4000'><item-properties "
                                                 "filename='" + clip + "'/></item>")));
    frame();
    ASSERT_EQ(currentId(), 1);
    // Showing page 1 makes page 2 the next page, and that is enough for its video to be opened;
    // page 2 itself hasn't been drawn yet.
    ZBVideoSimpleRenderer* video = layer->getNextPage()->items[0]->videoRenderer;
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->getPath(), ZBString(clip.c_str()));
    EXPECT_FALSE(video->isPlaying()) << "opened, not started";
}

TEST_F(OverlayPagesTest, TriggersReachTheServerOncePerPageStart)
{
    ServiceTestServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    server.route("GET", "/start", ServiceAnswer::text(200, "ok"));
    // A window that is long past at the test's clock, so page 2 is skipped each time it comes up.
    const std::string out = "<schedules><schedule starttime='20250101000000' endtime='20250102000000'/></schedules>";
    const std::string pages = page("id='1' duration='100' trigger='" + server.baseUrl() + "/start?page=1'") +
                              page("id='2' duration='100' trigger='" + server.baseUrl() + "/start?page=2'", "", out) +
                              page("id='3' duration='100' trigger='" + server.baseUrl() + "/start?page=3'");
    load(document(pages));
    // Queues the same three pages a second time, so that a trigger sent only once per page id
    // would show up as a count of 1.
    load(document(pages));
    // Thirty frames cover 1000 ms, well over the 400 ms that the four playable pages of 100 ms
    // need.
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(currentId(), -1);
    // The requests may reach the server after the frames have run, so the test waits for the
    // expected four: pages 1 and 3, twice each.
    ASSERT_TRUE(server.waitForRequests(4, std::chrono::seconds(10)));
    std::map<std::string, int> starts;
    for (const RecordedRequest& request : server.requests())
        ++starts[request.queryValue("page")];
    EXPECT_EQ(starts["1"], 2);
    EXPECT_EQ(starts["2"], 0) << "a page out of its window is not announced";
    EXPECT_EQ(starts["3"], 2);
    server.stop();
}

// --- Loading --------------------------------------------------------------------------------------

TEST_F(OverlayPagesTest, ALocalSourceIsReadAgainWhenAtMostOnePageWaits)
{
    const std::string path =
        folder.write("overlays.xml", document(page("id='1' duration='1000'") + page("id='2' duration='1000'")));
    // Setting the source loads nothing by itself; each loaderTick() is one pass of the loader's
    // body, run here on the test's thread.
    layer->setSource(path.c_str());
    layer->loaderTick();
    EXPECT_EQ(layer->getIncomingCount(), 2u);
    layer->loaderTick();
    EXPECT_EQ(layer->getIncomingCount(), 2u) << "two pages wait: no reload";
    // This frame takes both pages out of the incoming queue, one as current and one as next, so
    // the tick after it finds room and reads the file again.
    frame();   // page 1 shown, page 2 next
    layer->loaderTick();
    EXPECT_EQ(layer->getIncomingCount(), 2u) << "the queue was empty: the document is read again";
}

TEST_F(OverlayPagesTest, AnEmptyOrUnusableSourceLoadsNothing)
{
    // The empty source means no source and is accepted without a message; the other two are
    // refused as soon as they are set. In all three cases the later tick stays quiet, so a bad
    // source doesn't fill the log on each pass.
    for (const char* source : {"", "file:///etc/overlays.xml", "/no/such/overlays.xml"}) {
        SCOPED_TRACE(source);
        std::string log = capturedLog([&] { layer->setSource(source); });
        EXPECT_EQ(logContains(log, "neither a file nor an http(s) address"), *source != 0) << log;
        log = capturedLog([&] { layer->loaderTick(); });
        EXPECT_EQ(log, "");
        EXPECT_EQ(layer->getIncomingCount(), 0u);
        frame();
        EXPECT_EQ(currentId(), -1);
    }
    // A source this long is turned down for its length, with a message of its own.
    std::string log = capturedLog([&] { layer->setSource(std::string(5000, 'a').c_str()); });
    EXPECT_TRUE(logContains(log, "source of 5000 bytes refused")) << log;
}

// The loader over HTTPS: the process's settings name the test CA, as they would a venue's.
struct OverlayPagesFetchTest : OverlayPagesTest {
    void SetUp() override
    {
        // The base comes first, so the clock is fixed before the server starts. The environment
        // members are already in place by now, so the preferences are loaded with the home folders
        // pointing into the temporary folder.
        OverlayPagesTest::SetUp();
        // Remembers whether the preferences were created here, so that TearDown deletes only a
        // store this fixture made.
        ownStore = getPreferences() == nullptr;
        if (ownStore)
            loadPreferences();
        std::string why;
        ASSERT_TRUE(https.start(&why)) << why;
        getPreferences()->setString("ServiceCaFile", https.caFile().c_str(), false, ZBPreferences::Program);
    }
    void TearDown() override
    {
        // Stops and destroys the layer before the server and the preferences it uses for fetching
        // go away.
        OverlayPagesTest::TearDown();
        https.stop();
        getPreferences()->setString("ServiceCaFile", "", false, ZBPreferences::Program);
        if (ownStore)
            deletePreferences();
    }

    bool ownStore = false;
    // The base's folder is built before these members, so its path can be used here. They are
    // destroyed before it, so the old environment is back by the time the folder is removed.
    ScopedEnvironment home{"HOME", folder.path().c_str()};
    ScopedEnvironment config{"XDG_CONFIG_HOME", (folder.path() + "/.config").c_str()};
    ScopedEnvironment data{"XDG_DATA_HOME", (folder.path() + "/data").c_str()};
    // Made with true to serve over TLS; the certificate authority that SetUp puts in the
    // preferences is what lets the loader accept it.
    ServiceTestServer https{true};
};

TEST_F(OverlayPagesFetchTest, AnHttpsSourceIsFetched)
{
    https.route("GET", "/overlays.xml",
                ServiceAnswer::text(200, document(page("id='1' duration='1000'") + page("id='2' duration='1000'")),
                                    "application/xml"));
    layer->setSource((https.baseUrl() + "/overlays.xml").c_str());
    // Only records the request: without a loader thread nothing is fetched until the tick, which
    // does the whole fetch before it returns and clears the request.
    layer->requestReload(0, true, false, false);
    EXPECT_TRUE(layer->isReloadRequested());
    layer->loaderTick();
    EXPECT_FALSE(layer->isReloadRequested());
    EXPECT_EQ(layer->getIncomingCount(), 2u);
    frame();
    EXPECT_EQ(currentId(), 1);
}

TEST_F(OverlayPagesFetchTest, AFailedFetchIsSilent)
{
    const std::string good = document(page("id='1' duration='1000'"));
    // The 404 answer carries a perfectly good document, so a loader that ignored the status would
    // queue a page and fail the count below.
    https.route("GET", "/missing", ServiceAnswer::text(404, good));
    // One byte over the largest document the layer accepts.
    https.route("GET", "/huge", ServiceAnswer::seededBody(3, ZBOverlayGraphics::kMaxDocumentBytes + 1));
    // The connection closes after 10 bytes of the body, so the fetch ends with only part of the
    // document.
    https.route("GET", "/cut", ServiceAnswer::text(200, good).withFault(ServiceFault::CloseMidBody, 10));
    for (const std::string& address : std::vector<std::string>{
             https.baseUrl() + "/missing", https.baseUrl() + "/huge", https.baseUrl() + "/cut",
          "https://127.0.0.1:1/overlays.xml"}) {
        SCOPED_TRACE(address);
        layer->setSource(address.c_str());
        // The log is captured around the tick alone, so what setSource() may write doesn't count.
        const std::string log = capturedLog([&] { layer->loaderTick(); });
        EXPECT_EQ(log, "");
        EXPECT_EQ(layer->getIncomingCount(), 0u);
    }
}

TEST_F(OverlayPagesFetchTest, DestroyingTheLayerEndsAStalledFetch)
{
    // The answer stops after 5 bytes and the connection stays open, so the fetch can't finish by
    // itself.
    https.route("GET", "/stalled", ServiceAnswer::text(200, document("")).withFault(ServiceFault::StallAfter, 5));
    // This layer runs its own loader thread, so the reload request below is taken up without a
    // call of loaderTick().
    layer = std::make_unique<ZBOverlayGraphics>(nullptr, nullptr, true);
    layer->setSource((https.baseUrl() + "/stalled").c_str());
    layer->requestReload(0, false, false, true);
    // Waits until the server has the request, so that stop() really meets a fetch under way and
    // not one still to begin.
    ASSERT_TRUE(https.waitForRequests(1, std::chrono::seconds(10)));
    layer->stop();
    // The layer is destroyed on another thread so that the test can put a limit of 10 seconds on
    // it and report a failure if it hangs.
    auto destroyed = std::async(std::launch::async, [&] { layer.reset(); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The other thread must be done with the pointer before it is assigned again.
    destroyed.wait();
    // TearDown calls stop() on the layer, so there has to be one.
    layer = std::make_unique<ZBOverlayGraphics>(nullptr, nullptr, false);
}

}  // namespace
