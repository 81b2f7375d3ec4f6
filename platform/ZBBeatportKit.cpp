#include "platform/ZBBeatportKit.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <cstring>

namespace beatport {

// --- the program's own kit: no service behind it ------------------------------------------------

Client* Kit::create(int32_t, const Options&, const char*, const char*, const uint8_t*, size_t, EventCallback, void*,
                    const char*, const char*)
{
    return nullptr;
}

void Kit::destroy(Client*) {}
void Kit::signIn(Client*) {}
void Kit::redeemCode(Client*, const char*) {}
void Kit::signOut(Client*) {}

int32_t Kit::userState(Client*)
{
    return SignedOut;
}

bool Kit::goOffline(Client*)
{
    return false;
}

bool Kit::goOnline(Client*)
{
    return false;
}

void Kit::enableGuestMode(Client*, const char*, void* userData, GuestCallback done)
{
    if (done)
        done(StatusFailed, "guest mode not available", userData);
}

void Kit::disableGuestMode(Client*, void* userData, GuestCallback done)
{
    if (done)
        done(StatusOk, nullptr, userData);
}

bool Kit::guestModeEnabled(Client*)
{
    return false;
}

Client* Kit::guestClient(Client*)
{
    return nullptr;
}

Request* Kit::newRequest(const char*, const QueryParameters&)
{
    return nullptr;
}

Request* Kit::copyRequestWithUrl(const Request*, const char*)
{
    return nullptr;
}

void Kit::freeRequest(Request*) {}

namespace {

void refuse(Client* client, PageCallback pages, void* record, Request* request)
{
    if (pages)
        pages(client, record, request, StatusNotSignedIn, "not signed in", nullptr, nullptr, nullptr, 0, 0, 0, 0);
}

}  // namespace

void Kit::send(Client* client, PageCallback pages, void* record, Request* request)
{
    refuse(client, pages, record, request);
    freeRequest(request);
}

void Kit::guestGenres(Client* guest, void* record, PageCallback pages, const QueryParameters&, int32_t, int32_t)
{
    refuse(guest, pages, record, nullptr);
}

void Kit::ownPlaylists(Client* client, PageCallback pages, void* record, int32_t)
{
    refuse(client, pages, record, nullptr);
}

void Kit::ownPlaylistTracks(Client* client, PageCallback pages, void* record, int64_t, int32_t)
{
    refuse(client, pages, record, nullptr);
}

void Kit::lockerTracks(Client* client, PageCallback pages, void* record)
{
    refuse(client, pages, record, nullptr);
}

void Kit::lockerSearch(Client* client, PageCallback pages, void* record, const char*)
{
    refuse(client, pages, record, nullptr);
}

bool Kit::lockerAvailable(Client*)
{
    return false;
}

int32_t Kit::lockerLimit(Client*)
{
    return 0;
}

bool Kit::lockerAdd(Client*, int64_t, TrackCallback, void*)
{
    return false;
}

void Kit::lockerRemove(Client*, int64_t) {}

void Kit::fullTrack(Client* client, TrackCallback done, void* record, int64_t trackId)
{
    if (done)
        done(client, record, trackId, StatusNotSignedIn, 0, 0, nullptr);
}

int32_t Kit::read(Client*, Reader*, uint8_t*, int64_t, int32_t, bool* atEnd)
{
    if (atEnd)
        *atEnd = true;
    return 0;
}

void Kit::closeReader(Client*, Reader*) {}
void Kit::reportPosition(Client*, Reader*, int64_t) {}

// --- forwarding ---------------------------------------------------------------------------------

namespace {

Kit& programKit()
{
    static Kit kit;
    return kit;
}

std::atomic<Kit*>& installed()
{
    static std::atomic<Kit*> kit{nullptr};
    return kit;
}

}  // namespace

void installKit(Kit* kit)
{
    installed().store(kit);
}

Kit& installedKit()
{
    Kit* kit = installed().load();
    return kit ? *kit : programKit();
}

Client* create(int32_t service, const Options& options, const char* clientId, const char* publicKeyPem,
               const uint8_t* privateKeyDer, size_t privateKeyLength, EventCallback events, void* userData,
               const char* redirectUri, const char* dataFolder)
{
    return installedKit().create(service, options, clientId, publicKeyPem, privateKeyDer, privateKeyLength, events,
                                 userData, redirectUri, dataFolder);
}

void destroy(Client* client)
{
    installedKit().destroy(client);
}

void signIn(Client* client)
{
    installedKit().signIn(client);
}

void redeemCode(Client* client, const char* code)
{
    installedKit().redeemCode(client, code);
}

void signOut(Client* client)
{
    installedKit().signOut(client);
}

int32_t userState(Client* client)
{
    return installedKit().userState(client);
}

bool goOffline(Client* client)
{
    return installedKit().goOffline(client);
}

bool goOnline(Client* client)
{
    return installedKit().goOnline(client);
}

void enableGuestMode(Client* client, const char* credential, void* userData, GuestCallback done)
{
    installedKit().enableGuestMode(client, credential, userData, done);
}

void disableGuestMode(Client* client, void* userData, GuestCallback done)
{
    installedKit().disableGuestMode(client, userData, done);
}

bool guestModeEnabled(Client* client)
{
    return installedKit().guestModeEnabled(client);
}

Client* guestClient(Client* client)
{
    return installedKit().guestClient(client);
}

Request* newRequest(const char* path, const QueryParameters& query)
{
    return installedKit().newRequest(path, query);
}

Request* copyRequestWithUrl(const Request* request, const char* url)
{
    return installedKit().copyRequestWithUrl(request, url);
}

void send(Client* client, PageCallback pages, void* record, Request* request)
{
    installedKit().send(client, pages, record, request);
}

void guestGenres(Client* guest, void* record, PageCallback pages, const QueryParameters& query, int32_t page,
                 int32_t perPage)
{
    installedKit().guestGenres(guest, record, pages, query, page, perPage);
}

void ownPlaylists(Client* client, PageCallback pages, void* record, int32_t page)
{
    installedKit().ownPlaylists(client, pages, record, page);
}

void ownPlaylistTracks(Client* client, PageCallback pages, void* record, int64_t playlistId, int32_t page)
{
    installedKit().ownPlaylistTracks(client, pages, record, playlistId, page);
}

void lockerTracks(Client* client, PageCallback pages, void* record)
{
    installedKit().lockerTracks(client, pages, record);
}

void lockerSearch(Client* client, PageCallback pages, void* record, const char* text)
{
    installedKit().lockerSearch(client, pages, record, text);
}

bool lockerAvailable(Client* client)
{
    return installedKit().lockerAvailable(client);
}

int32_t lockerLimit(Client* client)
{
    return installedKit().lockerLimit(client);
}

bool lockerAdd(Client* client, int64_t trackId, TrackCallback done, void* record)
{
    return installedKit().lockerAdd(client, trackId, done, record);
}

void lockerRemove(Client* client, int64_t trackId)
{
    installedKit().lockerRemove(client, trackId);
}

void fullTrack(Client* client, TrackCallback done, void* record, int64_t trackId)
{
    installedKit().fullTrack(client, done, record, trackId);
}

int32_t read(Client* client, Reader* reader, uint8_t* destination, int64_t offset, int32_t count, bool* atEnd)
{
    return installedKit().read(client, reader, destination, offset, count, atEnd);
}

void closeReader(Client* client, Reader* reader)
{
    installedKit().closeReader(client, reader);
}

void reportPosition(Client* client, Reader* reader, int64_t milliseconds)
{
    installedKit().reportPosition(client, reader, milliseconds);
}

// --- artists text -------------------------------------------------------------------------------

namespace {

// Appends as much of text as fits before the buffer's last byte, never cutting a UTF-8 sequence.
// False when not all of it fitted.
bool appendWhole(char* buffer, size_t* used, const char* text)
{
    const size_t room = kArtistsTextSize - 1 - *used;
    size_t length = std::strlen(text);
    const bool fits = length <= room;
    if (!fits) {
        length = room;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer + *used, text, length);
    *used += length;
    return fits;
}

}  // namespace

void artistsText(char (&buffer)[kArtistsTextSize], const cJSON* track)
{
    size_t used = 0;
    const cJSON* artist = nullptr;
    cJSON_ArrayForEach(artist, cJSON_GetObjectItem(track, "artists")) {
        const cJSON* name = cJSON_GetObjectItem(artist, "name");
        if (!cJSON_IsString(name) || !name->valuestring || !*name->valuestring)
            continue;
        if ((used && !appendWhole(buffer, &used, ", ")) || !appendWhole(buffer, &used, name->valuestring))
            break;
    }
    buffer[used] = '\0';
}

}  // namespace beatport
