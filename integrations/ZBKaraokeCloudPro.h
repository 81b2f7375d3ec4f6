#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/ZBString.h"
#include "database/ZBSQLiteSimple.h"
#include "integrations/ZBServiceClientFrame.h"

class ZBCurlRequest;
struct cJSON;

// The Karaoke Cloud Pro client: a karaoke subscription service whose members log in with an
// e-mail address and a password, pay by credit card and download songs for the decks. It is
// registered as "kcp" and owns the links "kcp://track/<song>".
//
// Every public operation only posts onto the client's queue ("kcpMain"); the work (requests,
// the settings file) runs there one operation after another and the result callback is posted
// on the caller's queue. The service's addresses and developer key are the ServiceKCP* settings;
// with an empty address the client sends nothing and answers "service not configured".
class ZBKaraokeCloudPro : public ZBServiceClientFrame {
public:
    enum NotificationType { connectionState = 0, message = 1 };
    using NotificationCallback = std::function<bool(NotificationType, ZBString)>;
    // Called with 0, 0.0, the success and the error text (empty on success).
    using ResultCallback = std::function<bool(int, double, bool, ZBString)>;

    // Connection states.
    static constexpr int kDisconnected = 0;
    static constexpr int kConnectedOffline = 2;  // logged in without the service: songs on disk only
    static constexpr int kConnectedOnline = 4;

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
    int getState() const { return state.load(); }
    bool isOnline() const { return online.load(); }

    // The service's account web pages ("" when the account site is not configured).
    ZBString getResetPasswordURL() const;
    ZBString getRegisterURL() const;

    // Posted operations (any thread; the callback may be empty, a null queue runs it on the
    // client's thread).
    void login(bool autoLogin, ZBString userName, ZBString password, ResultCallback callback, ZBDispatchQueueBase* queue);
    void logout(bool forget, ResultCallback callback, ZBDispatchQueueBase* queue);
    void createAccountAndSubscribe(NewAccount account, CreditCard card, ResultCallback callback,
                                   ZBDispatchQueueBase* queue);
    void cancelSubscription(ResultCallback callback, ZBDispatchQueueBase* queue);
    void setSubscription(int subscriptionType, ResultCallback callback, ZBDispatchQueueBase* queue);
    void setCreditCard(CreditCard card, ResultCallback callback, ZBDispatchQueueBase* queue);
    void removeCreditCard(ResultCallback callback, ZBDispatchQueueBase* queue);
    // Reads the card on file into getCreditCardOnFile().
    void getCreditCard(ResultCallback callback, ZBDispatchQueueBase* queue);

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

    // One endpoint of the service and how its failures read (the account routines' table).
    struct Endpoint;

protected:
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

    bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) override;
    void cleanup() override;

private:
    // Runs one endpoint with the reply convention: "Success" must be true.
    bool callEndpoint(const Endpoint& endpoint, const cJSON* request, cJSON** reply, std::string* error);
    // The operation needs an online session; false with "you are not connected online" otherwise.
    bool requireOnline(const char* notOnlineLog, std::string* error) const;
    bool requireSecureApi(std::string* error);
    bool initDatabase(const char* path);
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
    CreditCard creditCard;
    UserAccount userAccount;
    Subscription subscription;
};
