/*
 * Keeps the published values in one flat table and turns a name and deck into a slot by linear
 * search. Writing and reading both go through find(), so they agree on the slot, and a null or
 * unknown name or a wrong deck gives no entry. A stored flag separates a slot never written from
 * one holding zeros, and the reset clears it.
 */
#include "main_dj/ControllerValues.h"

#include <array>
#include <cstring>
#include <string>

namespace {

// The names known so far; the controller layer extends the table with its own.
constexpr const char* kDeckNames[] = {"analogIn", "timecodeIn", "brake",   "reverse", "justLoaded",
                                      "artist",   "title",      "killLow", "killMid", "killHigh", "beatPos", "onbeat",
                                      // The deck effects and the FX units.
                                      "fxCutoffLP", "fxCutoffHP", "fxFlanger", "fxEcho", "fxBeatwaw", "fxReverb",
                                      "fxBitCrusher", "fxPan", "fxDelay", "fxTremolo", "fx1", "fx2", "fx1On", "fx2On"};
constexpr const char* kGlobalNames[] = {"pitchRange", "micKillLow", "micKillMid", "micKillHigh", "onAir", "talkOver",
                                        "loopMode", "autoDj", "lbBrowsing"};
constexpr int32_t kDecks = 4;

struct Entry {
    bool stored = false;
    int32_t state = 0;
    double value = 0.0;
    std::string text;
};

// Deck values come first, four neighbouring slots per name, then the globals. "artist" is name 5,
// so deck 2 uses slot 5 * 4 + 2 = 22; the 26 deck names fill 104 slots, and "onAir", global 4, is
// slot 108.
std::array<Entry, std::size(kDeckNames) * kDecks + std::size(kGlobalNames)> table;

Entry* find(const char* name, int32_t deck)
{
    if (!name)
        return nullptr;
    if (deck == -1) {
        for (size_t i = 0; i < std::size(kGlobalNames); ++i)
            if (std::strcmp(kGlobalNames[i], name) == 0)
                return &table[std::size(kDeckNames) * kDecks + i];
        return nullptr;
    }
    if (deck < 0 || deck >= kDecks)
        return nullptr;
    for (size_t i = 0; i < std::size(kDeckNames); ++i)
        if (std::strcmp(kDeckNames[i], name) == 0)
            return &table[i * kDecks + size_t(deck)];
    return nullptr;
}

}  // namespace

void setControllerValue(const char* name, int32_t deck, int32_t state, double value, const char* text)
{
    Entry* entry = find(name, deck);
    if (!entry)
        return;
    entry->stored = true;
    entry->state = state;
    entry->value = value;
    // A null text is stored as empty, since a std::string must not be assigned from a null
    // pointer.
    entry->text = text ? text : "";
}

int32_t getControllerState(const char* name, int32_t deck)
{
    const Entry* entry = find(name, deck);
    return entry && entry->stored ? entry->state : -1;
}

std::string getControllerText(const char* name, int32_t deck)
{
    const Entry* entry = find(name, deck);
    return entry && entry->stored ? entry->text : std::string();
}

void resetControllerValues()
{
    table.fill(Entry{});
}
