/*
 * Stands in for four streaming services so a test decides when and how each one answers. A plugin
 * gets its client by calling the function that maker returns, which also fills a FakeMade the test
 * holds. Data fetches are queued in requests with their callback and queue, under a text built
 * from the call name and its arguments. Logins, logouts and toggles are logged as plain text in
 * calls. The test then sets the connection through changeState, sends other notices through
 * notifyPlugin, and delivers results itself.
 */
#pragma once

// Scripted SoundCloud, MusicWorx, Beatport/Beatsource and BPM Supreme clients for the browser
// plugins' tests and benchmark. The base clients get no addresses, so they never reach the
// network; the connection state is the test's, and notifications go out on the plugin's queue as
// the real clients post them.

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBDispatchQueueBase.h"
#include "integrations/bpmsupreme/ZBBPMSupreme.h"
#include "integrations/beatlink/ZBBeatLink.h"
#include "integrations/bpmsupreme/ZBBrowserPluginBPMSupreme.h"
#include "integrations/beatlink/ZBBrowserPluginBeatLink.h"
#include "integrations/musicworx/ZBBrowserPluginMusicWorx.h"
#include "integrations/soundcloud/ZBBrowserPluginSoundCloud.h"
#include "integrations/musicworx/ZBMusicWorx.h"
#include "integrations/soundcloud/ZBSoundCloud.h"
#include "tests/support/ScriptedServiceRequests.h"

// What a maker was given, and what it made.
template <class Client>
struct FakeMade {
    // Not owned: null until the maker's function runs, then valid only while the pointer handed to
    // the plugin keeps the client alive.
    Client* client = nullptr;
    // Holds what the plugin really passed, including values the fake keeps from its base client.
    // For Beatport it reads {"beatport", folder}.
    std::vector<std::string> arguments;  // the texts the plugin passed, in order
};

// Records searches and playlist fetches as requests and logouts as calls. Nothing here changes the
// state on its own, so a test that wants a logout to take effect follows it with changeState.
class FakeSoundCloudClient : public ZBSoundCloud {
public:
    // The base receives empty strings in place of the redirect, secret and id. The notify callback
    // goes to the notifier alone, so notices sent through notifyPlugin are the test's own.
    FakeSoundCloudClient(ZBString folder, NotifyCallback notify, ZBDispatchQueueBase* queue)
        : ZBSoundCloud(std::move(folder), ZBString(), ZBString(), ZBString(), nullptr, queue,
                       ZBServiceConfig{"SoundCloud"}),
          notifier(std::move(notify), queue)
    {
    }
    // The returned function holds a share of made, so the record outlives the test's own pointer
    // if need be. Each run overwrites it, leaving the latest client and its arguments.
    static ZBBrowserPluginSoundCloud::ServiceMaker maker(std::shared_ptr<FakeMade<FakeSoundCloudClient>> made)
    {
        return [made](ZBString folder, ZBString redirect, ZBString secret, ZBString id, NotifyCallback notify,
                      ZBDispatchQueueBase* queue) -> std::shared_ptr<ZBSoundCloud> {
            made->arguments = {folder.toStdString(), redirect.toStdString(), secret.toStdString(), id.toStdString()};
            auto client = std::make_shared<FakeSoundCloudClient>(folder, std::move(notify), queue);
            made->client = client.get();
            return client;
        };
    }

    int32_t getState() const override { return state; }
    ZBString getConnectURL() override { return ZBString("https://connect.soundcloud-stand-in.test/"); }
    ZBString getAuthorizeURL(const ZBString&) override { return ZBString("https://auth.soundcloud-stand-in.test/"); }
    // The result callback is dropped, so the plugin gets no answer to this call. Only the text
    // remains, "logout forget" or "logout".
    void logout(bool forget, ResultCallback, ZBDispatchQueueBase*) override
    {
        calls.push_back(forget ? "logout forget" : "logout");
    }
    void getSearchResults(ZBString text, SearchCallback done, ZBDispatchQueueBase* queue) override
    {
        // The template argument is the type of result the callback takes: one Playlist here, a
        // list of them for getUserPlaylists. A search for "house" is filed as "getSearchResults
        // house".
        requests.add<Playlist>("getSearchResults " + text.toStdString(), std::move(done), queue);
    }
    void getUserPlaylists(PlaylistsCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<std::list<Playlist>>("getUserPlaylists", std::move(done), queue);
    }

