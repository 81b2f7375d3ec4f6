// The shader download on a loopback HTTPS server: request, answer, compile check on the idle
// pool's own device, safe write and list entry, until the done callback hears "success".
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/GraphicsOnXvfb.h"
#include "bench/OffscreenD3D11Output.h"
#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "net/ZBCurlGlobal.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/ShaderLayerFixtures.h"
#include "tests/support/ShaderLayerFolder.h"

namespace {

using Layer = ZBOverlayGraphicsShaderLayer;

// One shader in the service's answer form: rings moving out from the middle.
constexpr const char* kAnswer =
    R"({"Shader":{"info":{"name":"Rings"},"renderpass":[{"code":"void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n)"
    R"(    vec2 uv = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;\n)"
    R"(    float ring = 0.5 + 0.5 * sin(length(uv) * 40.0 - iTime * 4.0);\n)"
    R"(    fragColor = vec4(ring * texture(iChannel0, vec2(length(uv), 0.25)).r, ring, 0.5, 1.0);\n}\n"}]}})";

// Downloads the same shader once per iteration from a server started here. The timed span runs
// from the downloadShader call until its callback has been run from the queue drained on this
// thread.
void BM_DownloadAndCompileCheck(benchmark::State& state)
{
    ZBRenderContextD3D11::registerMakers();
    curlGlobalAcquire();
    ServiceTestServer server(true);
    std::string error;
    if (!server.start(&error)) {
        state.SkipWithError(error.c_str());
        // This early return skips the release at the end, so it has to balance the acquire itself.
        curlGlobalRelease();
        return;
    }
    // The id Rings1 must match the end of the address passed to downloadShader below: the caller
    // gives the /view/ page, while the answer is served under /api/v1/shaders/.
    server.route("GET", "/api/v1/shaders/Rings1", ServiceAnswer::json(200, kAnswer));
    shadertest::ShaderFolder folder;
    folder.write("st-fixture.frag", shaderfixtures::solidShader());
    folder.writeList({{ZBString("Fixture"), ZBString("fixture"), ZBString("st-fixture.frag")}}, 0);
    ZBGlobalTaskDispatch dispatch;
    bench::OffscreenD3D11Output output(320, 180);
    {
        // The inner block destroys the layer before the server stops and curl is released.
        Layer layer(nullptr, nullptr, &dispatch, false);
        layer.render(1.0 / 60.0, output.context, 320.0f, 180.0f);   // the texture a download needs
        layer.setServiceSettings({server.baseUrl(), "Bench1", server.caFile(), 30});
        const ZBString address((server.baseUrl() + "/view/Rings1").c_str());
        ZBDispatchQueueSimple doneQueue("done", false);
        bool failed = false;
        for (auto _ : state) {
            bool finished = false;
            layer.downloadShader(address, false,
                                 [&](int32_t, double, bool success, const ZBString&) {
                                     // The captured locals are per iteration, so the loop must not
                                     // move on before this has run.
                                     finished = true;
                                     // One failed download marks the whole run, even if later ones
                                     // succeed.
                                     failed = failed || !success;
                                     return true;
                                 },
                                 &doneQueue);
            // Polls without sleeping, so no wake-up delay is added to the measured time.
            while (!finished)
                doneQueue.runPending();
        }
        if (failed)
            state.SkipWithError("a download failed");
    }
    // A fixed figure printed beside the result for comparison; it is not measured.
    state.counters["target_ms"] = 150;
    server.stop();
    curlGlobalRelease();
}
// Wall time is reported because this thread's CPU time would mostly count the polling loop.
BENCHMARK(BM_DownloadAndCompileCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(bench::graphicsOnXvfb);

}  // namespace
