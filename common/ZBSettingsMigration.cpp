/*
 * Keeps one process-wide record of a settings move, written and read under its own mutex.
 */
#include "common/ZBSettingsMigration.h"

#include <mutex>

namespace {

struct Migration {
    std::mutex mutex;
    bool happened = false;
    ZBString oldPath;
    ZBString newPath;
};

Migration& migration()
{
    // Created on first use and never deleted, so it stays valid even while other statics are
    // destroyed at exit.
    static Migration* instance = new Migration();
    return *instance;
}

}  // namespace

void setSettingsMigration(const ZBString& oldPath, const ZBString& newPath)
{
    Migration& m = migration();
    std::lock_guard guard(m.mutex);
    // An empty oldPath records that no move took place.
    m.happened = !oldPath.isEmpty();
    m.oldPath = oldPath;
    m.newPath = newPath;
}

bool wasSettingsFolderMigrated()
{
    Migration& m = migration();
    std::lock_guard guard(m.mutex);
    return m.happened;
}

bool getSettingsMigration(ZBString* oldPath, ZBString* newPath)
{
    Migration& m = migration();
    std::lock_guard guard(m.mutex);
    if (!m.happened) return false;
    // Either pointer may be null when the caller wants just one path.
    if (oldPath) *oldPath = m.oldPath;
    if (newPath) *newPath = m.newPath;
    return true;
}
