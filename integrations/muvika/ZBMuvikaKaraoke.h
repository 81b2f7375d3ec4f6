#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/ZBString.h"
#include "integrations/runtime/ZBServiceClientFrame.h"

class ZBCurlRequest;
class ZBKaraokeDatabase;
class ZBList;
class ZBMuvikaKaraokeStore;
struct MuvikaApiSession;
struct TZBDatabaseTrack;
struct cJSON;

// The Party Tyme Karaoke client, spoken to through the Muvika API (integrations/muvika/MuvikaApi.h).
// Registered as "muvika", it owns the links "muvika://track/<number>"; log lines begin "muvkar:".
//
// The first task on its queue ("muvikaMain") opens the API session and then "data.db" in the
// service folder; the clean-up task closes the session and releases both. Every request runs
// on that queue, one after the other. The service address, the initial key, the service's
// signing key and the client hash are the ServiceMuvika* settings: without any of them the
// client opens no session and sends nothing.
//
// Public operations only post their work on that queue and answer on the queue the caller names.
// A login is kept enciphered in "data.db" ("al-email", "al-pass", "al-tdiff") under the pair of
// the settings ServiceMuvikaLoginPassPhrase and ServiceMuvikaLoginNonceText, so that the next
// start logs in again by itself, or offline from the downloaded songs when the service is out of
// reach.
class ZBMuvikaKaraoke : public ZBServiceClientFrame {
public:
    using NotificationCallback = ZBServiceClientFrame::NotifyCallback;
    // Notifications: kConnectionChanged ("connected to the server", "connected, offline mode",
    // "disconnected") and kUserMessage, which this client never sends.
    using NotificationType = ZBServiceClientFrame::NotificationType;
    // The answer of every posted operation: success and the error text (empty on success).
    using ResultCallback = std::function<bool(bool ok, ZBString errorText)>;

    // The customer record at the service. Texts are empty and numbers 0 in a new record.
    struct AccountDetails {
        ZBString email;
        ZBString password;  // the account form's password for account creation; never read back
        ZBString officeName;
        ZBString firstName;
        ZBString lastName;
        ZBString language;
        ZBString countryCode;
        ZBString stateOrProvinceCode;
        ZBString address;
        ZBString zip;
        ZBString city;
        ZBString phone;
        ZBString companyName;
        ZBString businessId;
        ZBString vatNumber;
        ZBString country;          // the country's name
        ZBString stateOrProvince;  // the state's or province's name
        int32_t accountId = 0;     // -1 when unknown
        int32_t companyId = 0;     // -1 without a company
        int32_t timeDiff = 0;      // the service clock's offset in seconds
        int32_t freePeriod = 0;
        ZBString notValidAfter;
        ZBString notValidBefore;
        int32_t licenseId = 0;
        ZBString licenseName;
        ZBString licenseType;
        int32_t failedRecurringAttempts = 0;
        int32_t orderId = 0;
        int32_t paymentProviderId = 0;
        ZBString paymentProviderName;
        int32_t paymentTypeId = 0;
        ZBString paymentTypeName;
        int32_t productId = 0;
        ZBString productName;
        ZBString productPrice;
        ZBString recurringStatus;
    };
    using AccountCallback = std::function<bool(bool ok, ZBString errorText, AccountDetails details)>;

    // One subscription product as the service lists it; the price is the service's text.
    struct Product {
        int32_t id = 0;
        int32_t durationMonths = 0;
        int32_t durationDays = 0;
        int32_t freeMonths = 0;
        int32_t freeDays = 0;
        ZBString name;
        ZBString description;
        ZBString price;
    };

    // Sent to the service as typed; never logged.
    struct CreditCard {
        ZBString name;
        ZBString number;
        ZBString month;
        ZBString year;
        ZBString cvc;
    };

    // The tracks a login hands to the library.
    using TrackList = std::shared_ptr<std::list<TZBDatabaseTrack>>;

    // Connection states.
    static constexpr int kClosed = 0;
    static constexpr int kOffline = 1;       // logged in from the stored login, no session
    static constexpr int kSessionOpen = 2;   // session open, no account logged in
    static constexpr int kLoggedIn = 4;

