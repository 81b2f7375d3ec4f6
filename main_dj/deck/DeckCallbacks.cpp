#include "main_dj/deck/DeckCallbacks.h"

#include <cmath>

#include "database/ZBDatabase.h"

bool deckEventCallback(int deck, float value, float seconds, ZBString fileName)
{
    (void)deck;
    (void)seconds;
    // Twenty seconds played count as a play of the track.
    if (std::lrintf(value) == 20)
        ZBDatabase::getInstance()->updateTrack(fileName, nullptr, -1, true, -1, false, 0.0f, ZBString(), 0.0f,
                                               ZBString());
    return true;
}
