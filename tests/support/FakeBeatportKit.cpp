/*
 * Stands in for the Beatport kit in tests: it answers session, catalogue, locker and track calls
 * from tables and switches, and logs calls, misuses and reported positions. Most answers are
 * queued with later() and delivered by the fake's own thread, while refusals, sign-out events and
 * guest mode answers run on the caller's thread before the call returns. Clients come in pairs, a
 * signed-in root and its guest, and check() leads from either to the root, which holds the
 * session's state. The lock guards the queue, the logs and the lists of clients and readers; it is
 * released before a callback runs, so a callback may call the kit again.
 */
#include "tests/support/FakeBeatportKit.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstring>

namespace beatport {

// A session of the fake: the signed-in client, with its guest client beside it.
struct Client {
    // Set by destroy() while the object stays in the list, so that check() can recognise a later
    // call with the same pointer.
    bool destroyed = false;
    bool isGuest = false;
    // The root points to itself, so client->root works for both clients of a pair.
    Client* root = nullptr;
    // Set in the root alone, like the event callback and its user data.
    Client* guest = nullptr;
    EventCallback events = nullptr;
    void* userData = nullptr;
    // The user state and the guest mode are kept in the root; the guest's own copies are not
    // consulted.
    int32_t userState = SignedOut;
    bool guestMode = false;
};

// The route is the key under which deliverPage looks for the answer.
struct Request {
    std::string route;
};

struct Reader {
    // The very client that asked for the track. A root and its guest do not count as the same
    // here.
    Client* opener = nullptr;
    const std::string* bytes = nullptr;  // the script's track, which outlives the reader
    bool closed = false;
};

}  // namespace beatport

using beatport::Client;

// The thread starts in the initialiser list, so the members that run() uses must be declared
// before it.
FakeBeatportKit::FakeBeatportKit() : thread([this] { run(); })
{
    beatport::installKit(this);
}

FakeBeatportKit::~FakeBeatportKit()
{
    beatport::installKit(nullptr);
    {
        // Set under the lock, so the thread cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard guard(lock);
        quitting = true;
    }
    changed.notify_all();
    thread.join();
}

// Runs the tasks one at a time in the order they were queued, without the lock, so that a task can
// queue more work or call back into the kit.
void FakeBeatportKit::run()
{
    std::unique_lock guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return quitting || !work.empty(); });
        // The wait also ends on quitting, so an empty queue means stop. Tasks still queued at that
        // moment are run first.
        if (work.empty())
            return;
        std::function<void()> next = std::move(work.front().second);
        work.pop_front();
        // Covers the time when a task has left the queue but is not done; without it waitIdle()
        // and destroy() would return too early.
        running = true;
        guard.unlock();
        next();
        guard.lock();
        running = false;
        changed.notify_all();
    }
}

// Each task is filed under the root, also when a guest asked for it, so destroy() can drop the
// work of the whole pair.
void FakeBeatportKit::later(Client* client, std::function<void()> task)
{
    {
        std::lock_guard guard(lock);
        work.emplace_back(client->root, std::move(task));
    }
    // The thread, waitIdle() and destroy() wait on the same condition, so waking a single waiter
    // could wake the wrong one.
    changed.notify_all();
}

// Must not be called from a callback on the fake's thread: running stays true until that callback
// returns, and the wait would not end.
void FakeBeatportKit::waitIdle()
{
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return work.empty() && !running; });
}

void FakeBeatportKit::record(const std::string& call)
{
    std::lock_guard guard(lock);
    callLog.push_back(call);
}

// Returns the root of a living client, or null after noting a misuse. The pointer is looked up in
// the list before it is followed, so a null or stray one is merely logged.
Client* FakeBeatportKit::check(Client* client, const char* call)
{
    std::lock_guard guard(lock);
    const bool known = std::any_of(clients.begin(), clients.end(), [&](const auto& made) { return made.get() == client; });
    if (!known || client->destroyed) {
        misuseLog.push_back(std::string("the kit's ") + call + " was called with a destroyed or unknown client");
        return nullptr;
    }
    return client->root;
}

