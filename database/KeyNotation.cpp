/*
 * Translates between key indices and their written forms, and works out how far to transpose one
 * key to fit another. Texts and colours come from one constant table, from which every notation's
 * texts are built once and never freed, so pointers handed out stay good. Choosing a notation only
 * swaps an atomic pointer to one of these sets. The harmonic part is plain arithmetic on the index
 * and uses no shared state.
 */
#include "database/KeyNotation.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ZBTextUtils.h"

namespace {

struct KeyNames {
    const char* standard;
    const char* flats;
    const char* longForm;
    const char* openKey;
    const char* altKey;
    const char* colour;
};

// The row number is the key index; pitchClassOf and groupOf rely on each block of twelve rising by
// one semitone a row, so rows cannot be reordered or inserted.
const KeyNames kKeys[25] = {
    {"", "", "", "", "", "#000000"},
    {"A", "A", "A maj", "4D", "11B", "#0081FF"},
    {"A#", "Bb", "A# maj", "11D", "6B", "#FF0000"},
    {"B", "B", "B maj", "6D", "1B", "#00FF81"},
    {"C", "C", "C maj", "1D", "8B", "#FC00FA"},
    {"C#", "Db", "C# maj", "8D", "3B", "#81FF00"},
    {"D", "D", "D maj", "3D", "10B", "#0000FF"},
    {"D#", "Eb", "D# maj", "10D", "5B", "#FF8100"},
    {"E", "E", "E maj", "5D", "12B", "#00FCFA"},
    {"F", "F", "F maj", "12D", "7B", "#FF0081"},
    {"F#", "Gb", "F# maj", "7D", "2B", "#00FF00"},
    {"G", "G", "G maj", "2D", "9B", "#8100FF"},
    {"G#", "Ab", "G# maj", "9D", "4B", "#FCFA00"},
    {"Am", "Am", "A min", "1m", "8A", "#FC40FA"},
    {"A#m", "Bbm", "A# min", "8m", "3A", "#81FF40"},
    {"Bm", "Bm", "B min", "3m", "10A", "#4040FF"},
    {"Cm", "Cm", "C min", "10m", "5A", "#FF8140"},
    {"C#m", "Dbm", "C# min", "5m", "12A", "#40FCFA"},
    {"Dm", "Dm", "D min", "12m", "7A", "#FF4081"},
    {"D#m", "Ebm", "D# min", "7m", "2A", "#40FF40"},
    {"Em", "Em", "E min", "2m", "9A", "#8140FF"},
    {"Fm", "Fm", "F min", "9m", "4A", "#FCFA40"},
    {"F#m", "Gbm", "F# min", "4m", "11A", "#4081FF"},
    {"Gm", "Gm", "G min", "11m", "6A", "#FF4040"},
    {"G#m", "Abm", "G# min", "6m", "1A", "#40FF81"},
};

const char* const kNotationNames[5] = {"Standard Notation", "Open Key Notation", "Open Key + Standard",
                                       "Alt Key Notation", "Alt Key + Standard"};

// Room for the longest combined text: "12A/C#m" takes 7 characters and its terminator.
// formatKeyText passes this size to snprintf, whatever buffer the caller gave.
constexpr int kTextSize = 16;
using TextTable = char[25][kTextSize];

// Every notation's texts are built once; the current notation is a pointer to one of them (or to
// the all-empty table a first unknown notation leaves). Swapping the pointer is atomic, so readers
// never see a text half rewritten.
struct NotationTables {
    TextTable texts[5][2]; // [notation − 1][useFlats]
    TextTable empty;
    ZBKeyColour colours[25];
};

const NotationTables& tables()
{
    // Initialised once even when threads race here. formatKeyText must not call tables(), since
    // that would re-enter this initialiser.
    static const NotationTables* built = [] {
        auto* t = new NotationTables();
        for (int notation = 1; notation <= 5; ++notation)
            for (int flats = 0; flats < 2; ++flats)
                for (int index = 0; index <= 24; ++index)
                    formatKeyText(index, t->texts[notation - 1][flats][index], notation, flats != 0);
        for (int index = 0; index <= 24; ++index) {
            t->empty[index][0] = '\0';
            parseColour(kKeys[index].colour, t->colours[index].data());
        }
        return t;
    }();
    return *built;
}

std::atomic<int> currentNotation{1};
std::atomic<bool> currentFlats{false};
std::atomic<const TextTable*> cachedTexts{nullptr}; // null until the first setKeyNotation

bool equalsIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // The casts are needed because tolower is undefined for negative char values. A shorter
        // text fails here when its terminator meets a letter, so "A" does not match "Am".
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
        if (!*a)
            return true;
    }
}

int pitchClassOf(int index)
{
    return (index - 1) % 12;
}

int groupOf(int index)
{
    return (index - 1) / 12;
}

int foldSemitones(int difference)
{
    // Takes the shorter way round the octave for differences of -11 to 11: 9 becomes -3 and -7
    // becomes 5, while -6 and 6 stay as they are.
    if (difference < -6)
        difference += 12;
    if (difference > 6)
        difference -= 12;
    return difference;
}

