/*
 * Drives a skin's image node through attributes, artwork and pointer events and compares what it
 * did. Nodes are built by makeImage on a skin whose one picture is made in SetUp, drawn by
 * drawFrame into a context that records the calls, and judged by the names and numbers recorded.
 * Pointer events go in through sendPointer, and their effects are read from the shared callback
 * log. Artwork set on a node becomes a texture at the next draw, so those tests alternate between
 * setting and drawing. Mirrors are further nodes linked to a master, which passes its changes on
 * to them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "codecs/ZBTagFile.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBackImage.h"
#include "tests/gui/RecordingRender.h"
#include "tests/gui/SkinTestSupport.h"
#include "tests/gui_nodes/CoverFixtures.h"
#include "tests/gui_nodes/NodeTestSupport.h"

using namespace nodetest;

namespace {

// Members are destroyed in reverse order, so the skin goes before the window it was given. Nodes
// are local to the tests and so go before the skin they were made with.
class BackImageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The log is shared between tests, so calls left by an earlier one would otherwise be
        // compared with this one's.
        callbackLog().clear();
        context = makeRecordingContext();
        // The skin's main image: one 512 × 512 picture.
        testing::internal::CaptureStderr();
        skin = std::make_unique<ZBSkin>(&window);
        const std::string png = folder.write("skin.png", makePng(512, 512));
        ASSERT_TRUE(skin->loadMainTextures(ZBString(png), 1));
        {
            // prepareMainTextures runs under the skin's lock. The block gives the lock back before
            // a test starts, because setArtworkFromFile takes the same non-recursive mutex and
            // would block on this thread.
            std::lock_guard<std::mutex> guard(skin->getLock());
            ASSERT_TRUE(skin->prepareMainTextures(context.get()));
        }
        testing::internal::GetCapturedStderr();
        // Drops any calls made while preparing the skin picture, so that a count of createTexture
        // in a test means artwork alone.
        context->calls.clear();
    }

    // Reads the values as attributes and makes the node visible. A null parent makes it a root;
    // the 7 given to the constructor comes back in the callback records that the tests compare.
    std::unique_ptr<ZBNodeBackImage> makeImage(ZBDrawNode* parent, std::initializer_list<std::pair<const char*, const char*>> values,
                                               float scale = 1.0f)
    {
        auto node = std::make_unique<ZBNodeBackImage>(skin.get(), parent, scale, -1, -1, 7);
        const ZBAttributeMap attributes = attributesOf(values);
        node->readAttributes(&attributes);
        node->visible = 1;
        return node;
    }

    void drawFrame(ZBDrawNode& node, float originX = 0, float originY = 0)
    {
        node.draw(0.02f, context.get(), originX, originY);
    }

    ZBTexture* mainTexture() const { return skin->getMainTexture(1); }

    TempFolder folder;
    FakeSkinWindow window;
    std::unique_ptr<ZBSkin> skin;
    std::shared_ptr<RecordingRenderContext> context;
};

}  // namespace

TEST_F(BackImageTest, TheRootFallsBackToItsPositionAChildWithoutPictureDrawsOnlyItsChildren)
{
    auto root = makeImage(nullptr, {{"posx", "10"}, {"posy", "20"}, {"width", "30"}, {"height", "40"}});
    auto container = makeImage(root.get(), {{"posx", "5"}, {"posy", "6"}, {"width", "50"}, {"height", "60"}});
    auto picture = makeImage(container.get(), {{"posx", "1"},  {"posy", "2"},  {"width", "8"},
                                               {"height", "9"}, {"upx", "100"}, {"upy", "200"}});
    // -1 marks a picture position that was not given. The container keeps it and draws nothing,
    // while the root uses its posx and posy instead, as the source 10, 20 below shows.
    EXPECT_EQ(container->upX, -1);
    EXPECT_EQ(container->upY, -1);

    drawFrame(*root, 10, 20);
    const auto drawn = context->callsNamed("drawTextureRect");
    ASSERT_EQ(drawn.size(), 2u) << "the root and the grandchild; the container draws nothing of its own";
    EXPECT_EQ(drawn[0]->texture, mainTexture());
    EXPECT_EQ((std::vector<float>(drawn[0]->values.begin(), drawn[0]->values.begin() + 8)),
              (std::vector<float>{10, 20, 30, 40, 10, 20, -1, -1}))
        << "the root's picture comes from posx/posy, drawn at its own size";
    EXPECT_EQ(drawn[0]->number, 1);
    EXPECT_TRUE(drawn[0]->flags[0]);
    EXPECT_FALSE(drawn[0]->flags[1]);
    // The grandchild lands at its own posx and posy, 1 and 2. Neither the container's 5, 6 nor the
    // root's 10, 20 is added on the way down.
    EXPECT_EQ((std::vector<float>(drawn[1]->values.begin(), drawn[1]->values.begin() + 6)),
              (std::vector<float>{100, 200, 8, 9, 1, 2}));
}

TEST_F(BackImageTest, RotationChoosesTheDrawingOperation)
{
    auto node = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "16"}, {"height", "16"},
                                    {"upx", "32"}, {"upy", "48"}});
    auto mirror = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "16"}, {"height", "16"}});
    ZBDrawNode::addMirror(node.get(), mirror.get());

    drawFrame(*node, 3, 4);
    ASSERT_EQ(context->callsNamed("drawTextureRect").size(), 1u) << "maskValue 0: the rectangle operation";
    EXPECT_TRUE(context->callsNamed("drawTexture").empty());

    context->calls.clear();
    // maskValue is the rotation in degrees. At 0 the node uses drawTextureRect, at 90 drawTexture,
    // which also takes a scale and the angle.
    node->setMaskValue(90);
    EXPECT_EQ(mirror->maskValue, 90) << "repeated on the mirror";
    drawFrame(*node, 3, 4);
    const auto rotated = context->callsNamed("drawTexture");
    ASSERT_EQ(rotated.size(), 1u);
    EXPECT_TRUE(context->callsNamed("drawTextureRect").empty());
    EXPECT_EQ((std::vector<float>(rotated[0]->values.begin(), rotated[0]->values.begin() + 10)),
              (std::vector<float>{32, 48, 16, 16, 3, 4, 1, 1, 90, 1}))
        << "source, destination, scale 1, 90 degrees, alpha 1";
    EXPECT_EQ(rotated[0]->number, 1);

    // Through a mask the rotation goes to the masked operation.
    context->calls.clear();
    const ZBAttributeMap masked = attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", "16"}, {"height", "16"},
                                                {"upx", "32"}, {"upy", "48"}, {"maskx", "64"}, {"masky", "80"}});
    // Reading attributes again replaces the mask position but keeps the rotation, so the last
    // value recorded below is still 90.
    node->readAttributes(&masked);
    drawFrame(*node, 3, 4);
    const auto throughMask = context->callsNamed("drawTextureMasked");
    ASSERT_EQ(throughMask.size(), 1u);
    EXPECT_EQ(throughMask[0]->mask1, mainTexture());
    EXPECT_EQ(throughMask[0]->mask2, nullptr);
    EXPECT_EQ((std::vector<float>(throughMask[0]->values.begin(), throughMask[0]->values.begin() + 13)),
              (std::vector<float>{32, 48, 16, 16, 3, 4, 64, 80, -1, -1, 1, 1, 90}));
}

TEST_F(BackImageTest, ACoverIsDecodedAtTheScaledSizeUploadedOnceAndStretchedIntoTheNode)
{
    const CoverFixtures& files = CoverFixtures::get();
    ASSERT_TRUE(CoverFixtures::exists(files.withCover)) << "ffmpeg made no cover fixture";
    auto node = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "40"}, {"height", "40"},
                                    {"upx", "32"}, {"upy", "48"}}, 2.0f);
    // Built with scale 1 and another shape, so its artwork size shows that the cover is decoded
    // for it separately: max(100, 64) = 100 by max(30, 64) = 64.
    auto mirror = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "100"}, {"height", "30"}});
    ZBDrawNode::addMirror(node.get(), mirror.get());

    // The file is decoded here, on the caller's thread; the texture is made by the next draw,
    // which has the rendering context. The scale of 2 applies after the minimum of 64, so a side
    // of 40 units gives 128 pixels and not 80.
    node->setArtworkFromFile(ZBString(files.withCover), ZBString("Artist - Title"));
    ASSERT_TRUE(node->hasArtwork);
    EXPECT_EQ(node->artworkWidth, 128u) << "2 × max(40, 64)";
    EXPECT_EQ(node->artworkHeight, 128u);
    EXPECT_FALSE(node->artworkIsRGBA) << "a JPEG has no alpha and is not forced to four channels";
    EXPECT_EQ(node->artworkPath, ZBString(files.withCover));
    EXPECT_EQ(node->artworkInfo, ZBString("Artist - Title"));
    EXPECT_TRUE(mirror->hasArtwork) << "repeated on the mirror at its own size";
    EXPECT_EQ(mirror->artworkWidth, 100u);
    EXPECT_EQ(mirror->artworkHeight, 64u);
    EXPECT_EQ(mirror->artworkPath, ZBString(files.withCover));

    drawFrame(*node, 5, 6);
    ASSERT_EQ(context->callsNamed("createTexture").size(), 1u);
    auto* texture = dynamic_cast<RecordingTexture*>(node->artworkTexture.get());
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->dynamic);
    EXPECT_EQ(texture->scale, 2.0f);
    EXPECT_EQ(texture->getWidth(), 128);
    EXPECT_EQ(texture->format, ZBTexture::kFormatRGB);
    EXPECT_EQ(texture->lastPixels[0], 254) << "red";
    EXPECT_LT(texture->lastPixels[1], 3);
    // From here on the node holds the picture in its texture alone, so another size means decoding
    // the file again.
    EXPECT_TRUE(node->artworkPixels.empty()) << "freed once uploaded";
    const auto drawn = context->callsNamed("drawTextureRect");
    ASSERT_EQ(drawn.size(), 1u) << "the cover in place of the skin picture";
    EXPECT_EQ(drawn[0]->texture, texture);
    // The source is given in unscaled units, 128 / 2 = 64, and so covers the whole texture; the
    // destination size 40, 40 shrinks it to the node.
    EXPECT_EQ((std::vector<float>(drawn[0]->values.begin(), drawn[0]->values.begin() + 8)),
              (std::vector<float>{0, 0, 64, 64, 5, 6, 40, 40}));
    EXPECT_EQ(drawn[0]->number, 1);

    drawFrame(*node, 5, 6);
    EXPECT_EQ(texture->uploads, 1) << "uploaded once";

    // New attributes decode the shown cover again at the new size.
    const ZBAttributeMap wider = attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", "80"}, {"height", "40"}});
    node->readAttributes(&wider);
    EXPECT_EQ(node->artworkWidth, 160u);
    EXPECT_EQ(node->artworkHeight, 128u);
}

TEST_F(BackImageTest, ACoverThroughAMaskUsesTheMaskedOperation)
{
    const CoverFixtures& files = CoverFixtures::get();
    auto node = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "40"}, {"height", "30"},
                                    {"maskx", "10"}, {"masky", "12"}});
    // A rotation is set so that the 0 at the end of the recorded values means something: with a
    // skin picture the same operation records the angle there.
    node->setMaskValue(45);
    node->setArtworkFromFile(ZBString(files.withCover), ZBString());
    drawFrame(*node, 1, 2);
    const auto masked = context->callsNamed("drawTextureMasked");
    ASSERT_EQ(masked.size(), 1u);
    EXPECT_EQ(masked[0]->texture, node->artworkTexture.get());
    EXPECT_EQ(masked[0]->mask1, mainTexture());
    EXPECT_EQ((std::vector<float>(masked[0]->values.begin(), masked[0]->values.begin() + 13)),
              (std::vector<float>{0, 0, 40, 30, 1, 2, 10, 12, -1, -1, 1, 1, 0}))
        << "the cover is never rotated";
}

TEST_F(BackImageTest, AFileWithoutAUsableCoverKeepsTheSkinPictureAndTheOldPath)
{
    const CoverFixtures& files = CoverFixtures::get();
    auto node = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "40"}, {"height", "40"},
                                    {"upx", "32"}, {"upy", "48"}});
    node->setArtworkFromFile(ZBString(files.withCover), ZBString("first"));
    drawFrame(*node);
    ASSERT_NE(node->artworkTexture, nullptr);

    for (const std::string& path : {files.withoutCover, files.brokenCover, folder / "missing.mp3"}) {
        node->setArtworkFromFile(ZBString(path), ZBString("second"));
        EXPECT_FALSE(node->hasArtwork) << path;
        // Path and info go on naming the last cover that could be decoded, so hasArtwork and not
        // artworkPath tells whether one is shown.
        EXPECT_EQ(node->artworkPath, ZBString(files.withCover)) << path;
        EXPECT_EQ(node->artworkInfo, ZBString("first")) << path;
        context->calls.clear();
        drawFrame(*node);
        EXPECT_EQ(node->artworkTexture, nullptr) << path;
        const auto drawn = context->callsNamed("drawTextureRect");
        ASSERT_EQ(drawn.size(), 1u) << path;
        EXPECT_EQ(drawn[0]->texture, mainTexture()) << "the skin picture again: " << path;
    }
}

TEST_F(BackImageTest, ClearingOrReleasingHidesTheCoverUntilItIsSetAgain)
{
    const CoverFixtures& files = CoverFixtures::get();
    auto node = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "40"}, {"height", "40"}});
    auto mirror = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "40"}, {"height", "40"}});
    ZBDrawNode::addMirror(node.get(), mirror.get());

    node->setArtworkFromFile(ZBString(files.withCover), ZBString("info"));
    drawFrame(*node);
    // Drops the texture at once and hasArtwork with it. The pixels were freed after the upload, so
    // the next draw has nothing to make a texture from until the cover is set again.
    node->releaseTexture();
    EXPECT_EQ(node->artworkTexture, nullptr);
    EXPECT_FALSE(node->hasArtwork);
    context->calls.clear();
    drawFrame(*node);
    EXPECT_TRUE(context->callsNamed("createTexture").empty()) << "not shown again after a device loss";

    node->setArtworkFromFile(ZBString(files.withCover), ZBString("info"));
    drawFrame(*node);
    EXPECT_NE(node->artworkTexture, nullptr);
    // Clears the state on node and mirror at once but leaves the texture to the next draw, unlike
    // releaseTexture.
    node->clearArtwork();
    EXPECT_FALSE(node->hasArtwork);
    EXPECT_TRUE(node->artworkPath.isEmpty());
    EXPECT_TRUE(node->artworkInfo.isEmpty());
    EXPECT_FALSE(mirror->hasArtwork);
    EXPECT_TRUE(mirror->artworkPath.isEmpty());
    EXPECT_NE(node->artworkTexture, nullptr) << "the texture goes at the next draw";
    drawFrame(*node);
    EXPECT_EQ(node->artworkTexture, nullptr);
}

TEST_F(BackImageTest, TheHandOverWaitsForAFrameBeingDrawn)
{
    const CoverFixtures& files = CoverFixtures::get();
    auto node = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "40"}, {"height", "40"}});
    // A unique_lock because it must be released before join(): the other thread needs this lock to
    // finish, so joining while holding it would deadlock.
    std::unique_lock<std::mutex> frame(skin->getLock());   // the drawing thread is inside a frame
    std::atomic<bool> done{false};
    std::thread application([&] {
        node->setArtworkFromFile(ZBString(files.withCover), ZBString());
        done = true;
    });
    // The decode happens outside the lock, the hand-over waits for it: the node stays unchanged
    // for as long as the frame holds the lock.
    for (int i = 0; i < 50 && !done; ++i)
        std::this_thread::yield();
    // The other thread cannot hand the cover over while this one holds the lock, so the check
    // holds whether the decode is still running or already waiting for its turn.
    EXPECT_FALSE(node->hasArtwork);
    frame.unlock();
    application.join();
    EXPECT_TRUE(node->hasArtwork);
}

TEST_F(BackImageTest, PointerEventsFollowTheTable)
{
    auto node = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "40"}, {"height", "40"}});
    node->deck = 1;
    node->pressCallback = &PressSlot::press;
    node->releaseCallback = &ReleaseSlot::press;
    node->rightPressCallback = &RightPressSlot::press;
    node->rightReleaseCallback = &RightReleaseSlot::press;
    node->moveCallback = &MoveSlot::move;
    node->doubleClickCallback = &DoubleClickSlot::move;

    // The last argument is the pointer: 0 leads to the left callbacks, 1 to the right ones. The
    // position is not passed on for a press or release, whose records hold 0, 0 although 3.7, 4.2
    // came in.
    EXPECT_TRUE(sendPointer(*node, ZBNodeEventPointerDown, 3.7f, 4.2f, 0));
    EXPECT_TRUE(sendPointer(*node, ZBNodeEventPointerUp, 3.7f, 4.2f, 0));
    EXPECT_TRUE(sendPointer(*node, ZBNodeEventPointerDown, 1, 1, 1));
    EXPECT_TRUE(sendPointer(*node, ZBNodeEventPointerUp, 1, 1, 1));
    EXPECT_TRUE(sendPointer(*node, ZBNodeEventPointerDown, 1, 1, 2)) << "other pointers: handled, no call";
    // Positions are cut towards zero: 9.9 becomes 9 and -2.5 becomes -2, where rounding down would
    // give -3.
    EXPECT_TRUE(sendPointer(*node, ZBNodeEventDoubleClick, 9.9f, -2.5f, 0));
    EXPECT_TRUE(sendPointer(*node, ZBNodeEventPointerMove, 7.9f, 8.1f, -1));
    EXPECT_TRUE(sendPointer(*node, ZBNodeEventPointerEnter, 0, 0, -1));
    EXPECT_TRUE(sendPointer(*node, ZBNodeEventPointerLeave, 0, 0, -1));
    for (int32_t kind : {6, 7, 10, 11, 12, 13})
        EXPECT_FALSE(sendPointer(*node, kind, 0, 0, 0)) << kind;
    ZBDrawNode* n = node.get();
    EXPECT_EQ(callbackLog(), (std::vector<CallbackCall>{{"press", -1, 0, 0, -2, 7, 1, n},
                                                        {"release", -1, 0, 0, -2, 7, 1, n},
                                                        {"rightPress", -1, 0, 0, -2, 7, 1, n},
                                                        {"rightRelease", -1, 0, 0, -2, 7, 1, n},
                                                        {"doubleClick", -1, 9, -2, 0, 7, 1, n},
                                                        {"move", -1, 7, 8, -1, 7, 1, n}}));
    EXPECT_TRUE(window.cursorKinds.empty()) << "not a splitter";
}

TEST_F(BackImageTest, ASplitterReportsWholeUnitDeltasAndShowsTheResizeCursor)
{
    auto node = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "6"}, {"height", "400"},
                                    {"issplitter", "yes"}});
    ASSERT_TRUE(node->isSplitter);
    node->splitterCallback = &SplitterSlot::move;

    sendPointer(*node, ZBNodeEventPointerEnter, 0, 0, -1);
    EXPECT_EQ(skin->getCursorKind(), 4);
    // The press stores 3, 100 as the reference in dragX and dragY, from which the moves are
    // measured.
    sendPointer(*node, ZBNodeEventPointerDown, 3, 100, 0);
    node->pressed[0] = 1;   // what the engine records for a press
    sendPointer(*node, ZBNodeEventPointerMove, 3.4f, 100, 0);
    EXPECT_TRUE(callbackLog().empty()) << "0.4 rounds to 0";
    // 3.6 - 3 = 0.6 rounds to 1 and is reported. The reference then becomes the pointer's position
    // 3.6, not 3 + 1 = 4, so the move to 4.0 is 0.4 away and gives nothing.
    sendPointer(*node, ZBNodeEventPointerMove, 3.6f, 100, 0);
    ASSERT_EQ(callbackLog().size(), 1u);
    EXPECT_EQ(callbackLog()[0], (CallbackCall{"splitter", -1, 1, 0, 0, 7, -1, node.get()}));
    EXPECT_FLOAT_EQ(node->dragX, 3.6f) << "the next delta is measured from here";
    sendPointer(*node, ZBNodeEventPointerMove, 4.0f, 100, 0);
    EXPECT_EQ(callbackLog().size(), 1u) << "0.4 from 3.6";

    // A right press does not move the reference; the application's own move shifts it.
    sendPointer(*node, ZBNodeEventPointerDown, 50, 300, 1);
    EXPECT_FLOAT_EQ(node->dragX, 3.6f);
    EXPECT_FLOAT_EQ(node->dragY, 100);
    // The reference moves along, to 3.6 + 10 = 13.6 and 100 - 2 = 98. Without this the shift made
    // by the application would be reported as a further movement of the pointer.
    node->addSplitterOffset(10, -2);
    sendPointer(*node, ZBNodeEventPointerMove, 13.6f, 97.6f, 0);
    EXPECT_EQ(callbackLog().size(), 1u) << "measured from (13.6, 98): nothing yet";
    // 14.2 - 13.6 = 0.6 and 97.4 - 98 = -0.6 round to 1 and -1. The move before was too small to
    // report and left the reference where it was; measured from its 97.6 the second delta would be
    // 0.
    sendPointer(*node, ZBNodeEventPointerMove, 14.2f, 97.4f, 0);
    ASSERT_EQ(callbackLog().size(), 2u);
    EXPECT_EQ(callbackLog()[1].a, 1);
    EXPECT_EQ(callbackLog()[1].b, -1);
    callbackLog().clear();

    // Without the pointer pressed on it, moves report nothing.
    node->pressed[0] = 0;
    sendPointer(*node, ZBNodeEventPointerMove, 40, 40, 0);
    EXPECT_TRUE(callbackLog().empty());
    sendPointer(*node, ZBNodeEventPointerLeave, 0, 0, -1);
    EXPECT_EQ(skin->getCursorKind(), 0);
    EXPECT_EQ(window.cursorKinds.size(), 2u);
}

TEST_F(BackImageTest, ASplitterEndsWhereThePointerIsReleasedEvenWithoutTheMovesBetween)
{
    auto node = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "6"}, {"height", "400"},
                                    {"issplitter", "yes"}});
    node->splitterCallback = &SplitterSlot::move;
    const auto splitterMoves = [] {
        std::vector<std::pair<int32_t, int32_t>> moves;
        for (const CallbackCall& call : callbackLog())
            if (call.slot == "splitter")
                moves.emplace_back(call.a, call.b);
        return moves;
    };
    using Moves = std::vector<std::pair<int32_t, int32_t>>;

    // A busy window saw the press and the release only.
    sendPointer(*node, ZBNodeEventPointerDown, 3, 100, 0);
    // 43.2 - 3 = 40.2 rounds to 40. pressed[0] was not set here, so the release relies on the
    // press that the node noted itself.
    sendPointer(*node, ZBNodeEventPointerUp, 43.2f, 101, 0);
    EXPECT_EQ(splitterMoves(), (Moves{{40, 1}}));
    callbackLog().clear();

    // Moves that already brought it there leave nothing for the release.
    sendPointer(*node, ZBNodeEventPointerDown, 3, 100, 0);
    node->pressed[0] = 1;
    sendPointer(*node, ZBNodeEventPointerMove, 13, 100, 0);
    // Cleared before the release is sent, so the release is handled without it. From 13 to 13
    // there is nothing left to report.
    node->pressed[0] = 0;
    sendPointer(*node, ZBNodeEventPointerUp, 13, 100, 0);
    EXPECT_EQ(splitterMoves(), (Moves{{10, 0}}));
    callbackLog().clear();

    // A release with no press on the splitter, or of another button, moves nothing.
    sendPointer(*node, ZBNodeEventPointerUp, 80, 100, 0);
    sendPointer(*node, ZBNodeEventPointerDown, 3, 100, 0);
    // Button 1 does not end the drag begun with button 0, so the 57 units between 3 and 60 are not
    // reported.
    sendPointer(*node, ZBNodeEventPointerUp, 60, 100, 1);
    EXPECT_TRUE(splitterMoves().empty());
}

TEST_F(BackImageTest, AMirrorTakesRotationCoverAndCallbacksFromItsMaster)
{
    const CoverFixtures& files = CoverFixtures::get();
    auto master = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "40"}, {"height", "40"}});
    // All of this is set before the mirror is linked, so nothing has been passed on yet and
    // copyFromMaster must bring it over.
    master->setMaskValue(30);
    master->setArtworkFromFile(ZBString(files.withCover), ZBString("info"));
    master->pressCallback = &PressSlot::press;
    master->splitterCallback = &SplitterSlot::move;
    master->doubleClickCallback = &DoubleClickSlot::move;
    auto mirror = makeImage(nullptr, {{"posx", "0"}, {"posy", "0"}, {"width", "70"}, {"height", "20"}});
    ZBDrawNode::addMirror(master.get(), mirror.get());
    mirror->copyFromMaster();
    EXPECT_EQ(mirror->maskValue, 30);
    EXPECT_TRUE(mirror->hasArtwork);
    EXPECT_EQ(mirror->artworkWidth, 70u);
    EXPECT_EQ(mirror->artworkPath, ZBString(files.withCover));
    EXPECT_EQ(mirror->artworkInfo, ZBString("info"));
    EXPECT_EQ(mirror->pressCallback, &PressSlot::press);
    EXPECT_EQ(mirror->splitterCallback, &SplitterSlot::move);
    EXPECT_EQ(mirror->doubleClickCallback, &DoubleClickSlot::move);
}

TEST_F(BackImageTest, TheFactoryMakesImageNodesAndARootWhoseDoubleClickNearTheTopTogglesFullScreen)
{
    // Must come before the skin is built, because the root is already there when the constructor
    // returns and is made by the maker registered until then.
    ZBNodeBackImage::registerMaker();
    testing::internal::CaptureStderr();
    ZBSkin withImages(&window);
    testing::internal::GetCapturedStderr();
    auto* root = dynamic_cast<ZBNodeBackImage*>(withImages.getRoot());
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<ZBNodeBackImage*>(withImages.createNode(ZBControlImage, 1, -1, root, false).get()),
              nullptr);
    root->visible = 1;
    sendPointer(*root, ZBNodeEventDoubleClick, 300, 10, 0);
    sendPointer(*root, ZBNodeEventDoubleClick, 300, 400, 0);
    EXPECT_EQ(window.fullScreenRequests, (std::vector<int32_t>{-1}));
    // The makers are shared by the program; left in place they would give image roots to the skins
    // of later tests.
    ZBNodeMakers::clear();
}
