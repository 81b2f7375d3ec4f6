#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "integrations/beatlink/ZBBeatLink.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "integrations/runtime/ZBIntegrationPlugin.h"

class ZBDispatchQueueBase;

// One listing the kit serves page by page; freed once its answer is posted.
struct ZBBeatLinkListRequest {
    ZBBeatLink* client = nullptr;
    bool isBeatport = true;
    bool itemsAreTracks = true;
    bool isGuest = false;  // later pages go to the same kit client
    std::shared_ptr<std::list<ZBBeatLink::Playlist>> playlists;
    std::shared_ptr<ZBBeatLink::Playlist> playlist;
    std::shared_ptr<std::list<ZBBeatLink::Genre>> genres;
    ZBBeatLink::PlaylistsCallback playlistsDone;
    ZBBeatLink::PlaylistCallback playlistDone;
    ZBBeatLink::GenresCallback genresDone;
    ZBDispatchQueueBase* queue = nullptr;
};

// One full-track fetch for a deck, or one Offline Locker download.
struct ZBBeatLinkTrackRequest {
    std::atomic<bool> alreadyProcessed{false};
    bool isOfflineRequest = false;
    bool isGuest = false;
    ZBBeatLink* owner = nullptr;
    int32_t lastPercent = 0;
    std::shared_ptr<std::atomic<bool>> cancelFlag = std::make_shared<std::atomic<bool>>(false);
    ZBIntegrationPlugin::DoneCallback done;
    ZBIntegrationPlugin::ProgressCallback progress;
    ZBDispatchQueueBase* queue = nullptr;
};

namespace beatlink {

// A log line without source location, as every line of this client is.
inline void __attribute__((format(printf, 1, 2))) log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ZBLogging::getInstance()->logV(nullptr, 0, nullptr, format, args);
    va_end(args);
}

// Runs call on queue's draining thread (at once for a null queue).
inline void post(ZBDispatchQueueBase* queue, std::function<bool()> call)
{
    ZBGlobalTaskDispatch::getInstance()->async(std::move(call), queue);
}

}  // namespace beatlink
