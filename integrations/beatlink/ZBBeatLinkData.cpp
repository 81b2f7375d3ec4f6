/*
 * Ties an open kit reader to the lifetime of a deck's track data, closing it on destruction if the
 * kit client that opened it still exists.
 */
#include "integrations/beatlink/ZBBeatLinkData.h"

#include <mutex>

ZBBeatLinkData::ZBBeatLinkData(std::shared_ptr<ZBBeatLinkKitLifetime> kit, beatport::Client* kitClient,
                               beatport::Reader* reader, int64_t trackId, bool isGuest)
    : kitClient(kitClient), reader(reader), trackId(trackId), isGuest(isGuest), kit(std::move(kit))
{
}

ZBBeatLinkData::~ZBBeatLinkData()
{
    if (!kit)
        return;
    // Held while closing, so the client cannot destroy the kit client meanwhile.
    std::lock_guard guard(kit->lock);
    // A replaced or destroyed client no longer matches, and its reader must not be touched.
    if (kit->client != kitClient || !kitClient)
        return;
    if (!isGuest)
        beatport::closeReader(kitClient, reader);
    else if (beatport::guestModeEnabled(kitClient))
        beatport::closeReader(beatport::guestClient(kitClient), reader);
}
