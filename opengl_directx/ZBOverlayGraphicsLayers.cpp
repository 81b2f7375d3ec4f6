/*
 * Keeps an ordered list of layer pointers and passes the render thread's calls on to the entries
 * from first to last. One shared mutex guards the list: the passes over it and the snapshot take
 * it shared, while changes and the destructor take it exclusively. Whether the layers are owned is
 * settled at construction and matters only in the destructor.
 */
#include "opengl_directx/ZBOverlayGraphicsLayers.h"

#include <algorithm>
#include <mutex>
#include <vector>

ZBOverlayGraphicsLayers::ZBOverlayGraphicsLayers(bool ownsLayers) : ownsLayers(ownsLayers) {}

ZBOverlayGraphicsLayers::~ZBOverlayGraphicsLayers()
{
    const std::unique_lock exclusive(lock);
    if (ownsLayers) {
        // A layer added twice must still be deleted only once.
        std::vector<ZBOverlayGraphicsLayerBase*> deleted;
        for (ZBOverlayGraphicsLayerBase* layer : layers) {
            if (!layer || std::find(deleted.begin(), deleted.end(), layer) != deleted.end())
                continue;
            deleted.push_back(layer);
            delete layer;
        }
    }
    layers.clear();
}

void ZBOverlayGraphicsLayers::addLayer(ZBOverlayGraphicsLayerBase* layer, ZBOverlayGraphicsLayerBase* after)
{
    const std::unique_lock exclusive(lock);
    // The end position serves both a null after and one that is not found, so the insert below
    // then appends. With the entries A, B, A and after = A, the search stops at the first A and
    // the new layer goes between it and B.
    auto position = layers.end();
    if (after) {
        position = std::find(layers.begin(), layers.end(), after);
        if (position != layers.end())
            ++position;
    }
    layers.insert(position, layer);
}

void ZBOverlayGraphicsLayers::removeLayer(ZBOverlayGraphicsLayerBase* layer)
{
    const std::unique_lock exclusive(lock);
    layers.remove(layer);
}

void ZBOverlayGraphicsLayers::removeAllLayers()
{
    const std::unique_lock exclusive(lock);
    layers.clear();
}

void ZBOverlayGraphicsLayers::render(double dt, std::shared_ptr<ZBRenderContext> context, float width, float height)
{
    const std::shared_lock shared(lock);
    for (ZBOverlayGraphicsLayerBase* layer : layers)
        if (layer)
            layer->render(dt, context, width, height);
}

bool ZBOverlayGraphicsLayers::isStill()
{
    const std::shared_lock shared(lock);
    for (ZBOverlayGraphicsLayerBase* layer : layers)
        if (layer && !layer->isStill())
            return false;
    return true;
}

void ZBOverlayGraphicsLayers::resetAllGraphicsResourcesInUse()
{
    const std::shared_lock shared(lock);
    for (ZBOverlayGraphicsLayerBase* layer : layers)
        if (layer)
            layer->resetAllGraphicsResourcesInUse();
}

// The copy holds plain pointers and keeps no layer alive, so a layer in it may be removed or
// deleted once the lock is released.
std::vector<ZBOverlayGraphicsLayerBase*> ZBOverlayGraphicsLayers::getLayers()
{
    std::shared_lock guard(lock);
    return std::vector<ZBOverlayGraphicsLayerBase*>(layers.begin(), layers.end());
}
