/*
 * Holds one process-wide pointer; its release store and acquire load let readers see a fully built
 * object.
 */
#include "dsp/engine/ZBServiceStreams.h"

namespace {
std::atomic<ZBServiceStreams*> installedStreams{nullptr};
}

ZBServiceStreams* deckServiceStreams()
{
    return installedStreams.load(std::memory_order_acquire);
}

void setDeckServiceStreams(ZBServiceStreams* streams)
{
    installedStreams.store(streams, std::memory_order_release);
}
