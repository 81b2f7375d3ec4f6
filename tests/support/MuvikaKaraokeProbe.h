#pragma once

#include <cjson/cJSON.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <future>
#include <string>
#include <vector>

#include "database/SqlDatabase.h"
#include "database/TZBDatabaseTrack.h"
#include "integrations/muvika/MuvikaApi.h"
#include "integrations/runtime/ZBKaraokeDatabase.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"
#include "integrations/muvika/ZBMuvikaKaraokeStore.h"

// The Party Tyme Karaoke client with its queue and request routine reachable from tests and
// benchmarks.
class MuvikaKaraokeProbe : public ZBMuvikaKaraoke {
public:
    using ZBMuvikaKaraoke::ZBMuvikaKaraoke;

    struct Answer {
        bool ok = false;
        std::string error;
        std::string reply;  // the reply data, compact
    };

    // Runs work on the client's queue after everything posted before (the first task among
    // them) and waits for it; false when it did not run within the limit.
    bool runOnQueue(const std::function<void()>& work, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        if (!post([work, done] {
                work();
                done->set_value();
            }))
            return false;
        return finished.wait_for(limit) == std::future_status::ready;
    }

    // One call of the method with the JSON data through the client's request routine.
    Answer request(int method, const std::string& data)
    {
        Answer answer;
        runOnQueue([&] {
            cJSON* json = cJSON_Parse(data.c_str());
            cJSON* reply = nullptr;
            ZBString error;
            answer.ok = sendRequest(getWebRequest(), getApiSession(), method, json, &reply, &error, false);
            answer.error = error.toStdString();
            char* printed = reply ? cJSON_PrintUnformatted(reply) : nullptr;
            answer.reply = printed ? printed : "";
            cJSON_free(printed);
            cJSON_Delete(reply);
            cJSON_Delete(json);
        });
        return answer;
    }

    // The client's queue only. A call without a data object.
    bool sendWithoutData()
    {
        return sendRequest(getWebRequest(), getApiSession(), kMuvikaAccountGet, nullptr, nullptr, nullptr, false);
    }

    using ZBMuvikaKaraoke::parseAccountDetails;
    using ZBMuvikaKaraoke::passwordHash;

    // The client's queue only: fetches the product list anew.
    bool refetchProducts() { return getProducts(); }

    // Posts work on the client's queue without waiting for it.
    bool postOnQueue(std::function<void()> work) { return post(std::move(work)); }

    // The kept account details, read on the client's queue.
    AccountDetails keptDetails()
    {
        AccountDetails details;
        runOnQueue([&] { details = accountDetails; });
        return details;
    }

    // The stored row of the name; false when there is none.
    bool storedSetting(const std::string& name, std::string* value)
    {
        bool found = false;
        runOnQueue([&] { found = getSetting(name, value); });
        return found;
    }

    using ZBMuvikaKaraoke::parseCatalogTrack;

    // The client's catalogue, stored plays and reports, reached on its queue.
    void updateCatalogNow(int size, const std::string& timestamp, const std::string& url)
    {
        runOnQueue([&] { updateCatalog(size, ZBString(timestamp), ZBString(url)); });
    }
    std::list<TZBDatabaseTrack> catalogTracks()
    {
        const TrackList tracks = std::make_shared<std::list<TZBDatabaseTrack>>();
        runOnQueue([&] { readCatalog(tracks); });
        return *tracks;
    }
    void addPlayReportNow(int trackId)
    {
        runOnQueue([&] { addPlayReport(trackId); });
    }
    // The rows of a statement on "data.db", each column as text.
    std::vector<zembra::sql::Database::Row> query(const std::string& sql)
    {
        std::vector<zembra::sql::Database::Row> rows;
        runOnQueue([&] {
            if (getDatabase() && getDatabase()->getDatabase())
                rows = getDatabase()->getDatabase()->exec(sql);
        });
        return rows;
    }

    // Runs work with the client's tables on its queue.
    bool withStore(const std::function<void(ZBMuvikaKaraokeStore*)>& work)
    {
        return runOnQueue([&] { work(getStore()); });
    }
};
