// The image node's per-frame and per-track costs, with the tests' recording back end: a track's
// 500 x 500 JPEG cover read from its tags, decoded and scaled to 128 x 128 for a 40 x 40 node at
// scale 2 (target: at most 10 ms), and a frame of the node without upload, from the skin picture
// and from an uploaded cover (target: at most 2 µs of CPU).
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "bench/TaggedMp3.h"
#include "common/ZBAttributeMap.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBackImage.h"
#include "tests/gui/RecordingRender.h"
#include "tests/gui/SkinTestSupport.h"

namespace {

// An MP3 carrying a detailed 500 x 500 JPEG as its front cover; empty when ffmpeg failed.
const std::string& trackWithCover()
{
    static const std::string path = [] {
        const std::string folder = bench::tempFolder();
        const std::string cover = folder + "cover.jpg", tone = folder + "tone.mp3", track = folder + "cover.mp3";
        if (!bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=500x500:d=1", "-frames:v", "1", "-q:v", "3", cover})
            || !bench::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame", tone})
            || !bench::runFfmpeg({"-i", tone, "-i", cover, "-map", "0:a", "-map", "1:v", "-c", "copy",
                                  "-id3v2_version", "3", "-disposition:v", "attached_pic", track}))
            return std::string();
        return track;
    }();
    return path;
}

struct Scene {
    Scene()
    {
        context = makeRecordingContext();
        const std::string png = bench::tempFolder() + "skin.png";
        std::ofstream(png, std::ios::binary) << makePng(512, 512);
        skin.loadMainTextures(ZBString(png.c_str()), 1);
        std::lock_guard<std::mutex> guard(skin.getLock());
        skin.prepareMainTextures(context.get());
        ZBAttributeMap attributes;
        for (auto [name, value] : {std::pair{"posx", "0"}, {"posy", "0"}, {"width", "40"}, {"height", "40"},
                                   {"upx", "100"}, {"upy", "100"}})
            attributes.setString(name, value);
        node.readAttributes(&attributes);
        node.visible = 1;
    }

    void frame()
    {
        context->calls.clear();
        node.draw(0.016f, context.get(), 10, 10);
    }

    std::shared_ptr<RecordingRenderContext> context;
    ZBSkin skin{nullptr};
    ZBNodeBackImage node{&skin, nullptr, 2.0f, -1, -1, -1};
};

void BM_CoverFromTrackFile(benchmark::State& state)
{
    if (trackWithCover().empty()) {
        state.SkipWithError("ffmpeg made no track");
        return;
    }
    Scene scene;
    const ZBString path(trackWithCover().c_str());
    for (auto _ : state) {
        scene.node.setArtworkFromFile(path, ZBString());
        benchmark::DoNotOptimize(scene.node.artworkPixels.data());
    }
    if (scene.node.artworkWidth != 128)
        state.SkipWithError("the cover did not decode at 128 x 128");
}
BENCHMARK(BM_CoverFromTrackFile)->Unit(benchmark::kMillisecond);

void BM_ImageNodeFrameSkinPicture(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
        scene.frame();
}
BENCHMARK(BM_ImageNodeFrameSkinPicture);

void BM_ImageNodeFrameCover(benchmark::State& state)
{
    if (trackWithCover().empty()) {
        state.SkipWithError("ffmpeg made no track");
        return;
    }
    Scene scene;
    scene.node.setArtworkFromFile(ZBString(trackWithCover().c_str()), ZBString());
    scene.frame();   // the one upload
    for (auto _ : state)
        scene.frame();
}
BENCHMARK(BM_ImageNodeFrameCover);

} // namespace
