#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "common/ZBPreferences.h"

// What the options window knows without being a window: which of its controls shows which
// setting, and which skin settings control mirrors it. Every editable control is bound to one
// setting by name, so no option needs code of its own.
//
// Threads: the table is filled on the GUI thread before any other thread can reach the dialog and
// is never changed afterwards, so it is read without a lock. The store pointer is atomic.
class ZBPreferencesDialogBase {
public:
    // How a control shows and stores its setting.
    enum Kind : int32_t {
        CheckBox = 0,       // 1 or 0
        Slider = 1,         // its position
        ChoiceIndex = 2,    // the selected item's index
        ChoiceText = 3,     // the selected item's text
        Reserved = 4,       // not used
        TextField = 5,      // its text
        ColourPicker = 6,   // "#RRGGBB"
    };
    // The kind of the skin settings control that mirrors a setting.
    enum SkinControlType : int32_t { NoSkinControl = 0, SkinSlider = 2, SkinDropDown = 7 };

    // One registered control: its window id (-1 for none), kind, the skin settings control's
    // action index (0 for none) and that control's type.
    struct Row {
        int32_t controlId = -1;
        int32_t kind = CheckBox;
        int32_t skinControl = 0;
        int32_t skinControlType = NoSkinControl;
    };
    // Ordered by name in byte order: lookups by id take the first match in that order.
    using RowTable = std::map<std::string, Row>;

    // Buttons and list selections: (dialog, control id).
    using CommandListener = void (*)(ZBPreferencesDialogBase* dialog, int32_t controlId);

    ZBPreferencesDialogBase() = default;
    ZBPreferencesDialogBase(const ZBPreferencesDialogBase&) = delete;
    ZBPreferencesDialogBase& operator=(const ZBPreferencesDialogBase&) = delete;
    virtual ~ZBPreferencesDialogBase();

    virtual void setCommandListener(CommandListener listener);
    // The store the controls write to and read from; null detaches the dialog (nothing is then
    // stored or shown).
    virtual void setPreferences(ZBPreferences* store);
    // Inserts the row, or overwrites the row of a name registered before.
    virtual void registerControl(const char* name, int32_t controlId, int32_t kind, int32_t skinControl,
                                 int32_t skinControlType);
    // The first row in name order that the skin control mirrors: its name and kind. False, with
    // an empty name, when none does.
    virtual bool findBySkinControl(int32_t skinControl, std::string* name, int32_t* kind) const;
    // Shows every registered setting again, in name order, as a change from source.
    virtual void refreshAll(ZBPreferences::NotificationSource source);
    // A setting changed: brings the dialog's control and the mirroring skin control in line with
    // the store. Called first by the change listener, on the thread of the change.
    virtual void preferenceHasChanged(const char* name, ZBPreferences::NotificationSource source) = 0;

    ZBPreferences* getPreferences() const { return preferences.load(std::memory_order_acquire); }
    CommandListener getCommandListener() const { return commandListener; }
    const RowTable& getRows() const { return rows; }
    // The row of a name; null when it is not registered.
    const Row* findRow(const char* name) const;
    // The first row in name order whose control is controlId: its name, or null.
    const std::string* findNameOfControl(int32_t controlId, const Row** row) const;

private:
    RowTable rows;
    std::atomic<ZBPreferences*> preferences{nullptr};
    CommandListener commandListener = nullptr;
};
