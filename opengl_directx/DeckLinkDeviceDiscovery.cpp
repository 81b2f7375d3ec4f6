/*
 * Subscribes to the capture-card layer's device notifications and hands each arrival and removal
 * straight to the owner, answering kOk in both cases.
 */
#include "opengl_directx/DeckLinkDeviceDiscovery.h"

#include "opengl_directx/ZBLiveVideoBlackmagic.h"

DeckLinkDeviceDiscovery::DeckLinkDeviceDiscovery(ZBLiveVideoBlackmagic* owner)
    : discovery(zbdecklink::createDiscovery()), owner(owner)
{
}

DeckLinkDeviceDiscovery::~DeckLinkDeviceDiscovery()
{
    // The layer holds a raw pointer to this object, so the notifications end before the members
    // go.
    disable();
}

bool DeckLinkDeviceDiscovery::enable()
{
    return discovery && discovery->installDeviceNotifications(this) == zbdecklink::kOk;
}

void DeckLinkDeviceDiscovery::disable()
{
    if (discovery)
        discovery->uninstallDeviceNotifications();
}

zbdecklink::Result DeckLinkDeviceDiscovery::deckLinkDeviceArrived(const std::shared_ptr<zbdecklink::Device>& device)
{
    owner->deviceArrivedCallback(device);
    return zbdecklink::kOk;
}

zbdecklink::Result DeckLinkDeviceDiscovery::deckLinkDeviceRemoved(const std::shared_ptr<zbdecklink::Device>& device)
{
    owner->deviceRemovedCallback(device);
    return zbdecklink::kOk;
}
