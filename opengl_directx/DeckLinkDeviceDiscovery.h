#pragma once

#include <memory>

#include "platform/ZBDeckLink.h"

class ZBLiveVideoBlackmagic;

// Receives the device notifications of the capture-card layer and hands them to the owner.
class DeckLinkDeviceDiscovery : public zbdecklink::DeviceNotificationCallback {
public:
    explicit DeckLinkDeviceDiscovery(ZBLiveVideoBlackmagic* owner);
    ~DeckLinkDeviceDiscovery() override;

    DeckLinkDeviceDiscovery(const DeckLinkDeviceDiscovery&) = delete;
    DeckLinkDeviceDiscovery& operator=(const DeckLinkDeviceDiscovery&) = delete;

    // False when the layer has no discovery (no driver).
    bool hasDiscovery() const { return discovery != nullptr; }
    bool enable();
    // Returns once no notification is running on another thread.
    void disable();

    zbdecklink::Result deckLinkDeviceArrived(const std::shared_ptr<zbdecklink::Device>& device) override;
    zbdecklink::Result deckLinkDeviceRemoved(const std::shared_ptr<zbdecklink::Device>& device) override;

private:
    std::shared_ptr<zbdecklink::Discovery> discovery;
    ZBLiveVideoBlackmagic* owner;
};
