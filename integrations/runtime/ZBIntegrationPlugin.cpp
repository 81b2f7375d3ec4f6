#include "integrations/runtime/ZBIntegrationPlugin.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "codecs/ZBDecoderManager.h"
#include "dsp/engine/ZBServiceStreams.h"

namespace {

// FNV-1a over the name's bytes.
struct NameHash {
    size_t operator()(const std::string& name) const
    {
        uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : name) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
        return size_t(hash);
    }
};

// Clients register and leave on the GUI thread while deck threads look links up.
struct Registry {
    Registry()
    {
        clients.max_load_factor(1.0f);
        clients.rehash(8);
    }
    std::shared_mutex lock;
    // Handles that own nothing: the last one let go tells the client it may go.
    std::unordered_map<std::string, std::shared_ptr<ZBIntegrationPlugin>, NameHash> clients;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

bool isClaimedLink(const ZBString& path)
{
    return ZBIntegrationPlugin::findByTrackURL(path) != nullptr;
}

// The decks' way to the registered clients.
class RegistryStreams : public ZBServiceStreams {
public:
    bool claimsLink(const ZBString& link) override { return isClaimedLink(link); }

    bool fetchTrack(const ZBString& link, int deck, DoneCallback done, ProgressCallback progress,
                    ZBDispatchQueueBase* queue) override
    {
        const std::shared_ptr<ZBIntegrationPlugin> client = ZBIntegrationPlugin::findByTrackURL(link);
        if (!client)
            return false;
        client->getTrack(link, deck, std::move(done), std::move(progress), queue);
        return true;
    }

    bool deliverPlaybackEvent(const std::shared_ptr<ZBIntegrationPluginData>& data,
                              ZBServicePlaybackEvent event) override
    {
        return ZBIntegrationPlugin::deliverPlaybackEvent(data, event);
    }

    bool hasOwner(const std::shared_ptr<ZBIntegrationPluginData>& data) override
    {
        return data && data->owner.load() != nullptr;
    }

    bool ownerWantsPositionEvents(const std::shared_ptr<ZBIntegrationPluginData>& data) override
    {
        return ZBIntegrationPlugin::ownerWantsPositionEvents(data);
    }
};

} // namespace

ZBIntegrationPlugin::ZBIntegrationPlugin(std::string name) : ZBIntegrationPlugin(std::move(name), true) {}

ZBIntegrationPlugin::ZBIntegrationPlugin(std::string name, bool listedIn) : name(std::move(name)), listed(listedIn)
{
    if (!listed)
        return;
    auto released = std::make_shared<std::promise<void>>();
    handlesReleased = released->get_future().share();
    std::shared_ptr<ZBIntegrationPlugin> handle(this, [released](ZBIntegrationPlugin*) { released->set_value(); });
    Registry& clients = registry();
    {
        std::unique_lock guard(clients.lock);
        clients.clients[this->name] = std::move(handle);
    }
    // The decoder manager opens links of registered clients without looking for a file, and the
    // decks fetch them through the registry.
    ZBDecoderManager::setServiceLinkLookup(isClaimedLink);
    static RegistryStreams streams;
    setDeckServiceStreams(&streams);
}

ZBIntegrationPlugin::~ZBIntegrationPlugin()
{
    // The name goes even when a later client of the same name holds it.
    leave({}, true);
}

std::string ZBIntegrationPlugin::getName() const
{
    return name;
}

void ZBIntegrationPlugin::onPlaybackEvent(PlaybackEvent, std::shared_ptr<ZBIntegrationPluginData>) {}

bool ZBIntegrationPlugin::wantsPlaybackPositionEvents()
{
    return false;
}

std::shared_ptr<ZBIntegrationPlugin> ZBIntegrationPlugin::findByName(const std::string& name)
{
    Registry& clients = registry();
    std::shared_lock guard(clients.lock);
    const auto found = clients.clients.find(name);
    return found == clients.clients.end() ? nullptr : found->second;
}

std::shared_ptr<ZBIntegrationPlugin> ZBIntegrationPlugin::findByTrackURL(const ZBString& link)
{
    Registry& clients = registry();
    std::shared_lock guard(clients.lock);
    for (const auto& [name, client] : clients.clients) {
        if (!client)
            continue;
        const ZBString prefix = client->getTrackURLPrefix();
        if (prefix.isEmpty() || link.left(prefix.length()) == prefix)
            return client;
    }
    return nullptr;
}

bool ZBIntegrationPlugin::deliverPlaybackEvent(const std::shared_ptr<ZBIntegrationPluginData>& data,
                                               PlaybackEvent event)
{
    if (!data)
        return false;
    Registry& clients = registry();
    std::shared_lock guard(clients.lock);
    ZBIntegrationPlugin* owner = data->owner.load();
    if (!owner)
        return false;
    if (event.type == 5 && !owner->wantsPlaybackPositionEvents())
        return true;
    owner->onPlaybackEvent(event, data);
    return true;
}

bool ZBIntegrationPlugin::ownerWantsPositionEvents(const std::shared_ptr<ZBIntegrationPluginData>& data)
{
    if (!data)
        return false;
    Registry& clients = registry();
    std::shared_lock guard(clients.lock);
    ZBIntegrationPlugin* owner = data->owner.load();
    return owner && owner->wantsPlaybackPositionEvents();
}

void ZBIntegrationPlugin::leaveRegistry(const std::function<void()>& clear)
{
    leave(clear, false);
}

void ZBIntegrationPlugin::leave(const std::function<void()>& clear, bool whoeverHoldsTheName)
{
    std::shared_ptr<ZBIntegrationPlugin> handle;
    {
        Registry& clients = registry();
        std::unique_lock guard(clients.lock);
        const auto entry = listed ? clients.clients.find(name) : clients.clients.end();
        if (entry != clients.clients.end() && (whoeverHoldsTheName || entry->second.get() == this)) {
            handle = std::move(entry->second);
            clients.clients.erase(entry);
        }
        if (clear)
            clear();
    }
    // A deck may be inside a call through a handle of its look-up: the client stays until it
    // returns. The registry's own handle goes here, or went when a later client took the name.
    handle.reset();
    if (handlesReleased.valid())
        handlesReleased.wait();
}
