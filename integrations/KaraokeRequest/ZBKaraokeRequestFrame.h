#pragma once

#include <memory>

#include "common/ZBString.h"
#include "integrations/KaraokeRequest/ZBKaraokeRequestBase.h"
#include "integrations/ZBKaraokeClientTable.h"
#include "integrations/ZBServiceClientFrame.h"

class ZBSQLiteSimple;

// The service-client runtime as the song-request clients use it: their row of the karaoke client
// table (queue, thread, no pools), a folder of their own in the application data folder, the
// notifications of the song-request interface and the settings store with enciphered values.
// The clients deliver no tracks and so stay out of the integration registry.
//
// A client calls stopClient first in its destructor, as every client of the runtime does.
class ZBKaraokeRequestFrame : public ZBServiceClientFrame {
protected:
    // GUI thread. Makes the folder "<data folder>/<row's folder>" when it is missing.
    ZBKaraokeRequestFrame(ZBKaraokeClient client, ZBKaraokeRequestBase::NotificationCallback notify,
                          ZBDispatchQueueBase* notifyQueue, ZBServiceConfig config);

    // Any thread. Posts the notification on the creator's queue; nothing without a callback.
    void notifyCreator(ZBKaraokeRequestBase::NotificationType type, const ZBString& text, int value = -1,
                       float amount = 0.0f) const;
    // The client's thread. The store in "data.db" of the folder, values enciphered under the
    // settings' pass-phrase pair; null, after the log line "<prefix>: error: database", when the
    // file cannot be opened.
    std::unique_ptr<ZBSQLiteSimple> openSettings() const;

    // Nothing of the registry reaches these clients.
    bool isConnected() override { return false; }
    ZBString getTrackURLPrefix() override { return ZBString(); }
    bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) override;

private:
    const ZBKaraokeRequestBase::NotificationCallback notificationCallback;
    ZBDispatchQueueBase* const notificationQueue;
};