Client* FakeBeatportKit::lastClient()
{
    // create() appends the root and then its guest, so after two calls the search from the back
    // skips the second guest and finds the second root. A destroyed client is still found; before
    // the first create() the result is null.
    std::lock_guard guard(lock);
    for (auto made = clients.rbegin(); made != clients.rend(); ++made)
        if (!(*made)->isGuest)
            return made->get();
    return nullptr;
}

std::vector<std::string> FakeBeatportKit::calls()
{
    // The log is returned as a copy, so a test can read it while the thread goes on logging.
    std::lock_guard guard(lock);
    return callLog;
}

// Compares whole entries, arguments included: "lockerAdd:42" matches, "lockerAdd" alone does not.
bool FakeBeatportKit::called(const std::string& call)
{
    const std::vector<std::string> made = calls();
    return std::find(made.begin(), made.end(), call) != made.end();
}

std::vector<FakeBeatportKit::Creation> FakeBeatportKit::creations()
{
    std::lock_guard guard(lock);
    return made;
}

std::vector<std::string> FakeBeatportKit::misuses()
{
    std::lock_guard guard(lock);
    return misuseLog;
}

std::vector<int64_t> FakeBeatportKit::positions()
{
    std::lock_guard guard(lock);
    return positionLog;
}

// Closed readers stay in the list, so openReaders() and closedReaders() add up to all that were
// handed out.
int32_t FakeBeatportKit::openReaders()
{
    std::lock_guard guard(lock);
    return static_cast<int32_t>(std::count_if(readers.begin(), readers.end(), [](const auto& r) { return !r->closed; }));
}

int32_t FakeBeatportKit::closedReaders()
{
    std::lock_guard guard(lock);
    return static_cast<int32_t>(std::count_if(readers.begin(), readers.end(), [](const auto& r) { return r->closed; }));
}

// --- session ----------------------------------------------------------------------------------------

Client* FakeBeatportKit::create(int32_t service, const beatport::Options& options, const char* clientId,
                                const char* publicKeyPem, const uint8_t* privateKeyDer, size_t privateKeyLength,
                                beatport::EventCallback events, void* userData, const char* redirectUri,
                                const char* dataFolder)
{
    // Logged before failCreate is looked at, so a refused creation shows up in calls() but not in
    // creations().
    record("create");
    if (failCreate)
        return nullptr;
    auto root = std::make_unique<Client>();
    auto guest = std::make_unique<Client>();
    // The pair is linked by plain pointers. They stay valid when the owning pointers move into the
    // list below, as the clients themselves do not move.
    root->root = root.get();
    root->guest = guest.get();
    root->events = events;
    root->userData = userData;
    guest->root = root.get();
    guest->isGuest = true;
    // Keeps copies for the test to compare, with null texts as empty strings. The private key is
    // binary and is therefore copied by its length.
    Creation creation{service,
                      options,
                      clientId ? clientId : "",
                      publicKeyPem ? publicKeyPem : "",
                      std::string(reinterpret_cast<const char*>(privateKeyDer), privateKeyDer ? privateKeyLength : 0),
                      redirectUri ? redirectUri : "",
                      dataFolder ? dataFolder : ""};
    std::lock_guard guard(lock);
    made.push_back(creation);
    Client* result = root.get();
    clients.push_back(std::move(root));
    clients.push_back(std::move(guest));
    return result;
}

// Ends both clients of the pair, whichever one is passed. Queued tasks of the session are dropped,
// so their callbacks do not come; work of other sessions stays.
void FakeBeatportKit::destroy(Client* client)
{
    Client* root = check(client, "destroy");
    record("destroy");
    if (!root)
        return;
    std::unique_lock guard(lock);
    // Flagged before the lock is released, so an event that is just about to be raised finds the
    // client destroyed and is logged instead.
    root->destroyed = true;
    root->guest->destroyed = true;
    work.erase(std::remove_if(work.begin(), work.end(), [&](const auto& task) { return task.first == root; }),
               work.end());
    // What runs now may still reach the client; destroy returns once it is done.
    if (std::this_thread::get_id() != thread.get_id())
        changed.wait(guard, [this] { return !running; });
}

