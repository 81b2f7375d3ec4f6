#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "controllers/ZBControllerValue.h"

// The feedback pass clears a one-shot entry ("justLoaded", "lbBrowsing") as soon as it has sent
// it, so a test that polls between frames can miss the state altogether. This watches what the
// pass sends, through the skin scripts' hook, and answers the table's state or, while the table
// reads 0, the state last sent. GUI thread (the test's).
inline std::map<std::pair<std::string, int32_t>, int32_t>& publishedControllerStates()
{
    static std::map<std::pair<std::string, int32_t>, int32_t> states;
    return states;
}

// Forgets what was seen and starts watching. Call it after start-up, which gives the hook to the
// skin scripts.
inline void watchPublishedControllerValues()
{
    publishedControllerStates().clear();
    setSkinScriptNotifier([](const char* name, int32_t deck, int32_t state, double, const char*) {
        publishedControllerStates()[{name, deck}] = state;
    });
}

inline int32_t publishedControllerState(const char* name, int32_t deck)
{
    const int32_t position = findControllerValue(name, deck);
    if (position < 0)
        return -1;
    const int32_t state = getControllerValueTable()[position].state;
    if (state != 0)
        return state;
    const auto seen = publishedControllerStates().find({name, deck});
    return seen == publishedControllerStates().end() ? 0 : seen->second;
}
