#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ZBBeatportKit.h"

// A scripted Beatport client kit for tests. Installed while it lives. Like the real one it
// answers on a callback thread of its own, or synchronously inside the call when it refuses a
// request; sign-out and the guest-mode switches answer before they return.
//
// It records every call and every misuse by the client: a call on a destroyed client, an event
// that would reach one, a reader read or closed on another client than the one that opened it, or
// a reader closed twice. A test fails when misuses() is not empty (BeatLinkFixture checks it). No
// callback reaches a client after destroy returns.
class FakeBeatportKit : public beatport::Kit {
public:
    // One page of a listing, as the kit hands it over.
    struct Page {
        int32_t status = beatport::StatusOk;
        std::string error;
        std::string json = "[]";
        std::string nextUrl;
        int32_t total = 0;
        int32_t count = 0;
        int32_t pageNumber = 1;
        int32_t pageCount = 1;
    };
    // One full track: progress reports (bytes downloaded), then the completion.
    struct Track {
        std::string bytes;
        std::vector<int64_t> progress;
        int32_t status = beatport::StatusOk;
        int64_t announcedLength = -1;  // -1: the size of bytes
        bool completeTwice = false;
    };
    struct Creation {
        int32_t service = 0;
        beatport::Options options;
        std::string clientId, publicKey, privateKey, redirectUri, dataFolder;
    };

    FakeBeatportKit();
    ~FakeBeatportKit() override;

    // --- scripts; set them before the client asks --------------------------------------------
    bool failCreate = false;
    // Sign-in while signed out: a stored session restores into this user state (Online or
    // Offline); -1 asks for a login with authorizeUrl instead.
    int32_t storedSession = -1;
    std::string authorizeUrl = "https://accounts.example.test/authorize?client_id=norvik";
    // Redeemed codes: user state the code signs into, or a LoginError text when not listed.
    std::map<std::string, int32_t> goodCodes{{"good-code", beatport::Online}};
    std::string loginErrorText = "invalid code";
    int32_t guestStatus = beatport::StatusOk;  // answer of enabling guest mode
    bool signOutFails = false;
    bool switchModes = true;                   // goOffline / goOnline succeed
    std::map<std::string, Page> pages;         // by route: a path (with "?query"), a next URL,
                                               // "guest-genres", "own-playlists", "own-playlist:<id>",
                                               // "locker", "locker-search:<text>"
    std::map<int64_t, Track> tracks;           // kept while readers of them are open
    bool lockerAvailableFlag = true;
    int32_t lockerLimitValue = 1000;
    bool acceptLockerAdd = true;
    int32_t lockerAddStatus = beatport::StatusOk;

    // --- driving ---------------------------------------------------------------------------------
    // Raises an event for the client on the callback thread.
    void raise(beatport::partnerEvent event, const std::string& text);
    // Sets the signed-in client's user state without an event.
    void setUserState(int32_t userState);
    // Waits until the callback thread has nothing left to run.
    void waitIdle();
    beatport::Client* lastClient();

    // --- records (copies; any thread) ----------------------------------------------------------
    std::vector<std::string> calls();
    bool called(const std::string& call);
    std::vector<Creation> creations();
    std::vector<std::string> misuses();
    std::vector<int64_t> positions();    // reported play positions, in ms
    int32_t openReaders();
    int32_t closedReaders();

