#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/ZBString.h"
#include "integrations/ZBKaraokeBrowserPlugin.h"
#include "integrations/ZBMuvikaKaraoke.h"

// Party Tyme Karaoke (on the Muvika platform) in the library browser: a root row whose caption
// tells the connection state, and the catalogue list that the client fills at its login.
class ZBBrowserPluginMuvikaKaraoke : public ZBKaraokeBrowserPlugin {
public:
    // Makes the client (folder, software name, software version, device name, device id,
    // notification, queue).
    using ServiceMaker = std::function<std::unique_ptr<ZBMuvikaKaraoke>(
        ZBString, ZBString, ZBString, ZBString, ZBString, ZBMuvikaKaraoke::NotificationCallback, ZBDispatchQueueBase*)>;

    static constexpr int32_t kMenuLoginOrLogout = 520;
    static constexpr int32_t kMenuAccountDetails = 525;
    static constexpr const char* kSoftwareName = "SOLVO 3 RE x64";
    static constexpr const char* kSoftwareVersion = "3.20.7.0";
    // The key the machine's identifier is hashed under before it leaves the machine.
    static constexpr const char* kDeviceIdKey = "norvik-decks/device-id/2d6f1c845";

    // makeService: empty makes the real client.
    explicit ZBBrowserPluginMuvikaKaraoke(ZBBrowserHost* browser, ServiceMaker makeService = {});
    ~ZBBrowserPluginMuvikaKaraoke() override;

    void createRootNode(int32_t parentNodeId) override;
    void init(int32_t browserRootId) override;
    void deinit() override;

    bool onServiceNotification(ZBMuvikaKaraoke::NotificationType type, ZBString message);
    void onAutoLoginResult(bool ok, ZBString message);

    // The device id the service sees: 64 lower-case hexadecimal digits, HMAC-SHA256 under
    // kDeviceIdKey of the machine's identifier (the first line of machineIdFile, else the host
    // name). Stable for the machine, and not the identifier itself.
    static ZBString deviceId(const char* machineIdFile = "/etc/machine-id");
    static std::string hmacSha256Hex(const std::string& key, const std::string& message);

    // Tests read the row, list and client.
    int32_t getCatalogNodeId() const { return catalogNodeId; }
    int32_t getCatalogListSlot() const { return catalogListSlot; }
    ZBMuvikaKaraoke* getService() const { return service.get(); }

    // The kept forms of the account and card windows.
    ZBMuvikaKaraoke::AccountDetails accountDetails;
    ZBMuvikaKaraoke::CreditCard creditCard;

protected:
    bool hasService() const override { return service != nullptr; }
    bool stateCaption(int32_t state, ZBString* caption) const override;
    void keepTrack(const std::string& number) override;
    void dropTrack(const std::string& number) override;

private:
    // The service's track id of a link's number; false (logged) when it is out of its range.
    bool serviceTrackId(const std::string& number, int* id) const;
    void wipeCardForm();

    int32_t catalogNodeId = -1;
    std::unique_ptr<ZBMuvikaKaraoke> service;
    int32_t catalogListSlot = -1;
    ServiceMaker makeService;
};
