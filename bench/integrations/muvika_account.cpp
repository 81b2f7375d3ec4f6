// The Party Tyme Karaoke account against the loopback Muvika service over HTTPS in the same run.
// Targets: an online login (account_login, products_get, catalog_url_get, each sealed, sent,
// opened and read) within 50 ms; findCountryIndex of the last country within 5 µs.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "integrations/muvika/MuvikaFormTables.h"
#include "net/ZBCurlGlobal.h"
#include "tests/common/TempFolder.h"
#include "tests/support/MuvikaKaraokeProbe.h"
#include "tests/support/MuvikaTestService.h"
#include "tests/support/ServiceTestServer.h"

namespace {

// Turns a callback operation into a blocking call. The result is true only if the callback reports
// success within 30 seconds; a timeout and a reported failure both give false. The callback may
// run once at most, since a second set_value on the same promise throws.
bool await(const std::function<void(ZBMuvikaKaraoke::ResultCallback)>& operation)
{
    // Shared with the callback, so an answer that comes after the timeout still finds a live
    // promise to set.
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = promise->get_future();
    operation([promise](bool ok, ZBString) {
        promise->set_value(ok);
        return true;
    });
    // The wait comes first and get() runs only when the answer is ready; get() alone would block
    // without a limit.
    return answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready && answer.get();
}

void BM_OnlineLogin(benchmark::State& state)
{
    // Has to be matched by a release on both ways out: the early return when the server does not
    // start, and the end of the function.
    curlGlobalAcquire();
    TempFolder temp;
    ServiceTestServer server(true);
    MuvikaTestService service;
    std::string why;
    if (!server.start(&why)) {
        state.SkipWithError(why.c_str());
        curlGlobalRelease();
        return;
    }
    // The responder keeps a reference to service, which is declared after server and so destroyed
    // before it. The server must therefore be stopped before this function ends.
    server.routeResponder("GET", ZBMuvikaKaraoke::kEndpointPath,
                          [&service](const RecordedRequest& request) { return service.serve(request); });
    // Replies are looked up by method name. A login makes three calls, so account_login,
    // products_get and catalog_url_get are all filled in before the client exists.
    service.replies["account_login"] =
        R"({"account":{"email":"host@venue.test","account_id":4242,"subscription":{"free_period":0}},)"
        R"("time_info":{"time_diff":0}})";
    service.replies["products_get"] = R"({"items":[{"id":501,"name":"Venue yearly","price":"199.00"}]})";
    service.replies["catalog_url_get"] = R"({"size":0,"timestamp":"","url":""})";

    ZBServiceConfig config = getServiceConfig("Muvika");
    config.settings["ServiceMuvikaApiBase"] = server.baseUrl();
    // The keys and the client hash come from the same service object that answers the requests, so
    // both ends can open what the other seals.
    config.settings["ServiceMuvikaInitialSharedKey"] = service.initialKeyText();
    config.settings["ServiceMuvikaPeerPublicKey"] = service.peerKeyText();
    config.settings["ServiceMuvikaClientHash"] = service.clientHash;
    config.caFile = server.caFile();
    const std::string folder = temp / "Muvika";
    std::filesystem::create_directories(folder);
    {
        MuvikaKaraokeProbe client(ZBString(folder), ZBString("NorvikDecks x64"), ZBString(service.clientVersion),
                                  ZBString("booth-2"), ZBString("bench-device"), nullptr, nullptr, config);
        client.runOnQueue([] {});
        for (auto _ : state) {
            const bool ok = await([&](ZBMuvikaKaraoke::ResultCallback done) {
                client.login(false, ZBString("host@venue.test"), ZBString("pa55"), nullptr, std::move(done), nullptr);
            });
            // Logging out returns the client to its starting state for the next login, and the
            // pause keeps that out of the measured time. A failed login goes straight to the error
            // without a logout.
            state.PauseTiming();
            if (!ok || !await([&](ZBMuvikaKaraoke::ResultCallback done) { client.logout(false, std::move(done), nullptr); }))
                state.SkipWithError("login or logout failed");
            state.ResumeTiming();
        }
    }
    server.stop();
    curlGlobalRelease();
}
BENCHMARK(BM_OnlineLogin)->Unit(benchmark::kMillisecond)->UseRealTime();

// The last entry is the longest search for a lookup that scans from the front. Its name is fetched
// once outside the loop, so only the lookup is timed.
void BM_FindLastCountry(benchmark::State& state)
{
    const std::string last = getCountryName(getCountryCount() - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(findCountryIndex(last));
}
BENCHMARK(BM_FindLastCountry);

}  // namespace
