#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ZBString.h"
#include "integrations/ZBKaraokeDatabase.h"
#include "integrations/ZBServiceClientFrame.h"
#include "net/ZBCurlRequest.h"

struct cJSON;

// The client of the Party Tyme song shop, which sells karaoke tracks one by one: customers log
// in with an e-mail address and a password, create shop accounts and list their orders. It is
// registered as "karnet" and owns the links "karnet://track/<song id>".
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
    int getState() const { return state.load(); }

    ZBString getPurchasedFolder() const { return purchasedFolder; }
    ZBString getTempFolder() const { return tempFolder; }

    // Any thread: copies of the shop's country and state names of the last states-and-countries
    // request (empty before one succeeded), for the account form.
    std::vector<std::string> getCountries() const;
    std::vector<std::string> getStates() const;

    // Posted operations (any thread; the callback may be empty, a null queue runs it on the
    // client's thread). An auto-login takes the login kept in "autoload.xml"; an interactive one
    // keeps its login there when it succeeds. logout with forget also deletes that file.
    void login(bool autoLogin, ZBString userName, ZBString password, ResultCallback callback,
               ZBDispatchQueueBase* queue);
    void logout(bool forget, ResultCallback callback, ZBDispatchQueueBase* queue);
    // Creates the shop account; it is not logged in afterwards.
    void createAccount(NewAccount account, ResultCallback callback, ZBDispatchQueueBase* queue);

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
    // The login kept in "autoload.xml" (both empty when the file has no data element). False
    // when the file is missing or cannot be read.
    bool loadAutoload(std::string* email, std::string* hash);
    // Replaces "autoload.xml" (readable by the user only) with the enciphered login.
    bool saveAutoload(const std::string& email, const std::string& hash);

    bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) override;
    void cleanup() override;

    // The session id of the current login (client's queue).
    const std::string& getSession() const { return session; }

private:
    void postOperation(ResultCallback callback, ZBDispatchQueueBase* queue, std::function<bool(std::string*)> work);
    void setState(int value, const char* notificationText);
    std::string autoloadPath() const;
    // The pass phrase and the 24-byte nonce the auto-login file is enciphered under.
    bool autoloadCipherPair(std::string* passPhrase, std::string* nonce) const;

    ZBString purchasedFolder;
    ZBString tempFolder;
    const ZBString merchant;
    ZBKaraokeDatabase database;
    ZBCurlRequest* webRequest = nullptr;
    bool curlAcquired = false;
    std::shared_ptr<std::atomic<bool>> abortRequests = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> state{kDisconnected};
    std::string session;  // client's queue only

    // The account form's lists, replaced on the client's queue while the owner copies them.
    mutable std::mutex listsLock;
    std::vector<std::string> countries;  // guarded by listsLock
    std::vector<std::string> states;     // guarded by listsLock
};