    // The path below the service address that answers every call.
    static constexpr const char* kEndpointPath = "/cgi-bin/partytymeserver/MuvikaServer";

    // GUI thread. folder is the service folder, which the creator makes; softwareVersion is also
    // the protocol's client version; deviceId identifies this machine to the service for good.
    ZBMuvikaKaraoke(ZBString folder, ZBString softwareName, ZBString softwareVersion, ZBString deviceName,
                    ZBString deviceId, NotificationCallback notificationCallback,
                    ZBDispatchQueueBase* notificationQueue, ZBServiceConfig config = getServiceConfig("Muvika"));
    // Ends a request in flight, then closes the session (waiting a few seconds at most for the
    // service) and stops the queue, the pools and the thread.
    ~ZBMuvikaKaraoke() override;

    bool isConnected() override;
    ZBString getTrackURLPrefix() override;

    // Any thread; only posts. "muvika://track/<number>" (or the number alone) loads that track:
    // from its stored file when the service folder holds the current one, else downloaded on the
    // deck pool. A negative number is answered with "track is not available in the catalog".
    void getTrack(ZBString link, int deck, DoneCallback done, ProgressCallback progress,
                  ZBDispatchQueueBase* queue) override;
    // Any thread; only posts. Loads the track for a deck (forDeck) or downloads it in advance
    // for the browser (forDeck false, usually without callbacks and queue: the library status of
    // the link shows the outcome). done and progress are posted on queue when given.
    virtual void loadTrack(int trackId, bool forDeck, DoneCallback done, ProgressCallback progress,
                           ZBDispatchQueueBase* queue);
    // Any thread; only posts. Forgets the track's stored file and deletes it; the library shows
    // the track as not stored (status 4) either way.
    virtual void deleteDownloadedTrack(int trackId);
    // Any thread; only posts. Counts the seconds a loaded track played; the 30th books one play
    // report, which is sent to the service while logged in online.
    void onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData> data) override;
    // Any thread.
    virtual int getState() const { return state.load(); }

    // Any thread; each posts its work on the client's queue and its answer on queue.
    // Logs in with the typed e-mail address and password, or with autoLogin from the stored
    // login (online when the service answers, else offline). catalogList receives the catalogue's
    // tracks once the catalogue joins the login; null for none.
    virtual void login(bool autoLogin, const ZBString& email, const ZBString& password, ZBList* catalogList,
                       ResultCallback callback, ZBDispatchQueueBase* queue);
    // Logs the account out; forgetLogin also deletes the stored login.
    virtual void logout(bool forgetLogin, ResultCallback callback, ZBDispatchQueueBase* queue);
    // The kept details, read anew from the service with refresh.
    virtual void getAccountDetails(bool refresh, AccountCallback callback, ZBDispatchQueueBase* queue);
    // A new account from the account form (not logged in afterwards); needs an open session.
    virtual void createAccount(AccountDetails form, ResultCallback callback, ZBDispatchQueueBase* queue);
    // Sends the form's fields that differ from the kept details.
    virtual void updateAccountDetails(AccountDetails form, ResultCallback callback, ZBDispatchQueueBase* queue);
    // Subscribes to the product at productPosition of the list as getProductList gave it: when
    // the list was fetched anew before the work runs, the position may name another product, and
    // the call is refused with "invalid subscription product".
    virtual void createSubscription(int productPosition, CreditCard card, ResultCallback callback, ZBDispatchQueueBase* queue);
    virtual void activateSubscription(int orderId, ResultCallback callback, ZBDispatchQueueBase* queue);
    virtual void cancelSubscription(int orderId, bool expireNow, ResultCallback callback, ZBDispatchQueueBase* queue);
    void updateSubscription(int orderId, CreditCard card, ResultCallback callback, ZBDispatchQueueBase* queue);
    // Ends the current subscription through the service's debug method.
    void expireSubscription(ResultCallback callback, ZBDispatchQueueBase* queue);
    // Any thread. The service's web pages for a new account and a forgotten password ("" while
    // ServiceMuvikaWebSiteBase is empty).
    ZBString getRegisterURL() const;
    ZBString getResetPasswordURL() const;
    // Any thread. A copy of the product list and the generation it belongs to.
    std::vector<Product> getProductList(uint32_t* generation = nullptr) const;

