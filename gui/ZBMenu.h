#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "common/ZBString.h"

class wxMenu;
class ZBSkin;

// A skin's popup menu of up to 256 items over a native menu: each item keeps its text, a value of
// the caller's and cached enabled and checked states. The native menu exists only while the
// toolkit runs on a display; without one the items are still kept. The window hands out a command identifier
// per item and, when the user picks one, calls fireSelection, which calls the owner's callback.
// GUI thread only.
class ZBMenu {
public:
    static constexpr int32_t kMaxItems = 256;
    using Callback = void (*)(void* userData, int32_t index, int64_t value);

    explicit ZBMenu(ZBSkin* skin);
    virtual ~ZBMenu();
    ZBMenu(const ZBMenu&) = delete;
    ZBMenu& operator=(const ZBMenu&) = delete;

    // An empty text is a separator. Beyond 256 items, or without a command identifier from the
    // window, nothing is added.
    void append(const ZBString& text, int64_t value, bool checkable);
    // Every item goes, from the native menu too.
    void clear();
    ZBString getItemText(int32_t index) const;
    int64_t getItemValue(int32_t index) const;
    int32_t findText(const ZBString& text) const;
    int32_t findValue(int64_t value) const;
    // The state the native menu reports (the user may have changed it); refreshes the cache.
    bool isChecked(int32_t index);
    // Touch the native menu only when the cached state differs.
    void setChecked(int32_t index, bool flag);
    void setEnabled(int32_t index, bool flag);
    void setCallback(Callback function, void* data);
    void fireSelection(int32_t index);
    // Pops the menu up at a skin position on the skin's window, once the event being routed is
    // done (the menu's own loop never runs under the skin lock). Nothing for an empty menu.
    void popup(float x, float y);

    int32_t getCount() const { return count; }
    int32_t getCommandId(int32_t index) const;
    bool isEnabledCached(int32_t index) const;
    // Null while the toolkit has no display: the items are kept all the same.
    wxMenu* getNativeMenu() const { return menu.get(); }

private:
    bool inRange(int32_t index) const { return index >= 0 && index < count; }
    // The native menu, made on first use once the toolkit runs; null before.
    wxMenu* nativeMenu();

    Callback callback = nullptr;
    void* userData = nullptr;
    int32_t count = 0;
    std::array<ZBString, kMaxItems> texts;
    std::array<int64_t, kMaxItems> values{};
    std::array<uint8_t, kMaxItems> enabledFlags{};
    std::array<uint8_t, kMaxItems> checkedFlags{};
    std::array<uint8_t, kMaxItems> checkableFlags{};
    std::array<int32_t, kMaxItems> commandIds{};
    ZBSkin* skin = nullptr;
    std::unique_ptr<wxMenu> menu;
};
