/*
 * Three fake clients stand in for the services behind the browser plugins. A plugin gets its
 * client from a maker function, which also leaves a raw pointer in a shared Made record, so the
 * test can reach an object the plugin owns. Operations leave a line in script.calls; those with a
 * result callback are parked until the test answers, and the answer is then posted to the queue
 * that came with that call. Notifications take the queue given at construction instead. The Muvika
 * client parks its callbacks in a list of its own, because they take two arguments rather than
 * four.
 */
#pragma once

// Scripted karaoke clients for the browser plugins' tests and benchmark. The real client is the
// base, built without addresses, so it never reaches the network; every operation the plugin
// calls is recorded as one text and, when it has a result callback, waits until the test answers
// it. The connection state is the test's; notifications go out on the plugin's queue as the
// real clients post them.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ZBDispatchQueueBase.h"
#include "integrations/kcp/ZBBrowserPluginKCP.h"
#include "integrations/karaokenet/ZBBrowserPluginKaraokeNet.h"
#include "integrations/muvika/ZBBrowserPluginMuvikaKaraoke.h"
#include "integrations/kcp/ZBKaraokeCloudPro.h"
#include "integrations/karaokenet/ZBKaraokeNet.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"

// The calls of one fake client and the result callbacks waiting for the test.
class ScriptedServiceCalls {
public:
    using ResultCallback = std::function<bool(int, double, bool, ZBString)>;

    void record(const std::string& call) { calls.push_back(call); }
    // Records first, so the call is already in calls while its callback is still waiting. The
    // queue is kept as a bare pointer and must still exist when the answer is posted.
    void await(const std::string& call, ResultCallback callback, ZBDispatchQueueBase* queue)
    {
        record(call);
        waiting.push_back({call, std::move(callback), queue});
    }
    // Posts the answer of the first waiting call that begins with name; false when none waits.
    bool answerCall(const std::string& name, bool ok, const std::string& message = "")
    {
        // The search runs in call order, so of two waiting calls with the same beginning the older
        // is answered first. The match is by prefix: "login" finds "login auto=1 user=ann", and
        // "createAccount" would also find "createAccountAndSubscribe ...". An empty name matches
        // whichever call waits first.
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
            if (it->call.compare(0, name.size(), name) == 0) {
                // Callback and queue are taken out before the erase, which invalidates it. Each
                // waiting call can therefore be answered once.
                auto callback = std::move(it->callback);
                ZBDispatchQueueBase* queue = it->queue;
                waiting.erase(it);
                // The task owns copies of the callback and the message, since it may run after
                // this function has returned. The two leading numbers of the callback are fixed at
                // zero; a test chooses only the success flag and the text. The value returned is
                // that of the push.
                return post(queue, [callback, ok, message] { return callback(0, 0.0, ok, ZBString(message)); });
            }
        return false;
    }
    // The single way onto a queue for answers and notifications alike, so they share the same push
    // arguments. Static, because the connection and the Muvika client use it without a waiting
    // list.
    static bool post(ZBDispatchQueueBase* queue, std::function<bool()> task)
    {
        return queue->push(std::move(task), 0, 0, false, false, nullptr);
    }

    // In call order, and not shortened by answering, so a test can check the whole sequence
    // afterwards.
    std::vector<std::string> calls;

private:
    struct Waiting {
        std::string call;
        ResultCallback callback;
        ZBDispatchQueueBase* queue;
    };
    std::vector<Waiting> waiting;
};