protected:
    // The client's queue. The first task: resets the account's offset, makes the HTTP request
    // object, creates the API session and sends "session_open" (state 2 once the service's
    // signature verified), then opens "data.db". True also when the session could not be opened.
    bool openSession();
    // The client's queue. One call: seals data (kept by the caller) for the method, sends it,
    // checks and opens the reply. True with the reply's data object in reply (the caller's to
    // delete; null leaves none) and "" in error. False with the failure's text in error: the
    // module's last error, "no Internet or server not responding", "failed to parse server
    // response data" or the service's own message. Neither data, keys nor tokens are logged.
    bool sendRequest(ZBCurlRequest* request, MuvikaApiSession* session, int method, const cJSON* data, cJSON** reply,
                     ZBString* error, bool verbose);
    // The client's queue (the clean-up). Sends "session_close", then releases the session,
    // "data.db" and the request object; the state is 0 afterwards. True.
    bool closeSession();

    // The client's queue: the account routines the posted operations run. Each answers whether
    // it worked; errorText (when given) receives the text for the user.
    bool accountLogin(bool autoLogin, const ZBString& email, const ZBString& password, ZBString* errorText,
                      const TrackList& tracks);
    bool accountLogout(ZBString* errorText);
    // Reads the account data of a reply; false when "account", "subscription" or "time_info"
    // is missing (the fields read until then stay written).
    static bool parseAccountDetails(const cJSON* reply, AccountDetails* details);
    bool accountGet(AccountDetails* details, bool refresh, bool store);
    bool accountCreate(AccountDetails form, ZBString* errorText);
    // sent (when given) tells whether a request was made: an unchanged form sends none.
    bool accountUpdate(const AccountDetails& form, bool* sent = nullptr);
    bool getProducts();
    bool subscriptionCreate(int productPosition, const CreditCard& card, ZBString* errorText);
    bool subscriptionActivate(int orderId, ZBString* errorText);
    bool subscriptionCancel(int orderId, bool expireNow, ZBString* errorText);
    bool subscriptionUpdate(int orderId, const CreditCard& card, ZBString* errorText);
    bool subscriptionExpire(ZBString* errorText);

    // The client's queue: the catalogue. updateCatalog fetches the announced edition into the
    // catalog table unless it is the stored one; readCatalog turns the table into library tracks
    // (status 2 for a track whose current file is stored, else 4).
    void updateCatalog(int size, const ZBString& timestamp, const ZBString& url);
    void readCatalog(const TrackList& tracks);
    static void parseCatalogTrack(std::list<TZBDatabaseTrack>& tracks, int trackId, const ZBString& karaokeCode,
                                  const ZBString& title, const ZBString& artist, const ZBString& length, int64_t crc,
                                  int languageId, const ZBString& releaseDate, const ZBString& flags, bool stored);

    // The client's queue: one play report row for the track, dated now (service clock).
    void addPlayReport(int trackId);
    // The client's queue, every report interval: sends the oldest waiting report while logged in
    // online. False once the client is stopping.
    bool uploadPlayReport();

    // The client's queue: the plain settings rows of "data.db". getSetting is true when a row was
    // found (out then holds its value).
    bool getSetting(const std::string& name, std::string* out);
    bool setSetting(const std::string& name, const std::string& value);
    bool deleteSetting(const std::string& name);

    // The lower-case hexadecimal SHA-256 of the UTF-8 e-mail address followed by the password.
    static std::string passwordHash(const std::string& email, const std::string& password);

    bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) override;
    void cleanup() override;

    // The client's queue: the request object, the API session and the tables (null until the
    // first task made them, and after the clean-up).
    ZBCurlRequest* getWebRequest() const { return webRequest; }
    MuvikaApiSession* getApiSession() const { return apiSession; }
    ZBMuvikaKaraokeStore* getStore() const { return store.get(); }
    ZBKaraokeDatabase* getDatabase() const { return database.get(); }

    const ZBString softwareName;
    const ZBString softwareVersion;
    const ZBString deviceName;
    const ZBString deviceId;

    // The client's queue: the last details read from the service.
    AccountDetails accountDetails;
    // Changed only on the client's queue, under productsLock (other threads copy it).
    std::vector<Product> products;