// Tests the client under the lock but calls out without it. The text belongs to the caller of
// raiseNow, so the receiver must copy what it wants to keep.
void FakeBeatportKit::raiseNow(Client* client, beatport::partnerEvent event, const std::string& text)
{
    {
        std::lock_guard guard(lock);
        if (client->destroyed) {
            misuseLog.push_back("an event would reach a destroyed client");
            return;
        }
    }
    client->events(client, client->userData, event, text.c_str());
}

// Needs a client from create(). The event arrives on the fake's thread, after the work already
// queued.
void FakeBeatportKit::raise(beatport::partnerEvent event, const std::string& text)
{
    Client* client = lastClient();
    later(client, [this, client, event, text] { raiseNow(client, event, text); });
}

// Changes the state without raising an event. Like raise(), it needs a client from create().
void FakeBeatportKit::setUserState(int32_t userState)
{
    Client* client = lastClient();
    std::lock_guard guard(lock);
    client->userState = userState;
}

// Does nothing for a user who is already signed in. Otherwise a stored session of 0 or more is
// itself the state to restore, and a negative one means that the user has to log in.
void FakeBeatportKit::signIn(Client* client)
{
    record("signIn");
    Client* root = check(client, "signIn");
    if (!root || root->userState != beatport::SignedOut)
        return;
    later(root, [this, root] {
        if (storedSession >= 0) {
            // The state changes before the event, so a handler that asks for it sees the new one.
            root->userState = storedSession;
            raiseNow(root, beatport::UserLoaded, "restored session");
        } else {
            raiseNow(root, beatport::LoginRequired, authorizeUrl);
        }
    });
}

void FakeBeatportKit::redeemCode(Client* client, const char* code)
{
    record(std::string("redeem:") + code);
    Client* root = check(client, "redeemCode");
    if (!root)
        return;
    // Copied because the task runs later, when the caller's text may be gone.
    const std::string value = code;
    later(root, [this, root, value] {
        // Tested when the task runs, not when it is queued: if two good codes wait and the first
        // signs the user in, the second does nothing and raises no event.
        if (root->userState != beatport::SignedOut)
            return;
        const auto good = goodCodes.find(value);
        if (good == goodCodes.end()) {
            raiseNow(root, beatport::LoginError, loginErrorText);
            return;
        }
        root->userState = good->second;
        raiseNow(root, beatport::UserLoaded, "signed in");
    });
}

// Raises its event on the caller's thread, so the handler runs before signOut returns. A failed
// sign-out leaves the state as it was.
void FakeBeatportKit::signOut(Client* client)
{
    record("signOut");
    Client* root = check(client, "signOut");
    if (!root)
        return;
    if (signOutFails) {
        raiseNow(root, beatport::LogoutError, "sign-out failed");
        return;
    }
    root->userState = beatport::SignedOut;
    raiseNow(root, beatport::Logout, "signed out");
}

int32_t FakeBeatportKit::userState(Client* client)
{
    Client* root = check(client, "userState");
    return root ? root->userState : beatport::SignedOut;
}

// Sets the new state whatever the old one was, and raises no event. With switchModes off it
// returns false and changes nothing.
bool FakeBeatportKit::switchMode(Client* client, const char* call, int32_t userState)
{
    record(call);
    Client* root = check(client, call);
    if (!root || !switchModes)
        return false;
    root->userState = userState;
    return true;
}

bool FakeBeatportKit::goOffline(Client* client)
{
    return switchMode(client, "goOffline", beatport::Offline);
}

bool FakeBeatportKit::goOnline(Client* client)
{
    return switchMode(client, "goOnline", beatport::Online);
}

void FakeBeatportKit::enableGuestMode(Client* client, const char* credential, void* userData,
                                      beatport::GuestCallback done)
{
    record(std::string("enableGuestMode:") + (credential ? credential : ""));
    Client* root = check(client, "enableGuestMode");
    if (!root)
        return;
    // Guest mode is on before done is called, so the callback can use the guest client at once.
    if (guestStatus == beatport::StatusOk)
        root->guestMode = true;
    done(guestStatus, guestStatus == beatport::StatusOk ? "guest mode on" : "guest mode refused", userData);
}

