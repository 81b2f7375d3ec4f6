#pragma once

#include <functional>
#include <list>
#include <string>

#include "common/ZBString.h"
#include "integrations/runtime/ZBOAuth2.h"

class ZBDispatchQueueBase;
class ZBList;

// A karaoke song-request service: guests of a venue request songs of the DJ's library from their
// phones; the program publishes its karaoke catalogue as the venue's songbook, receives the
// requests and keeps the service told of the singers queue.
//
// The caller makes a client with create, talks to it only through the operations below and hears
// everything the client has to report through the one notification callback it gave. Operations
// that talk to the service post their work on the client's own queue and return at once.
//
// Threads: every operation is called from the caller's (GUI) thread; connect shows modal windows
// and needs that thread. A client may be destroyed from any thread but its own queue thread.
class ZBKaraokeRequestBase {
public:
    // One singer's queued song. Texts are UTF-8; the names in brackets are the service's keys.
    struct QueueEntry {
        int trackId = 0;          // library track id
        std::string filenameId;   // the track's file name, its identity at the service ("filename_id")
        std::string singer;       // ("singer_name")
        float keyAdjust = 0.0f;   // ("key_adjust")
        bool playingNow = false;  // the entry that plays now ("playing_now")
        std::string artist;       // ("artist")
        std::string title;        // ("title")
        std::string discId;       // ("disc_id")
    };

    // What a notification carries (text, value, amount):
    enum NotificationType {
        NotifyConnection = 0,       // "connected" or "disconnected", -1, 0
        NotifyNewRequest = 1,       // the singer's name, the requested library track id, the key adjustment
        NotifyUploadPrepare = 2,    // "prepare", -1, 0
        NotifyUploadStart = 3,      // "uploading", -1, 0
        NotifyUploadDone = 4,       // the upload's error text (empty on success), -1, 0
        NotifyUploadFailed = 5,     // the upload's error text or "no content", -1, 0
        NotifySongbookChanged = 6,  // "", 1 when the venue changed too (else 0), 0
    };
    // Runs on the queue given to create; its result is not used.
    using NotificationCallback = std::function<bool(NotificationType type, ZBString text, int value, float amount)>;

    // A new client of the service type (0 BMQ, 1 KaraoQ) that posts its notifications on queue (an
    // empty notify: none are posted); null for a type this program has no client of. The caller
    // owns the client and deletes it through this interface. Never blocks: the client's start-up
    // (its store, the sign-in with stored credentials) runs on its own queue.
    static ZBKaraokeRequestBase* create(int type, NotificationCallback notify, ZBDispatchQueueBase* queue);

    // Stops the client's queue and thread after its clean-up and releases everything.
    virtual ~ZBKaraokeRequestBase() = default;

    virtual int getState() = 0;                    // 0 disconnected, 1 connected
    virtual int getType() = 0;                     // the type create was given
    virtual std::string getServiceName() = 0;      // the name shown to the user
    virtual std::string getRegisterURL() = 0;      // where an account is made
    virtual std::string getResetPasswordURL() = 0; // where a password is reset
    // The account's e-mail address while connected, else empty.
    virtual std::string getAccountName() = 0;
    // The account's id at the service in decimal while connected, empty when there is none.
    virtual std::string getAccountId() = 0;

    // GUI thread, modal: when connected it offers to sign out, else it shows the service's
    // sign-in window.
    virtual void connect() = 0;
    // Sign in and out; done (may be empty) is posted once on queue.
    virtual void login(const ZBString& email, const ZBString& password, ZBOAuth2::ResultCallback done,
                       ZBDispatchQueueBase* queue) = 0;
    virtual void logout(bool forgetCredentials, ZBOAuth2::ResultCallback done, ZBDispatchQueueBase* queue) = 0;

    // Publishes these library lists as the venue's songbook; the lists stay the caller's.
    virtual void submitCatalogContent(std::list<ZBList*> lists) = 0;
    // The singers queue as the caller keeps it: whole (positions count from 0) or one change.
    virtual void updateQueue(std::list<QueueEntry> entries) = 0;
    virtual void addTrackToQueue(const QueueEntry& entry, int pos) = 0;
    virtual void approveOrDenyTrack(const QueueEntry& entry, int pos, bool approve) = 0;
    virtual void removeTrackFromQueue(const QueueEntry& entry, int pos) = 0;
    virtual void moveSingerInQueue(const QueueEntry& entry, int pos, int newPos) = 0;
    virtual void editTrackForSingerInQueue(const QueueEntry& entry, int pos) = 0;
    virtual void clearQueue() = 0;
};
