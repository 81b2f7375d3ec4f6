#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/ZBString.h"
#include "integrations/ZBKaraokeBrowserPlugin.h"
#include "integrations/ZBKaraokeCloudPro.h"

// Karaoke Cloud Pro in the library browser: a root row whose caption tells the connection and
// subscription state, and the catalogue list the client fills with the service's songs.
class ZBBrowserPluginKCP : public ZBKaraokeBrowserPlugin {
public:
    // Makes the client (folder, notification, queue).
    using ServiceMaker = std::function<std::unique_ptr<ZBKaraokeCloudPro>(
        ZBString, ZBKaraokeCloudPro::NotificationCallback, ZBDispatchQueueBase*)>;

    static constexpr int32_t kMenuLoginOrLogout = 570;
    static constexpr int32_t kMenuAccountDetails = 571;

    // makeService: empty makes the real client.
    explicit ZBBrowserPluginKCP(ZBBrowserHost* browser, ServiceMaker makeService = {});
    ~ZBBrowserPluginKCP() override;

    void createRootNode(int32_t parentNodeId) override;
    void init(int32_t browserRootId) override;
    void deinit() override;

    bool onServiceNotification(ZBKaraokeCloudPro::NotificationType type, ZBString message);
    void onStartSessionResult(bool ok, ZBString message);
    void onAutoLoginResult(bool ok, ZBString message);

    // Tests read the row, list and client.
    int32_t getCatalogNodeId() const { return catalogNodeId; }
    int32_t getCatalogListSlot() const { return catalogListSlot; }
    ZBKaraokeCloudPro* getService() const { return service.get(); }

    // The kept forms of the account and card windows (the card type -1 until one is chosen).
    ZBKaraokeCloudPro::NewAccount newAccount;
    ZBKaraokeCloudPro::CreditCard creditCard;

protected:
    bool hasService() const override { return service != nullptr; }
    bool stateCaption(int32_t state, ZBString* caption) const override;
    void keepTrack(const std::string& number) override;
    void dropTrack(const std::string& number) override;

private:
    void wipeCardForm();

    int32_t catalogNodeId = -1;
    std::unique_ptr<ZBKaraokeCloudPro> service;
    int32_t catalogListSlot = -1;
    ServiceMaker makeService;
};