void FakeBeatportKit::disableGuestMode(Client* client, void* userData, beatport::GuestCallback done)
{
    record("disableGuestMode");
    Client* root = check(client, "disableGuestMode");
    if (!root)
        return;
    root->guestMode = false;
    done(beatport::StatusOk, nullptr, userData);
}

bool FakeBeatportKit::guestModeEnabled(Client* client)
{
    Client* root = check(client, "guestModeEnabled");
    return root && root->guestMode;
}

// The guest is handed out even while guest mode is off; its requests are then refused by online().
Client* FakeBeatportKit::guestClient(Client* client)
{
    Client* root = check(client, "guestClient");
    return root ? root->guest : nullptr;
}

// --- catalogue -----------------------------------------------------------------------------------------

beatport::Request* FakeBeatportKit::newRequest(const char* path, const beatport::QueryParameters& query)
{
    // Path "/tracks" with page 2 and size 50 gives "/tracks?page=2&size=50". Values are not
    // escaped, so a key in pages has to be spelled exactly like this.
    auto* request = new beatport::Request{path ? path : ""};
    char separator = '?';
    for (const auto& [name, value] : query) {
        request->route += separator + name + "=" + value;
        separator = '&';
    }
    return request;
}

// Takes the URL as the whole route and ignores the first request. A page's nextUrl passed here is
// thus the key for the page that follows.
beatport::Request* FakeBeatportKit::copyRequestWithUrl(const beatport::Request*, const char* url)
{
    return new beatport::Request{url ? url : ""};
}

// For requests that were not sent: send() takes ownership and deletes its request itself.
void FakeBeatportKit::freeRequest(beatport::Request* request)
{
    delete request;
}

// A guest depends on guest mode alone, whatever the user's state. The signed-in client must be
// Online, so Offline is refused.
bool FakeBeatportKit::online(Client* client)
{
    return client->isGuest ? client->root->guestMode : client->root->userState == beatport::Online;
}

void FakeBeatportKit::refusePage(Client* client, beatport::PageCallback callback, void* record,
                                 beatport::Request* request)
{
    callback(client, record, request, beatport::StatusNotSignedIn, "not online", nullptr, nullptr, nullptr, 0, 0, 0, 0);
}

void FakeBeatportKit::deliverPage(Client* client, beatport::PageCallback callback, void* record,
                                  const std::string& route)
{
    // The page is looked up when the task runs, so one that the test adds before then is still
    // found. An unknown route gives StatusFailed and names the route in the error.
    later(client, [this, client, callback, record, route] {
        const auto found = pages.find(route);
        Page page;
        if (found != pages.end())
            page = found->second;
        else
            page = Page{beatport::StatusFailed, "no page " + route};
        // The tree is deleted right after the callback, which must neither keep nor free it; the
        // same goes for the request. Text that does not parse arrives as null.
        cJSON* json = cJSON_Parse(page.json.c_str());
        beatport::Request request{route};
        callback(client, record, &request, page.status, page.error.empty() ? nullptr : page.error.c_str(), json,
                 page.nextUrl.empty() ? nullptr : page.nextUrl.c_str(), nullptr, page.total, page.count,
                 page.pageNumber, page.pageCount);
        cJSON_Delete(json);
    });
}

void FakeBeatportKit::send(Client* client, beatport::PageCallback callback, void* record, beatport::Request* request)
{
    // Takes ownership at once, so the request is freed on every way out. The queued answer works
    // with a copy of the route.
    std::unique_ptr<beatport::Request> taken(request);
    // Written with this-> because the parameter record hides the method.
    this->record(std::string(client && client->isGuest ? "guest-send:" : "send:") + (request ? request->route : ""));
    if (!check(client, "send") || !request)
        return;
    if (!online(client)) {
        refusePage(client, callback, record, request);
        return;
    }
    deliverPage(client, callback, record, request->route);
}

void FakeBeatportKit::serveWhenOnline(Client* client, beatport::PageCallback callback, void* record,
                                      const std::string& call, const std::string& route)
{
    // The text in call is for the log, route is the key of the page. A refusal carries a null
    // request, a delivered page one with the route.
    this->record(call);
    if (!check(client, call.c_str()))
        return;
    if (!online(client)) {
        refusePage(client, callback, record, nullptr);
        return;
    }
    deliverPage(client, callback, record, route);
}