// A client's notification function and queue, and the state the test sets.
template <class Client>
class ScriptedConnection {
public:
    ScriptedConnection(typename Client::NotificationCallback notify, ZBDispatchQueueBase* queue)
        : notify(std::move(notify)), queue(queue)
    {
    }
    // Sets the state and posts the state notification, as the client does after a change.
    void changeState(int newState)
    {
        // Set before the notification is posted, so a plugin that calls getState while handling it
        // reads the new value.
        state = newState;
        notifyPlugin(typename Client::NotificationType(0), "state changed");
    }
    void notifyPlugin(typename Client::NotificationType type, const std::string& text)
    {
        // The task holds a copy of the function instead of this object, so it can still run after
        // the client that owns the connection is gone.
        auto call = notify;
        ScriptedServiceCalls::post(queue, [call, type, text] { return call(type, ZBString(text)); });
    }
    // Returned by each client's getState. A test may also assign it directly, which changes the
    // state without a notification.
    int state = 0;

private:
    typename Client::NotificationCallback notify;
    ZBDispatchQueueBase* queue;
};

// Fills in the name alone and leaves the other fields of the configuration at their defaults.
inline ZBServiceConfig unconfiguredService(const char* clientName)
{
    ZBServiceConfig config;
    config.clientName = clientName;
    return config;
}

class FakeKaraokeNetClient : public ZBKaraokeNet {
public:
    // The base receives neither the notification function nor the queue; both go to the
    // connection, so notifications sent through it come only when the test asks for them.
    FakeKaraokeNetClient(ZBString folder, NotificationCallback notify, ZBDispatchQueueBase* queue)
        : ZBKaraokeNet(std::move(folder), ZBString("100"), nullptr, nullptr, unconfiguredService("KaraokeNet")),
          connection(std::move(notify), queue)
    {
    }

    // A maker for the plugin that keeps what it made (and the texts it was given) in *made.
    struct Made {
        // Points to the client made last and does not own it: valid only while the plugin keeps
        // that client.
        FakeKaraokeNetClient* client = nullptr;
        std::string folder, merchant;
        int count = 0;
    };
    // The returned function shares ownership of made, so the record stays alive as long as either
    // the test or the plugin's copy of the maker does.
    static ZBBrowserPluginKaraokeNet::ServiceMaker maker(std::shared_ptr<Made> made)
    {
        return [made](ZBString folder, ZBString merchant, NotificationCallback notify,
                      ZBDispatchQueueBase* queue) -> std::unique_ptr<ZBKaraokeNet> {
            made->folder = folder.toStdString();
            // Kept for the test to compare; the fake client is built without it.
            made->merchant = merchant.toStdString();
            ++made->count;
            auto client = std::make_unique<FakeKaraokeNetClient>(folder, std::move(notify), queue);
            // Taken before the return, which hands ownership to the plugin as a pointer to the
            // base class.
            made->client = client.get();
            return client;
        };
    }

    int getState() const override { return connection.state; }
    void login(bool autoLogin, ZBString user, ZBString password, ResultCallback callback,
               ZBDispatchQueueBase* queue) override
    {
        // Kept beside the call text, so the password does not show up in the recorded calls.
        lastPassword = password.toStdString();
        // The flag is printed as a number: an automatic login of ann is recorded as "login auto=1
        // user=ann".
        script.await("login auto=" + std::to_string(autoLogin) + " user=" + user.toStdString(), std::move(callback), queue);
    }
    void logout(bool forget, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        script.await("logout forget=" + std::to_string(forget), std::move(callback), queue);
    }
    void createAccount(NewAccount account, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        // Copied rather than moved, because the email is still read for the call text on the next
        // line.
        createdAccount = account;
        script.await("createAccount " + account.email.toStdString(), std::move(callback), queue);
    }
    // Empty until the test fills the public list; the same holds for the states.
    std::vector<std::string> getCountries() const override { return countries; }
    std::vector<std::string> getStates() const override { return states; }
    void updateCatalog(ZBList* list, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        // The plugin's own list, kept by pointer so the test can reach it before answering. It is
        // not owned here.
        catalogList = list;
        script.await("updateCatalog", std::move(callback), queue);
    }
    void purchaseTracks(std::vector<std::string> songIds, CreditCard card, ZBList* purchasedList,
                        ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        std::string call = "purchaseTracks";
        // Ids are appended in the order given: 12 and 15 give "purchaseTracks 12 15", and no ids
        // leave the bare name.
        for (const std::string& id : songIds)
            call += " " + id;
        purchasedTo = purchasedList;
        paidWith = card;
        script.await(call, std::move(callback), queue);
    }
    void deletePurchasedTrack(ZBString songId) override { script.record("deletePurchasedTrack " + songId.toStdString()); }
    // Both callbacks are dropped, so a plugin sees neither progress nor an end of the download
    // from this client.
    void getTrack(ZBString link, int deck, DoneCallback, ProgressCallback, ZBDispatchQueueBase*) override
    {
        script.record("getTrack " + link.toStdString() + " deck " + std::to_string(deck));
    }

