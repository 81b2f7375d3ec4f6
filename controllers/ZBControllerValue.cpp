/*
 * Keeps a fixed table of named outputs and hands notifications on to controller and skin scripts.
 * A write by name is turned into a table position, then either stored at once or posted to the GUI
 * queue when another thread owns the table. Positions follow from the order of the two name lists,
 * so buildTable and findControllerValue must use the same arithmetic. Storing and notifying are
 * separate: controllersNotify neither reads nor changes the table.
 */
#include "controllers/ZBControllerValue.h"

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "common/ZBGlobalTaskDispatch.h"
#include "controllers/ZBControllerEnvironment.h"
#include "controllers/ZBHardwareController.h"
#include "controllers/ZBJavaScriptParam.h"

namespace {

// A name's index here fixes its four positions, index * 4 + deck: "play" is index 1, so deck 2 is
// at 6.
constexpr const char* kDeckNames[] = {
    "beatPos",    "play",       "cue",        "keyLock",    "pitchIs0",   "loopSize",    "loopIn",
    "looping",    "loopBlink",  "monitor",    "onbeat",     "cuepos1",    "cuepos2",     "cuepos3",
    "cuepos4",    "cuepos5",    "cuepos6",    "cuepos7",    "cuepos8",    "cuepos9",     "cuepos10",
    "cuepos11",   "cuepos12",   "cuepos13",   "cuepos14",   "cuepos15",   "cuepos16",    "cueposin",
    "cueposout",  "looppos1",   "looppos2",   "looppos3",   "looppos4",   "looppos5",    "looppos6",
    "looppos7",   "looppos8",   "artist",     "title",      "analogIn",   "timecodeIn",  "brake",
    "justLoaded", "sliceActive", "sliceSlip", "reverse",    "fxPan",      "fxFlanger",   "fxPhaser",
    "fxReverb",   "fxEcho",     "fxDelay",    "fxBeatwaw",  "fxCutoffLP", "fxCutoffHP",  "fxBitCrusher",
    "fxTremolo",  "fx1",        "fx2",        "fx1On",      "fx2On",      "killLow",     "killMid",
    "killHigh",   "micKillLow", "micKillMid", "micKillHigh", "sequencer", "stem1",       "stem2",
    "stem3",      "stem4"};
constexpr const char* kGlobalNames[] = {
    "sampler1",      "sampler2",      "sampler3",      "sampler4",      "sampler5",      "sampler6",
    "sampler7",      "sampler8",      "samplerBlink1", "samplerBlink2", "samplerBlink3", "samplerBlink4",
    "samplerBlink5", "samplerBlink6", "samplerBlink7", "samplerBlink8", "onAir",         "talkOver",
    "autoDj",        "random",        "recording",     "loopMode",      "lbMode",        "lbBrowsing",
    "pitchRange"};
constexpr int32_t kDecks = 4;
constexpr int32_t kDeckNameCount = int32_t(std::size(kDeckNames));
// 72 deck names on 4 decks make 288 entries, and 25 globals bring them to 313. Adding a name
// without raising the constant stops the build.
static_assert(kDeckNameCount * kDecks + int32_t(std::size(kGlobalNames)) == kZBControllerValueCount);

bool isOneShot(const char* name)
{
    return std::strcmp(name, "lbBrowsing") == 0 || std::strcmp(name, "justLoaded") == 0;
}

ZBControllerValue makeEntry(const char* name, int32_t deck)
{
    ZBControllerValue entry{};
    entry.name = name;
    entry.deck = deck;
    entry.oneShot = isOneShot(name);
    return entry;
}

std::array<ZBControllerValue, kZBControllerValueCount> buildTable()
{
    std::array<ZBControllerValue, kZBControllerValueCount> built{};
    size_t position = 0;
    // The deck is the inner loop, so the four decks of one name lie side by side. The globals
    // follow from position 288.
    for (const char* name : kDeckNames)
        for (int32_t deck = 0; deck < kDecks; ++deck)
            built[position++] = makeEntry(name, deck);
    for (const char* name : kGlobalNames)
        built[position++] = makeEntry(name, -1);
    return built;
}

std::array<ZBControllerValue, kZBControllerValueCount> table = buildTable();
// A default id means that no thread owns the table yet; until one is bound, writers store directly
// on their own thread.
std::atomic<std::thread::id> owningThread{};
ZBSkinScriptNotifier skinScriptNotifier;

// Writes from a thread other than the table's own cross over through the "GUI" queue, carrying
// the position (names are unique per deck) and a copy of the text.
bool postedElsewhere(int32_t position, int32_t state, double value, const char* text)
{
    const std::thread::id owner = owningThread.load();
    if (owner == std::thread::id() || owner == std::this_thread::get_id())
        return false;
    const bool hasText = text != nullptr;
    // The caller's text may be gone when the task runs, so the task carries its own copy. hasText
    // keeps null, which leaves the stored text alone, apart from an empty text, which clears it.
    std::string copy = hasText ? std::string(text) : std::string();
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    dispatch->async(
        [position, state, value, hasText, copy = std::move(copy)] {
            // This passes through the ownership check again, and on the owning thread it ends in
            // store.
            setControllerValueAt(position, state, value, hasText ? copy.c_str() : nullptr);
            return true;
        },
        &dispatch->guiQueue);
    return true;
}

void store(ZBControllerValue& entry, int32_t state, double value, const char* text)
{
    // The sent copies are left alone, so a difference from what the scripts last received stays
    // visible.
    entry.value = value;
    entry.state = state;
    if (text)
        copyScriptText(entry.text, kZBControllerValueTextBytes, text);
}

}  // namespace

