#include "main_dj/controllers/ControllerFeedback.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/ZBGlobalTaskDispatch.h"
#include "controllers/ZBControllerEnvironment.h"
#include "controllers/ZBControllerValue.h"
#include "controllers/ZBHardwareController.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "gui_nodes/ZBNodeButton.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/shell/MainSkinLock.h"

namespace {

// The cue test: a stopped deck this close to its selected cue point stands at it.
constexpr double kAtCueSamples = 441.0;
constexpr int32_t kSampleRate = 44100;
constexpr int32_t kFeedbackDecks = 2;

int32_t slowBlink = 1;
int32_t fastBlink = 1;
int32_t loopBlink[kFeedbackDecks] = {0, 0};

// Counts away from 0 each pass and flips sign past the limit: lit (above 0) for limit passes,
// dark for as many.
void advanceBlink(int32_t& counter, int32_t limit)
{
    if (counter > 0)
        ++counter;
    else if (counter < 0)
        --counter;
    if (counter > limit)
        counter = -1;
    else if (counter < -limit)
        counter = 1;
}

bool switchOn(const char* name, int32_t deck)
{
    ZBDrawNode* node = mainSkinControl(name, deck);
    return node && getSwitchState(node);
}

void highlight(const char* name, int32_t deck, bool on)
{
    if (auto* button = dynamic_cast<ZBNodeButton*>(mainSkinControl(name, deck)))
        button->setOver(on);
}

void showText(const char* name, int32_t deck, const char* text)
{
    if (ZBDrawNode* node = mainSkinControl(name, deck))
        setText(node, ZBString(text));
}

// Table positions of the outputs the pass writes, looked up once: a per-deck name's four
// entries are consecutive, so deck d sits at the deck-0 position plus d.
struct Positions {
    int32_t keyLock, pitchIs0, loopSize, looping, loopIn, monitor, cuepos[16], cueposin, cueposout, looppos[8],
        stem[4], play, cue, loopBlink, sliceActive, sliceSlip;
    int32_t recording, random, lbMode, sampler[8], samplerBlink[8];
};

const Positions& positions()
{
    static const Positions table = [] {
        Positions p{};
        char name[32];
        p.keyLock = findControllerValue("keyLock", 0);
        p.pitchIs0 = findControllerValue("pitchIs0", 0);
        p.loopSize = findControllerValue("loopSize", 0);
        p.looping = findControllerValue("looping", 0);
        p.loopIn = findControllerValue("loopIn", 0);
        p.monitor = findControllerValue("monitor", 0);
        for (int32_t i = 0; i < 16; ++i) {
            std::snprintf(name, sizeof name, "cuepos%d", i + 1);
            p.cuepos[i] = findControllerValue(name, 0);
        }
        p.cueposin = findControllerValue("cueposin", 0);
        p.cueposout = findControllerValue("cueposout", 0);
        for (int32_t i = 0; i < 8; ++i) {
            std::snprintf(name, sizeof name, "looppos%d", i + 1);
            p.looppos[i] = findControllerValue(name, 0);
        }
        for (int32_t i = 0; i < 4; ++i) {
            std::snprintf(name, sizeof name, "stem%d", i + 1);
            p.stem[i] = findControllerValue(name, 0);
        }
        p.play = findControllerValue("play", 0);
        p.cue = findControllerValue("cue", 0);
        p.loopBlink = findControllerValue("loopBlink", 0);
        p.sliceActive = findControllerValue("sliceActive", 0);
        p.sliceSlip = findControllerValue("sliceSlip", 0);
        p.recording = findControllerValue("recording", -1);
        p.random = findControllerValue("random", -1);
        p.lbMode = findControllerValue("lbMode", -1);
        for (int32_t i = 0; i < 8; ++i) {
            std::snprintf(name, sizeof name, "sampler%d", i + 1);
            p.sampler[i] = findControllerValue(name, -1);
            std::snprintf(name, sizeof name, "samplerBlink%d", i + 1);
            p.samplerBlink[i] = findControllerValue(name, -1);
        }
        return p;
    }();
    return table;
}

void put(int32_t position, int32_t state, double value = 0.0)
{
    setControllerValueAt(position, state, value, nullptr);
}

void writeGlobals(const Positions& at)
{
    put(at.recording, switchOn("recording", -1) ? 1 : 0);
    put(at.random, switchOn("random", -1) ? 1 : 0);
    put(at.lbMode, mainWindowSkin() ? getFocusedList() : 0);
    for (int32_t slot = 0; slot < kSamplerSlots; ++slot) {
        ZBSamplerPlayer* sampler = samplerPlayers[slot];
        // The player's own isLoaded answers whether it sounds; a slot is loaded when it holds a sample.
        const bool loaded = sampler && sampler->getLengthSamples() > 0;
        const bool playing = loaded && sampler->isPlaying();
        put(at.sampler[slot], loaded ? 1 : 0, playing ? 1.0 : 0.0);
        put(at.samplerBlink[slot], !loaded ? 0 : !playing ? 1 : fastBlink > 0 ? 1 : 0);
    }
}

void writeDeck(const Positions& at, int32_t deck)
{
    CSoundSource* player = deckPlayers[deck];
    if (!player)
        return;
    const bool loopActive = player->isLoopActive();
    const bool loopInPending = player->isLoopInPending();
    const bool playing = player->isPlaying();
    const bool loaded = player->getLengthSamples() > 0;
    const int32_t cuePoint = player->getCuePosition(-1);
    const bool atCue = cuePoint > 0 && std::fabs(player->getPosition() - double(cuePoint)) < kAtCueSamples && !playing;

    put(at.keyLock + deck, switchOn("deck_key_lock", deck) ? 1 : 0);
    ZBDrawNode* pitch = mainSkinControl("deck_pitch", deck);
    put(at.pitchIs0 + deck, pitch && getValue(pitch) == 0 ? 1 : 0);
    put(at.loopSize + deck, player->getLoopSize());
    put(at.looping + deck, loopActive ? 1 : 0);
    put(at.loopIn + deck, loopInPending ? 1 : 0);
    put(at.monitor + deck, switchOn("deck_monitor", deck) ? 1 : 0);
    for (int32_t i = 0; i < 16; ++i)
        put(at.cuepos[i] + deck, player->getCuePosition(i));
    put(at.cueposin + deck, player->getCueInPosition());
    put(at.cueposout + deck, player->getCueOutPosition());
    for (int32_t i = 0; i < CSoundSource::kSavedLoops && i < 8; ++i) {
        // An empty slot reads 0 like a loop saved at the very start; the value (1.0 while a loop
        // is saved) tells them apart, so that clearing a loop at 0 is a change too.
        const int32_t start = player->getSavedLoopStart(i);
        put(at.looppos[i] + deck, start < 0 ? 0 : start, start < 0 ? 0.0 : 1.0);
    }
    for (int32_t i = 0; i < 4; ++i) {
        const float volume = player->getStemVolume(i);
        put(at.stem[i] + deck, int32_t(volume), volume);
    }
    put(at.play + deck, playing ? 1 : loaded && slowBlink > 0 ? 1 : 0);
    put(at.cue + deck, atCue ? 1 : player->isCueLedOn() && slowBlink > 0 ? 1 : 0);

    int32_t& blink = loopBlink[deck];
    int32_t loopLight = 0;
    if (loopActive) {
        blink = 0;
        loopLight = 1;
    } else if (loopInPending) {
        if (blink == 0)
            blink = 1;
        else
            advanceBlink(blink, 3);
        loopLight = blink > 0 ? 1 : 0;
    } else {
        blink = 0;
    }
    put(at.loopBlink + deck, loopLight);

    int slice = 0, slip = 0, unused = 0;
    player->getSlicerState(&slice, &slip, &unused);
    put(at.sliceActive + deck, slice + 1);
    put(at.sliceSlip + deck, slip + 1);
}

bool changed(const ZBControllerValue& entry)
{
    // A value that is not a number never equals its copy, so it is sent every pass.
    return entry.state != entry.sentState || !(entry.value == entry.sentValue) ||
           std::strcmp(entry.text, entry.sentText) != 0;
}

void sendChanged()
{
    ZBControllerValue* table = getControllerValueTable();
    const int32_t count = getControllerValueCount();
    for (int32_t i = 0; i < count; ++i) {
        ZBControllerValue& entry = table[i];
        if (!changed(entry))
            continue;
        getLedStateByName(entry.name, entry.deck, entry.state, entry.value);
        controllersNotify(entry.name, entry.deck, entry.state, entry.value, entry.text);
        if (entry.oneShot) {
            // An event: cleared so that the same event can be sent again.
            entry.state = entry.sentState = 0;
            entry.value = entry.sentValue = 0.0;
            entry.text[0] = entry.sentText[0] = '\0';
        } else {
            entry.sentState = entry.state;
            entry.sentValue = entry.value;
            std::memcpy(entry.sentText, entry.text, std::strlen(entry.text) + 1);
        }
    }
}

// A number after a prefix, or -1 when the rest is not a whole number.
int32_t suffixNumber(const char* name, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0 || name[length] == '\0')
        return -1;
    int32_t number = 0;
    for (const char* c = name + length; *c; ++c) {
        if (*c < '0' || *c > '9' || number > 1000)
            return -1;
        number = number * 10 + (*c - '0');
    }
    return number;
}

