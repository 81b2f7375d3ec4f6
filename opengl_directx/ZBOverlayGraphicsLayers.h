#pragma once

#include <list>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "opengl_directx/ZBOverlayGraphicsLayerBase.h"

// The ordered stack of overlay layers, itself a layer: drawn from the first entry to the last,
// so later entries cover earlier ones. A layer may occur more than once (it then draws once per
// occurrence); null entries are skipped.
//
// Threads: render and resetAllGraphicsResourcesInUse run on the render thread and hold the lock
// shared for the whole pass, the layers' own drawing included; addLayer, removeLayer and
// removeAllLayers take it exclusively, so a change waits for the frame in progress and the next
// frame sees it whole. The lock is not re-entrant: a layer must never change the container that
// is drawing it. The container's own visible flag is not consulted.
class ZBOverlayGraphicsLayers : public ZBOverlayGraphicsLayerBase {
public:
    // ownsLayers: the destructor deletes the layers still in the stack.
    explicit ZBOverlayGraphicsLayers(bool ownsLayers);
    // Deletes each distinct layer once when owning, however often it occurs.
    ~ZBOverlayGraphicsLayers() override;

    ZBOverlayGraphicsLayers(const ZBOverlayGraphicsLayers&) = delete;
    ZBOverlayGraphicsLayers& operator=(const ZBOverlayGraphicsLayers&) = delete;

    // Any thread but the render thread while it draws this container. Inserts the layer right
    // after the first occurrence of after; at the end when after is null or not in the stack.
    void addLayer(ZBOverlayGraphicsLayerBase* layer, ZBOverlayGraphicsLayerBase* after);
    // Takes out every occurrence of the layer, without deleting it.
    void removeLayer(ZBOverlayGraphicsLayerBase* layer);
    // Empties the stack without deleting the layers.
    void removeAllLayers();

    // Any thread: the stack in drawing order (a snapshot).
    std::vector<ZBOverlayGraphicsLayerBase*> getLayers();

    // Render thread.
    void render(double dt, std::shared_ptr<ZBRenderContext> context, float width, float height) override;
    void resetAllGraphicsResourcesInUse() override;
    // Every layer in the stack is still (an empty stack is).
    bool isStill() override;

private:
    std::list<ZBOverlayGraphicsLayerBase*> layers;
    std::shared_mutex lock;
    const bool ownsLayers;
};