private:
    // The stored login; all texts empty when none is stored or one value cannot be deciphered.
    struct StoredLogin {
        std::string email;
        std::string hash;
        int32_t timeDiff = 0;
    };
    StoredLogin readStoredLogin();
    bool storeLogin(const std::string& email, const std::string& hash, int32_t offset);
    // Sends session_open with a new API session; state 2 when the service's signature verified.
    bool openApiSession();
    // One call of method with data; the reply's data object (or null) and the error text.
    bool call(int method, const cJSON* data, cJSON** reply, ZBString* errorText);
    // The guard of the operations that need an account logged in online.
    bool requireLogin(ZBString* errorText) const;
    void postResult(ResultCallback callback, ZBDispatchQueueBase* queue, std::function<bool(ZBString*)> work);
    // Lets the clean-up's requests through the abort flag, all of them within a short time
    // that starts with the first.
    void allowClosingRequests();
    // The session_open data: versions, the device and the client's session public key.
    cJSON* sessionOpenData(const char* publicKey) const;
    bool createApiSession(char** publicKey);
    void openDatabase();
    void setState(int value) { state.exchange(value); }

    // A track's stored file, as the load task finds it.
    struct StoredFile {
        bool inCatalog = false;
        int64_t crc = -1;     // the catalogue's crc, -1 when the catalogue lacks the track
        bool usable = false;  // the stored file is the current one and exists
        std::string path;
    };
    StoredFile findStoredFile(int trackId);
    void runLoadTask(int trackId, bool forDeck, const DoneCallback& done, const ProgressCallback& progress,
                     ZBDispatchQueueBase* queue);
    void removeStoredTrack(int trackId);
    // A download pool: the address from the service (asked on the client's queue), then the file
    // into the service folder.
    void downloadTrack(int trackId, const DoneCallback& done, const ProgressCallback& progress,
                       ZBDispatchQueueBase* queue, int64_t crc);
    // The client's queue: download_url_get. False (done posted) when the service gave no address.
    bool requestDownloadURL(int trackId, int64_t* size, std::string* url, const DoneCallback& done,
                            ZBDispatchQueueBase* queue);
    // The client's queue: records the downloaded file and hands it to the caller.
    void completeDownload(int trackId, const DoneCallback& done, ZBDispatchQueueBase* queue, int64_t crc,
                          const std::string& fileName);
    // The client's queue: the stored file whole as a deck's stream with a new play count.
    bool handOutStoredFile(int trackId, const std::string& path, const DoneCallback& done,
                           ZBDispatchQueueBase* queue);
    void countPlayedSecond(const std::shared_ptr<ZBIntegrationPluginData>& data);

    std::atomic<int32_t> state{kClosed};
    // Set by sendRequest: the last failed call was refused by the service (not a transport or
    // decoding failure).
    bool lastCallRefused = false;
    // The client's queue: how often the waiting report was refused by the service, by row.
    int64_t refusedReportRow = -1;
    int refusedReportCount = 0;
    ZBCurlRequest* webRequest = nullptr;
    bool curlAcquired = false;
    std::optional<std::chrono::steady_clock::time_point> closingDeadline;  // the client's thread
    MuvikaApiSession* apiSession = nullptr;
    std::unique_ptr<ZBKaraokeDatabase> database;
    std::unique_ptr<ZBMuvikaKaraokeStore> store;
    // Counts the refills of products; any thread reads it.
    std::atomic<uint32_t> productsGeneration{0};
    mutable std::mutex productsLock;
    std::shared_ptr<std::atomic<bool>> abortRequests = std::make_shared<std::atomic<bool>>(false);
};

// The caller's queue, after a login: the catalogue list shows the tracks. A track the library
// does not know joins it; a known one keeps its record and only takes the track's status.
void mergeCatalogList(const ZBMuvikaKaraoke::TrackList& tracks, ZBList* catalogList);
