// Play reports of the Party Tyme Karaoke client: a loaded track that has played for thirty seconds
// books one report, kept in the reporting table until the service has taken it. Reports written
// offline wait for the next online login; one goes out per interval.

#include <cjson/cJSON.h>

#include <ctime>
#include <string>

#include "common/ZBLogging.h"
#include "integrations/muvika/MuvikaApi.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"
#include "integrations/muvika/ZBMuvikaKaraokeData.h"
#include "integrations/muvika/ZBMuvikaKaraokeStore.h"

namespace {

constexpr int kSecondPlayed = 4;
// A report the service refuses this many times in a row is parked, so the ones behind it go.
constexpr int kRefusalsBeforeParking = 5;

}  // namespace

void ZBMuvikaKaraoke::onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData> data)
{
    if (event.type != kSecondPlayed)
        return;
    post([this, data = std::move(data)] { countPlayedSecond(data); });
}

void ZBMuvikaKaraoke::countPlayedSecond(const std::shared_ptr<ZBIntegrationPluginData>& data)
{
    auto* record = dynamic_cast<ZBMuvikaKaraokeData*>(data.get());
    if (!record)
        return;
    // Pauses and jumps do not reset the count: one report per load, at its threshold.
    const int32_t before = record->playSeconds++;
    if (before == getConfig().playReportSeconds - 1)
        addPlayReport(record->trackId);
}

void ZBMuvikaKaraoke::addPlayReport(int trackId)
{
    ZBMuvikaKaraokeStore* const tables = getStore();
    if (!tables || trackId < 0)
        return;
    const auto& clock = getConfig().clock;
    const std::time_t now = std::time_t((clock ? clock->wallSeconds() : int64_t(std::time(nullptr))) -
                                        accountDetails.timeDiff);
    std::tm local = {};
    localtime_r(&now, &local);
    char playDate[32];
    std::strftime(playDate, sizeof playDate, "%Y-%m-%d %H:%M:%S", &local);
    if (!tables->insertPlayReport(trackId, playDate))
        ZBLOG("muvkar: error: cannot keep the play report: trackId=%d, playDate=%s", trackId, playDate);
}

bool ZBMuvikaKaraoke::uploadPlayReport()
{
    ZBMuvikaKaraokeStore* const tables = getStore();
    ZBMuvikaPlayReport report;
    if (state.load() != kLoggedIn || !tables || !tables->firstPlayReport(&report))
        return !isStopping();

    cJSON* data = cJSON_CreateObject();
    cJSON_AddStringToObject(data, "track_id", std::to_string(report.trackId).c_str());
    cJSON_AddStringToObject(data, "pitch", "0");
    cJSON_AddStringToObject(data, "time_played", report.playDate.c_str());
    cJSON_AddStringToObject(data, "playback_type", "file");
    const bool sent = call(kMuvikaTrackLogSet, data, nullptr, nullptr);
    cJSON_Delete(data);
    if (sent) {
        tables->deletePlayReport(report.rowId);
        ZBLOG("reported track played: trackId=%d, playDate=%s", report.trackId, report.playDate.c_str());
        refusedReportRow = -1;
        refusedReportCount = 0;
        return !isStopping();
    }
    ZBLOG("cannot send report to server - trying later on: trackId=%d, playDate=%s", report.trackId,
          report.playDate.c_str());
    // Only the service's own refusals count: an unreachable service keeps every report waiting.
    if (lastCallRefused) {
        refusedReportCount = report.rowId == refusedReportRow ? refusedReportCount + 1 : 1;
        refusedReportRow = report.rowId;
        if (refusedReportCount >= kRefusalsBeforeParking && tables->parkPlayReport(report.rowId)) {
            ZBLOG("muvkar: error: the service refused the play report %d times; kept aside: trackId=%d, playDate=%s",
                  refusedReportCount, report.trackId, report.playDate.c_str());
            refusedReportRow = -1;
            refusedReportCount = 0;
        }
    }
    return !isStopping();
}