    ScriptedServiceCalls script;
    ScriptedConnection<ZBKaraokeNet> connection;
    ZBList* catalogList = nullptr;
    ZBList* purchasedTo = nullptr;
    CreditCard paidWith;
    NewAccount createdAccount;
    std::vector<std::string> countries;
    std::vector<std::string> states;
    std::string lastPassword;
};

class FakeKCPClient : public ZBKaraokeCloudPro {
public:
    // destroyed must point to a counter that outlives this client, because the destructor writes
    // to it.
    FakeKCPClient(ZBString folder, NotificationCallback notify, ZBDispatchQueueBase* queue, int* destroyed)
        : ZBKaraokeCloudPro(std::move(folder), nullptr, nullptr, unconfiguredService("KCP")),
          connection(std::move(notify), queue), destroyed(destroyed)
    {
    }
    // Lets a test see that the plugin released its client, when the pointer in Made can no longer
    // be used.
    ~FakeKCPClient() override { ++*destroyed; }

    struct Made {
        FakeKCPClient* client = nullptr;
        std::string folder;
        int count = 0;
        int destroyed = 0;
    };
    static ZBBrowserPluginKCP::ServiceMaker maker(std::shared_ptr<Made> made)
    {
        return [made](ZBString folder, NotificationCallback notify,
                      ZBDispatchQueueBase* queue) -> std::unique_ptr<ZBKaraokeCloudPro> {
            made->folder = folder.toStdString();
            ++made->count;
            // The counter lives inside Made, and the client holds only a plain pointer to it.
            // Something must keep the record alive until the client is destroyed.
            auto client = std::make_unique<FakeKCPClient>(folder, std::move(notify), queue, &made->destroyed);
            made->client = client.get();
            return client;
        };
    }

    int getState() const override { return connection.state; }
    // The password is ignored here and is not kept anywhere.
    void login(bool autoLogin, ZBString user, ZBString, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        script.await("login auto=" + std::to_string(autoLogin) + " user=" + user.toStdString(), std::move(callback), queue);
    }
    void updateCatalog(ZBList* list, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        catalogList = list;
        script.await("updateCatalog", std::move(callback), queue);
    }
    void loadTrack(ZBString number, bool forDeck, DoneCallback, ProgressCallback, ZBDispatchQueueBase*) override
    {
        // For example "loadTrack 12 for a deck". The done and progress callbacks are dropped, so
        // the load does not finish by itself.
        script.record("loadTrack " + number.toStdString() + (forDeck ? " for a deck" : " for later"));
    }
    void deleteDownloadedTrack(const ZBString& number) override
    {
        script.record("deleteDownloadedTrack " + number.toStdString());
    }
    // The account operations: recorded (the card by its number, never in the call text) and
    // waiting for the test's answer.
    void logout(bool forget, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        script.await("logout forget=" + std::to_string(forget), std::move(callback), queue);
    }
    void createAccountAndSubscribe(NewAccount account, CreditCard card, ResultCallback callback,
                                   ZBDispatchQueueBase* queue) override
    {
        sentAccount = account;
        // setCreditCard writes the same field, so it holds the card of whichever call came last.
        sentCard = card;
        script.await("createAccountAndSubscribe " + account.Email.toStdString(), std::move(callback), queue);
    }
    void cancelSubscription(ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        script.await("cancelSubscription", std::move(callback), queue);
    }
    void setSubscription(int type, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        script.await("setSubscription " + std::to_string(type), std::move(callback), queue);
    }
    void setCreditCard(CreditCard card, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        sentCard = card;
        script.await("setCreditCard", std::move(callback), queue);
    }
    void removeCreditCard(ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        script.await("removeCreditCard", std::move(callback), queue);
    }
    // The answer carries only success and a text. The card itself comes from the record that
    // setRecords stores.
    void getCreditCard(ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        script.await("getCreditCard", std::move(callback), queue);
    }
    // The records the account-details window shows.
    void setRecords(const UserAccount& account, const Subscription& plan, const CreditCard& card)
    {
        // These three are members of the base class. Storing them posts nothing, so a test that
        // wants the plugin to react must also answer a call or send a notification.
        userAccount = account;
        subscription = plan;
        creditCard = card;
    }

