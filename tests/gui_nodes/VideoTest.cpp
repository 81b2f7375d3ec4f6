/*
 * Checks how a video node and its mirror in a second window show a texture that somebody else
 * produces. The fixture links the two nodes, so a texture set on the master also reaches the
 * mirror, and each node is then drawn into its own recording context. An unshared texture is used
 * directly by both. For a shared one the mirror opens its own copy at its next frame, and reading
 * it is bracketed by a mutex that the copy forwards to its source. Counters in the two texture
 * doubles show how often copies are opened, released and locked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "common/ZBVocabulary.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBackSolid.h"
#include "gui_nodes/ZBNodeVideo.h"
#include "tests/gui/RecordingRender.h"
#include "tests/gui_nodes/NodeTestSupport.h"

using namespace nodetest;

namespace {

// A texture the video mix draws into; shared ones carry a keyed mutex that the producer holds
// while it draws and every reader brackets its use with.
class ProducerTexture : public RecordingTexture {
public:
    ProducerTexture(RecordingRenderContext* owner, bool sharedTexture, int32_t w, int32_t h)
        : RecordingTexture(owner, false, 1.0f), sharedFlag(sharedTexture)
    {
        // Gives the texture its size at once, since the node reads the source rectangle from it
        // without any upload.
        initDrawToTexture(w, h, kFormatRGBA, sharedTexture);
    }
    ~ProducerTexture() override
    {
        // Lets a test see the destruction from outside, when the texture itself can no longer be
        // asked.
        if (deleted)
            *deleted = true;
    }
    bool isShared() override { return sharedFlag; }
    // Like a keyed mutex, it may be released by another thread than the one that took it.
    bool acquireSync(void*, uint64_t key, uint32_t timeoutMs) override
    {
        // A wrong key fails at once without waiting. With key 0 the call waits until the holder
        // lets go or the timeout ends, and a timeout leaves the holder untouched.
        std::unique_lock<std::mutex> guard(lock);
        // Counted before the outcome is known, so failed attempts are included.
        ++acquireCalls;
        if (key != 0 || !freed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !held; }))
            return false;
        held = true;
        return true;
    }
    bool releaseSync(void*, uint64_t key) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            ++releaseCalls;
            // Releasing a texture that nobody holds fails but has already been counted, so an
            // unpaired release shows in releaseCalls.
            if (key != 0 || !held)
                return false;
            held = false;
        }
        // The guard's scope has ended by now, so a woken waiter can take the lock straight away.
        freed.notify_all();
        return true;
    }
    bool isHeld()
    {
        std::lock_guard<std::mutex> guard(lock);
        return held;
    }

    bool sharedFlag;
    // Null when the test does not watch for destruction; otherwise the flag must outlive the
    // texture.
    bool* deleted = nullptr;
    std::mutex lock;
    std::condition_variable freed;
    bool held = false;
    int32_t acquireCalls = 0;
    int32_t releaseCalls = 0;
};

// A second window's copy of a shared texture: shows the source's storage and uses its mutex.
class SharedCopyTexture : public RecordingTexture {
public:
    using RecordingTexture::RecordingTexture;
    ~SharedCopyTexture() override { --alive; }
    bool requestSharedHandle(ZBTexture* from) override
    {
        // Only a ProducerTexture can be opened. The pointer is not owning, so the source has to
        // live as long as the copy is locked or released.
        source = dynamic_cast<ProducerTexture*>(from);
        if (!source)
            return false;
        initDrawToTexture(source->getWidth(), source->getHeight(), kFormatRGBA, true);
        ++opened;
        ++alive;
        return true;
    }
    bool isShared() override { return true; }
    bool acquireSync(void* reserved, uint64_t key, uint32_t timeoutMs) override
    {
        // Locking the copy locks the source, so the source's counters add up the frames of both
        // windows.
        return source->acquireSync(reserved, key, timeoutMs);
    }
    bool releaseSync(void* reserved, uint64_t key) override { return source->releaseSync(reserved, key); }

    ProducerTexture* source = nullptr;
    // The counts are static because the copies are created inside the node, where a test has no
    // object to ask. SetUp resets them.
    static inline int opened = 0;
    static inline int alive = 0;
};

// Members are destroyed in reverse order: the nodes go first, then the skins they point to, and
// the render contexts last. Keep the declarations in this order.
class VideoTest : public testing::Test {
protected:
    void SetUp() override
    {
        callbackLog().clear();
        SharedCopyTexture::opened = 0;
        SharedCopyTexture::alive = 0;
        context = makeRecordingContext();
        mirrorContext = makeRecordingContext();
        // The second window's device opens copies of shared textures.
        ZBTexture::registerMaker(1, [](const std::shared_ptr<ZBRenderContext>& owner, bool dynamic,
                                       float scale) -> std::unique_ptr<ZBTexture> {
            auto* recording = dynamic_cast<RecordingRenderContext*>(owner.get());
            return std::make_unique<SharedCopyTexture>(recording, dynamic, scale);
        });
        testing::internal::CaptureStderr();
        mainSkin = std::make_unique<ZBSkin>(nullptr);
        extraSkin = std::make_unique<ZBSkin>(nullptr);
        testing::internal::GetCapturedStderr();
        master = makeNode(mainSkin.get());
        mirror = makeNode(extraSkin.get());
        // From here on, setVideoTexture on the master also makes the call on the mirror.
        ZBDrawNode::addMirror(master.get(), mirror.get());
    }

    // The maker registered in SetUp would stay in place for later tests, so the usual recording
    // makers are registered again.
    void TearDown() override { registerRecordingRender(); }

    std::unique_ptr<ZBNodeVideo> makeNode(ZBSkin* skin)
    {
        auto node = std::make_unique<ZBNodeVideo>(skin, nullptr, 1.0f, 388, -1, -1);
        const ZBAttributeMap attributes =
            attributesOf({{"posx", "10"}, {"posy", "20"}, {"width", "320"}, {"height", "180"}});
        node->readAttributes(&attributes);
        node->visible = 1;
        return node;
    }

    // One frame of a node on its window; the video draws it made.
    std::vector<const RecordedCall*> frame(ZBNodeVideo& node, RecordingRenderContext& window)
    {
        window.calls.clear();
        node.draw(0.02f, &window, node.x, node.y);
        return window.callsNamed("drawTextureRect");
    }

    std::shared_ptr<RecordingRenderContext> context;
    std::shared_ptr<RecordingRenderContext> mirrorContext;
    std::unique_ptr<ZBSkin> mainSkin;
    std::unique_ptr<ZBSkin> extraSkin;
    std::unique_ptr<ZBNodeVideo> master;
    std::unique_ptr<ZBNodeVideo> mirror;
};

}  // namespace

TEST_F(VideoTest, ANodeWithoutATextureDrawsOnlyItsChildren)
{
    ZBNodeBackSolid child(nullptr, master.get(), 1.0f, -1, -1, -1);
    const ZBAttributeMap attributes = attributesOf({{"posx", "1"}, {"posy", "2"}, {"width", "3"}, {"height", "4"}});
    child.readAttributes(&attributes);
    child.visible = 1;
    const auto drawn = frame(*master, *context);
    // The single draw belongs to the child, so the node added none of its own and still went on to
    // its children.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->texture, child.texture.get());
}

TEST_F(VideoTest, AnUnsharedTextureIsStretchedIntoTheNodeOnMasterAndMirror)
{
    ProducerTexture mix(context.get(), false, 1280, 720);
    master->setVideoTexture(&mix, true);
    EXPECT_EQ(mirror->videoTexture, &mix) << "the same call on the mirror";
    EXPECT_TRUE(mirror->flipVertically);
    // Nothing is left pending, because an unshared texture needs no copy and can be shown as it
    // is.
    EXPECT_EQ(mirror->pendingSource, nullptr);

    const auto drawn = frame(*master, *context);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->texture, &mix);
    // The whole 1280 by 720 source is stretched into the node's 320 by 180 at 10, 20.
    EXPECT_EQ((std::vector<float>(drawn[0]->values.begin(), drawn[0]->values.begin() + 8)),
              (std::vector<float>{0, 0, 1280, 720, 10, 20, 320, 180}));
    EXPECT_EQ(drawn[0]->number, 1);
    EXPECT_FALSE(drawn[0]->flags[0]) << "extra flag clear";
    EXPECT_TRUE(drawn[0]->flags[1]) << "flipped";
    EXPECT_EQ(mix.acquireCalls, 0) << "an unshared texture needs no mutex";

    master->setVideoTexture(nullptr, false);
    EXPECT_EQ(mirror->videoTexture, nullptr);
    EXPECT_TRUE(frame(*master, *context).empty());
}

TEST_F(VideoTest, AMirrorOpensOneCopyPerSharedSourceAndReleasesTheEarlierOne)
{
    ProducerTexture first(context.get(), true, 640, 360);
    // Setting the same source three times imitates a producer that announces its texture again and
    // again. The first pass opens the copy and the other two must reuse it.
    for (int i = 0; i < 3; ++i) {
        master->setVideoTexture(&first, false);
        EXPECT_EQ(master->videoTexture, &first);
        frame(*master, *context);
        const auto drawn = frame(*mirror, *mirrorContext);
        ASSERT_EQ(drawn.size(), 1u) << i;
        EXPECT_EQ(drawn[0]->texture, mirror->videoTexture);
    }
    EXPECT_EQ(SharedCopyTexture::opened, 1) << "none for a source the mirror already shows";
    EXPECT_TRUE(mirror->ownsTexture);
    EXPECT_EQ(mirror->lastSource, &first);
    EXPECT_NE(mirror->videoTexture, &first);

    ProducerTexture second(context.get(), true, 640, 360);
    master->setVideoTexture(&second, true);
    // The source merely waits here: the copy is opened in the mirror's own frame, where its
    // window's context is at hand.
    EXPECT_EQ(mirror->pendingSource, &second);
    EXPECT_TRUE(mirror->flipVertically);
    frame(*mirror, *mirrorContext);
    EXPECT_EQ(SharedCopyTexture::opened, 2);
    // Two copies have been opened by now but one is left, so the swap released the copy of the
    // first source.
    EXPECT_EQ(SharedCopyTexture::alive, 1) << "the copy of the earlier source is released";
    EXPECT_EQ(dynamic_cast<SharedCopyTexture*>(mirror->videoTexture)->source, &second);

    // Device loss on the mirror's window: its copy goes, and the same source is opened again.
    mirror->releaseTexture();
    EXPECT_EQ(SharedCopyTexture::alive, 0);
    EXPECT_EQ(mirror->videoTexture, nullptr);
    // The source is the same as before the loss. Opening it again works only if releasing the
    // texture also made the mirror forget which source it last showed.
    master->setVideoTexture(&second, true);
    frame(*mirror, *mirrorContext);
    EXPECT_EQ(SharedCopyTexture::opened, 3);

    // An unshared texture or none: the mirror shows it directly and drops its copy at its next frame.
    master->setVideoTexture(nullptr, false);
    EXPECT_EQ(mirror->videoTexture, nullptr);
    // The pointer was cleared at once, but the copy itself is released in this frame, so the count
    // is checked after it.
    frame(*mirror, *mirrorContext);
    EXPECT_EQ(SharedCopyTexture::alive, 0);
    master->setVideoTexture(&second, true);
    frame(*mirror, *mirrorContext);
    EXPECT_EQ(SharedCopyTexture::opened, 4) << "shown again after a pause";
}

TEST_F(VideoTest, AFrameThatDoesNotGetTheMutexWithinFiveMillisecondsIsSkipped)
{
    ProducerTexture mix(context.get(), true, 640, 360);
    master->setVideoTexture(&mix, true);
    frame(*mirror, *mirrorContext);   // opens the copy

    // This mutex and condition only order the two threads; the texture has a lock of its own.
    std::mutex step;
    std::condition_variable changed;
    bool holding = false, done = false;
    std::thread producer([&] {
        // The texture is taken before holding is announced, so once the main thread sees the flag,
        // the frames below must find it held.
        EXPECT_TRUE(mix.acquireSync(nullptr, 0, 50));
        std::unique_lock<std::mutex> lock(step);
        holding = true;
        changed.notify_all();
        // Waiting gives up the step mutex, which the main thread needs to set done.
        changed.wait(lock, [&] { return done; });
        mix.releaseSync(nullptr, 0);
    });
    {
        std::unique_lock<std::mutex> lock(step);
        changed.wait(lock, [&] { return holding; });
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(frame(*master, *context).empty()) << "the producer holds the mutex";
    EXPECT_TRUE(frame(*mirror, *mirrorContext).empty());
    // The waits come one after the other, so two frames take at least 10 ms. There is no upper
    // bound, which keeps a slow machine from failing the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * ZBNodeVideo::kSyncTimeoutMs))
        << "each waited its 5 ms";
    {
        std::lock_guard<std::mutex> lock(step);
        done = true;
    }
    changed.notify_all();
    // The producer releases the texture before its thread ends, so after the join the next frames
    // find it free.
    producer.join();

    EXPECT_EQ(frame(*master, *context).size(), 1u) << "drawn again at the next frame";
    EXPECT_EQ(frame(*mirror, *mirrorContext).size(), 1u);
    // Of the six attempts two timed out, which leaves four to be released. A release after a
    // skipped frame would raise the second count to 5 or 6.
    EXPECT_EQ(mix.acquireCalls, 6) << "the opening frame, the producer, two skipped, two drawn";
    EXPECT_EQ(mix.releaseCalls, 4) << "released only what was acquired";
    EXPECT_FALSE(mix.isHeld()) << "left free";
}

TEST_F(VideoTest, ReleasingTheProducersOwnTextureDoesNotDeleteIt)
{
    // Declared before the texture so that it is still there when the texture's destructor writes
    // to it.
    bool deleted = false;
    auto mix = std::make_unique<ProducerTexture>(context.get(), true, 64, 36);
    mix->deleted = &deleted;
    master->setVideoTexture(mix.get(), false);
    frame(*master, *context);
    // The master does not own this texture. Deleting it here would leave the unique_ptr to delete
    // it a second time.
    master->releaseTexture();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(master->videoTexture, nullptr);
    // The mirror was never drawn, so its source stayed pending and no copy came into being.
    EXPECT_EQ(SharedCopyTexture::alive, 0);
}

TEST_F(VideoTest, AMirrorOfAScaledSkinDrawsInTheMastersUnits)
{
    mainSkin->imageScale = 2.0f;
    ProducerTexture deckVideo(context.get(), false, 1280, 720);
    deckVideo.scale = 1.5f;
    master->setVideoTexture(&deckVideo, false);

    auto drawn = frame(*master, *context);
    ASSERT_EQ(drawn.size(), 1u);
    // 1280 / 1.5 is about 853.3 and 720 / 1.5 is 480. The master's skin scale of 2 plays no part,
    // and the target stays in node units.
    EXPECT_EQ((std::vector<float>(drawn[0]->values.begin(), drawn[0]->values.begin() + 8)),
              (std::vector<float>{0, 0, 1280 / 1.5f, 720 / 1.5f, 10, 20, 320, 180}))
        << "the master divides by the texture's own scale";
    drawn = frame(*mirror, *mirrorContext);
    ASSERT_EQ(drawn.size(), 1u);
    // The mirror divides source and target alike by the master's skin scale of 2: 1280 becomes
    // 640, and 10, 20, 320, 180 become 5, 10, 160, 90.
    EXPECT_EQ((std::vector<float>(drawn[0]->values.begin(), drawn[0]->values.begin() + 8)),
              (std::vector<float>{0, 0, 640, 360, 5, 10, 160, 90}));

    extraSkin->imageScale = 1.5f;   // a scaled mirror keeps its own units
    drawn = frame(*mirror, *mirrorContext);
    // Value 6 is the target width. It is the node's full 320 again, because the mirror's skin now
    // has a scale of its own.
    EXPECT_EQ(drawn[0]->value(6), 320);
}

TEST_F(VideoTest, EventsAndMirrors)
{
    master->deck = 0;
    master->pressCallback = &PressSlot::press;
    master->releaseCallback = &ReleaseSlot::press;
    master->rightPressCallback = &RightPressSlot::press;
    master->rightReleaseCallback = &RightReleaseSlot::press;
    master->moveCallback = &MoveSlot::move;
    master->callbackParam = 9;
    // All seven events are handled but three reach a callback. Pointer 0 going down is a press,
    // pointer 1 going up is a right release, and the move is passed on with 12.7 and 3.3 cut to 12
    // and 3.
    for (auto [kind, pointer] : {std::pair{0, 0}, {1, 1}, {5, 1}, {0, 2}, {2, 0}, {3, -1}, {4, -1}})
        EXPECT_TRUE(sendPointer(*master, kind, 12.7f, 3.3f, pointer)) << kind;
    EXPECT_FALSE(sendPointer(*master, ZBNodeEventWheel, 0, 0, 0));
    ZBDrawNode* n = master.get();
    EXPECT_EQ(callbackLog(), (std::vector<CallbackCall>{{"press", -1, 0, 0, -2, 9, 0, n},
                                                        {"rightRelease", -1, 0, 0, -2, 9, 0, n},
                                                        {"move", -1, 12, 3, 1, 9, 0, n}}));

    ProducerTexture mix(context.get(), false, 64, 36);
    // This also sets the texture on the linked mirror, so the null checked below shows that
    // copyFromMaster clears it while keeping the flip flag.
    master->setVideoTexture(&mix, true);
    mirror->copyFromMaster();
    EXPECT_EQ(mirror->videoTexture, nullptr) << "starts with no texture shown";
    EXPECT_TRUE(mirror->flipVertically);
    EXPECT_EQ(mirror->moveCallback, &MoveSlot::move);
    EXPECT_EQ(mirror->callbackParam, 9);

    // The maker has to be registered before createNode is called, and the global registry is
    // emptied afterwards for the sake of other tests.
    ZBNodeVideo::registerMaker();
    EXPECT_NE(dynamic_cast<ZBNodeVideo*>(mainSkin->createNode(ZBControlVideo, 388, -1, nullptr, false).get()),
              nullptr);
    ZBNodeMakers::clear();
}
