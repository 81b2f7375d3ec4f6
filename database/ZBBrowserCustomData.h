#pragma once

// The base of the data a browser plugin attaches to a browser row or to a browser list slot.
// It is held through std::shared_ptr: the row's item, the list slot and a plugin's pending
// request may all keep a share, and the last share deletes the derived object. Plugins derive
// their ZBBrowserListData_<plugin> classes from it.
class ZBBrowserCustomData {
public:
    virtual ~ZBBrowserCustomData() = default;
};