    ScriptedServiceCalls script;
    ScriptedConnection<ZBKaraokeCloudPro> connection;
    ZBList* catalogList = nullptr;
    NewAccount sentAccount;
    CreditCard sentCard;

private:
    int* destroyed;
};

class FakeMuvikaClient : public ZBMuvikaKaraoke {
public:
    // The base gets empty texts for the software and device names; the real arguments are noted by
    // the maker.
    FakeMuvikaClient(ZBString folder, NotificationCallback notify, ZBDispatchQueueBase* queue, int* destroyed)
        : ZBMuvikaKaraoke(std::move(folder), ZBString(), ZBString(), ZBString(), ZBString(), nullptr, nullptr,
                          unconfiguredService("Muvika")),
          connection(std::move(notify), queue), destroyed(destroyed)
    {
    }
    ~FakeMuvikaClient() override { ++*destroyed; }

    struct Made {
        FakeMuvikaClient* client = nullptr;
        std::string folder, softwareName, softwareVersion, deviceName, deviceId;
        int count = 0;
        int destroyed = 0;
    };
    // Works as the KCP maker does, with the four identifying texts noted as well. Made must
    // outlive the client here too.
    static ZBBrowserPluginMuvikaKaraoke::ServiceMaker maker(std::shared_ptr<Made> made)
    {
        return [made](ZBString folder, ZBString softwareName, ZBString softwareVersion, ZBString deviceName,
                      ZBString deviceId, NotificationCallback notify,
                      ZBDispatchQueueBase* queue) -> std::unique_ptr<ZBMuvikaKaraoke> {
            made->folder = folder.toStdString();
            made->softwareName = softwareName.toStdString();
            made->softwareVersion = softwareVersion.toStdString();
            made->deviceName = deviceName.toStdString();
            made->deviceId = deviceId.toStdString();
            ++made->count;
            auto client = std::make_unique<FakeMuvikaClient>(folder, std::move(notify), queue, &made->destroyed);
            made->client = client.get();
            return client;
        };
    }