// The page numbers show up in the log, as in "guestGenres:2:50", but every page is served from the
// one key "guest-genres".
void FakeBeatportKit::guestGenres(Client* guest, void* record, beatport::PageCallback callback,
                                  const beatport::QueryParameters&, int32_t page, int32_t perPage)
{
    serveWhenOnline(guest, callback, record, "guestGenres:" + std::to_string(page) + ":" + std::to_string(perPage),
                    "guest-genres");
}

void FakeBeatportKit::ownPlaylists(Client* client, beatport::PageCallback callback, void* record, int32_t)
{
    serveWhenOnline(client, callback, record, "ownPlaylists", "own-playlists");
}

// Playlist 7 is served from the key "own-playlist:7".
void FakeBeatportKit::ownPlaylistTracks(Client* client, beatport::PageCallback callback, void* record,
                                        int64_t playlistId, int32_t)
{
    serveWhenOnline(client, callback, record, "ownPlaylistTracks:" + std::to_string(playlistId),
                    "own-playlist:" + std::to_string(playlistId));
}

void FakeBeatportKit::lockerTracks(Client* client, beatport::PageCallback callback, void* record)
{
    this->record("lockerTracks");
    Client* root = check(client, "lockerTracks");
    if (!root)
        return;
    // Being signed in is enough here, so an Offline user gets the page too. A signed-out call is
    // answered once with StatusInProgress, where lockerSearch gives StatusNotSignedIn.
    if (root->userState == beatport::SignedOut) {
        callback(client, record, nullptr, beatport::StatusInProgress, "signed out", nullptr, nullptr, nullptr, 0, 0, 0,
                 0);
        return;
    }
    deliverPage(client, callback, record, "locker");
}

void FakeBeatportKit::lockerSearch(Client* client, beatport::PageCallback callback, void* record, const char* text)
{
    // One string serves as both log entry and page key.
    const std::string route = std::string("locker-search:") + (text ? text : "");
    this->record(route);
    Client* root = check(client, "lockerSearch");
    if (!root)
        return;
    if (root->userState == beatport::SignedOut) {
        refusePage(client, callback, record, nullptr);
        return;
    }
    deliverPage(client, callback, record, route);
}

bool FakeBeatportKit::lockerAvailable(Client* client)
{
    return check(client, "lockerAvailable") && lockerAvailableFlag;
}

int32_t FakeBeatportKit::lockerLimit(Client* client)
{
    return check(client, "lockerLimit") ? lockerLimitValue : 0;
}

// False means that done will not be called. After true it comes twice on the fake's thread, with
// 50 of 100 in progress and then 100 of 100 with lockerAddStatus, unless the client is destroyed
// first.
bool FakeBeatportKit::lockerAdd(Client* client, int64_t trackId, beatport::TrackCallback done, void* record)
{
    this->record("lockerAdd:" + std::to_string(trackId));
    if (!check(client, "lockerAdd") || !acceptLockerAdd)
        return false;
    later(client, [this, client, done, record, trackId] {
        done(client, record, trackId, beatport::StatusInProgress, 100, 50, nullptr);
        done(client, record, trackId, lockerAddStatus, 100, 100, nullptr);
    });
    return true;
}

// Logs the call and checks the client; no page or track changes.
void FakeBeatportKit::lockerRemove(Client* client, int64_t trackId)
{
    record("lockerRemove:" + std::to_string(trackId));
    check(client, "lockerRemove");
}

// --- full tracks ------------------------------------------------------------------------------------------

void FakeBeatportKit::fullTrack(Client* client, beatport::TrackCallback done, void* record, int64_t trackId)
{
    this->record(std::string(client && client->isGuest ? "guest-fullTrack:" : "fullTrack:") + std::to_string(trackId));
    if (!check(client, "fullTrack"))
        return;
    // A guest needs guest mode. The signed-in client may fetch tracks while Offline too, unlike
    // catalogue pages.
    const bool allowed = client->isGuest ? client->root->guestMode : client->root->userState != beatport::SignedOut;
    if (!allowed) {
        done(client, record, trackId, beatport::StatusNotSignedIn, 0, 0, nullptr);
        return;
    }
    later(client, [this, client, done, record, trackId] { streamTrack(client, done, record, trackId); });
}