void mirrorCuePosition(const char* name, int32_t deck, int32_t state)
{
    const char* suffix = name + std::strlen("cuepos");
    char label[32];
    if (std::strcmp(suffix, "in") == 0)
        std::snprintf(label, sizeof label, "deck_cue_in_label");
    else if (std::strcmp(suffix, "out") == 0)
        std::snprintf(label, sizeof label, "deck_cue_out_label");
    else {
        // Sixteen cue outputs, ten cue labels: the rest have nowhere to show.
        const int32_t number = suffixNumber(name, "cuepos");
        if (number < 1 || number > 10)
            return;
        std::snprintf(label, sizeof label, "deck_cue%d_label", number);
    }
    char text[16];
    if (state >= 1)
        formatControllerTime(state, text, sizeof text);
    else
        std::snprintf(text, sizeof text, "-");
    showText(label, deck, text);
}

// --- Paced resends ---

struct PendingEntry {
    const char* name;
    int32_t deck;
    int32_t state;
    double value;
    std::array<char, kZBControllerValueTextBytes> text;
};

struct PendingResend {
    ZBHardwareController* controller;   // null: every script
    int32_t slot;
    int64_t startMs;
    size_t next = 0;
    std::vector<PendingEntry> entries;
    // A request for the same target made while this one was going out (a script answering one
    // of its notifications); it starts once this one is done.
    std::unique_ptr<PendingResend> followUp;
};

