#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ZBString.h"
#include "integrations/runtime/ZBKaraokeDatabase.h"
#include "integrations/runtime/ZBServiceClientFrame.h"
#include "net/ZBCurlRequest.h"

struct cJSON;
struct TZBDatabaseTrack;
struct _xmlTextReader;
class ZBList;
class ZBPartialFile;

// The client of the Party Tyme song shop, which sells karaoke tracks one by one: customers log
// in with an e-mail address and a password, create shop accounts, list their orders, buy songs
// with a credit card and download them into "Purchased". The shop's catalogue comes into the
// library once a day; songs not bought are "karnet://track/<song id>" links, which the client
// plays as the shop's preview. It is registered as "karnet".
//
// A catalogue track of the library keeps the song's price in shopPrice (-1 none) and its
// preview address in previewUrl; the library file never stores either, and a song that becomes
// an ordinary file (state 0) loses both.
//
// Every public operation only posts onto the client's queue ("karaokeNetMain"); requests, the
// auto-login file and "data.db" are used there one operation after another, and the result
// callback is posted on the caller's queue. The shop's address is the ServiceKaraokeNetShopBase
// setting; with an empty one the client sends nothing and answers "service not configured".
//
// The password never leaves the client in clear: the shop receives, and "autoload.xml" keeps
// (enciphered), only the MD5 hash of its UTF-8 bytes.
class ZBKaraokeNet : public ZBServiceClientFrame {
public:
    enum NotificationType { connectionState = 0, message = 1 };
    using NotificationCallback = std::function<bool(NotificationType, ZBString)>;
    // Called with 0, 0.0, the success and the error text (empty on success).
    using ResultCallback = std::function<bool(int, double, bool, ZBString)>;

    // The error of a sign-in that had no login to sign in with (none typed, none stored).
    static constexpr const char* kNoLoginData = "no login data provided";

    static constexpr int kDisconnected = 0;
    static constexpr int kLoggedIn = 1;

    // The account form of createAccount.
    struct NewAccount {
        ZBString email;
        ZBString password;
        ZBString firstName;
        ZBString lastName;
        ZBString companyName;
        ZBString country;
        ZBString state;
    };

    // The card an order is paid with; passed through to the shop only, never kept.
    struct CreditCard {
        ZBString name;
        ZBString number;
        ZBString expiryMonth;
        ZBString expiryYear;
        ZBString cvv;
    };

    // Library states of a song's link or stored file.
    static constexpr int kStoredFile = 0;
    static constexpr int kDownloading = 1;
    static constexpr int kInCatalogue = 5;

    // The shop's endpoints, all answered with one JSON object.
    enum class Endpoint { ValidateLogin, CreateUser, GetOrders, StatesAndCountries, MakeOrder };
    // The path of an endpoint below the shop's base address.
    static const char* endpointPath(Endpoint endpoint);

    // GUI thread. folder is the service folder, which the creator has made; the constructor makes
    // "Purchased" and "Temp" in it and opens "data.db". merchant is sent with account creation
    // and orders. The first task on the queue makes the request object.
    ZBKaraokeNet(ZBString folder, ZBString merchant, NotificationCallback notificationCallback,
                 ZBDispatchQueueBase* notificationQueue,
                 ZBServiceConfig config = getServiceConfig("KaraokeNet"));
    ~ZBKaraokeNet() override;

    bool isConnected() override { return getState() == kLoggedIn; }
    ZBString getTrackURLPrefix() override;
    // Any thread: 0 logged out, 1 logged in.
    virtual int getState() const { return state.load(); }

    ZBString getPurchasedFolder() const { return purchasedFolder; }
    ZBString getTempFolder() const { return tempFolder; }

    // Any thread: copies of the shop's country and state names of the last states-and-countries
    // request (empty before one succeeded), for the account form.
    virtual std::vector<std::string> getCountries() const;
    virtual std::vector<std::string> getStates() const;

    // Posted operations (any thread; the callback may be empty, a null queue runs it on the
    // client's thread). An auto-login takes the login kept in "autoload.xml"; an interactive one
    // keeps its login there when it succeeds. logout with forget also deletes that file.
    virtual void login(bool autoLogin, ZBString userName, ZBString password, ResultCallback callback,
                       ZBDispatchQueueBase* queue);
    virtual void logout(bool forget, ResultCallback callback, ZBDispatchQueueBase* queue);
    // Creates the shop account; it is not logged in afterwards.
    virtual void createAccount(NewAccount account, ResultCallback callback, ZBDispatchQueueBase* queue);

    // Orders the songs (their shop ids) paid with the card. The order goes only to an https shop
    // address. On success the purchased files download in the background into "Purchased", each
    // added to purchasedList (null: none) and recorded in the purchases table; the callback gets
    // "order successful, download(s) starting". Links of an order are kept until their file is
    // stored, so a download that failed or was cut off is tried again after the next login.
    virtual void purchaseTracks(std::vector<std::string> songIds, CreditCard card, ZBList* purchasedList,
                                ResultCallback callback, ZBDispatchQueueBase* queue);
    // Deletes the song's stored file and its purchases row; its link goes back to state 5.
    virtual void deletePurchasedTrack(ZBString songId);
    // Any thread. The stored file of a bought song: false when there is no purchases row for
    // exactly this id or the file is gone.
    bool getPurchasedFile(const std::string& songId, std::string* path);