// Plays a download on the fake's thread. For 1000 bytes and progress {250, 500}, done gets 250 of
// 1000, 500 of 1000, and then StatusOk with 1000 of 1000 and the reader. A track with another
// status ends with that status and no reader.
void FakeBeatportKit::streamTrack(Client* client, beatport::TrackCallback done, void* record, int64_t trackId)
{
    const auto found = tracks.find(trackId);
    if (found == tracks.end()) {
        done(client, record, trackId, beatport::StatusFailed, 0, 0, nullptr);
        return;
    }
    const Track& track = found->second;
    // A negative announcedLength means the real size. Another value changes what done is told, not
    // what read() delivers.
    const int64_t length =
        track.announcedLength >= 0 ? track.announcedLength : static_cast<int64_t>(track.bytes.size());
    for (int64_t downloaded : track.progress)
        done(client, record, trackId, beatport::StatusInProgress, length, downloaded, nullptr);
    if (track.status != beatport::StatusOk) {
        done(client, record, trackId, track.status, 0, 0, nullptr);
        return;
    }
    beatport::Reader* reader = nullptr;
    {
        // The lock ends with this block because done may read from the new reader at once, and
        // read() takes the lock itself.
        std::lock_guard guard(lock);
        readers.push_back(std::make_unique<beatport::Reader>(beatport::Reader{client, &track.bytes, false}));
        reader = readers.back().get();
    }
    done(client, record, trackId, beatport::StatusOk, length, length, reader);
    // The second call carries the same reader, so a receiver that closes it both times leaves a
    // misuse entry.
    if (track.completeTwice)
        done(client, record, trackId, beatport::StatusOk, length, length, reader);
}

int32_t FakeBeatportKit::read(Client* client, beatport::Reader* reader, uint8_t* destination, int64_t offset,
                              int32_t count, bool* atEnd)
{
    if (!check(client, "read"))
        return 0;
    std::lock_guard guard(lock);
    // A misused reader gives 0 bytes and leaves atEnd untouched.
    if (reader->opener != client || reader->closed) {
        misuseLog.push_back("a reader was read on another client than its own, or after it was closed");
        return 0;
    }
    const int64_t size = static_cast<int64_t>(reader->bytes->size());
    // Of 1000 bytes, a read of 200 at offset 900 copies min(200, 100) = 100 and reports the end at
    // once. At offset 1200 the difference is -200, which is raised to 0, so nothing is copied and
    // the end is reported again.
    const int64_t copied = std::max<int64_t>(0, std::min<int64_t>(count, size - offset));
    if (copied > 0)
        std::memcpy(destination, reader->bytes->data() + offset, static_cast<size_t>(copied));
    if (atEnd)
        *atEnd = offset + copied >= size;
    return static_cast<int32_t>(copied);
}

void FakeBeatportKit::closeReader(Client* client, beatport::Reader* reader)
{
    record("closeReader");
    // Once its client is destroyed, a reader can no longer be closed: the call is logged as a
    // misuse and the reader still counts as open. Readers therefore have to be closed before
    // destroy().
    if (!check(client, "closeReader"))
        return;
    std::lock_guard guard(lock);
    if (reader->opener != client)
        misuseLog.push_back("a reader was closed on another client than the one that opened it");
    else if (reader->closed)
        misuseLog.push_back("a reader was closed twice");
    reader->closed = true;
}

void FakeBeatportKit::reportPosition(Client* client, beatport::Reader* reader, int64_t milliseconds)
{
    if (!check(client, "reportPosition"))
        return;
    std::lock_guard guard(lock);
    if (reader->opener != client || reader->closed)
        misuseLog.push_back("a position was reported for a reader of another client, or a closed one");
    // The position is logged even when the reader was misused, but not when the client is
    // destroyed or unknown.
    positionLog.push_back(milliseconds);
}
