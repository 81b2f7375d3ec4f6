#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <vector>

#include "common/ZBString.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBSQLiteSimple.h"
#include "integrations/runtime/ZBServiceClientFrame.h"

class ZBCurlRequest;
class ZBList;
struct cJSON;

// The Karaoke Cloud Pro client: a karaoke subscription service whose members log in with an
// e-mail address and a password, pay by credit card and download songs for the decks. It is
// registered as "kcp" and owns the links "kcp://track/<song>".
//
// Every public operation only posts onto the client's queue ("kcpMain"); the work (requests,
// the settings file) runs there one operation after another and the result callback is posted
// on the caller's queue. The service's addresses and developer key are the ServiceKCP* settings;
// with an empty address the client sends nothing and answers "service not configured".
//
// The service folder holds the catalogue ("catalog", the address it came from in "catalog.txt"),
// the songs downloaded for the decks in "Downloads" (one file per song number, no extension) and
// the downloads in progress in "Temp".
class ZBKaraokeCloudPro : public ZBServiceClientFrame {
public:
    enum NotificationType { connectionState = 0, message = 1 };
    using NotificationCallback = std::function<bool(NotificationType, ZBString)>;
    // Called with 0, 0.0, the success and the error text (empty on success).
    using ResultCallback = std::function<bool(int, double, bool, ZBString)>;

    // The error of a sign-in that had no login to sign in with (none typed, none stored).
    static constexpr const char* kNoLoginData = "no login data provided";

    // Connection states.
    static constexpr int kDisconnected = 0;
    static constexpr int kConnectedOffline = 2;  // logged in without the service: songs on disk only
    static constexpr int kConnectedOnline = 4;

    // Download states of a song's library track (its ostatus).
    static constexpr int kSongDownloading = 1;
    static constexpr int kSongDownloaded = 2;
    static constexpr int kSongNotDownloaded = 4;

    struct NewAccount {
        ZBString Email;
        ZBString Password;
        ZBString FirstName;
        ZBString LastName;
    };
    struct CreditCard {
        ZBString NameOnCard;
        ZBString CardNumber;       // read back: the last four digits
        ZBString ExpirationMonth;  // not read back
        ZBString ExpirationYear;   // read back: the service's expiry text
        ZBString CVV2;             // not read back
        ZBString Address1;
        ZBString Address2;
        ZBString City;
        ZBString State;
        ZBString Country;
        ZBString Zip;
        int32_t CardType = -1;     // 1 Visa, 2 MasterCard, 3 American Express, 4 Discover
    };
    struct UserAccount {
        int BundleCredits = 0;
        double CreditAmount = 0.0;
        std::string Email;
        std::string FirstName;
        int Group = -1;
        int ID = -1;
        std::string LastLogin;
        std::string LastName;
        int SongCredits = 0;
        std::string Username;
    };
    struct Subscription {
        bool AutoRenew = false;
        int Length = -1;
        std::string Name;
        double Price = -1.0;
        std::string BilledTo;
        int DaysLeft = -1;
        std::string Expires;
        bool IsCancelled = false;
        std::string Subscribed;
    };

    // GUI thread. Makes the folder with "Downloads" and "Temp" and opens "data.db" in it; the
    // first task on the queue probes the service (checkInternetAccess).
    ZBKaraokeCloudPro(ZBString folder, NotificationCallback notificationCallback,
                      ZBDispatchQueueBase* notificationQueue, ZBServiceConfig config = getServiceConfig("KCP"));
    // Ends a request in flight at once, runs the clean-up after the queued work and stops the
    // queue, the pools and the thread (well within a second while the service hangs).
    ~ZBKaraokeCloudPro() override;

    bool isConnected() override;
    ZBString getTrackURLPrefix() override;
    // Any thread, only posts: loadTrack for a deck (the deck index is not used).
    void getTrack(ZBString link, int deck, DoneCallback done, ProgressCallback progress,
                  ZBDispatchQueueBase* queue) override;
    virtual int getState() const { return state.load(); }
    bool isOnline() const { return online.load(); }

