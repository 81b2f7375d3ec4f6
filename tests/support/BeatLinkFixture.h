/*
 * Runs a Beatport or Beatsource client against a fake kit and keeps what it reports. make() writes
 * the key files, builds the client and settles it; a test then acts on the client, calls settle()
 * and reads the recorded notifications or the owner's counters. Callbacks reach the test only when
 * settle() drains the queues, so results read before that call may be incomplete.
 */
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/beatlink/ZBBeatLink.h"
#include "integrations/beatlink/ZBBeatLinkOwner.h"
#include "tests/common/TempFolder.h"
#include "tests/support/FakeBeatportKit.h"

// Records what the Beatport/Beatsource client asks of its browser plugin.
class RecordingBeatLinkOwner : public ZBBeatLinkOwner {
public:
    void stopPlayback() override { ++stops; }
    void refreshOfflineLocker() override { ++refreshes; }
    int stops = 0;
    int refreshes = 0;
};

// A Beatport or Beatsource client over the fake kit, with its notifications recorded and its
// answers drained by settle().
class BeatLinkFixture {
public:
    struct Notification {
        ZBBeatLink::NotificationType type;
        std::string text;
        bool flag;
    };

    FakeBeatportKit kit;
    TempFolder folder;
    ZBDispatchQueueSimple results{"beatlink-test", false};
    RecordingBeatLinkOwner owner;
    std::vector<Notification> notifications;
    std::unique_ptr<ZBBeatLink> client;
    std::string privateKeyPath;

    // The client goes first, so calls it makes to the kit while shutting down are also covered by
    // the check for misuses.
    ~BeatLinkFixture()
    {
        client.reset();
        EXPECT_EQ(kit.misuses(), std::vector<std::string>{});
    }

    // The service's settings, with the private key in a file only its owner may read.
    ZBServiceConfig configFor(bool isBeatport, mode_t keyMode = 0600)
    {
        const std::string service = isBeatport ? "Beatport" : "Beatsource";
        privateKeyPath = folder / "private.der";
        {
            // The inner block closes the stream, so the key is completely written before its mode
            // changes.
            std::ofstream key(privateKeyPath, std::ios::binary);
            key << "PRIVATE-KEY-BYTES";
        }
        // chmod sets exactly keyMode, whatever the umask gave the new file; a test passes a wider
        // mode to see how the client treats a key others may read.
        chmod(privateKeyPath.c_str(), keyMode);
        const std::string publicKeyPath = folder / "public.pem";
        std::ofstream(publicKeyPath) << "-----BEGIN PUBLIC KEY-----";
        ZBServiceConfig config;
        config.clientName = service;
        config.settings = {{"Service" + service + "ClientId", "client-id-from-settings"},
                           {"Service" + service + "PublicKeyFile", publicKeyPath},
                           {"Service" + service + "PrivateKeyFile", privateKeyPath},
                           {"Service" + service + "GuestCredential", "guest-credential"},
                           {"Service" + service + "RedirectUri", isBeatport ? "znd-bp://oauth" : "znd-bs://oauth"}};
        return config;
    }

    // The key files exist before the client's constructor runs, because configFor() is evaluated
    // as its argument. The callback captures this, so the fixture must stay at one address while
    // the client lives.
    void make(bool isBeatport = true, mode_t keyMode = 0600)
    {
        client = std::make_unique<ZBBeatLink>(
            &owner, isBeatport, ZBString(folder / "beatlink"),
            [this](ZBBeatLink::NotificationType type, ZBString text, bool flag) {
                notifications.push_back({type, text.toStdString(), flag});
                return true;
            },
            &results, configFor(isBeatport, keyMode));
        settle();
    }

    // Lets the kit's thread finish, then runs what was posted for the test and for the plugin.
    void settle()
    {
        // The kit comes first because its thread may still be posting to the queues drained next.
        // This is one pass: what main-queue work posts to results waits for a later call.
        kit.waitIdle();
        results.runPending();
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
    }

    // Texts in order of arrival, repeats included. Nothing here clears notifications, so they
    // reach back to construction unless the test empties the vector.
    std::vector<std::string> connectionStates() const
    {
        std::vector<std::string> states;
        for (const Notification& note : notifications)
            if (note.type == ZBBeatLink::ConnectionState)
                states.push_back(note.text);
        return states;
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        for (const Notification& note : notifications)
            if (note.type == ZBBeatLink::Message)
                texts.push_back(note.text);
        return texts;
    }
};