    int getState() const override { return connection.state; }
    void login(bool autoLogin, const ZBString& email, const ZBString&, ZBList* list, ResultCallback callback,
               ZBDispatchQueueBase* queue) override
    {
        // Recorded only, not put in the waiting list, so answer("login", ...) does not find it.
        // The test replies through loginAnswer.
        script.record("login auto=" + std::to_string(autoLogin) + " user=" + email.toStdString());
        catalogList = list;
        // Empty until the first login, and calling it then throws. A later login replaces it, so
        // only the newest one can be answered; the callback is copied, so the same login can be
        // answered more than once.
        loginAnswer = [callback, queue](bool ok, const std::string& message) {
            ScriptedServiceCalls::post(queue, [callback, ok, message] { return callback(ok, ZBString(message)); });
        };
    }
    void loadTrack(int trackId, bool forDeck, DoneCallback, ProgressCallback, ZBDispatchQueueBase*) override
    {
        script.record("loadTrack " + std::to_string(trackId) + (forDeck ? " for a deck" : " for later"));
    }
    void deleteDownloadedTrack(int trackId) override { script.record("deleteDownloadedTrack " + std::to_string(trackId)); }
    // The account operations: recorded (forms and cards kept, never in the call text) and waiting
    // for the test's answer.
    void logout(bool forget, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        await("logout forget=" + std::to_string(forget), std::move(callback), queue);
    }
    void getAccountDetails(bool refresh, AccountCallback callback, ZBDispatchQueueBase* queue) override
    {
        script.record("getAccountDetails refresh=" + std::to_string(refresh));
        // A slot of its own, because this answer also carries the account details, which the
        // common waiting list has no place for. As with loginAnswer, a new request replaces the
        // previous one.
        detailsAnswer = [callback, queue](bool ok, const std::string& message, AccountDetails details) {
            ScriptedServiceCalls::post(queue, [=] { return callback(ok, ZBString(message), details); });
        };
    }
    void createAccount(AccountDetails form, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        // Shared with updateAccountDetails; the call text tells which of the two sent the form.
        sentForm = form;
        await("createAccount " + form.email.toStdString(), std::move(callback), queue);
    }
    void updateAccountDetails(AccountDetails form, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        sentForm = form;
        await("updateAccountDetails " + form.email.toStdString(), std::move(callback), queue);
    }
    void createSubscription(int product, CreditCard card, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        sentCard = card;
        await("createSubscription " + std::to_string(product), std::move(callback), queue);
    }
    void activateSubscription(int orderId, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        await("activateSubscription " + std::to_string(orderId), std::move(callback), queue);
    }
    void cancelSubscription(int orderId, bool expireNow, ResultCallback callback, ZBDispatchQueueBase* queue) override
    {
        // Order 7 with immediate expiry is recorded as "cancelSubscription 7 now=1". Give answer
        // the text up to " now=" when order 70 may be waiting too, since "cancelSubscription 7" is
        // a prefix of both.
        await("cancelSubscription " + std::to_string(orderId) + " now=" + std::to_string(expireNow),
              std::move(callback), queue);
    }
    // The products the subscriptions window lists.
    void setProducts(std::vector<Product> list) { products = std::move(list); }

    // Posts the answer of the first waiting operation whose call text begins with name.
    bool answer(const std::string& name, bool ok, const std::string& message = "")
    {
        // Same prefix search, oldest first, as in answerCall, but over this client's own list;
        // script.answerCall would not find these operations.
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
            if (it->first.compare(0, name.size(), name) == 0) {
                // Moved out before the erase destroys the entry, then called; calling it posts the
                // callback to the queue stored inside it.
                auto reply = std::move(it->second);
                waiting.erase(it);
                reply(ok, message);
                // Means that a waiting operation was found; the result of the push is not passed
                // on.
                return true;
            }
        return false;
    }

    ScriptedServiceCalls script;
    ScriptedConnection<ZBMuvikaKaraoke> connection;
    ZBList* catalogList = nullptr;
    std::function<void(bool, const std::string&)> loginAnswer;
    std::function<void(bool, const std::string&, AccountDetails)> detailsAnswer;
    AccountDetails sentForm;
    CreditCard sentCard;

private:
    // Notes the call in script like the other clients do, but wraps callback and queue into one
    // function, so that answer needs to know neither.
    void await(const std::string& call, ResultCallback callback, ZBDispatchQueueBase* queue)
    {
        script.record(call);
        waiting.emplace_back(call, [callback, queue](bool ok, const std::string& message) {
            // Captures by value, because the message is a reference that may be gone when the
            // queue runs the task.
            ScriptedServiceCalls::post(queue, [=] { return callback(ok, ZBString(message)); });
        });
    }

    // Pairs of call text and reply, in call order. answer removes an entry before it replies.
    std::vector<std::pair<std::string, std::function<void(bool, const std::string&)>>> waiting;
    int* destroyed;
};
