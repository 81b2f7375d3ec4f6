/*
 * Keeps the rows that bind settings to controls, keyed by setting name, and searches them by name,
 * dialog control or skin control. The derived dialog supplies preferenceHasChanged, through which
 * refreshAll updates one row after another.
 */
#include "gui/ZBPreferencesDialogBase.h"

ZBPreferencesDialogBase::~ZBPreferencesDialogBase() = default;

void ZBPreferencesDialogBase::setCommandListener(CommandListener listener)
{
    commandListener = listener;
}

void ZBPreferencesDialogBase::setPreferences(ZBPreferences* store)
{
    // Atomic, so a thread reading the pointer with acquire also sees the store's earlier set-up.
    preferences.store(store, std::memory_order_release);
}

void ZBPreferencesDialogBase::registerControl(const char* name, int32_t controlId, int32_t kind, int32_t skinControl,
                                              int32_t skinControlType)
{
    if (!name)
        return;
    // Registering a name again replaces its row.
    rows[name] = Row{controlId, kind, skinControl, skinControlType};
}

bool ZBPreferencesDialogBase::findBySkinControl(int32_t skinControl, std::string* name, int32_t* kind) const
{
    for (const auto& [rowName, row] : rows)
        if (row.skinControl == skinControl) {
            if (name)
                *name = rowName;
            if (kind)
                *kind = row.kind;
            return true;
        }
    // On a miss the name is emptied but the kind stays as it was.
    if (name)
        name->clear();
    return false;
}

void ZBPreferencesDialogBase::refreshAll(ZBPreferences::NotificationSource source)
{
    for (const auto& entry : rows)
        preferenceHasChanged(entry.first.c_str(), source);
}

const ZBPreferencesDialogBase::Row* ZBPreferencesDialogBase::findRow(const char* name) const
{
    if (!name)
        return nullptr;
    const auto position = rows.find(name);
    return position == rows.end() ? nullptr : &position->second;
}

// The returned pointers refer to the stored row and stay valid while it exists.
const std::string* ZBPreferencesDialogBase::findNameOfControl(int32_t controlId, const Row** row) const
{
    for (const auto& entry : rows)
        if (entry.second.controlId == controlId) {
            if (row)
                *row = &entry.second;
            return &entry.first;
        }
    return nullptr;
}
