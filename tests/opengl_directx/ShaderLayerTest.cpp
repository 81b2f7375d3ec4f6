/*
 * Drives the shader layer without a graphics device and checks its audio analysis, its selection
 * and loading, and its list file. Samples go into a byte ring, each 2048 frames become a grey 512
 * x 2 picture (spectrum above waveform), and render() uploads the newest picture and draws it
 * through the selected shader. The texture exists only after a frame with a selection, and loads
 * finish on a worker, so tests render first and then await. Listener events collect in a queue and
 * are compared by draining it, which also clears the way for the next step.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/ctrlsub.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "tests/common/Await.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/ShaderLayerFolder.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ShaderLayerFixtures.h"

using shadertest::Events;
using shadertest::ShaderFolder;
using Layer = ZBOverlayGraphicsShaderLayer;

namespace {

constexpr double kFrame = 1.0 / 60.0;

// Pushes the samples in blocks of 512 frames, as the master tap hands them over.
void pushInBlocks(Layer& layer, const std::vector<float>& samples)
{
    // Samples are interleaved stereo, two floats to a frame.
    const int32_t frames = int32_t(samples.size() / 2);
    // The last push takes what is left. For 9192 frames that is 17 pushes of 512 and one of 488,
    // so nothing is lost or read past the end.
    for (int32_t at = 0; at < frames; at += 512)
        layer.pushAudio(samples.data() + size_t(at) * 2, std::min(512, frames - at));
}

// Looks at the first 512 bytes only, the spectrum row. Of equal maxima the lowest bin is returned.
int32_t peakBin(const uint8_t* pixels)
{
    return int32_t(std::max_element(pixels, pixels + Layer::kTextureWidth) - pixels);
}

// Whether a thread of this process carries the name.
bool threadNamed(const std::string& name)
{
    bool found = false;
    // Linux lists one directory per thread here, with the thread's name in comm. The kernel keeps
    // 15 characters of it, enough for "audioShader". A thread that ends in between gives no line
    // and is passed over.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            found = true;
    }
    return found;
}

// A list box without a window: what fillShaderList appends, after what it cleared.
class RecordingItems : public wxItemContainer {
public:
    unsigned int GetCount() const override { return unsigned(items.size()); }
    wxString GetString(unsigned int n) const override { return items[n]; }
    void SetString(unsigned int n, const wxString& text) override { items[n] = text; }
    void SetSelection(int) override {}
    // The container has no selection of its own, so SetSelection does nothing and this reports
    // none.
    int GetSelection() const override { return wxNOT_FOUND; }

    std::vector<wxString> items;
    // Counts the calls to clear, because an empty list at the start and a cleared one look the
    // same afterwards.
    int clears = 0;

protected:
    int DoInsertItems(const wxArrayStringsAdapter& added, unsigned int pos, void**, wxClientDataType) override
    {
        // Inserting at pos + i keeps the added strings in their order, ahead of whatever stood at
        // pos.
        for (unsigned int i = 0; i < added.GetCount(); ++i)
            items.insert(items.begin() + pos + i, added[i]);
        // wxWidgets expects the index of the last inserted item: two strings added at 0 give 1.
        return int(pos + added.GetCount()) - 1;
    }
    void DoSetItemClientData(unsigned int, void*) override {}
    void* DoGetItemClientData(unsigned int) const override { return nullptr; }
    void DoClear() override
    {
        items.clear();
        ++clears;
    }
    void DoDeleteOneItem(unsigned int pos) override { items.erase(items.begin() + pos); }
};

// ---- analysis ----

TEST(ShaderLayerAnalysis, SilenceAndAToneMakeTheirSpectrumAndWaveformRows)
{
    ShaderFolder folder;
    ZBGlobalTaskDispatch dispatch;
    // The last argument keeps the layer from starting a thread, so analyzeAudio() runs exactly
    // when the test calls it and the counts below are exact.
    Layer layer(nullptr, nullptr, &dispatch, false);

    // Nothing is kept while the analysis does not run.
    pushInBlocks(layer, shaderfixtures::constantFrames(0.0f, 2048));
    EXPECT_EQ(layer.getAudioBytesWaiting(), 0);

    layer.startAudioAnalysis();
    EXPECT_TRUE(layer.isAnalysisRunning());
    EXPECT_FALSE(layer.hasAnalysisThread()) << "the test drives the analysis";
    pushInBlocks(layer, shaderfixtures::constantFrames(0.0f, 2048));
    // A stereo frame of floats takes 8 bytes, so one analysis block is 16384 bytes.
    EXPECT_EQ(layer.getAudioBytesWaiting(), 2048 * 8);
    EXPECT_TRUE(layer.analyzeAudio());
    EXPECT_EQ(layer.getTextureFramesWaiting(), 1);
    // The pointer is read again after the next analysis, so this test relies on the layer writing
    // its pictures into the same buffer.
    const uint8_t* pixels = layer.getAnalysisPixels();
    EXPECT_EQ(std::count(pixels, pixels + 512, 0), 512) << "silence lies far below -72 dB";
    // The waveform byte is (sample + 1) * 128, so a sample of 0 gives 128.
    EXPECT_EQ(std::count(pixels + 512, pixels + 1024, 128), 512) << "silence is the middle of the waveform row";

    // A 1 kHz sine at -6 dBFS, four blocks (the smoothing settles), then a block that ends mid-way
    // stays in the ring.
    constexpr int32_t kBlocks = 4;
    // 4 * 2048 + 1000 = 9192 frames are 73536 bytes, which fits the ring of 88200, so no push is
    // dropped.
    const std::vector<float> tone = shaderfixtures::sineFrames(1000.0, -6.0, kBlocks * 2048 + 1000);
    pushInBlocks(layer, tone);
    EXPECT_TRUE(layer.analyzeAudio());
    // One call works through all whole blocks; the 1000 frames that do not make a block wait for
    // more.
    EXPECT_EQ(layer.getAudioBytesWaiting(), 1000 * 8);
    const int32_t peak = peakBin(pixels);
    EXPECT_NEAR(peak, 46, 1) << "1000 Hz lies at bin 46.4 of 2048 points at 44100 Hz";
    EXPECT_GE(pixels[peak], 250) << "about -20 dB, near the top of the range";
    EXPECT_EQ(pixels[300], 0) << "6.5 kHz: nothing but the window's far side lobes";
    // The picture is that of the last whole block, which starts at frame 3 * 2048 = 6144.
    const int64_t lastBlock = int64_t(kBlocks - 1) * 2048;
    int32_t off = 0;
    for (int32_t i = 0; i < 512; ++i) {
        // The factor 2 picks the left sample of each stereo frame. Row 512 + i belongs to frame i
        // of the block, without any averaging.
        const double sample = tone[size_t(lastBlock + i) * 2];
        const int expected = int((sample + 1.0) * 128.0);
        // One step of difference is allowed, since a value close to a whole number may be cut to
        // either side of it.
        if (std::abs(int(pixels[512 + i]) - expected) > 1)
            ++off;
    }
    EXPECT_EQ(off, 0) << "the waveform row follows the last block's first 512 samples";
    // The sine's amplitude at -6 dBFS is 0.501. The extremes are 63.9 and 192.1, and dropping the
    // fraction gives 63 and 192.
    EXPECT_EQ(*std::min_element(pixels + 512, pixels + 1024), 63) << "(1 - 0.501) * 128";
    EXPECT_EQ(*std::max_element(pixels + 512, pixels + 1024), 192) << "(1 + 0.501) * 128";
}

// Fills first the audio ring and then the ring of finished pictures, to pin down what each does
// when it has no more room: the audio ring refuses the whole push, and the picture ring keeps its
// oldest entries.
TEST(ShaderLayerAnalysis, FullRingsDropWhatDoesNotFit)
{
    ShaderFolder folder;
    ZBGlobalTaskDispatch dispatch;
    Layer layer(nullptr, nullptr, &dispatch, false);
    layer.startAudioAnalysis();

    // Blocks of a constant value, each its own picture: the waveform row shows (value + 1) * 128.
    for (float value : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f})
        pushInBlocks(layer, shaderfixtures::constantFrames(value, 2048));
    // 81920 bytes are waiting, which leaves 88200 - 81920 = 6280 for the pushes below.
    EXPECT_EQ(layer.getAudioBytesWaiting(), 5 * 16384);
    // 88,200 bytes hold 11,025 frames: a buffer that does not fit whole is dropped whole.
    const std::vector<float> loud = shaderfixtures::constantFrames(0.9f, 20000);
    // The rows build on each other. The first 512 frames take 4096 of the 6280 free bytes and
    // leave 2184, so the second 512 are dropped. 273 frames are exactly 2184 bytes and fill the
    // ring to the last byte, after which even a single frame is refused.
    const struct {
        int32_t frames;
        int32_t waitingAfter;
    } pushes[] = {{512, 5 * 16384 + 4096}, {512, 5 * 16384 + 4096}, {273, 88200}, {1, 88200}, {20000, 88200}};
    for (const auto& push : pushes) {
        layer.pushAudio(loud.data(), push.frames);
        EXPECT_EQ(layer.getAudioBytesWaiting(), push.waitingAfter) << push.frames;
    }

    // Five whole blocks become five pictures, of which the ring keeps the first three.
    EXPECT_TRUE(layer.analyzeAudio());
    // 6280 bytes stay behind: 785 frames, less than a block.
    EXPECT_EQ(layer.getAudioBytesWaiting(), 88200 - 5 * 16384);
    EXPECT_EQ(layer.getTextureFramesWaiting(), 3);

    // A selection (its file is missing) lets the next frame drain them: the texture gets the
    // newest it took, the third block's.
    layer.addShader({ZBString("Missing"), ZBString("missing"), ZBString("st-missing.frag")});
    // The selection is needed because a layer without one does not drain its pictures; the missing
    // file keeps any shader from being drawn.
    layer.setCurrentShader(0);
    auto context = makeRecordingContext();
    layer.render(kFrame, context, 1280, 720);
    EXPECT_EQ(layer.getTextureFramesWaiting(), 0);
    ASSERT_EQ(context->texturesMade.size(), 1u);
    ASSERT_EQ(context->texturesMade[0]->lastPixels.size(), 1024u);
    // Byte 512 is the first of the waveform row. 1.2 * 128 = 153.6 is cut to 153, whereas the
    // first block would show 128 and the second 140.
    EXPECT_EQ(context->texturesMade[0]->lastPixels[512], 153) << "(0.2 + 1) * 128";
    EXPECT_EQ(context->texturesMade[0]->uploads, 1) << "one upload for all it drained";
    EXPECT_EQ(context->callsNamed("drawTextureWithEffect").size(), 0u) << "no shader loaded";
}

// The caller is an audio path, where an allocation could wait on the heap. Both ways through
// pushAudio are covered: storing while there is room and dropping once the ring is full.
TEST(ShaderLayerAnalysis, PushingAudioAllocatesNothing)
{
    ShaderFolder folder;
    ZBGlobalTaskDispatch dispatch;
    Layer layer(nullptr, nullptr, &dispatch, false);
    layer.startAudioAnalysis();
    const std::vector<float> block = shaderfixtures::sineFrames(440.0, -12.0, 512);
    // Counting begins after the layer and the block exist, so only the pushes fall under it. 88200
    // / 4096 = 21.5, hence 21 pushes that fit and 19 that are dropped.
    AllocationCounter counter;
    for (int i = 0; i < 40; ++i)   // the ring fills after 21 and then drops
        layer.pushAudio(block.data(), 512);
    EXPECT_EQ(counter.allocations(), 0);
}

// ---- selection, loading and drawing with a recording context ----

class ShaderLayerRun : public ::testing::Test {
protected:
    // Writes a list of two shaders without a selection (-1). Tests that want one write the list
    // again before they make their layer.
    void SetUp() override
    {
        context = makeRecordingContext();
        solidPath = folder.write("st-solid.frag", shaderfixtures::solidShader());
        barsPath = folder.write("st-bars.frag", shaderfixtures::barsShader());
        folder.writeList({{ZBString("Solid"), ZBString("solid"), ZBString("st-solid.frag")},
                          {ZBString("Bars"), ZBString("bars"), ZBString("st-bars.frag")}},
                         -1);
    }

    std::vector<RecordingTexture*> textures() const { return context->texturesMade; }
    // Draws through a shader since the context was made, so tests compare it with an earlier value
    // or with the number of frames.
    size_t draws() const { return context->callsNamed("drawTextureWithEffect").size(); }

    ShaderFolder folder;
    ZBGlobalTaskDispatch dispatch;
    Events events;
    std::shared_ptr<RecordingRenderContext> context;
    std::string solidPath, barsPath;
};

// Follows one layer from no selection, through a load, to a drawn picture and back to none. Each
// step starts from the state the one before left, so the steps cannot be reordered.
TEST_F(ShaderLayerRun, NoSelectionMakesNothingSelectingLoadsAnalysesAndDrawsAndNoneGoesIdle)
{
    // Without the fourth argument the layer runs its own analysis thread, which is why later steps
    // wait for results instead of calling analyzeAudio().
    Layer layer(events.listener(), &events.queue, &dispatch);
    // Reading the list file in the constructor already announces the list, before any frame is
    // drawn.
    EXPECT_EQ(events.drain(), std::vector<int32_t>{Layer::shaderListChanged});
    EXPECT_EQ(layer.getShaderCount(), 2);
    EXPECT_EQ(layer.getCurrentShader(), -1);

    // No selection at start: no texture, no analysis, and a load has nothing to go to.
    layer.render(kFrame, context, 1280, 720);
    EXPECT_TRUE(textures().empty());
    EXPECT_FALSE(layer.hasAnalysisThread());
    ZBDispatchQueueSimple doneQueue("done", false);
    std::vector<std::pair<bool, std::string>> reports;
    auto done = [&](int32_t, double, bool success, const ZBString& message) {
        reports.emplace_back(success, message.toStdString());
        return true;
    };
    layer.loadShader(ZBString(barsPath), done, &doneQueue);
    // The callback runs only when the test works off this queue, so reports needs no lock.
    doneQueue.runPending();
    EXPECT_EQ(reports, (std::vector<std::pair<bool, std::string>>{{false, "error: texture is not available"}}));

    // Selecting before the texture exists moves the selection; the next frame makes the texture,
    // which loads the shader on the idle pool and starts the analysis.
    layer.setCurrentShader(1);
    // The index moves at once, although neither texture nor analysis exists until a frame has been
    // rendered.
    EXPECT_EQ(layer.getCurrentShader(), 1);
    EXPECT_EQ(events.drain(), std::vector<int32_t>{Layer::currentShaderChanged});
    EXPECT_FALSE(layer.hasAnalysisThread());
    layer.render(kFrame, context, 1280, 720);
    ASSERT_EQ(textures().size(), 1u);
    EXPECT_TRUE(context->callsNamed("createTexture")[0]->flags[0]) << "a dynamic texture";
    EXPECT_TRUE(textures()[0]->shaderInputUniforms);
    // The load runs on a worker and the thread starts with it, so both are awaited, not checked
    // straight after the frame.
    ASSERT_TRUE(awaitCondition([&] { return layer.hasAnalysisThread() && layer.isShaderActive(); }));
    // Awaited separately, since a thread may exist a moment before it carries its name.
    EXPECT_TRUE(awaitCondition([] { return threadNamed("audioShader"); }));
    // An active shader alone does not draw: the layer also needs an analysed picture.
    EXPECT_EQ(draws(), 0u) << "no picture has come yet";

    // The analysis turns the master into a picture; the next frame uploads it and draws.
    pushInBlocks(layer, shaderfixtures::sineFrames(1000.0, -6.0, 2048));
    ASSERT_TRUE(awaitCondition([&] { return layer.getTextureFramesWaiting() >= 1; }));
    // The counter belongs to the class and not to this layer, so the test compares with the value
    // just before the frame and not with a fixed number.
    const int32_t frameBefore = Layer::getFrameCount();
    layer.render(kFrame, context, 1280, 720);
    RecordingTexture* texture = textures()[0];
    // The text loaded earlier reaches the texture by this frame, as setting it is the render
    // thread's work.
    EXPECT_EQ(texture->effectSource, shaderfixtures::barsShader());
    EXPECT_EQ(texture->effectEntry, "st_main");
    EXPECT_EQ(texture->width, 512);
    EXPECT_EQ(texture->height, 2);
    EXPECT_EQ(texture->format, ZBTexture::kFormatGrey);
    EXPECT_NEAR(peakBin(texture->lastPixels.data()), 46, 1);
    ASSERT_EQ(draws(), 1u);
    const RecordedCall* draw = context->callsNamed("drawTextureWithEffect")[0];
    EXPECT_EQ(draw->texture, texture);
    EXPECT_EQ(std::vector<float>(draw->values.begin(), draw->values.begin() + 6),
              (std::vector<float>{0, 0, 1, 1, 0, 1}))
        << "the whole output, unturned, opaque";
    EXPECT_FALSE(draw->flags[0]) << "not flipped";
    EXPECT_TRUE(draw->flags[1]) << "through the shader";
    const ZBShaderParams params = texture->getShaderParams();
    EXPECT_EQ(params.iResolution[0], 1280.0f);
    EXPECT_EQ(params.iResolution[1], 720.0f);
    EXPECT_EQ(params.iResolution[2], 0.0f);
    EXPECT_EQ(params.iTimeDelta, float(kFrame));
    // One over the frame time: 1 / (1 / 60) = 60.
    EXPECT_EQ(params.iFrameRate, 60.0f);
    EXPECT_EQ(params.iSampleRate, 44100.0f);
    EXPECT_EQ(params.iFrame, frameBefore + 1);
    EXPECT_FLOAT_EQ(params.iTime, float(Layer::getTotalTime()));
    EXPECT_EQ(texture->mix, 0.5f);

    // Selecting none stops the thread at once; three more frames run, then the layer idles.
    layer.setCurrentShader(-1);
    // No waiting here: setCurrentShader(-1) must return only once the thread has ended.
    EXPECT_FALSE(layer.hasAnalysisThread());
    EXPECT_FALSE(layer.isAnalysisRunning());
    EXPECT_FALSE(threadNamed("audioShader"));
    EXPECT_EQ(events.drain(), (std::vector<int32_t>{Layer::currentShaderChanged, Layer::currentShaderChanged}))
        << "the first frame's selection and now none";
    // Five frames are rendered but the counter may go up by three only, which shows that the last
    // two did no work.
    const int32_t counted = Layer::getFrameCount();
    for (int i = 0; i < 5; ++i)
        layer.render(kFrame, context, 1280, 720);
    EXPECT_EQ(Layer::getFrameCount(), counted + 3);
    EXPECT_EQ(draws(), 1u) << "nothing is drawn without a selection";
}

// Resets the graphics resources at two moments: when the text is loaded but not yet set on a
// texture, and when a shader and a picture are already in use. In both cases the next texture has
// to get everything without a new load or new audio.
TEST_F(ShaderLayerRun, AResetTextureGetsTheShaderAndThePictureBackAndALateLoadFindsTheNewOne)
{
    folder.writeList({{ZBString("Solid"), ZBString("solid"), ZBString("st-solid.frag")},
                      {ZBString("Bars"), ZBString("bars"), ZBString("st-bars.frag")}},
                     0);
    Layer layer(events.listener(), &events.queue, &dispatch);
    EXPECT_EQ(layer.getCurrentShader(), 0) << "read from the list file";
    layer.render(kFrame, context, 1280, 720);
    // The text has been loaded at this point, but no frame has run since to hand it to the
    // texture.
    ASSERT_TRUE(awaitCondition([&] { return layer.isShaderActive(); }));

    // The device goes before the frame that would set the loaded text: the text waits for the
    // texture that exists then.
    layer.resetAllGraphicsResourcesInUse();
    EXPECT_EQ(layer.getChannelTexture(), nullptr);
    // The first picture is still to come, so audio is pushed and awaited before the frame that
    // should draw.
    pushInBlocks(layer, shaderfixtures::sineFrames(1000.0, -6.0, 2048));
    ASSERT_TRUE(awaitCondition([&] { return layer.getTextureFramesWaiting() >= 1; }));
    layer.render(kFrame, context, 1280, 720);
    ASSERT_EQ(textures().size(), 2u);
    // The second texture has the text that was loaded while the first one existed, so the
    // hand-over must not hold on to the old texture.
    EXPECT_EQ(textures()[1]->effectSource, shaderfixtures::solidShader());
    EXPECT_EQ(draws(), 1u);

    // A reset between two pictures: the new texture has the shader and the last picture at once.
    const std::vector<uint8_t> picture = textures()[1]->lastPixels;
    layer.resetAllGraphicsResourcesInUse();
    layer.render(kFrame, context, 1280, 720);
    ASSERT_EQ(textures().size(), 3u);
    EXPECT_EQ(textures()[2]->effectSource, shaderfixtures::solidShader());
    EXPECT_EQ(textures()[2]->effectEntry, "st_main");
    // No audio was pushed since the reset, so these bytes come from the layer's own copy of the
    // last picture.
    EXPECT_EQ(textures()[2]->lastPixels, picture);
    EXPECT_EQ(draws(), 2u) << "drawn on the frame after the reset";
    EXPECT_EQ(context->callsNamed("drawTextureWithEffect")[1]->texture, textures()[2]);
}

TEST_F(ShaderLayerRun, AShaderFileOver256KiBIsRefusedOnceAndTheShaderBeforeItStays)
{
    std::string large = shaderfixtures::solidShader();
    // The filler is a comment of 307200 characters, above the limit of 262144. The shader stays
    // valid GLSL, so size is the only reason to refuse it.
    large += "// " + std::string(300 * 1024, 'x') + "\n";
    folder.write("st-large.frag", large);
    folder.writeList({{ZBString("Solid"), ZBString("solid"), ZBString("st-solid.frag")},
                      {ZBString("Large"), ZBString("large"), ZBString("st-large.frag")}},
                     0);
    Layer layer(events.listener(), &events.queue, &dispatch);
    layer.render(kFrame, context, 1280, 720);
    ASSERT_TRUE(awaitCondition([&] { return layer.isShaderActive(); }));
    pushInBlocks(layer, shaderfixtures::sineFrames(1000.0, -6.0, 2048));
    ASSERT_TRUE(awaitCondition([&] { return layer.getTextureFramesWaiting() >= 1; }));
    layer.render(kFrame, context, 1280, 720);
    // The solid shader has to be drawing before the change, or the check that it goes on
    // afterwards would prove nothing.
    ASSERT_EQ(draws(), 1u) << "the solid shader draws";
    events.drain();

    testing::internal::CaptureStderr();
    layer.setCurrentShader(1);
    // The refusal reaches the render thread as a hand-over, like a text would, and goes back to
    // the list, which tells the listener.
    std::vector<int32_t> heard;
    // Each try renders a frame, because the refusal is picked up there, and then collects events
    // until the refusal is the latest one.
    ASSERT_TRUE(awaitCondition([&] {
        layer.render(kFrame, context, 1280, 720);
        for (int32_t event : events.drain())
            heard.push_back(event);
        return !heard.empty() && heard.back() == Layer::shaderRefused;
    }));
    // Taken after the wait, whose number of frames varies, so that exactly five more draws can be
    // expected.
    const size_t drawn = draws();
    for (int i = 0; i < 5; ++i)
        layer.render(kFrame, context, 1280, 720);
    const std::string logged = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // Counts each place the message occurs. Two would mean that the later frames tried the file
    // again.
    for (size_t at = logged.find("is more than 256 KiB"); at != std::string::npos;
         at = logged.find("is more than 256 KiB", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << logged;
    EXPECT_EQ(draws(), drawn + 5) << "the solid shader goes on drawing";
    // Still the first texture: a refused file changes neither it nor the text set on it.
    EXPECT_EQ(textures()[0]->effectSource, shaderfixtures::solidShader());
    EXPECT_EQ(layer.getCurrentShader(), 0);
    EXPECT_EQ(heard, (std::vector<int32_t>{Layer::currentShaderChanged, Layer::currentShaderChanged,
                                           Layer::shaderRefused}));
    EXPECT_EQ(layer.getRefusalMessage().toStdString(),
              "The shader 'Large' is larger than 256 KiB. The shader 'Solid' is shown again.");
}

// ---- the list ----

class ShaderList : public ::testing::Test {
protected:
    // No list file is written here, so a layer starts with an empty list unless the test supplies
    // one.
    ShaderFolder folder;
    ZBGlobalTaskDispatch dispatch;
    Events events;
};

ZBShaderEntry entry(const char* name, const char* id, const char* file)
{
    return {ZBString(name), ZBString(id), ZBString(file)};
}

// Adds entries one after another to the same layer, so each row's count depends on the rows above.
// An identifier already present replaces that entry in place, and an empty name, identifier or
// file is refused with -1 and no event.
TEST_F(ShaderList, AddingMatchesTheIdentifierInAnyCaseAndRefusesEmptyFields)
{
    Layer layer(events.listener(), &events.queue, &dispatch);
    EXPECT_EQ(events.drain(), std::vector<int32_t>{}) << "no list file: nothing loaded, nothing told";
    struct Case {
        ZBShaderEntry added;
        int32_t index;
        int32_t count;
    } cases[] = {
        {entry("First", "abc", "st-abc.frag"), 0, 1},
        {entry("Second", "xyz", "st-xyz.frag"), 1, 2},
        {entry("Renamed", "AbC", "st-AbC.frag"), 0, 2},
        {entry("", "id", "st-id.frag"), -1, 2},
        {entry("Name", "", "st-.frag"), -1, 2},
        {entry("Name", "id", ""), -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added.shaderID.toStdString());
        EXPECT_EQ(layer.addShader(c.added), c.index);
        EXPECT_EQ(layer.getShaderCount(), c.count);
        // The event comes for a replacement as well as for a new entry, since the shown name may
        // have changed.
        EXPECT_EQ(events.drain(),
                  c.index >= 0 ? std::vector<int32_t>{Layer::shaderListChanged} : std::vector<int32_t>{});
    }
    EXPECT_EQ(layer.getShaderName(0).toStdString(), "Renamed");
    EXPECT_EQ(layer.getShaderName(-5).toStdString(), "Renamed") << "a negative index names the first";
    EXPECT_EQ(layer.getShaderName(1).toStdString(), "Second");
    EXPECT_TRUE(layer.getShaderName(2).isEmpty());
    layer.saveShaderList(ZBString(folder.listPath()));
    // Saving is how the test sees identifier and file name, for which the list getters used here
    // give no access.
    EXPECT_NE(folder.read("shaders.xml").find("shaderID=\"abc\" name=\"Renamed\" filename=\"st-AbC.frag\""),
              std::string::npos)
        << "the first identifier stays, name and file are replaced";

    RecordingItems items;
    // An item from before must be gone afterwards, which proves that the list is filled anew and
    // not added to.
    items.items = {"left over"};
    layer.fillShaderList(&items);
    EXPECT_EQ(items.clears, 1);
    EXPECT_EQ(items.items, (std::vector<wxString>{"Renamed", "Second"}));
    // A null list must be accepted without effect.
    layer.fillShaderList(nullptr);
}

TEST_F(ShaderList, RenamingAndRemovingAnnounceAndRemovingStepsTheSelectionBack)
{
    Layer layer(events.listener(), &events.queue, &dispatch);
    // Identifier and name are the same here until a rename, and all four share a file that does
    // not exist.
    for (const char* id : {"a", "b", "c", "d"})
        layer.addShader(entry(id, id, "st-missing.frag"));
    events.drain();

    // A negative index returns before anything is announced, whereas index 9 below fails too but
    // still sends the event.
    EXPECT_FALSE(layer.renameShader(-1, ZBString("x")));
    EXPECT_EQ(events.drain(), std::vector<int32_t>{});
    EXPECT_TRUE(layer.renameShader(1, ZBString("Bee")));
    EXPECT_EQ(layer.getShaderName(1).toStdString(), "Bee");
    EXPECT_FALSE(layer.renameShader(9, ZBString("x")));
    EXPECT_EQ(events.drain(), (std::vector<int32_t>{Layer::shaderListChanged, Layer::shaderListChanged}))
        << "also for an index beyond the list";

    // The selection moves whether or not the shader's file exists (it is missing here).
    layer.setCurrentShader(2);
    EXPECT_EQ(layer.getCurrentShader(), 2);
    EXPECT_EQ(events.drain(), std::vector<int32_t>{}) << "nothing loaded, nothing told";
    // One layer goes through all the rows, starting with entry 2 selected: 2 to 1, unchanged, 1 to
    // 0, then 0 to none. The step back depends on the index not being negative, not on whether an
    // entry was removed.
    struct Case {
        int32_t removed;
        bool existed;
        int32_t currentAfter;
        int32_t countAfter;
    } cases[] = {
        {3, true, 1, 3},    // the entry after the current one: still one back
        {-1, false, 1, 3},  // nothing happens at all
        {7, false, 0, 3},   // no such entry: the selection still steps back
        {0, true, -1, 2},   // from 0 to none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        EXPECT_EQ(layer.removeShader(c.removed), c.existed);
        EXPECT_EQ(layer.getCurrentShader(), c.currentAfter);
        EXPECT_EQ(layer.getShaderCount(), c.countAfter);
    }
    // Entries "a" and "d" are gone, so "b", now named "Bee", is first and "c" second.
    EXPECT_EQ(layer.getShaderName(0).toStdString(), "Bee");

    layer.setCurrentShader(1);
    // The identifier is "b", so the match ignores case. The name has become "Bee" and plays no
    // part.
    layer.removeShaderById(ZBString("B"));
    EXPECT_EQ(layer.getShaderCount(), 1);
    EXPECT_EQ(layer.getShaderName(0).toStdString(), "c");
    EXPECT_EQ(layer.getCurrentShader(), -1);
    // An empty identifier matches no entry and leaves the list as it is.
    layer.removeShaderById(ZBString());
    EXPECT_EQ(layer.getShaderCount(), 1);
    layer.removeAllShaders();
    EXPECT_EQ(layer.getShaderCount(), 0);
    EXPECT_EQ(layer.getCurrentShader(), -1);
}

TEST_F(ShaderList, SavingSortsByNameKeepsTheSelectionAndEscapes)
{
    {
        // The inner scope ends this layer before the file is read, because the list is written by
        // its destructor.
        Layer layer(events.listener(), &events.queue, &dispatch);
        // The names are added out of order on purpose. Sorting ignores case and keeps equal names
        // as they were added: "Alpha", "alpha", "beta", "Tom".
        layer.addShader(entry("beta", "id-1", "st-1.frag"));
        layer.addShader(entry("Alpha", "id-2", "st-2.frag"));
        layer.addShader(entry("alpha", "id-3", "st-3.frag"));   // equal to "Alpha" in any case: keeps its place
        layer.addShader(entry("Tom & \"Jerry\" <3>", "id-4", "st-4.frag"));
        // The selection follows the entry and not the number: "beta" is index 0 now and index 2
        // after sorting, which is what the file has to say.
        layer.setCurrentShader(0);   // "beta"
        // The destructor writes the list.
    }
    const std::string text = folder.read("shaders.xml");
    // The text is compared byte for byte, including the UTF-8 byte order mark, the order of
    // attributes and the line ends, so any change of format shows here.
    const std::string expected =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
        "<shaders version=\"1\" currentShader=\"2\">\n"
        "<shader shaderID=\"id-2\" name=\"Alpha\" filename=\"st-2.frag\" />\n"
        "<shader shaderID=\"id-3\" name=\"alpha\" filename=\"st-3.frag\" />\n"
        "<shader shaderID=\"id-1\" name=\"beta\" filename=\"st-1.frag\" />\n"
        "<shader shaderID=\"id-4\" name=\"Tom &amp; &quot;Jerry&quot; &lt;3&gt;\" filename=\"st-4.frag\" />\n"
        "</shaders>\n";
    EXPECT_EQ(text, expected);

    // Reads the file just written, which checks that the selection survives and that the escaped
    // characters come back as they were.
    Layer again(events.listener(), &events.queue, &dispatch);
    EXPECT_EQ(again.getShaderCount(), 4);
    EXPECT_EQ(again.getCurrentShader(), 2);
    EXPECT_EQ(again.getShaderName(2).toStdString(), "beta");
    EXPECT_EQ(again.getShaderName(3).toStdString(), "Tom & \"Jerry\" <3>");
}

TEST_F(ShaderList, LoadingKeepsAnOutOfRangeSelectionAndSkipsFileNamesThatLeaveTheFolder)
{
    // Entries with "..", a subfolder or a bare ".." as file name must be left out, while the good
    // ones before and after them are kept. The stored selection, 7, is beyond the list in any
    // case.
    folder.writeList({entry("Good", "good", "st-good.frag"), entry("Up", "up", "../x.frag"),
                      entry("Deep", "deep", "sub/st-deep.frag"), entry("Dots", "dots", ".."),
                      entry("Also good", "also", "st-also.frag")},
                     7);
    testing::internal::CaptureStderr();
    Layer layer(events.listener(), &events.queue, &dispatch);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(events.drain(), std::vector<int32_t>{Layer::shaderListChanged});
    EXPECT_EQ(layer.getShaderCount(), 2);
    // Skipped entries leave no gaps: the fifth entry of the file becomes index 1.
    EXPECT_EQ(layer.getShaderName(1).toStdString(), "Also good");
    // Every skipped entry is named in the log by its identifier, so a user can find it in the
    // file.
    for (const char* id : {"'up'", "'deep'", "'dots'"})
        EXPECT_NE(logged.find(std::string("entry ") + id + " skipped"), std::string::npos) << id << logged;

    EXPECT_EQ(layer.getCurrentShader(), 7) << "not checked against the list";
    layer.setCurrentShader(7);
    EXPECT_EQ(layer.getCurrentShader(), 7);
    // Choosing an index that has no entry is ignored even though it equals the current one.
    EXPECT_EQ(events.drain(), std::vector<int32_t>{}) << "no such entry: nothing changes";
}

TEST_F(ShaderList, AnUnreadableListFileIsKeptAndNotWrittenOver)
{
    // The text breaks off inside a tag, so it cannot be parsed as XML.
    const std::string damaged = "<shaders currentShader=\"0\"><shader name=\"lost\"";
    folder.write("shaders.xml", damaged);
    testing::internal::CaptureStderr();
    {
        // The layer's end is part of the test: its destructor would normally write the list, here
        // an empty one.
        Layer layer(events.listener(), &events.queue, &dispatch);
        EXPECT_EQ(layer.getShaderCount(), 0);
        EXPECT_EQ(layer.getCurrentShader(), -1);
    }
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("st: error: load shaders: xml file not loaded"), std::string::npos) << logged;
    std::vector<std::string> kept;
    // The layer renames the damaged file with an ending that varies, so the test searches by
    // prefix.
    for (const auto& file : std::filesystem::directory_iterator(folder.shadersPath()))
        if (file.path().filename().string().rfind("shaders.xml.bad-", 0) == 0)
            kept.push_back(file.path().string());
    ASSERT_EQ(kept.size(), 1u);
    // The renamed file must hold the old content unchanged, so that its entries can still be
    // recovered by hand.
    EXPECT_EQ(TempFolder::read(kept[0]), damaged);
    EXPECT_FALSE(std::filesystem::exists(folder.listPath())) << "an empty list is not written in its place";

    // A missing file is only reported; the list then written holds what was added.
    testing::internal::CaptureStderr();
    {
        // The list file is missing now because the damaged one was renamed, so this layer takes
        // the other path, and its destructor does write.
        Layer layer(events.listener(), &events.queue, &dispatch);
        layer.addShader(entry("New", "new", "st-new.frag"));
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("st: error: load shaders: xml file not found"),
              std::string::npos);
    EXPECT_NE(folder.read("shaders.xml").find("shaderID=\"new\""), std::string::npos);
}

}  // namespace

namespace {

// A 24-bit BMP of w x h grey pixels.
std::string bmpBytes(int32_t w, int32_t h)
{
    // BMP rows are padded to a multiple of four bytes. For w = 6 that is 18 rounded up to 20, so h
    // = 3 gives 60 bytes of image and a file of 114.
    const int32_t rowBytes = (w * 3 + 3) / 4 * 4;
    const int32_t imageBytes = rowBytes * h;
    // The two headers take 14 + 40 = 54 bytes. Everything is filled with 0x80 first, which already
    // makes each pixel, and the padding, grey.
    std::string bytes(size_t(54 + imageBytes), '\x80');
    // BMP stores its numbers lowest byte first. Writing them by shifts gives that order on any
    // machine.
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](size_t at, uint16_t value) {
        bytes[at] = char(value & 0xFF);
        bytes[at + 1] = char(value >> 8);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, uint32_t(bytes.size()));
    // Zeros have to be written too, here and below, since the fill left 0x80 in every header byte.
    put32(6, 0);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    // A positive height means the rows run from the bottom up, which makes no difference to a
    // picture of one colour.
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, 24);
    put32(30, 0);
    put32(34, uint32_t(imageBytes));
    put32(38, 2835);
    put32(42, 2835);
    put32(46, 0);
    put32(50, 0);
    return bytes;
}

// Tries a path without a file, a file that is no picture and a real one. The first two must leave
// the path empty, so a path that is set always belongs to a decoded picture.
TEST_F(ShaderList, AnInputPictureIsKeptOnlyWhenItExistsAndDecodes)
{
    Layer layer(events.listener(), &events.queue, &dispatch);
    layer.setInputImage(ZBString(folder.shadersPath() + "missing.bmp"), ZBString("missing"));
    EXPECT_TRUE(layer.getInputImagePath().isEmpty());
    const std::string garbage = folder.write("garbage.bmp", "not a picture");
    layer.setInputImage(ZBString(garbage), ZBString("garbage"));
    EXPECT_TRUE(layer.getInputImagePath().isEmpty());
    // Width and height differ, so that exchanging them would be noticed.
    const std::string picture = folder.write("input.bmp", bmpBytes(6, 3));
    layer.setInputImage(ZBString(picture), ZBString("input"));
    EXPECT_EQ(layer.getInputImagePath().toStdString(), picture);
    EXPECT_EQ(layer.getInputImageWidth(), 6);
    EXPECT_EQ(layer.getInputImageHeight(), 3);
}

TEST_F(ShaderList, TheShippedListNamesTheShippedShaders)
{
    const std::string shipped = std::string(NORVIK_SOURCE_DIR) + "/resources/shaders/glsl/";
    // Copies the whole shipped folder, list file included, before the layer is made, because the
    // constructor reads the list. The layer thus works on copies, and the list its destructor
    // writes does not touch the sources.
    for (const auto& file : std::filesystem::directory_iterator(shipped))
        std::filesystem::copy_file(file.path(), folder.shadersPath() + file.path().filename().string());
    Layer layer(events.listener(), &events.queue, &dispatch);
    ASSERT_EQ(layer.getShaderCount(), 2);
    EXPECT_EQ(layer.getCurrentShader(), -1) << "the user chooses";
    EXPECT_EQ(layer.getShaderName(0).toStdString(), "Spectrum bars");
    EXPECT_EQ(layer.getShaderName(1).toStdString(), "Waveform line");
    // Each entry's file is there: selecting it moves the selection and announces it.
    events.drain();
    for (int32_t n : {0, 1}) {
        layer.setCurrentShader(n);
        EXPECT_EQ(layer.getCurrentShader(), n);
        // No frame is rendered and no texture exists, so the event comes from setCurrentShader
        // itself. With a missing file the selection would move without one.
        EXPECT_EQ(events.drain(), std::vector<int32_t>{Layer::currentShaderChanged});
    }
}

}  // namespace
