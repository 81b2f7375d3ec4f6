#pragma once

#include "common/ZBString.h"
#include "database/ZBList.h"

// A registered library list, unregistered and deleted with the test.
struct OwnedList {
    explicit OwnedList(const char* name) : list(ZBList::create(ZBString(name), false, 0, 0)) {}
    ~OwnedList()
    {
        ZBList::unregister(list);
        delete list;
    }
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
    ZBList* const list;
};
