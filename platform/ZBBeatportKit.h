#pragma once

// The Beatport client kit: the layer through which the Beatport and Beatsource client signs the
// user in, browses the catalogue, keeps the Offline Locker and streams full tracks. The kit
// answers through plain callback functions, on threads of its own or, when it refuses a request
// at once, synchronously inside the call.
//
// The vendor's library cannot be had on this platform, so these functions forward to an
// installed implementation. The program's own implementation has no service behind it: create
// answers null, so a client over it stays signed out. Tests install a scripted one.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct cJSON;

namespace beatport {

// Opaque handles. A guest client is a Client too: the one guestClient hands out.
struct Client;
struct Request;
struct Reader;

enum partnerEvent : int32_t {
    UserLoaded = 0,
    LoginRequired = 1,
    Reserved = 2,
    LoginError = 3,
    StopPlayback = 4,
    Logout = 5,
    LogoutError = 6,
};

enum UserState : int32_t { SignedOut = 0, Updating = 1, Online = 2, Offline = 3 };

// Status values of the callbacks; any other value is a failure.
enum Status : int32_t { StatusOk = 0, StatusInProgress = 1, StatusFailed = 2, StatusNotSignedIn = 3 };

// The service a client speaks to.
enum Service : int32_t { ServiceBeatport = 1, ServiceBeatsource = 3 };

using Options = std::map<std::string, std::string>;
using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// A session event with its UTF-8 text.
using EventCallback = void (*)(Client* client, void* userData, partnerEvent event, const char* text);
// The answer of enabling or disabling guest mode; status 0 means done. message may be null.
using GuestCallback = void (*)(int32_t status, const char* message, void* userData);
// One page of a listing. page is valid only during the call; error, next and previous may be
// null. The four counts: results in all, results on this page, this page's number, pages in all.
using PageCallback = void (*)(Client* client, void* record, Request* request, int32_t status, const char* error,
                              const cJSON* page, const char* nextUrl, const char* previousUrl, int32_t total,
                              int32_t count, int32_t pageNumber, int32_t pageCount);
// A full track: status 1 with the progress while it downloads, 0 with the reader and the total
// length once the whole track can be read, another status on failure.
using TrackCallback = void (*)(Client* client, void* record, int64_t trackId, int32_t status, int64_t length,
                               int64_t downloaded, Reader* reader);

// What a kit does. Every operation has a default, the program's own: nothing to create, every
// request refused.
class Kit {
public:
    virtual ~Kit() = default;

    virtual Client* create(int32_t service, const Options& options, const char* clientId, const char* publicKeyPem,
                           const uint8_t* privateKeyDer, size_t privateKeyLength, EventCallback events,
                           void* userData, const char* redirectUri, const char* dataFolder);
    virtual void destroy(Client* client);

    virtual void signIn(Client* client);
    virtual void redeemCode(Client* client, const char* code);
    virtual void signOut(Client* client);
    virtual int32_t userState(Client* client);
    virtual bool goOffline(Client* client);
    virtual bool goOnline(Client* client);

    virtual void enableGuestMode(Client* client, const char* credential, void* userData, GuestCallback done);
    virtual void disableGuestMode(Client* client, void* userData, GuestCallback done);
    virtual bool guestModeEnabled(Client* client);
    virtual Client* guestClient(Client* client);

    virtual Request* newRequest(const char* path, const QueryParameters& query);
    virtual Request* copyRequestWithUrl(const Request* request, const char* url);
    virtual void freeRequest(Request* request);
    virtual void send(Client* client, PageCallback pages, void* record, Request* request);
    virtual void guestGenres(Client* guest, void* record, PageCallback pages, const QueryParameters& query,
                             int32_t page, int32_t perPage);
    virtual void ownPlaylists(Client* client, PageCallback pages, void* record, int32_t page);
    virtual void ownPlaylistTracks(Client* client, PageCallback pages, void* record, int64_t playlistId,
                                   int32_t page);

    virtual void lockerTracks(Client* client, PageCallback pages, void* record);
    virtual void lockerSearch(Client* client, PageCallback pages, void* record, const char* text);
    virtual bool lockerAvailable(Client* client);
    virtual int32_t lockerLimit(Client* client);
    virtual bool lockerAdd(Client* client, int64_t trackId, TrackCallback done, void* record);
    virtual void lockerRemove(Client* client, int64_t trackId);

    virtual void fullTrack(Client* client, TrackCallback done, void* record, int64_t trackId);
    virtual int32_t read(Client* client, Reader* reader, uint8_t* destination, int64_t offset, int32_t count,
                         bool* atEnd);
    virtual void closeReader(Client* client, Reader* reader);
    virtual void reportPosition(Client* client, Reader* reader, int64_t milliseconds);
};

// Start-up or test set-up, before any client is made: the kit the functions below forward to.
// Null restores the program's own. The caller keeps the kit alive while clients use it.
void installKit(Kit* kit);
Kit& installedKit();

// The functions the client calls; each forwards to the installed kit.
Client* create(int32_t service, const Options& options, const char* clientId, const char* publicKeyPem,
               const uint8_t* privateKeyDer, size_t privateKeyLength, EventCallback events, void* userData,
               const char* redirectUri, const char* dataFolder);
// No callback for the client arrives after it returns.
void destroy(Client* client);
void signIn(Client* client);
void redeemCode(Client* client, const char* code);
void signOut(Client* client);
int32_t userState(Client* client);
bool goOffline(Client* client);
bool goOnline(Client* client);
// Calls done exactly once before it returns.
void enableGuestMode(Client* client, const char* credential, void* userData, GuestCallback done);
void disableGuestMode(Client* client, void* userData, GuestCallback done);
bool guestModeEnabled(Client* client);
Client* guestClient(Client* client);
Request* newRequest(const char* path, const QueryParameters& query = {});
Request* copyRequestWithUrl(const Request* request, const char* url);
// The kit takes the request over.
void send(Client* client, PageCallback pages, void* record, Request* request);
void guestGenres(Client* guest, void* record, PageCallback pages, const QueryParameters& query, int32_t page,
                 int32_t perPage);
void ownPlaylists(Client* client, PageCallback pages, void* record, int32_t page);
void ownPlaylistTracks(Client* client, PageCallback pages, void* record, int64_t playlistId, int32_t page);
void lockerTracks(Client* client, PageCallback pages, void* record);
void lockerSearch(Client* client, PageCallback pages, void* record, const char* text);
bool lockerAvailable(Client* client);
int32_t lockerLimit(Client* client);
bool lockerAdd(Client* client, int64_t trackId, TrackCallback done, void* record);
void lockerRemove(Client* client, int64_t trackId);
void fullTrack(Client* client, TrackCallback done, void* record, int64_t trackId);
// Copies at most count bytes from offset; 0 or less at the end or on error. atEnd is set once the
// last byte has been read.
int32_t read(Client* client, Reader* reader, uint8_t* destination, int64_t offset, int32_t count, bool* atEnd);
void closeReader(Client* client, Reader* reader);
void reportPosition(Client* client, Reader* reader, int64_t milliseconds);

// The size of the buffer artistsText fills.
inline constexpr size_t kArtistsTextSize = 1024;
// The track's artist names ("name" of each element of "artists") joined with ", ", at most
// kArtistsTextSize - 1 bytes and never cut inside a character; nameless and empty names are left
// out. Pure: needs no client.
void artistsText(char (&buffer)[kArtistsTextSize], const cJSON* track);

}  // namespace beatport
