#pragma once

#include "tests/integrations/SongRequestClientFixture.h"
#include "tests/support/KaraoQProbe.h"
#include "tests/support/KaraoQService.h"

struct KaraoQFixtureService {
    using Probe = KaraoQProbe;
    static constexpr const char* kFolder = "KaraoQ";
    static ZBServiceConfig configFor(const ServiceTestServer& server) { return karaoq_service::configFor(server); }
};

// The KaraoQ client against its loopback stand-in, with helpers that run its routines on its
// own queue and wait for them.
class KaraoQClientFixture : public SongRequestClientFixture<KaraoQFixtureService> {
protected:
    using SongRequestClientFixture::SongRequestClientFixture;

    // The account a previous run stored.
    void storeAccount(const std::string& email, const std::string& password)
    {
        auto store = song_request_store::openStore(folder);
        ASSERT_NE(store, nullptr);
        store->setValue("eml", email, true);
        store->setValue("pss", password, true);
    }

    // Runs routine on the client's queue and waits for its result and error text.
    std::pair<bool, std::string> onQueue(const std::function<bool(ZBString*)>& routine)
    {
        std::atomic<bool> finished{false};
        std::pair<bool, std::string> result;
        client->runOnQueue([&] {
            ZBString error;
            result.first = routine(&error);
            result.second = error.toStdString();
            finished.store(true);
        });
        EXPECT_TRUE(drainUntil([&] { return finished.load(); }));
        return result;
    }
};