std::vector<std::unique_ptr<PendingResend>> pendingResends;
// Requests made while the pump hands out notifications. The pump takes them in when it has
// finished, so that no job it is still reading is replaced, freed or moved under it.
std::vector<std::unique_ptr<PendingResend>> requestsDuringPump;
bool pumping = false;
std::function<int64_t()> resendClock;
bool pumpScheduled = false;

int64_t resendNow()
{
    if (resendClock)
        return resendClock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// When entry i is due: a pause follows every fourth entry from entry 1 (one controller), or
// every tenth from entry 1 (all scripts).
int64_t dueMs(const PendingResend& job, size_t i)
{
    if (job.controller)
        return job.startMs + int64_t((i + 2) / 4) * 5;
    return job.startMs + int64_t((i + 8) / 10) * 10;
}

PendingResend* resendFor(const std::vector<std::unique_ptr<PendingResend>>& jobs, const ZBHardwareController* controller)
{
    for (const auto& job : jobs)
        if (job->controller == controller)
            return job.get();
    return nullptr;
}

// A newer request for a target replaces the one it has in jobs, if any.
void replaceOrAdd(std::vector<std::unique_ptr<PendingResend>>& jobs, std::unique_ptr<PendingResend> job)
{
    for (auto& pending : jobs)
        if (pending->controller == job->controller) {
            pending = std::move(job);
            return;
        }
    jobs.push_back(std::move(job));
}

// After a pump: a request made during it waits behind its target's pending resend (keeping only
// the latest such request), or starts on its own.
void takeInRequestsMadeDuringPump()
{
    for (auto& request : requestsDuringPump) {
        if (PendingResend* running = resendFor(pendingResends, request->controller))
            running->followUp = std::move(request);
        else
            pendingResends.push_back(std::move(request));
    }
    requestsDuringPump.clear();
}

void schedulePump()
{
    if (pumpScheduled)
        return;
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    pumpScheduled = dispatch->async_timeout(
        [] {
            pumpScheduled = false;
            if (pumpControllerResends())
                schedulePump();
            return true;
        },
        &dispatch->guiQueue, 5 * 10000);
}

}  // namespace

void formatControllerTime(int32_t samples, char* out, int32_t size)
{
    const int32_t tenths = samples / (kSampleRate / 10);
    std::snprintf(out, size_t(size), "%02d:%02d.%d", tenths / 600, (tenths / 10) % 60, tenths % 10);
}

void updateControllerLeds()
{
    bindControllerValuesToThisThread();
    MainSkinLock lock;
    advanceBlink(slowBlink, 7);
    advanceBlink(fastBlink, 3);
    const Positions& at = positions();
    writeGlobals(at);
    for (int32_t deck = 0; deck < kFeedbackDecks; ++deck)
        writeDeck(at, deck);
    sendChanged();
    // A backstop for the paced resends, should their own frame task have been dropped.
    if (!pendingResends.empty())
        pumpControllerResends();
}

