/*
 * Turns a service type number into a new client object, so callers need not know the concrete
 * classes; unknown numbers give null.
 */
#include "integrations/songrequest/ZBKaraokeRequestBase.h"

#include "integrations/songrequest/ZBBmq.h"
#include "integrations/songrequest/ZBKaraoQ.h"

ZBKaraokeRequestBase* ZBKaraokeRequestBase::create(int type, NotificationCallback notify, ZBDispatchQueueBase* queue)
{
    switch (type) {
    case 0:
        return new ZBBmq(notify, queue);
    case 1:
        return new ZBKaraoQ(notify, queue);
    default:
        return nullptr;
    }
}
