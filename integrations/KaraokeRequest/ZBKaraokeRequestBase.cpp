#include "integrations/KaraokeRequest/ZBKaraokeRequestBase.h"

#include "integrations/KaraokeRequest/ZBBmq.h"

ZBKaraokeRequestBase* ZBKaraokeRequestBase::create(int type, NotificationCallback notify, ZBDispatchQueueBase* queue)
{
    switch (type) {
    case 0:
        return new ZBBmq(notify, queue);
    default:
        // KaraoQ (1) has no client in this program yet.
        return nullptr;
    }
}
