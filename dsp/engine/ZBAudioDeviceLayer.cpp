/*
 * Keeps the program's one audio device layer pointer in an atomic, without owning the layer.
 */
#include "dsp/engine/ZBAudioDeviceLayer.h"

#include <atomic>

namespace {
std::atomic<ZBAudioDeviceLayer*> installedLayer{nullptr};
}

void setAudioDeviceLayer(ZBAudioDeviceLayer* layer)
{
    installedLayer.store(layer);
}

ZBAudioDeviceLayer* getAudioDeviceLayer()
{
    return installedLayer.load();
}
