#pragma once

// Observer of a track list. notify is called on the thread that changed the list, with no list
// lock held; it must not add or remove observers of any list.
class ZBNotifyListRefresh {
public:
    enum Code {
        kEntriesChanged = 0,  // entries added, removed, reordered, edited or replaced
        kStateChanged = 1,    // cursor, playing row, selection or a display flag
        kShowCursor = 2,      // bring the cursor's row into view
    };

    virtual ~ZBNotifyListRefresh() = default;
    virtual void notify(int code) = 0;
};
