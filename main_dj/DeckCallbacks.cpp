#include "main_dj/DeckCallbacks.h"

#include <cmath>

#include "common/ZBLogging.h"

bool deckEventCallback(int deck, float value, float seconds, ZBString fileName)
{
    (void)deck;
    (void)seconds;
    (void)fileName;
    if (std::lrintf(value) == 20) {
        // Counting the play in the library comes with the library's track database.
        ZBLOG("TODO: IMPLEMENT ME");
    }
    return true;
}