void getLedStateByName(const char* name, int32_t deck, int32_t state, double value)
{
    if (!name)
        return;
    MainSkinLock lock;
    if (std::strcmp(name, "play") == 0)
        highlight("deck_play_pause", deck, state != 0);
    else if (std::strcmp(name, "cue") == 0)
        highlight("deck_cue", deck, state != 0);
    else if (std::strcmp(name, "pitchIs0") == 0)
        highlight("deck_reset_pitch", deck, state != 0);
    else if (std::strncmp(name, "cuepos", 6) == 0)
        mirrorCuePosition(name, deck, state);
    else if (const int32_t loop = suffixNumber(name, "looppos"); loop >= 1 && loop <= 8) {
        const bool saved = value > 0 && state >= 0;
        char text[16] = "";
        if (saved)
            formatControllerTime(state, text, sizeof text);
        char control[32];
        std::snprintf(control, sizeof control, "deck_loop%d_label", loop);
        showText(control, deck, text);
        std::snprintf(control, sizeof control, "deck_loop%d", loop);
        highlight(control, deck, saved);
    } else if (const int32_t slot = suffixNumber(name, "sampler"); slot >= 1 && slot <= 8) {
        char control[32];
        std::snprintf(control, sizeof control, "sampler%d_play", slot);
        highlight(control, -1, value > 0);
    } else if (const int32_t stem = suffixNumber(name, "stem"); stem >= 1 && stem <= 4) {
        char control[32];
        std::snprintf(control, sizeof control, "deck_stem_%d", stem);
        highlight(control, deck, value > 0.25);
        std::snprintf(control, sizeof control, "deck_stem_m_%d", stem);
        highlight(control, deck, value > 0.25);
    }
}

void sendAllControllerStates(bool withValues, ZBHardwareController* controller)
{
    auto job = std::make_unique<PendingResend>();
    job->controller = controller;
    job->slot = controller ? controller->uniqueId : -1;
    job->startMs = resendNow();
    const ZBControllerValue* table = getControllerValueTable();
    const int32_t count = getControllerValueCount();
    job->entries.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        PendingEntry& entry = job->entries[size_t(i)];
        entry.name = table[i].name;
        entry.deck = table[i].deck;
        entry.state = withValues ? table[i].state : 0;
        entry.value = withValues ? table[i].value : 0.0;
        if (withValues)
            std::memcpy(entry.text.data(), table[i].text, entry.text.size());
        else
            entry.text[0] = '\0';
    }
    if (pumping) {
        // Asked from a script's notification: the running pump takes it in when it is done.
        replaceOrAdd(requestsDuringPump, std::move(job));
        return;
    }
    replaceOrAdd(pendingResends, std::move(job));
    // The first entries are due at once.
    if (pumpControllerResends())
        schedulePump();
}

bool pumpControllerResends()
{
    if (pumping)
        return true;
    pumping = true;
    const int64_t now = resendNow();
    for (size_t j = 0; j < pendingResends.size();) {
        PendingResend& job = *pendingResends[j];
        // A controller that left its slot meanwhile gets nothing more.
        ZBHardwareController* target = nullptr;
        bool gone = false;
        if (job.controller) {
            ZBControllerEnvironment& environment = controllerEnvironment();
            target = environment.controllerInSlot ? environment.controllerInSlot(job.slot) : nullptr;
            gone = target != job.controller;
        }
        while (!gone && job.next < job.entries.size() && dueMs(job, job.next) <= now) {
            const PendingEntry& entry = job.entries[job.next++];
            if (target)
                target->sendNotification(entry.name, entry.deck, entry.state, entry.value, entry.text.data());
            else
                controllersNotify(entry.name, entry.deck, entry.state, entry.value, entry.text.data());
        }
        if (!gone && job.next >= job.entries.size() && job.followUp) {
            // Its first entries go out with the next pump.
            std::unique_ptr<PendingResend> next = std::move(job.followUp);
            next->startMs = now;
            pendingResends[j] = std::move(next);
            ++j;
        } else if (gone || job.next >= job.entries.size()) {
            pendingResends.erase(pendingResends.begin() + std::ptrdiff_t(j));
        } else {
            ++j;
        }
    }
    pumping = false;
    takeInRequestsMadeDuringPump();
    return !pendingResends.empty();
}

void setControllerResendClock(std::function<int64_t()> clock)
{
    resendClock = std::move(clock);
}

ZBAudioSource* getLiveDeckPlayer()
{
    CSoundSource* decks[2] = {deckPlayers[0], deckPlayers[1]};
    if (!decks[0] || !decks[1])
        return nullptr;
    ZBDrawNode* crossfader = mainSkinControl("crossfader", -1);
    const int32_t favoured = crossfader && getValue(crossfader) >= 64 ? 1 : 0;
    auto onAir = [&](int32_t deck) { return decks[deck]->getLengthSamples() > 0 && decks[deck]->isPlaying(); };
    if (onAir(favoured))
        return decks[favoured];
    if (onAir(1 - favoured))
        return decks[1 - favoured];
    return decks[favoured];
}

void resetControllerFeedback()
{
    slowBlink = 1;
    fastBlink = 1;
    loopBlink[0] = loopBlink[1] = 0;
    pendingResends.clear();
    requestsDuringPump.clear();
    pumping = false;
    pumpScheduled = false;
    resendClock = nullptr;
}
