#pragma once

#include <memory>
#include <string>

#include "codecs/TagField.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "dsp/engine/CSoundSource.h"
#include "gui_nodes/ZBDragDropTrackId.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/ControlInvoker.h"

// A service's track link in the library as its catalogue leaves it, dropped on deck 1 of the
// running program; the library id, -1 when the drop was refused.
inline int dropServiceTrackOnDeck1(ZBControlInvoker invoker, const std::string& link, int ostatus,
                                   const ZBString& preview = ZBString())
{
    TZBDatabaseTrack record;
    record.tags[TAG_FILENAME] = ZBString(link);
    record.tags[TAG_TITLE] = ZBString("Service song");
    record.mediatype = 2;
    record.ostatus = ostatus;
    record.previewUrl = preview;
    const int id = ZBDatabase::getInstance()->addTrack(&record);
    if (id < 0 || !deckDropCallback(invoker.node("deck_titlename", 0), std::make_shared<ZBDragDropTrackId>(nullptr, id),
                                    0, 0, false))
        return -1;
    return id;
}

// The deck has loaded the link and decoded all of it.
inline bool deckHoldsWholeTrack(CSoundSource* deck, const std::string& link)
{
    return deck->getLoadedPath().toStdString() == link && deck->getLengthSamples() > 0 &&
           deck->getDecodedFrames() == deck->getLengthSamples();
}
