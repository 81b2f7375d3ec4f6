// The streaming services' login dialog on WebKitGTK under Xvfb (llvmpipe):
//   BM_ConstructionToAuthorizePage   building the dialog with openNow until the authorize page has
//                                    loaded (target 1.5 s);
//   BM_RedirectToRedeem              the server's redirect to the redirect address until the owner's
//                                    redeemAuthCode runs (target 50 ms);
//   BM_MainQueueWhileModal           a task posted to "main" from another thread until it runs while
//                                    the dialog is modal, the worst of 20 (target 150 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchServiceServer.h"
#include "bench/ToolkitOnXvfb.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/runtime/ZBOAuth2LoginDialog.h"
#include "tests/common/TempFolder.h"
#include "tests/support/RecordingOAuth2Owner.h"
#include "tests/support/WebEngineForTests.h"

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<ZBOAuth2LoginDialog> makeDialog(std::shared_ptr<ZBOAuth2> owner, bool openNow)
{
    auto dialog = std::make_unique<ZBOAuth2LoginDialog>(std::move(owner), "znd-bench", nullptr, "Sign in",
                                                        wxPoint(10, 10), wxSize(900, 700),
                                                        &ZBGlobalTaskDispatch::getInstance()->mainQueue, openNow);
    dialog->setRedirectUri("znd-bench://cb");
    return dialog;
}

// The web engine keeps its cookies and cache in the user's folders: a home of its own, set before
// the toolkit starts where these benchmarks start it. Once the benchmarks are done the
// dispatcher stops and the home goes, before the toolkit and the display.
void webEngineOnXvfb(const benchmark::State& state)
{
    static std::unique_ptr<TempFolder> home;
    if (home)
        return;
    home = std::make_unique<TempFolder>();
    setenv("HOME", home->path().c_str(), 1);
    setenv("XDG_DATA_HOME", (*home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (*home / "cache").c_str(), 1);
    allowWebEngineInContainer();
    bench::toolkitOnXvfb(state);
    bench::atEnd([] {
        ZBGlobalTaskDispatch::getInstance()->stop(false);
        home.reset();
    });
}

void BM_ConstructionToAuthorizePage(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    server->route("GET", "/authorize", ServiceAnswer::text(200, "<html><form>sign in</form></html>", "text/html"));
    auto owner = std::make_shared<RecordingOAuth2Owner>("bench");
    owner->authorizeURL = server->baseUrl() + "/authorize";
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto dialog = makeDialog(owner, true);
        dialog->Show();
        WebViewLoads loads(dialog->webPage());
        if (!pumpToolkitUntil([&] { return loads.sawLoadOf(owner->authorizeURL); })) {
            state.SkipWithError("the authorize page never loaded");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_ConstructionToAuthorizePage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond)->Setup(webEngineOnXvfb);

void BM_RedirectToRedeem(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    server->route("GET", "/go", ServiceAnswer::redirect("znd-bench://cb?code=abc&state=S"));
    auto owner = std::make_shared<RecordingOAuth2Owner>("bench");
    owner->answer = false;
    auto dialog = makeDialog(owner, false);
    dialog->Show();
    for (auto _ : state) {
        server->clearRequests();
        const size_t before = owner->redeemed.size();
        // A fresh query each time: the dialog hands each redirect URL over once.
        server->route("GET", "/go",
                      ServiceAnswer::redirect("znd-bench://cb?code=" + std::to_string(before) + "&state=S"));
        dialog->changeURL(ZBString(server->baseUrl() + "/go"));
        if (!pumpToolkitUntil([&] { return owner->redeemed.size() > before; })) {
            state.SkipWithError("the redirect never reached the owner");
            return;
        }
        const std::vector<RecordedRequest> requests = server->requests();
        if (requests.empty()) {
            state.SkipWithError("the server saw no request");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(owner->redeemedAt - requests.back().arrival).count());
    }
}
BENCHMARK(BM_RedirectToRedeem)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond)->Setup(webEngineOnXvfb);

void BM_MainQueueWhileModal(benchmark::State& state)
{
    auto owner = std::make_shared<RecordingOAuth2Owner>("bench");
    auto dialog = makeDialog(owner, false);
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    for (auto _ : state) {
        double worst = 0;
        std::atomic<int> ran{0};
        // Twenty tasks from another thread at uneven moments while the dialog runs its loop.
        std::thread poster([&] {
            for (int n = 0; n < 20; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(23 + 17 * (n % 5)));
                const Clock::time_point posted = Clock::now();
                dispatch->postToMain([&worst, &ran, posted] {
                    worst = std::max(worst, std::chrono::duration<double>(Clock::now() - posted).count());
                    ++ran;
                });
            }
            dispatch->postToMain([&dialog] {
                if (dialog->IsModal())
                    dialog->EndModal(wxID_OK);
            });
        });
        dialog->ShowModal();
        poster.join();
        if (ran != 20) {
            state.SkipWithError("not every task ran while the dialog was modal");
            return;
        }
        state.SetIterationTime(worst);
    }
}
BENCHMARK(BM_MainQueueWhileModal)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond)->Setup(webEngineOnXvfb);

}  // namespace