    // Brings the shop's catalogue (downloaded at most once a day) into the library and, on the
    // caller's queue, fills catalogList (null: library only) in catalogue order. A song the
    // library knows keeps its analysis, cues, play counts and id: only the catalogue's texts,
    // state, price and preview are renewed.
    virtual void updateCatalog(ZBList* catalogList, ResultCallback callback, ZBDispatchQueueBase* queue);

    // Plays a catalogue song's preview: link is "karnet://track/<id>" or the bare id. Downloads on
    // the high pool with progress and cancel; done gets the whole preview as a memory stream, or
    // "download link missing", "cannot download preview track" or "download canceled".
    void getTrack(ZBString link, int deck, DoneCallback done, ProgressCallback progress,
                  ZBDispatchQueueBase* queue) override;

    // Any thread. Deletes "autoload.xml"; true when it is gone.
    bool deleteAutoload();
    // The shop's web pages for a forgotten password and a new account ("" without a shop address).
    ZBString getResetPasswordURL() const;
    ZBString getRegisterURL() const;
    // Writes the lower-case hexadecimal hash of the zero-terminated text into out (at least 65
    // bytes): the 32-digit MD5 with md5 set, else the 64-digit SHA-256. Null text or out: nothing.
    static void md5Hex(const char* text, char* out, bool md5);

protected:
    // The client's queue. One GET of url with parameters appended as escaped query pairs. On
    // success the parsed object goes to reply (owned by the caller; freed when reply is null)
    // and error is emptied. Fails with "no Internet or server not responding" without an
    // answer or with an empty one, "failed to parse server response data" when the answer is no
    // JSON object, and with the shop's "error" text ("unknown error" when it is empty or no
    // text), cut to 2,047 bytes. Query values that are secrets never reach a log line.
    bool sendRequest(ZBCurlRequest* request, const std::string& url, const ZBCurlRequest::Map* parameters,
                     cJSON** reply, std::string* error);
    // The same to the shop's base address followed by the endpoint's path; "service not
    // configured" without a base.
    bool sendShopRequest(Endpoint endpoint, const ZBCurlRequest::Map* parameters, cJSON** reply,
                         std::string* error);

    // Account steps (client's queue).
    bool validateLogin(bool autoLogin, const ZBString& userName, const ZBString& password, std::string* error);
    bool disconnect(std::string* error);
    bool createUser(const NewAccount& account, std::string* error);
    // Replaces the country and state lists from the shop (the catalogue update calls it).
    bool getStatesAndCountries(std::string* error);
    // Lists the logged-in customer's orders in the log.
    bool getOrders(std::string* error);
    // The login kept in "autoload.xml" (both empty when the file has no data element), or in its
    // backup when the file itself cannot be read. False when neither can.
    bool loadAutoload(std::string* email, std::string* hash);
    // One auto load file read and deciphered; false when it cannot be.
    bool readAutoloadFile(const std::string& path, std::string* email, std::string* hash);
    // Replaces "autoload.xml" (readable by the user only) with the enciphered login.
    bool saveAutoload(const std::string& email, const std::string& hash);

    // Purchases (client's queue, downloads on the low pool).
    bool makeOrder(const std::vector<std::string>& songIds, const CreditCard& card, ZBList* purchasedList,
                   std::string* text);
    void startPurchasedDownloads(const std::vector<std::string>& links, ZBList* purchasedList);
    void downloadPurchasedTrack(const std::string& link, ZBList* purchasedList);
    // Starts the downloads still kept from earlier orders (after a login).
    void resumePendingDownloads();

    // Catalogue (client's queue).
    bool downloadCatalog(std::string* error);
    bool readCatalog(std::vector<TZBDatabaseTrack>* tracks, std::string* error);
    void parseCatalogSong(_xmlTextReader* reader, std::vector<TZBDatabaseTrack>* tracks);
    // The list fill, on the caller's queue.
    static void fillCatalogList(const std::vector<TZBDatabaseTrack>& tracks, ZBList* catalogList);

    // A preview download (high pool).
    void downloadPreview(ZBString songId, DoneCallback done, ProgressCallback progress, ZBDispatchQueueBase* queue);

    bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) override;
    void cleanup() override;

    // The session id of the current login (client's queue).
    const std::string& getSession() const { return session; }

private:
    // The purchases and pending_downloads tables, one statement at a time from any thread.
    bool storeRun(const char* sql, const std::vector<std::string>& values, std::vector<std::string>* firstColumn);
    std::string catalogPath(const char* name) const;

    void postOperation(ResultCallback callback, ZBDispatchQueueBase* queue, std::function<bool(std::string*)> work);
    void setState(int value, const char* notificationText);
    std::string autoloadPath() const;
    // The pass phrase and the 24-byte nonce the auto-login file is enciphered under.
    bool autoloadCipherPair(std::string* passPhrase, std::string* nonce) const;

    ZBString purchasedFolder;
    ZBString tempFolder;
    const ZBString merchant;
    ZBKaraokeDatabase database;  // guarded by storeLock
    std::mutex storeLock;
    ZBCurlRequest* webRequest = nullptr;
    bool curlAcquired = false;
    std::shared_ptr<std::atomic<bool>> abortRequests = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> state{kDisconnected};
    std::string session;  // client's queue only
    // Song id to stored file name while a catalogue is read (client's queue only).
    std::unordered_map<std::string, std::string> purchasedNames;

    // The account form's lists, replaced on the client's queue while the owner copies them.
    mutable std::mutex listsLock;
    std::vector<std::string> countries;  // guarded by listsLock
    std::vector<std::string> states;     // guarded by listsLock
};