    // The state is set before the notice is sent, so a plugin that reacts by calling getState
    // reads the new value. A notice goes out even when the state stays the same.
    void changeState(int32_t newState) { state = newState, notifyPlugin(kConnectionChanged, "state"); }
    void notifyPlugin(NotificationType type, const std::string& text) { notifier.send(type, ZBString(text)); }

    // Writing this directly changes what getState returns without any notice; changeState does
    // both.
    int32_t state = 0;
    ScriptedServiceRequests requests;
    std::vector<std::string> calls;

private:
    ScriptedNotifier<NotifyCallback> notifier;
};

class FakeMusicWorxClient : public ZBMusicWorx {
public:
    // folder is copied to the base, not moved, because the same argument list reads it again for
    // the config and the order of evaluation is not fixed. A folder "/tmp/a" gives the root folder
    // "/tmp/a/none".
    FakeMusicWorxClient(ZBString folder, NotifyCallback notify, ZBDispatchQueueBase* queue)
        : ZBMusicWorx(folder, nullptr, queue,
                      ZBServiceConfig{"MusicWorx", {{"ServiceMusicWorxRootFolder", folder.toStdString() + "/none"}}}),
          notifier(std::move(notify), queue)
    {
    }
    static ZBBrowserPluginMusicWorx::ServiceMaker maker(std::shared_ptr<FakeMade<FakeMusicWorxClient>> made)
    {
        return [made](ZBString folder, NotifyCallback notify, ZBDispatchQueueBase* queue) -> std::shared_ptr<ZBMusicWorx> {
            made->arguments = {folder.toStdString()};
            auto client = std::make_shared<FakeMusicWorxClient>(folder, std::move(notify), queue);
            made->client = client.get();
            return client;
        };
    }

    int32_t getState() const override { return state; }
    void getAllTracks(TracksCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<Playlist>("getAllTracks", std::move(done), queue);
    }
    void getCharts(ListsCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<std::list<Playlist>>("getCharts", std::move(done), queue);
    }
    // Charts and playlists have the same result type, so the request text is what tells them
    // apart.
    void getPlaylists(ListsCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<std::list<Playlist>>("getPlaylists", std::move(done), queue);
    }

    void changeState(int32_t newState) { state = newState, notifyPlugin(kConnectionChanged, "state"); }
    void notifyPlugin(NotificationType type, const std::string& text) { notifier.send(type, ZBString(text)); }

    int32_t state = 0;
    ScriptedServiceRequests requests;

private:
    ScriptedNotifier<NotifyCallback> notifier;
};

class FakeBeatLinkClient : public ZBBeatLink {
public:
    // isBeatport goes to the base and also picks the service name in the config. The owner, notify
    // callback and queue are not passed on to the base; they stay in this class.
    FakeBeatLinkClient(ZBBeatLinkOwner* owner, bool isBeatport, ZBString folder, NotificationCallback notify,
                       ZBDispatchQueueBase* queue)
        : ZBBeatLink(nullptr, isBeatport, std::move(folder), nullptr, nullptr,
                     ZBServiceConfig{isBeatport ? "Beatport" : "Beatsource"}),
          owner(owner), notifier(std::move(notify), queue)
    {
    }
    static ZBBrowserPluginBeatLink::ServiceMaker maker(std::shared_ptr<FakeMade<FakeBeatLinkClient>> made)
    {
        return [made](ZBBeatLinkOwner* owner, bool isBeatport, ZBString folder, NotificationCallback notify,
                      ZBDispatchQueueBase* queue) -> std::shared_ptr<ZBBeatLink> {
            made->arguments = {isBeatport ? "beatport" : "beatsource", folder.toStdString()};
            auto client = std::make_shared<FakeBeatLinkClient>(owner, isBeatport, folder, std::move(notify), queue);
            made->client = client.get();
            return client;
        };
    }

