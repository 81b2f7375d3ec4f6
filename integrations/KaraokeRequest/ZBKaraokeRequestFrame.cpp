/*
 * Builds a song-request client on the service runtime, taking its name, shape and folder from its
 * row of the client table. Notices are handed to the dispatcher as tasks instead of being called
 * in place. Each request for the settings opens a new store, which the caller owns.
 */
#include "integrations/KaraokeRequest/ZBKaraokeRequestFrame.h"

#include "common/ZBAppFolders.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "database/ZBSQLiteSimple.h"
#include "database/ZBSettingsCipherPair.h"
#include "integrations/ZBKaraokeDatabase.h"
#include "net/storedValueCipher.h"

namespace {

ZBString serviceFolder(const ZBKaraokeClientShape& row)
{
    ZBString folder = getAppDataFolder();
    // The folder name is appended as plain text, so without the separator it would run into the
    // name before it.
    folder.addSeparatorAtEnd();
    folder += ZBString(row.folderName);
    // Tokens live in it: readable by the user only.
    makeKaraokeFolder(folder);
    return folder;
}

}  // namespace

ZBKaraokeRequestFrame::ZBKaraokeRequestFrame(ZBKaraokeClient client,
                                             ZBKaraokeRequestBase::NotificationCallback notify,
                                             ZBDispatchQueueBase* notifyQueue, ZBServiceConfig config)
    : ZBServiceClientFrame(getKaraokeClientShape(client).name, karaokeFrameShape(getKaraokeClientShape(client)),
                           serviceFolder(getKaraokeClientShape(client)), nullptr, nullptr, std::move(config)),
      notificationCallback(std::move(notify)),
      notificationQueue(notifyQueue)
{
}

void ZBKaraokeRequestFrame::notifyCreator(ZBKaraokeRequestBase::NotificationType type, const ZBString& text,
                                          int value, float amount) const
{
    if (!notificationCallback)
        return;
    // The bind copies the callback and the text, so the posted task needs neither the caller's
    // string nor this object to exist still.
    ZBGlobalTaskDispatch::getInstance()->async(std::bind(notificationCallback, type, text, value, amount),
                                               notificationQueue);
}

std::unique_ptr<ZBSQLiteSimple> ZBKaraokeRequestFrame::openSettings() const
{
    auto store = std::make_unique<ZBSQLiteSimple>(getSettingsCipherPair(),
                                                  ZBStoredValueCipher{encryptTextValue, decryptTextValue});
    ZBString path = getFolder();
    path += ZBString("data.db");
    // The empty folder is tested first: the path would then be a bare "data.db", relative to the
    // working directory.
    if (getFolder().isEmpty() || !store->init(path.toStdString().c_str())) {
        logLine("error: database");
        return nullptr;
    }
    return store;
}

bool ZBKaraokeRequestFrame::resolveTrack(const ZBString&, int, TrackMedia*, ZBString* error)
{
    *error = ZBString("no tracks");
    return false;
}
