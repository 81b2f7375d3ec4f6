// Many threads editing, notifying, observing and walking the registry at once. Run under
// ThreadSanitizer to find races; the watchdog turns a deadlock into a failure instead of a hang.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "tests/database/LibraryTestSupport.h"

namespace {

#ifdef NORVIK_SANITIZED
// Sanitizers slow each step down a lot, so such a build runs fewer rounds to stay within the
// watchdog limit.
constexpr int kRounds = 300;
#else
constexpr int kRounds = 6000;
#endif
constexpr int kTracks = 200;
constexpr auto kWatchdogLimit = std::chrono::seconds(120);

// An observer that reads its list back, as the list node does.
class ReadingObserver : public ZBNotifyListRefresh {
public:
    explicit ReadingObserver(ZBList* list) : list(list) {}
    // Calls back into the list that is notifying, possibly on several threads at once, so a list
    // that held a plain lock while it notified would block here. The count may be out of date by
    // the time the row is read, which is why the result is not checked.
    void notify(int code) override
    {
        ZBListItem item;
        list->getItemAt(list->getCount() - 1, &item);
        calls.fetch_add(1, std::memory_order_relaxed);
    }
    ZBList* list;
    std::atomic<int> calls{0};
};

class StressTest : public LibraryTest {};

}  // namespace

