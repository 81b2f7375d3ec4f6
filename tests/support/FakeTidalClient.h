#pragma once

// A scripted TIDAL client for the browser plugin's tests and benchmark: every request the plugin
// makes is recorded (name and arguments) and waits until the test answers it, with success,
// failure, an empty result, or late, after other things happened. The connection state is the
// test's; notifications go out on the plugin's queue as the real client posts them.

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBDispatchQueueBase.h"
#include "integrations/tidal/ZBBrowserPluginTidal.h"
#include "integrations/tidal/ZBTidal.h"

class FakeTidalClient : public ZBTidal {
public:
    struct Request {
        std::string text;   // "getGenres", "getPlaylists /genres/pop/playlists", ...
        GenresCallback genres;
        PlaylistsCallback playlists;
        PlaylistCallback playlist;
        ZBDispatchQueueBase* queue = nullptr;
        bool answered = false;
    };

    // The base client gets no addresses: it never reaches the network.
    FakeTidalClient(ZBString folder, NotifyCallback notify, ZBDispatchQueueBase* queue)
        : ZBTidal(std::move(folder), ZBString(), ZBString(), ZBString("="), nullptr, queue, unconfigured()),
          notify(std::move(notify)), notifyQueue(queue)
    {
    }
    ~FakeTidalClient() override = default;

    // A maker for the plugin that keeps what it made (and what it was given) in *made.
    struct Made {
        std::shared_ptr<FakeTidalClient> client;
        std::string folder, redirectUri, clientId, spare;
    };
    static ZBBrowserPluginTidal::ServiceMaker maker(std::shared_ptr<Made> made)
    {
        return [made](ZBString folder, ZBString redirect, ZBString clientId, ZBString spare, NotifyCallback notify,
                      ZBDispatchQueueBase* queue) -> std::shared_ptr<ZBTidal> {
            made->folder = folder.toStdString();
            made->redirectUri = redirect.toStdString();
            made->clientId = clientId.toStdString();
            made->spare = spare.toStdString();
            made->client = std::make_shared<FakeTidalClient>(folder, std::move(notify), queue);
            return made->client;
        };
    }

    int32_t getState() const override { return scriptedStates.empty() ? state : nextState(); }
    ZBString getAuthorizeURL(const ZBString&) override { return ZBString(authorizeURL); }
    void logout(bool forget, ResultCallback, ZBDispatchQueueBase*) override
    {
        record(forget ? "logout forget" : "logout");
    }

    void getFeatured(GenresCallback done, ZBDispatchQueueBase* queue) override { genresRequest("getFeatured", done, queue); }
    void getGenres(GenresCallback done, ZBDispatchQueueBase* queue) override { genresRequest("getGenres", done, queue); }
    void getMoods(GenresCallback done, ZBDispatchQueueBase* queue) override { genresRequest("getMoods", done, queue); }
    void getMyMixes(GenresCallback done, ZBDispatchQueueBase* queue) override { genresRequest("getMyMixes", done, queue); }
    void getVideoMixes(GenresCallback done, ZBDispatchQueueBase* queue) override
    {
        genresRequest("getVideoMixes", done, queue);
    }
    void getUserPlaylists(PlaylistsCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.push_back({"getUserPlaylists", nullptr, std::move(done), nullptr, queue});
    }
    void getPlaylists(ZBString path, PlaylistsCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.push_back({"getPlaylists " + path.toStdString(), nullptr, std::move(done), nullptr, queue});
    }
    void getPlaylistTracks(ZBString uuid, ZBString path, PlaylistCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.push_back({"getPlaylistTracks uuid=" + uuid.toStdString() + " path=" + path.toStdString(), nullptr,
                            nullptr, std::move(done), queue});
    }
    void getSearchResults(ZBString text, PlaylistCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.push_back({"getSearchResults " + text.toStdString(), nullptr, nullptr, std::move(done), queue});
    }

    // --- The test's side -----------------------------------------------------------------------
    // Sets the state and posts the connection notification, as the client does after a change.
    void changeState(int32_t newState)
    {
        state = newState;
        notifyPlugin(kConnectionChanged, newState == 1 ? "connected" : "disconnected");
    }
    void notifyPlugin(NotificationType type, const std::string& text)
    {
        auto call = notify;
        post(notifyQueue, [call, type, text] { return call(type, ZBString(text)); });
    }
    std::vector<std::string> requestTexts() const
    {
        std::vector<std::string> texts;
        for (const Request& request : requests)
            texts.push_back(request.text);
        return texts;
    }
    // The first unanswered request with that text (its start), or null.
    Request* pending(const std::string& text)
    {
        for (Request& request : requests)
            if (!request.answered && request.text.compare(0, text.size(), text) == 0)
                return &request;
        return nullptr;
    }
    // Posts the answer of the first unanswered request with that text; false when there is none.
    bool answerGenres(const std::string& text, bool ok, std::list<Genre> result, const std::string& error = "")
    {
        Request* request = pending(text);
        if (!request || !request->genres)
            return false;
        request->answered = true;
        auto call = request->genres;
        auto records = ok ? std::make_shared<std::list<Genre>>(std::move(result)) : nullptr;
        return post(request->queue, [call, ok, error, records] { return call(ok, ZBString(error), records); });
    }
    bool answerPlaylists(const std::string& text, bool ok, std::list<Playlist> result, const std::string& error = "")
    {
        Request* request = pending(text);
        if (!request || !request->playlists)
            return false;
        request->answered = true;
        auto call = request->playlists;
        auto records = ok ? std::make_shared<std::list<Playlist>>(std::move(result)) : nullptr;
        return post(request->queue, [call, ok, error, records] { return call(ok, ZBString(error), records); });
    }
    bool answerPlaylist(const std::string& text, bool ok, std::shared_ptr<Playlist> result,
                        const std::string& error = "")
    {
        Request* request = pending(text);
        if (!request || !request->playlist)
            return false;
        request->answered = true;
        auto call = request->playlist;
        return post(request->queue, [call, ok, error, result] { return call(ok, ZBString(error), result); });
    }

    // States getState answers in turn before falling back to state (the re-read of a refresh).
    mutable std::vector<int32_t> scriptedStates;
    int32_t state = 0;
    std::string authorizeURL = "https://login.tidal-stand-in.test/authorize?state=1";
    std::vector<Request> requests;
    std::vector<std::string> calls;

private:
    static ZBServiceConfig unconfigured()
    {
        ZBServiceConfig config;
        config.clientName = "Tidal";
        return config;
    }
    static bool post(ZBDispatchQueueBase* queue, std::function<bool()> task)
    {
        return queue->push(std::move(task), 0, 0, false, false, nullptr);
    }
    int32_t nextState() const
    {
        const int32_t next = scriptedStates.front();
        scriptedStates.erase(scriptedStates.begin());
        return next;
    }
    void genresRequest(const char* name, GenresCallback done, ZBDispatchQueueBase* queue)
    {
        requests.push_back({name, std::move(done), nullptr, nullptr, queue});
    }
    void record(const std::string& call) { calls.push_back(call); }

    NotifyCallback notify;
    ZBDispatchQueueBase* notifyQueue;
};