int32_t findControllerValue(const char* name, int32_t deck)
{
    if (!name)
        return -1;
    // The deck picks the list to search, with case counting: "onAir" with -1 gives 288 + 16 = 304,
    // while "onAir" with deck 0 gives -1.
    if (deck == -1) {
        for (int32_t i = 0; i < int32_t(std::size(kGlobalNames)); ++i)
            if (std::strcmp(kGlobalNames[i], name) == 0)
                return kDeckNameCount * kDecks + i;
        return -1;
    }
    if (deck < 0 || deck >= kDecks)
        return -1;
    for (int32_t i = 0; i < kDeckNameCount; ++i)
        if (std::strcmp(kDeckNames[i], name) == 0)
            return i * kDecks + deck;
    return -1;
}

void setControllerValueAt(int32_t position, int32_t state, double value, const char* text)
{
    if (position < 0 || position >= kZBControllerValueCount)
        return;
    if (postedElsewhere(position, state, value, text))
        return;
    store(table[size_t(position)], state, value, text);
}

void setControllerValue(const char* name, int32_t deck, int32_t state, double value, const char* text)
{
    // An unknown name yields position -1, which is rejected before anything is posted.
    setControllerValueAt(findControllerValue(name, deck), state, value, text);
}

ZBControllerValue* getControllerValueTable()
{
    return table.data();
}

int32_t getControllerValueCount()
{
    return kZBControllerValueCount;
}

void bindControllerValuesToThisThread()
{
    owningThread.store(std::this_thread::get_id());
}

void resetControllerValueTable()
{
    // This assignment is neither locked nor posted, so no other thread may be using the table
    // meanwhile.
    table = buildTable();
    owningThread.store(std::thread::id());
}

void setSkinScriptNotifier(ZBSkinScriptNotifier notifier)
{
    skinScriptNotifier = std::move(notifier);
}

void controllersNotify(const char* name, int32_t deck, int32_t state, double value, const char* text)
{
    if (!name)
        return;
    // Receivers get an empty text in place of null, unlike the table writes, where null has a
    // meaning of its own.
    if (!text)
        text = "";
    ZBControllerEnvironment& environment = controllerEnvironment();
    if (environment.controllerInSlot)
        for (int32_t slot = 0; slot < 16; ++slot) {
            ZBHardwareController* controller = environment.controllerInSlot(slot);
            if (!controller)
                continue;
            // Loads the script when due and shifts the deck by the base deck, a global's -1 too:
            // scripts that know their base deck rely on it.
            controller->sendNotification(name, deck, state, value, text);
        }
    if (std::strcmp(name, "onbeat") == 0 || std::strcmp(name, "beatPos") == 0)
        return;
    if (skinScriptNotifier)
        skinScriptNotifier(name, deck, state, value, text);
}