    // The service's account web pages ("" when the account site is not configured).
    ZBString getResetPasswordURL() const;
    ZBString getRegisterURL() const;

    // Posted operations (any thread; the callback may be empty, a null queue runs it on the
    // client's thread).
    virtual void login(bool autoLogin, ZBString userName, ZBString password, ResultCallback callback,
                       ZBDispatchQueueBase* queue);
    virtual void logout(bool forget, ResultCallback callback, ZBDispatchQueueBase* queue);
    virtual void createAccountAndSubscribe(NewAccount account, CreditCard card, ResultCallback callback,
                                   ZBDispatchQueueBase* queue);
    virtual void cancelSubscription(ResultCallback callback, ZBDispatchQueueBase* queue);
    virtual void setSubscription(int subscriptionType, ResultCallback callback, ZBDispatchQueueBase* queue);
    virtual void setCreditCard(CreditCard card, ResultCallback callback, ZBDispatchQueueBase* queue);
    virtual void removeCreditCard(ResultCallback callback, ZBDispatchQueueBase* queue);
    // Reads the card on file into getCreditCardOnFile().
    virtual void getCreditCard(ResultCallback callback, ZBDispatchQueueBase* queue);

    // Catalogue: brings the newest catalogue into the library (downloading it when online and its
    // address changed, else reading the one on disk); then, on queue, refills list (when given)
    // with the songs and calls the callback. A failed update leaves the list and the library as
    // they were. The list must outlive the answer on queue.
    virtual void updateCatalog(ZBList* list, ResultCallback callback, ZBDispatchQueueBase* queue);

    // Songs (any thread, only posts): the link "kcp://track/<number>" or the number alone. For a
    // deck (forDeck) the song comes from "Downloads", or is downloaded there first on
    // "kcpDownloadH"; done gets the song's bytes in a memory stream or an error text, exactly
    // once when given. Without forDeck a missing song is downloaded on "kcpDownloadL" for later.
    // Progress (0..1) comes with the download's cancel flag, which the receiver may set.
    virtual void loadTrack(ZBString linkOrNumber, bool forDeck, DoneCallback done, ProgressCallback progress,
                           ZBDispatchQueueBase* queue);
    // Caller's thread. Deletes the downloaded song; when it is gone its track becomes "not
    // downloaded". A text that is no song number touches nothing.
    virtual void deleteDownloadedTrack(const ZBString& number);
    bool isTrackDownloaded(const ZBString& number) const;
    bool isTrackDownloaded(int number) const;
    ZBString getDownloadsFolder() const { return downloadsFolder; }
    // A song number is decimal digits only (at most nine), so it can only ever name a file in
    // "Downloads". False for anything else.
    static bool parseSongNumber(const ZBString& text, int* number);
    static ZBString songLink(int number);

    // Converts one song of the catalogue into a library track appended to tracks; false when the
    // song is skipped (no ID, or not available).
    bool parseCatalogTracks(const cJSON* element, std::vector<TZBDatabaseTrack>* tracks) const;

    // The records of the last operations; written on the client's queue, read once the
    // operation's callback has arrived.
    const UserAccount& getUserAccount() const { return userAccount; }
    const Subscription& getSubscription() const { return subscription; }
    const CreditCard& getCreditCardOnFile() const { return creditCard; }

    // Any thread: the login kept in "data.db" (enciphered).
    bool getStoredLogin(ZBString* userName, ZBString* password);
    bool storeLogin(const ZBString& userName, const ZBString& password);
    bool clearStoredLogin();

    static ZBString getCardTypeName(int code);
    // Read the records from a reply's members "UserAccount", "Subscription" and "CreditCard";
    // false only when that member is missing.
    static bool parseAccount(const cJSON* reply, UserAccount* account);
    static bool parseSubscription(const cJSON* reply, Subscription* subscription);
    static bool parseCreditCard(const cJSON* reply, CreditCard* card);

    // One endpoint of the service and how its failures read.
    struct Endpoint {
        const char* path;
        const char* failure;       // logged as "kcp: error: <failure>", with the request's error text
        const char* fallback;      // the error when a rejection carries no "Message"
        const char* neededMember;  // the reply must hold it (null: nothing more)
    };

protected:
    // The records of the last operations (see the getters above).
    CreditCard creditCard;
    UserAccount userAccount;
    Subscription subscription;