// Runs one thread per role, each with its own kind of work on the same four lists and tracks.
// During the run only a deadlock, a crash or a sanitizer report can fail it; the state is checked
// after all threads have ended.
TEST_F(StressTest, ConcurrentEditsNotificationsObserversAndWalksNeitherRaceNorDeadlock)
{
    for (int i = 0; i < kTracks; ++i) {
        TZBDatabaseTrack rec;
        // URLs, so the dead-file walk keeps every record without touching the disk.
        rec.tags[TAG_FILENAME] = ZBString("https://stress.invalid/" + std::to_string(i));
        rec.tags[TAG_ARTIST] = ZBString("Artist " + std::to_string(i % 17));
        // Gives the values 0 to 2, the same range the filter calls below draw from.
        rec.mediatype = i % 3;
        db().addTrack(&rec);
    }
    std::vector<ZBList*> lists;
    // The vector is filled before the threads start and not changed afterwards, so they can read
    // it without a lock. Only the lists themselves are shared and edited.
    for (int i = 0; i < 4; ++i) lists.push_back(makeList(("stress " + std::to_string(i)).c_str()));
    db().setHistoryList(lists[0]);
    // Stays registered for the whole run, unlike the short-lived observers of the third role, so
    // its calls can be counted at the end.
    ReadingObserver steady(lists[1]);
    lists[1]->addObserver(&steady);

    std::vector<std::function<void(std::mt19937&)>> roles = {
        // The library worker: inserts and removals.
        [&](std::mt19937& random) {
            ZBList* list = lists[random() % lists.size()];
            // The position runs from -1 to 3, so rows are appended as well as put near the top,
            // where the other roles work.
            list->insertItem(ZBListItem(static_cast<int>(random() % kTracks)), static_cast<int>(random() % 5) - 1, true, true);
            if (random() % 4 == 0) list->removeItem(-1, true);
            if (random() % 50 == 0) list->clear();
        },
        // Decks and analysis: record edits and plays.
        [&](std::mt19937& random) {
            const int id = static_cast<int>(random() % kTracks);
            const ZBString name("https://stress.invalid/" + std::to_string(id));
            const std::vector<TZBGridSection> grid = {{100.0 + random() % 60, 0.0}};
            db().updateTrack(name, &grid, 1000 + static_cast<int>(random() % 5000), random() % 8 == 0,
                             static_cast<int>(random() % 25), false, 0, ZBString(random() % 2 ? "ann" : ""), 0, ZBString());
            TZBDatabaseTrack rec;
            // The record is a copy, so another thread may change the original before the merge. No
            // result is checked for that reason.
            if (db().getTrack(id, &rec)) {
                rec.cue[0] = static_cast<int>(random() % 1000);
                db().mergeTrackDetails(&rec, false);
            }
            db().setOStatus(name, random() % 2 ? 0 : 2, true);
        },
        // The list node coming and going.
        [&](std::mt19937& random) {
            ZBList* list = lists[random() % lists.size()];
            auto observer = std::make_unique<ReadingObserver>(list);
            list->addObserver(observer.get());
            list->setCursor(static_cast<int>(random() % 10), true);
            list->selectItem(-1, -1);
            // The observer is destroyed at the end of the round while other threads may be
            // notifying the list. It has to be removed first, and the test relies on no call
            // reaching it after this returns.
            list->removeObserver(observer.get());
        },
        // Whole-registry walks, sorting and the list menu.
        [&](std::mt19937& random) {
            switch (random() % 5) {
            case 0: ZBList::setFilterAll(nullptr, static_cast<int>(random() % 3), -1, -1, -1, -1, ZBString(), ZBString(), false, -1, -1, false); break;
            case 1: ZBList::clearAllFilters(false); break;
            case 2: ZBList::notifyTrackChanged(static_cast<int>(random() % kTracks)); break;
            case 3: db().removeDeadFiles(true); break;
            default: break;
            }
            ZBList* list = lists[random() % lists.size()];
            if (random() % 2) list->sort(static_cast<int>(random() % kTagFieldCount), random() % 2);
            else list->shuffle();
        },
        // Drags, moves, copies between lists in both directions and singer-line actions.
        [&](std::mt19937& random) {
            ZBList* list = lists[random() % lists.size()];
            // The positions are drawn without asking for the count, so they can lie beyond the end
            // of a short or just cleared list.
            list->moveItem(static_cast<int>(random() % 6), static_cast<int>(random() % 6));
            list->moveItemUp(static_cast<int>(random() % 6));
            list->moveItemToBottom(-1);
            // Source and target are drawn separately and can be the same list.
            lists[random() % lists.size()]->copyItemsTo(list, random() % 2);
            // Copies can make a list longer round after round; clearing it above 200 rows keeps
            // the rounds short.
            if (list->getCount() > 200) list->clear();
            list->lineAction(static_cast<int>(random() % 3), 0, 1, static_cast<int>(random() % 12), random() % 2);
        },
        // The browser: searches and lists created and deleted.
        [&](std::mt19937& random) {
            // The result list is one of the shared four, so other roles edit it while the search
            // fills it.
            if (random() % 2) db().search(ZBString(random() % 2 ? "artist 1" : "b12"), lists[3], nullptr, 100);
            else db().searchSimple(ZBString("ARTIST 3"), lists[3], nullptr, 100);
            ZBList* temporary = ZBList::create(ZBString("temporary"), false, 0, 0);
            temporary->insertItem(ZBListItem(1), -1, true, true);
            // Taken out of the registry before it is deleted, while other threads walk that
            // registry.
            ZBList::unregister(temporary);
            delete temporary;
            ZBList::sortRegistryByName();
        },
    };

    std::mutex doneMutex;
    std::condition_variable doneSignal;
    int finished = 0;
    std::vector<std::thread> threads;
    for (size_t role = 0; role < roles.size(); ++role) {
        // role is copied because the loop changes it; the rest is captured by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, role] {
            // A fixed seed per role makes the draws of a thread repeatable, though not how the
            // threads interleave.
            std::mt19937 random(static_cast<uint32_t>(role + 1));
            for (int round = 0; round < kRounds; ++round) roles[role](random);
            std::lock_guard guard(doneMutex);
            ++finished;
            doneSignal.notify_all();
        });
    }

    std::unique_lock guard(doneMutex);
    // The condition is tested before waiting, so threads that finished earlier are not missed. The
    // result is false only if some are still busy at the limit.
    const bool allDone = doneSignal.wait_for(guard, kWatchdogLimit, [&] { return finished == static_cast<int>(roles.size()); });
    if (!allDone) {
        std::fprintf(stderr, "library stress test: threads still busy after the watchdog limit (deadlock)\n");
        // A failed assertion would not do: joining stuck threads would hang, and leaving the
        // function without joining them ends the program anyway.
        std::abort();
    }
    guard.unlock();
    for (std::thread& thread : threads) thread.join();

    // The observer is a local variable, so the list, which lives on, must let go of it first.
    lists[1]->removeObserver(&steady);
    EXPECT_GT(steady.calls.load(), 0);
    ZBList::clearAllFilters(true);
    for (ZBList* list : lists) {
        ZBListItem item;
        int selected = 0;
        // getItemAt returns false behind the last row, which ends the loop. The flags counted one
        // by one must match the number the list keeps, which a lost update during the run would
        // put out of step.
        for (int row = 0; list->getItemAt(row, &item); ++row) selected += item.ins ? 1 : 0;
        EXPECT_EQ(selected, list->getSelectedCount());
    }
}
