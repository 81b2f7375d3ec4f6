/*
 * Fetches whole tracks into memory for the decks, records the outcome of locker downloads and
 * reports playback positions to the service. getTrack checks the link and registers a track
 * request; the kit then answers through fullTrackReaderCallback, possibly many times.
 * onTrackAnswer sends locker answers to onLockerAnswer, turns progress into callbacks and lets a
 * single final answer through to readWholeTrack. That reads the reader to its end and posts a
 * stream together with a ZBBeatLinkData, which from then on is responsible for closing the reader.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ZBMemoryIStream.h"
#include "database/ZBDatabase.h"
#include "integrations/beatlink/ZBBeatLink.h"
#include "integrations/beatlink/ZBBeatLinkData.h"
#include "integrations/beatlink/ZBBeatLinkOwner.h"
#include "integrations/beatlink/ZBBeatLinkRequests.h"

namespace {

constexpr int32_t kReadSize = 8192;

}  // namespace

bool ZBBeatLink::parseTrackId(const std::string& text, int64_t* id)
{
    // An int64_t has at most 19 digits, so longer text is refused at once, even if it is padded
    // with zeros. Signs and spaces fail the digit test, and *id is written only on success.
    if (text.empty() || text.size() > 19)
        return false;
    int64_t value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9')
            return false;
        const int64_t next = digit - '0';
        // Tests before multiplying, as signed overflow is undefined. With 922337203685477580 so
        // far, a next digit 7 passes and gives the largest int64_t, while 8 lowers the limit to
        // 922337203685477579 and is refused.
        if (value > (INT64_MAX - next) / 10)
            return false;
        value = value * 10 + next;
    }
    *id = value;
    return true;
}

ZBBeatLinkTrackRequest* ZBBeatLink::newTrackRequest()
{
    auto request = std::make_unique<ZBBeatLinkTrackRequest>();
    request->owner = this;
    // trackRequests keeps ownership. A finished request is marked by alreadyProcessed instead of
    // being freed by its handler, so a repeated answer still has a flag to check.
    ZBBeatLinkTrackRequest* made = request.get();
    std::lock_guard guard(requestsLock);
    trackRequests.push_back(std::move(request));
    return made;
}

void ZBBeatLink::getTrack(ZBString link, int, DoneCallback done, ProgressCallback progress, ZBDispatchQueueBase* queue)
{
    const std::string text = link.toStdString();
    // Captures done by reference, so it may only be used before done is moved into the request
    // below.
    const auto fail = [&](const char* error) {
        beatlink::log("beatlink: error: cannot get track '%s' media details ('%s')", text.c_str(), error);
        if (done) {
            DoneCallback callback = done;
            const ZBString message(error);
            beatlink::post(queue, [callback, message] { return callback(nullptr, nullptr, message); });
        }
    };
    if (!kitClient || state.load() == 0) {
        fail("not connected");
        return;
    }
    const std::string prefix = getTrackURLPrefix().toStdString();
    int64_t trackId = 0;
    if (text.compare(0, prefix.size(), prefix) != 0 || !parseTrackId(text.substr(prefix.size()), &trackId)) {
        fail("not a Beatport/Beatsource track");
        return;
    }
    // The request is filled in completely before fullTrack, because the kit may answer on its own
    // thread straight away.
    ZBBeatLinkTrackRequest* request = newTrackRequest();
    request->isGuest = inGuestMode();
    request->done = std::move(done);
    request->progress = std::move(progress);
    request->queue = queue;
    beatport::fullTrack(clientFor(request->isGuest), fullTrackReaderCallback, request, trackId);
}

void ZBBeatLink::fullTrackReaderCallback(beatport::Client*, void* record, int64_t trackId, int32_t status,
                                         int64_t length, int64_t downloaded, beatport::Reader* reader)
{
    auto* request = static_cast<ZBBeatLinkTrackRequest*>(record);
    if (!request) {
        beatlink::log("beatlink: error: cannot allocate memory");
        return;
    }
    request->owner->onTrackAnswer(request, trackId, status, length, downloaded, reader);
}

void ZBBeatLink::onTrackAnswer(ZBBeatLinkTrackRequest* request, int64_t trackId, int32_t status, int64_t length,
                               int64_t downloaded, beatport::Reader* reader)
{
    if (status != beatport::StatusInProgress)
        beatlink::log("fullTrackReaderCallback trackId=%lld, isOfflineRequest=%d, isGuest=%d, alreadyProcessed=%d, "
                      "status=%d",
                      static_cast<long long>(trackId), request->isOfflineRequest ? 1 : 0, request->isGuest ? 1 : 0,
                      request->alreadyProcessed.load() ? 1 : 0, status);
    if (request->alreadyProcessed.load()) {
        beatlink::log("beatlink: error: already processed request !");
        return;
    }
    if (request->isOfflineRequest) {
        onLockerAnswer(request, trackId, status);
        return;
    }
    if (status == beatport::StatusInProgress) {
        // No total, no progress: a share of nothing means nothing.
        if (length <= 0)
            return;
        // Progress is passed on in whole percent: 1000000 of 3000000 bytes gives 33, posted as
        // 0.33. Repeats of the last percent are dropped, which keeps a fast download from flooding
        // the queue. As lastPercent starts at 0, an initial 0 is not reported.
        const int32_t percent =
            static_cast<int32_t>(std::lrintf(static_cast<float>(downloaded) * 100.0f / static_cast<float>(length)));
        if (percent == request->lastPercent)
            return;
        request->lastPercent = percent;
        if (request->progress) {
            ProgressCallback callback = request->progress;
            auto cancel = request->cancelFlag;
            const float share = static_cast<float>(percent) / 100.0f;
            beatlink::post(request->queue, [callback, share, cancel] { return callback(share, cancel); });
        }
        return;
    }
    // The check above only filters early. This exchange decides: if two final answers race, one
    // sees false and goes on, and the other stops here. Progress answers do not set the flag.
    if (request->alreadyProcessed.exchange(true)) {
        beatlink::log("beatlink: error: already processed request !");
        return;
    }
    if (status != beatport::StatusOk) {
        beatlink::log("beatlink: error: cannot stream track %lli", static_cast<long long>(trackId));
        failTrack(request, "cannot stream track");
        return;
    }
    readWholeTrack(request, trackId, length, reader);
}

void ZBBeatLink::failTrack(ZBBeatLinkTrackRequest* request, const char* error)
{
    if (request->done) {
        // done is moved out and then cleared, so a request reports failure at most once and no
        // longer holds on to what its callbacks captured.
        DoneCallback callback = std::move(request->done);
        const ZBString message(error);
        beatlink::post(request->queue, [callback, message] { return callback(nullptr, nullptr, message); });
    }
    request->done = nullptr;
    request->progress = nullptr;
}

void ZBBeatLink::readWholeTrack(ZBBeatLinkTrackRequest* request, int64_t trackId, int64_t length,
                                beatport::Reader* reader)
{
    beatport::Client* client = clientFor(request->isGuest);
    // A length of zero or less allocates nothing and ends in the same failure as a refused
    // allocation.
    auto* buffer = length > 0 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length) + 1)) : nullptr;
    if (!buffer) {
        beatlink::log("beatlink: error: cannot allocate memory");
        beatport::closeReader(client, reader);
        failTrack(request, "memory error");
        return;
    }
    int64_t bytesRead = 0;
    bool atEnd = false;
    // A slow track must not hold the client's destruction, which waits for this callback.
    while (bytesRead < length && !atEnd && !going.load()) {
        // Asks only for what is left: a 20000-byte track is read as 8192, 8192 and 3616 bytes. The
        // smaller of got and wanted is added afterwards, so bytesRead cannot pass length or the
        // end of the buffer.
        const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(kReadSize, length - bytesRead));
        const int32_t got = beatport::read(client, reader, buffer + bytesRead, bytesRead, wanted, &atEnd);
        if (got <= 0)
            break;
        bytesRead += std::min<int64_t>(got, wanted);
    }
    // A track cut short would play as if whole: only a complete one is delivered.
    if (bytesRead != length) {
        beatlink::log("beatlink: WARNING: read only %lld of %lld", static_cast<long long>(bytesRead),
                      static_cast<long long>(length));
        beatlink::log("beatlink: error: cannot stream track %lli", static_cast<long long>(trackId));
        std::free(buffer);
        // A kit client being destroyed lets go of its readers itself.
        if (!going.load())
            beatport::closeReader(client, reader);
        failTrack(request, "cannot stream track");
        return;
    }
    // Nobody waits for the track, so the buffer and the reader are released here instead of being
    // handed out.
    if (!request->done) {
        std::free(buffer);
        beatport::closeReader(client, reader);
        request->progress = nullptr;
        return;
    }
    auto stream = std::make_shared<ZBMemoryIStream>(buffer, bytesRead, true);
    // The signed-in client is stored even for a guest fetch; the destructor looks up the guest
    // client from it when isGuest is set. The reader is not closed here any more, as it must stay
    // open for position reports.
    auto data = std::make_shared<ZBBeatLinkData>(kitLifetime, kitClient, reader, trackId, request->isGuest);
    {
        // Testing ownersCleared and registering the data form one step under the lock. Once owners
        // have been cleared, data handed out here carries no owner pointer to this client.
        std::lock_guard guard(requestsLock);
        if (!ownersCleared) {
            data->owner.store(this);
            handedOut.push_back(data);
        }
    }
    DoneCallback callback = std::move(request->done);
    std::shared_ptr<ZBIntegrationPluginData> handed = data;
    beatlink::post(request->queue, [callback, stream, handed] { return callback(stream, handed, ZBString()); });
    request->done = nullptr;
    request->progress = nullptr;
}

void ZBBeatLink::onLockerAnswer(ZBBeatLinkTrackRequest* request, int64_t trackId, int32_t status)
{
    // Locker progress is not shown, and it must return before the exchange below, which would
    // otherwise close the request ahead of its final answer.
    if (status == beatport::StatusInProgress)
        return;
    if (request->alreadyProcessed.exchange(true)) {
        beatlink::log("beatlink: error: already processed request !");
        return;
    }
    ZBDatabase* library = ZBDatabase::getInstance();
    const ZBString link(trackLink(trackId));
    if (status == beatport::StatusOk) {
        if (library)
            library->setOStatus(link, 2, true);
        // Only a finished download changes the locker's contents, so a failure resets the status
        // without asking for a reload.
        postToOwner(&ZBBeatLinkOwner::refreshOfflineLocker);
    } else {
        if (library)
            library->setOStatus(link, 4, true);
        std::printf("track load error\n");
        std::fflush(stdout);
    }
}

void ZBBeatLink::onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData> data)
{
    // Data from another plugin, or none at all, casts to null and is ignored, as is any event type
    // but 5.
    const auto* track = dynamic_cast<const ZBBeatLinkData*>(data.get());
    if (!track || event.type != 5 || !kitClient)
        return;
    // Seconds become whole milliseconds, 12.5 giving 12500. Widening to double first avoids a
    // further float rounding in the multiplication.
    const int64_t milliseconds = std::llround(static_cast<double>(event.position) * 1000.0);
    if (state.load() != 1)
        beatport::reportPosition(kitClient, track->reader, milliseconds);
    else if (beatport::guestModeEnabled(kitClient))
        beatport::reportPosition(beatport::guestClient(kitClient), track->reader, milliseconds);
}