    int32_t getState() const override { return state; }
    ZBString getAuthorizeURL(const ZBString&) override { return ZBString("https://auth.beatlink-stand-in.test/"); }
    void login() override { calls.push_back("login"); }
    // Keeps the callback and queue for answerLogout. A second logout replaces the first one's
    // callback, which can then no longer be answered.
    void logout(LogoutCallback done, ZBDispatchQueueBase* queue) override
    {
        calls.push_back("logout");
        logoutDone = std::move(done);
        logoutQueue = queue;
    }
    void toggleOnlineOfflineMode() override { calls.push_back("toggleOnlineOfflineMode"); }
    void getGenres(GenresCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<std::list<Genre>>("getGenres", std::move(done), queue);
    }
    void getPlaylists(ZBString path, PlaylistsCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<std::list<Playlist>>("getPlaylists " + path.toStdString(), std::move(done), queue);
    }
    // The id and path both go into the text, so id 42 with path "/a" is filed as
    // "getPlaylistTracks 42 /a".
    void getPlaylistTracks(int64_t id, ZBString path, PlaylistCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<Playlist>("getPlaylistTracks " + std::to_string(id) + " " + path.toStdString(), std::move(done),
                               queue);
    }
    void getSearchResults(ZBString text, PlaylistCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<Playlist>("getSearchResults " + text.toStdString(), std::move(done), queue);
    }
    int32_t getOfflineLockerLimit() override { return lockerLimit; }
    // Reports success whatever the track or lockerLimit; the limit is only reported to the plugin,
    // not applied here.
    bool setTrackInOfflineLocker(int64_t trackId, bool keep) override
    {
        calls.push_back("setTrackInOfflineLocker " + std::to_string(trackId) + (keep ? " keep" : " drop"));
        return true;
    }

    void changeState(int32_t newState) { state = newState, notifyPlugin(ConnectionState, "state", false); }
    void notifyPlugin(NotificationType type, const std::string& text, bool logoutFlag)
    {
        notifier.send(type, ZBString(text), logoutFlag);
    }
    // Call it after logout, which supplies the callback and the queue. The callback is copied and
    // stays stored, so one logout can be answered more than once.
    void answerLogout(bool ok, const std::string& text)
    {
        auto call = logoutDone;
        // The task holds its own copies of the callback and text, since it may run after this
        // method has returned.
        ScriptedServiceRequests::post(logoutQueue, [call, ok, text] { return call(ok, ZBString(text)); });
    }

    ZBBeatLinkOwner* const owner;
    int32_t state = 0;
    int32_t lockerLimit = 100;
    ScriptedServiceRequests requests;
    std::vector<std::string> calls;

private:
    ScriptedNotifier<NotificationCallback> notifier;
    LogoutCallback logoutDone;
    ZBDispatchQueueBase* logoutQueue = nullptr;
};

class FakeBPMSupremeClient : public ZBBPMSupreme {
public:
    // The base gets the fixed title "test" and version "0"; the plugin's own values are found only
    // in FakeMade::arguments.
    FakeBPMSupremeClient(ZBString folder, NotifyCallback notify, ZBDispatchQueueBase* queue)
        : ZBBPMSupreme(std::move(folder), ZBString("test"), ZBString("0"), nullptr, queue,
                       ZBServiceConfig{"BPMSupreme"}),
          notifier(std::move(notify), queue)
    {
    }
    static ZBBrowserPluginBPMSupreme::ServiceMaker maker(std::shared_ptr<FakeMade<FakeBPMSupremeClient>> made)
    {
        return [made](ZBString folder, ZBString title, ZBString version, NotifyCallback notify,
                      ZBDispatchQueueBase* queue) -> std::unique_ptr<ZBBPMSupreme> {
            made->arguments = {folder.toStdString(), title.toStdString(), version.toStdString()};
            // This maker hands over a unique_ptr, so the plugin becomes the sole owner and
            // made->client dangles once it lets the client go.
            auto client = std::make_unique<FakeBPMSupremeClient>(folder, std::move(notify), queue);
            made->client = client.get();
            return client;
        };
    }

