/*
 * Gives the library tests one shared fixture: it resets the process-wide database and the list
 * registry before a test, hands out lists it will delete afterwards, and adds bare track records
 * that need no file on disk. Helpers fill a list by id and read the ids back, so a test can
 * compare plain vectors. A derived fixture adds a recorder for notification codes, which must
 * leave its list before the base fixture deletes that list.
 */
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/KeyNotation.h"

// Records the notification codes a list sends.
class RecordingObserver : public ZBNotifyListRefresh {
public:
    void notify(int code) override
    {
        std::lock_guard guard(mutex);
        codes.push_back(code);
    }
    std::vector<int> take()
    {
        std::lock_guard guard(mutex);
        std::vector<int> out;
        // The swap empties the recording, so each call returns just the codes that came since the
        // last one.
        out.swap(codes);
        return out;
    }

private:
    std::mutex mutex;
    std::vector<int> codes;
};

// Every test starts from an empty library, no registered lists and no filters.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZBList::clearAllFilters(true);
        for (ZBList* list : ZBList::getRegisteredLists()) ZBList::unregister(list);
        db().removeAllTracks();
        db().setHistoryList(nullptr);
        db().setSearchInMiddleOfWords(false);
        setKeyNotation(1, false);
    }

    void TearDown() override
    {
        for (ZBList* list : owned) {
            ZBList::unregister(list);
            delete list;
        }
        owned.clear();
        db().setHistoryList(nullptr);
    }

    static ZBDatabase& db() { return *ZBDatabase::getInstance(); }

    ZBList* makeList(const char* name = "list")
    {
        ZBList* list = ZBList::create(ZBString(name), true, 0, 0);
        owned.push_back(list);
        return list;
    }

    // Adds a track and returns its id.
    static int addTrack(const std::string& fileName, const std::string& artist = "", const std::string& title = "",
                        int mediatype = 0)
    {
        TZBDatabaseTrack rec;
        rec.tags[TAG_FILENAME] = ZBString(fileName);
        rec.tags[TAG_ARTIST] = ZBString(artist);
        rec.tags[TAG_TITLE] = ZBString(title);
        rec.mediatype = mediatype;
        return db().addTrack(&rec);
    }

    // Appends entries for the ids.
    static void fill(ZBList* list, const std::vector<int>& ids)
    {
        for (int id : ids) list->insertItem(ZBListItem(id), -1, false, true);
    }

    static std::vector<int> idsOf(ZBList* list)
    {
        std::vector<int> ids;
        ZBListItem item;
        // Ends at the first row getItemAt refuses, so an empty list gives an empty vector.
        for (int row = 0; list->getItemAt(row, &item); ++row) ids.push_back(item.id);
        return ids;
    }

    // Lists made by makeList. TearDown unregisters and deletes them, so a test must not delete one
    // itself.
    std::vector<ZBList*> owned;
};

// A library test around one list whose notifications are recorded.
class ObservedListTest : public LibraryTest {
protected:
    void TearDown() override
    {
        // Has to come before the base TearDown, which deletes the list. The pointer stays null in
        // a test that never calls makeObservedList.
        if (list)
            list->removeObserver(&observer);
        LibraryTest::TearDown();
    }

    // Makes the list, appends the entries and only then starts recording.
    void makeObservedList(const std::vector<int>& entries = {})
    {
        list = makeList();
        fill(list, entries);
        list->addObserver(&observer);
    }

    std::vector<int> ids;
    ZBList* list = nullptr;
    RecordingObserver observer;
};
