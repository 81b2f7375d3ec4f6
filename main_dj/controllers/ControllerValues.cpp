/*
 * Looks up entries by name and deck in the controller value table, testing for a negative position
 * before it is used as an index.
 */
#include "main_dj/controllers/ControllerValues.h"

int32_t getControllerState(const char* name, int32_t deck)
{
    const int32_t position = findControllerValue(name, deck);
    return position < 0 ? -1 : getControllerValueTable()[position].state;
}

std::string getControllerText(const char* name, int32_t deck)
{
    const int32_t position = findControllerValue(name, deck);
    return position < 0 ? std::string() : std::string(getControllerValueTable()[position].text);
}

void resetControllerValues()
{
    resetControllerValueTable();
}