    int getState() const override { return state; }
    // Stores the callback until answerLogin. The log entry looks like "login manual 'dj'"; the
    // password is kept apart in lastPassword.
    void login(bool autoLogin, ZBString email, ZBString password, ZBList* list, ResultCallback done,
               ZBDispatchQueueBase* queue) override
    {
        calls.push_back(std::string("login ") + (autoLogin ? "auto" : "manual") + " '" + email.toStdString() + "'");
        lastPassword = password.toStdString();
        loginList = list;
        pendingLogin = std::move(done);
        resultQueue = queue;
    }
    void logout(bool forget, ResultCallback done, ZBDispatchQueueBase* queue) override
    {
        calls.push_back(std::string("logout") + (forget ? " forget" : ""));
        pendingLogout = std::move(done);
        resultQueue = queue;
    }
    ZBString getRegisterURL() const override { return ZBString("https://pool.test/register"); }
    ZBString getResetPasswordURL() const override { return ZBString("https://pool.test/reset"); }
    // Posts the answer of the last login or logout on the plugin's queue.
    void answerLogin(bool ok, const std::string& message) { answer(pendingLogin, ok, message); }
    void answerLogout(bool ok, const std::string& message) { answer(pendingLogout, ok, message); }
    void getCrate(PlaylistCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<Playlist>("getCrate", std::move(done), queue);
    }
    void getTopDownloads(PlaylistsCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<std::list<Playlist>>("getTopDownloads", std::move(done), queue);
    }
    void getRadioCharts(PlaylistsCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<std::list<Playlist>>("getRadioCharts", std::move(done), queue);
    }
    void getNewReleases(PlaylistsCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<std::list<Playlist>>("getNewReleases", std::move(done), queue);
    }
    void getPlaylistFromURL(std::string url, PlaylistCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<Playlist>("getPlaylistFromURL " + url, std::move(done), queue);
    }
    void getSearchResults(ZBString text, PlaylistCallback done, ZBDispatchQueueBase* queue) override
    {
        requests.add<Playlist>("getSearchResults " + text.toStdString(), std::move(done), queue);
    }

    void changeState(int newState) { state = newState, notifyPlugin(kConnectionChanged, "state"); }
    void notifyPlugin(NotificationType type, const std::string& text) { notifier.send(type, ZBString(text)); }

    int state = 0;
    ScriptedServiceRequests requests;
    std::vector<std::string> calls;
    std::string lastPassword;
    // The pointer from the last login, kept for the test to inspect; it is neither read nor freed
    // here.
    ZBList* loginList = nullptr;

private:
    // Answers a pending call at most once. The callback is moved out and the slot set to null, as
    // a move alone need not empty it, so a second answer without a new login or logout posts
    // nothing.
    void answer(ResultCallback& pending, bool ok, const std::string& message)
    {
        ResultCallback done = std::move(pending);
        pending = nullptr;
        // Without a pending call or a queue the answer is silently skipped. The first two callback
        // arguments are always 0 and 0.0; the test controls only ok and message.
        if (done && resultQueue)
            resultQueue->push([done, ok, message] { return done(0, 0.0, ok, ZBString(message)); }, 0, 0, false, false,
                              nullptr);
    }

    ScriptedNotifier<NotifyCallback> notifier;
    ResultCallback pendingLogin;
    ResultCallback pendingLogout;
    // Shared by login and logout, so with both pending, both answers go to the queue of the later
    // call.
    ZBDispatchQueueBase* resultQueue = nullptr;
};