    // --- the kit ---------------------------------------------------------------------------------
    beatport::Client* create(int32_t service, const beatport::Options& options, const char* clientId,
                             const char* publicKeyPem, const uint8_t* privateKeyDer, size_t privateKeyLength,
                             beatport::EventCallback events, void* userData, const char* redirectUri,
                             const char* dataFolder) override;
    void destroy(beatport::Client* client) override;
    void signIn(beatport::Client* client) override;
    void redeemCode(beatport::Client* client, const char* code) override;
    void signOut(beatport::Client* client) override;
    int32_t userState(beatport::Client* client) override;
    bool goOffline(beatport::Client* client) override;
    bool goOnline(beatport::Client* client) override;
    void enableGuestMode(beatport::Client* client, const char* credential, void* userData,
                         beatport::GuestCallback done) override;
    void disableGuestMode(beatport::Client* client, void* userData, beatport::GuestCallback done) override;
    bool guestModeEnabled(beatport::Client* client) override;
    beatport::Client* guestClient(beatport::Client* client) override;
    beatport::Request* newRequest(const char* path, const beatport::QueryParameters& query) override;
    beatport::Request* copyRequestWithUrl(const beatport::Request* request, const char* url) override;
    void freeRequest(beatport::Request* request) override;
    void send(beatport::Client* client, beatport::PageCallback callback, void* record,
              beatport::Request* request) override;
    void guestGenres(beatport::Client* guest, void* record, beatport::PageCallback callback,
                     const beatport::QueryParameters& query, int32_t page, int32_t perPage) override;
    void ownPlaylists(beatport::Client* client, beatport::PageCallback callback, void* record, int32_t page) override;
    void ownPlaylistTracks(beatport::Client* client, beatport::PageCallback callback, void* record,
                           int64_t playlistId, int32_t page) override;
    void lockerTracks(beatport::Client* client, beatport::PageCallback callback, void* record) override;
    void lockerSearch(beatport::Client* client, beatport::PageCallback callback, void* record,
                      const char* text) override;
    bool lockerAvailable(beatport::Client* client) override;
    int32_t lockerLimit(beatport::Client* client) override;
    bool lockerAdd(beatport::Client* client, int64_t trackId, beatport::TrackCallback done, void* record) override;
    void lockerRemove(beatport::Client* client, int64_t trackId) override;
    void fullTrack(beatport::Client* client, beatport::TrackCallback done, void* record, int64_t trackId) override;
    int32_t read(beatport::Client* client, beatport::Reader* reader, uint8_t* destination, int64_t offset,
                 int32_t count, bool* atEnd) override;
    void closeReader(beatport::Client* client, beatport::Reader* reader) override;
    void reportPosition(beatport::Client* client, beatport::Reader* reader, int64_t milliseconds) override;

private:
    // Runs work on the callback thread for client's session.
    void later(beatport::Client* client, std::function<void()> work);
    void record(const std::string& call);
    // Fails the test when client is unknown or destroyed; the session's root client otherwise.
    beatport::Client* check(beatport::Client* client, const char* call);
    void raiseNow(beatport::Client* client, beatport::partnerEvent event, const std::string& text);
    void deliverPage(beatport::Client* client, beatport::PageCallback callback, void* record, const std::string& route);
    void refusePage(beatport::Client* client, beatport::PageCallback callback, void* record, beatport::Request* request);
    // Whether client may reach the catalogue now (signed in online, or a guest client in guest mode).
    bool online(beatport::Client* client);
    bool switchMode(beatport::Client* client, const char* call, int32_t userState);
    // Serves route's page when client may reach the catalogue; refuses at once otherwise.
    void serveWhenOnline(beatport::Client* client, beatport::PageCallback callback, void* record,
                         const std::string& call, const std::string& route);
    void streamTrack(beatport::Client* client, beatport::TrackCallback done, void* record, int64_t trackId);
    void run();

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<beatport::Client*, std::function<void()>>> work;  // guarded by lock
    bool running = false;                                                    // guarded by lock
    bool quitting = false;                                                   // guarded by lock
    std::vector<std::unique_ptr<beatport::Client>> clients;                  // guarded by lock
    std::vector<std::unique_ptr<beatport::Reader>> readers;                  // guarded by lock
    std::vector<std::string> callLog;                                        // guarded by lock
    std::vector<Creation> made;                                              // guarded by lock
    std::vector<int64_t> positionLog;                                        // guarded by lock
    std::vector<std::string> misuseLog;                                      // guarded by lock
    std::thread thread;
};