    // The client's queue. The first task: starts libcurl, makes the request object and probes
    // the service's home page (HEAD, 3 s); its answer decides online.
    void checkInternetAccess();
    // The client's queue. One POST of request (as compact JSON) to url; on success the parsed
    // reply object, owned by the caller, and an empty error. Fails with "no Internet access"
    // when offline, "no Internet or server not responding" without an answer, "failed to parse
    // server response data" when the answer is no JSON object, and with the text of an "error"
    // member ("unknown error" when that is no text).
    bool sendRequest(const std::string& url, const cJSON* request, cJSON** reply, int method, std::string* error);
    // The same to the API base address followed by path; "service not configured" without one.
    bool sendApiRequest(const char* path, const cJSON* request, cJSON** reply, std::string* error);

    // Endpoint routines (client's queue).
    bool loginUser(bool autoLogin, const ZBString& userName, const ZBString& password, std::string* error);
    bool disconnect(std::string* error);
    bool createUserAccount(const NewAccount& account, std::string* error);
    bool cancelUserSubscription(std::string* error);
    bool setUserSubscription(int type, std::string* error);
    bool setUserCreditCard(const CreditCard& card, std::string* error);
    bool removeUserCreditCard(std::string* error);
    bool getUserCreditCard(CreditCard* card, std::string* error);

    // Catalogue routines (client's queue). getCatalogURL installs a new catalogue when the
    // service names another archive; readCatalog reads "catalog" into tracks.
    bool getCatalogURL(std::string* error);
    bool readCatalog(std::vector<TZBDatabaseTrack>* tracks, std::string* error);
    // Client's queue: the song's download address.
    bool getTrackFile(int song, std::string* url, std::string* error);
    // A download pool: streams the song into "Temp", then moves it into "Downloads".
    void downloadTrack(std::string url, int song, DoneCallback done, ProgressCallback progress,
                       ZBDispatchQueueBase* queue);

    // Songs are fetched by getTrack itself; the frame's fetch into memory is not used.
    bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) override;
    void cleanup() override;

private:
    // Runs one endpoint with the reply convention: "Success" must be true.
    bool callEndpoint(const Endpoint& endpoint, const cJSON* request, cJSON** reply, std::string* error);
    // The operation needs an online session; false with "you are not connected online" otherwise.
    bool requireOnline(const char* notOnlineLog, std::string* error) const;
    bool requireSecureApi(std::string* error);
    bool initDatabase(const char* path);
    // The load worker (client's queue); refetched is set once a bad downloaded file was deleted.
    void loadSong(int song, bool forDeck, bool refetched, const DoneCallback& done,
                  const ProgressCallback& progress, ZBDispatchQueueBase* queue);
    // Client's queue: the catalogue's tracks merged into the library; the ids for the list.
    bool refreshCatalog(std::vector<int32_t>* ids, std::string* error);
    // Extracts the archive's "catalog" entry into the installed catalogue once it parsed.
    bool installCatalog(const std::string& archive, std::string* error);
    std::string downloadedPath(int song) const;
    bool probe();
    void setState(int value, const char* notificationText);
    void postOperation(ResultCallback callback, ZBDispatchQueueBase* queue, std::function<bool(std::string*)> work);
    // Logs "kcp: service not configured" the first time an address is missing.
    void reportNotConfigured();
    // The settings store, one call at a time (the caller's thread and the client's queue).
    bool readSetting(const char* name, std::string* value);
    bool writeSetting(const char* name, const std::string& value);
    bool removeSetting(const char* name);

    ZBString downloadsFolder;
    ZBString tempFolder;
    std::mutex settingsLock;
    ZBSQLiteSimple settings;
    ZBCurlRequest* webRequest = nullptr;
    bool curlAcquired = false;
    std::shared_ptr<std::atomic<bool>> abortRequests = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int32_t> state{0};
    std::string session;
    std::atomic<bool> online{false};
    std::atomic<bool> notConfiguredLogged{false};
};