int indexOf(int group, int pitchClass)
{
    // pitchClass may run past 11: the fifth above G is 10 + 7 = 17, which wraps to 5 and, in group
    // 0, gives index 6, D.
    return group * 12 + (pitchClass % 12) + 1;
}

} // namespace

void setKeyNotation(int notation, bool useFlats)
{
    const NotationTables& t = tables();
    currentNotation.store(notation, std::memory_order_relaxed);
    currentFlats.store(useFlats, std::memory_order_relaxed);
    const TextTable* next = nullptr;
    if (notation >= 1 && notation <= 5)
        next = &t.texts[notation - 1][useFlats ? 1 : 0];
    else
        next = cachedTexts.load(std::memory_order_acquire); // an unknown notation keeps the texts
    if (!next)
        next = &t.empty;
    // The release pairs with the readers' acquire loads, so whoever sees the pointer also sees the
    // finished texts behind it.
    cachedTexts.store(next, std::memory_order_release);
}

const char* getKeyNotationName(int notation)
{
    if (notation < 1 || notation > 5)
        return "unknown notation";
    return kNotationNames[notation - 1];
}

void formatKeyText(int index, char* out, int notation, bool useFlats)
{
    out[0] = '\0';
    if (index < 1 || index > 24)
        return;
    const KeyNames& key = kKeys[index];
    const char* standard = useFlats ? key.flats : key.standard;
    switch (notation) {
    case 1: snprintf(out, kTextSize, "%s", standard); break;
    case 2: snprintf(out, kTextSize, "%s", key.openKey); break;
    case 3: snprintf(out, kTextSize, "%s/%s", key.openKey, standard); break;
    case 4: snprintf(out, kTextSize, "%s", key.altKey); break;
    case 5: snprintf(out, kTextSize, "%s/%s", key.altKey, standard); break;
    default: break;
    }
}

const char* getKeyText(int index)
{
    // Index 0 is served from here too, as its row is empty in every table; indices outside 0..24
    // fall through to the check below.
    const TextTable* cached = cachedTexts.load(std::memory_order_acquire);
    if (cached && index >= 0 && index <= 24)
        return (*cached)[index];
    // Before the first setKeyNotation: the standard texts (notation 1 without flats).
    if (index < 1 || index > 24)
        return "";
    return tables().texts[0][0][index];
}

int getKeyFromText(const char* text)
{
    if (!text || !*text)
        return 0;
    // A combined text such as "8A/Am" is found only through the current texts; the other forms
    // match whatever notation is set.
    const TextTable* cached = cachedTexts.load(std::memory_order_acquire);
    for (int index = 1; index <= 24; ++index) {
        const KeyNames& key = kKeys[index];
        if (equalsIgnoringCase(text, key.altKey) || equalsIgnoringCase(text, key.openKey)
            || equalsIgnoringCase(text, key.standard) || equalsIgnoringCase(text, key.flats)
            || equalsIgnoringCase(text, key.longForm) || (cached && equalsIgnoringCase(text, (*cached)[index])))
            return index;
    }
    return 0;
}

ZBKeyColour getKeyColor(int index)
{
    if (!cachedTexts.load(std::memory_order_acquire))
        return ZBKeyColour{0.0f, 0.0f, 0.0f, 0.0f};
    if (static_cast<unsigned>(index) > 24u)
        index = 0;
    return tables().colours[index];
}

int getHarmonicRelation(int referenceKey, int key, int* shift)
{
    *shift = 0;
    if (referenceKey < 1 || referenceKey > 24 || key < 1 || key > 24 || referenceKey == key)
        return -1;
    auto distance = [key](int index) { return std::abs(foldSemitones(pitchClassOf(index) - pitchClassOf(key))); };

    int result;
    // In the same mode the candidates are the reference key, its fourth and its fifth, and the one
    // nearest to key wins. For reference A and key B the distances are 2, 3 and 5, so B moves down
    // 2 to A. For key D#, fourth and fifth are both 1 away and the last branch picks the fifth, E.
    if (groupOf(referenceKey) == groupOf(key)) {
        const int group = groupOf(referenceKey);
        const int fourth = indexOf(group, pitchClassOf(referenceKey) + 5);
        const int fifth = indexOf(group, pitchClassOf(referenceKey) + 7);
        const int d0 = distance(referenceKey);
        const int dF = distance(fourth);
        const int dV = distance(fifth);
        if (d0 < dF && d0 < dV)
            result = referenceKey;
        else if (d0 < dF)
            result = fifth;
        else if (dF < dV)
            result = fourth;
        else
            result = fifth;
    } else if (groupOf(referenceKey) == 0) {
        // key is minor here and a shift cannot change its mode, so the target must be minor too:
        // reference A gives index 22, F#m, and key Am would move by 9, folded to -3.
        result = indexOf(1, pitchClassOf(referenceKey) + 9); // relative minor
    } else {
        result = indexOf(0, pitchClassOf(referenceKey) + 3); // relative major
    }
    *shift = foldSemitones(pitchClassOf(result) - pitchClassOf(key));
    return result;
}
