/*
 * Renders the mixer's buses into the main device's callback and carries audio to and from devices
 * with callbacks of their own. Each block is cut into pieces; the mixer fills the buses, the
 * second output's ring, the tap, the recorder and the limiter are served, and routing pairs place
 * the buses on device channels. A separate input device writes mono into another ring, which the
 * main device's callbacks read. Devices are opened through the installed layer, so it must be set
 * first. Regular calls to superviseDevices reopen them when the main device falls silent after
 * having played.
 */
#include "dsp/engine/ZBAudioEngine.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "codecs/ZBAudioRecorder.h"
#include "common/ZBLogging.h"
#include "common/ZBRingBuffer.h"
#include "dsp/effects/CEffectDynamics.h"
#include "dsp/engine/CLiveInputSource.h"
#include "dsp/engine/ZBMixer.h"

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
// Frames that must be missed on a ring before its catch-up threshold doubles.
constexpr int kUnderrunStep = 2048;
constexpr int kInputThresholdLimit = 1024;
constexpr int kSecondThresholdLimit = 2048;

enum Bus { kBusDeckA, kBusDeckB, kBusAux, kBusPhones, kBusMaster };

// The setter moves from idle or published through writing to published, the audio thread from
// published through adopting to idle. Whoever holds writing or adopting owns the pending fields.
enum TapState { kTapIdle, kTapWriting, kTapPublished, kTapAdopting };

// Both channels share one word, so a callback never sees the left of one routing with the right of
// another. The step through uint32_t keeps a left of -1 from spreading its sign over the right
// half.
uint64_t packPair(int left, int right)
{
    return uint64_t(uint32_t(left)) | (uint64_t(uint32_t(right)) << 32);
}

ZBAudioEngine::Pair unpackPair(uint64_t word)
{
    return {int32_t(uint32_t(word)), int32_t(uint32_t(word >> 32))};
}

// Adds a stereo bus into the device buffer by its routing pair: a mono pair gets the bus folded
// to (left + right) / 2 on its one channel.
void addBus(float* out, int frames, int channels, const float* bus, ZBAudioEngine::Pair pair)
{
    // -1 on both sides means not routed. Otherwise the bus is added to what is there, so buses
    // sent to the same channels mix and the caller must clear the buffer first.
    if (pair.left < 0 && pair.right < 0)
        return;
    if (pair.left == pair.right) {
        if (pair.left >= channels)
            return;
        for (int i = 0; i < frames; ++i)
            out[i * channels + pair.left] += (bus[2 * i] + bus[2 * i + 1]) * 0.5f;
        return;
    }
    // Each side is checked alone: if only the right channel is missing on the device, the left
    // still sounds.
    if (pair.left >= 0 && pair.left < channels)
        for (int i = 0; i < frames; ++i)
            out[i * channels + pair.left] += bus[2 * i];
    if (pair.right >= 0 && pair.right < channels)
        for (int i = 0; i < frames; ++i)
            out[i * channels + pair.right] += bus[2 * i + 1];
}

// Takes input channel `channel` into a stereo live-input buffer by its routing pair; with add,
// it sums into what is there.
void takeChannel(float* dst, const float* in, int frames, int channels, int channel, ZBAudioEngine::Pair pair,
                 bool add)
{
    // The pair {2, 2} puts channel 2 on both sides, while {2, 3} takes it for the left only.
    const bool mono = pair.left == pair.right && pair.left == channel;
    const bool left = mono || pair.left == channel;
    const bool right = mono || pair.right == channel;
    if (!left && !right)
        return;
    for (int i = 0; i < frames; ++i) {
        const float v = in[i * channels + channel];
        if (left)
            dst[2 * i] = add ? dst[2 * i] + v : v;
        if (right)
            dst[2 * i + 1] = add ? dst[2 * i + 1] + v : v;
    }
}

}  // namespace

ZBAudioEngine::ZBAudioEngine(ZBMixer* m, CLiveInputSource** inputs, CLiveInputSource* mic)
    : mixer(m),
      liveInputs(inputs),
      microphone(mic),
      recorder(std::make_unique<ZBAudioRecorder>()),
      limiter(std::make_unique<CEffectDynamics>(nullptr, nullptr)),
      mainMono(new float[kBusFrames]()),
      captureMono(new float[kBusFrames]()),
      secondRing(std::make_unique<ZBRingBuffer>(kRingBytes, true)),
      inputRing(std::make_unique<ZBRingBuffer>(kRingBytes, true))
{
    limiter->setParameter(0, 2);
    for (auto& bus : buses)
        bus.reset(new float[size_t(kBusFrames) * 2]());
    // Nothing is routed until a selection is set, so the outputs start silent.
    for (auto& pair : routing)
        pair.store(packPair(-1, -1));
}

ZBAudioEngine::~ZBAudioEngine()
{
    // The devices close here, before the members go: their callbacks use the rings and buses.
    closeDevice(inputDevice);
    closeDevice(secondDevice);
    closeDevice(mainDevice);
}

ZBAudioDeviceHandle* ZBAudioEngine::startDevice(int index, ZBAudioDeviceCallback input, ZBAudioDeviceCallback output)
{
    ZBAudioDeviceLayer* layer = getAudioDeviceLayer();
    if (!layer) {
        ZBLOG("no audio device layer: device %d stays closed", index);
        return nullptr;
    }
    // A device that fails to open is shown to the user except during the retries of
    // superviseDevices.
    return layer->startDevice(index, input, output, blockSize, this, window, !openingQuietly);
}

void ZBAudioEngine::closeDevice(std::atomic<ZBAudioDeviceHandle*>& device)
{
    // The layer stops the callbacks before it frees the handle; the other devices' callbacks
    // only test the pointer for null.
    ZBAudioDeviceHandle* handle = device.exchange(nullptr);
    if (handle && getAudioDeviceLayer())
        getAudioDeviceLayer()->closeDevice(handle);
}

int ZBAudioEngine::openDevices(int main, int second, int input, int newBlockSize, int64_t newWindow, bool force)
{
    // The main device is not opened a second time: its own input callback already delivers its
    // inputs.
    if (input == main)
        input = -1;
    if (second == main)
        second = -1;
    // Compared before blockSize is overwritten; a new size reopens the devices even if the indexes
    // are unchanged.
    const bool blockChanged = newBlockSize != blockSize;
    // Devices opened below are given the new block size and window.
    blockSize = newBlockSize;
    window = newWindow;
    if (force || blockChanged || main != mainIndex)
        supervision = Supervision{};   // the user's choice: watched afresh once it plays
    openDevicesNow(main, second, input, force || blockChanged);
    return 1;
}

// A device is closed and opened again only if its index changed or force is set; a negative index
// leaves it closed. Unlike openDevices it keeps the supervision state.
void ZBAudioEngine::openDevicesNow(int main, int second, int input, bool force)
{
    ZBAudioDeviceLayer* layer = getAudioDeviceLayer();

    if (force || main != mainIndex) {
        // Thresholds learned with the old main device say nothing about the new one, so both start
        // over.
        secondThreshold.store(kStartThreshold);
        inputThreshold.store(kStartThreshold);
        secondUnderrun.store(0);
        inputUnderrun.store(0);
        closeDevice(mainDevice);
        mainIndex = main;
        // Zeroed first, so that with no device or no layer the old channel counts do not live on
        // in the routing.
        mainOutputChannels.store(0);
        mainInputChannels.store(0);
        if (main >= 0 && layer) {
            // The counts are known before the first callback comes.
            mainOutputChannels.store(layer->getOutputChannels(main));
            mainInputChannels.store(layer->getInputChannels(main));
            mainDevice.store(startDevice(main, inputCallback, mainOutputCallback));
        }
    }
    if (force || second != secondIndex) {
        secondThreshold.store(kStartThreshold);
        secondUnderrun.store(0);
        closeDevice(secondDevice);
        secondIndex = second;
        if (second >= 0)
            secondDevice.store(startDevice(second, passInputCallback, secondOutputCallback));
    }
    if (force || input != inputIndex) {
        inputThreshold.store(kStartThreshold);
        inputUnderrun.store(0);
        closeDevice(inputDevice);
        inputIndex = input;
        if (input >= 0)
            inputDevice.store(startDevice(input, inputCaptureCallback, passOutputCallback));
    }
    // Audio queued before the change would otherwise come out late on the new devices.
    secondRing->reset();
    inputRing->reset();
}

void ZBAudioEngine::reopenDevices()
{
    // The force flag makes all three reopen although nothing changed, and restarts the
    // supervision.
    openDevices(mainIndex, secondIndex, inputIndex, blockSize, window, true);
}

// To be called again and again with a clock in seconds. A changed block count is the sign of life;
// without it the main device is retried until it plays or the time runs out.
void ZBAudioEngine::superviseDevices(double now)
{
    ZBAudioDeviceLayer* layer = getAudioDeviceLayer();
    Supervision& s = supervision;
    if (!layer || mainIndex < 0 || s.gaveUp)
        return;
    // The first call starts the stall clock.
    if (s.lastProgress < 0.0)
        s.lastProgress = now;
    const uint64_t blocks = mainBlocks.load(relaxed);
    if (blocks != s.blocksSeen) {
        s.blocksSeen = blocks;
        s.lastProgress = now;
        s.played = true;
        if (s.recovering) {
            ZBLOG("audio device \"%s\" plays again after %.1f s", s.name.c_str(), now - s.recoveryStarted);
            s.recovering = false;
        }
        logDeviceTiming(now);
        return;
    }
    // A device that never played since it was chosen has nothing to lose; its failure to open
    // was reported when it was opened.
    if (!s.played)
        return;
    if (!s.recovering) {
        ZBAudioDeviceHandle* main = mainDevice.load();
        // A device known to be dead is reopened at once; one that is merely silent gets
        // kStallSeconds first.
        const bool dead = !main || !layer->isDeviceRunning(main);
        if (!dead && now - s.lastProgress < kStallSeconds)
            return;
        s.recovering = true;
        s.recoveryStarted = now;
        // Due immediately, so the first attempt is made in this same call.
        s.nextAttempt = now;
        s.name = layer->getDeviceName(mainIndex);
        if (dead)
            ZBLOG("audio device \"%s\" stopped; opening it again", s.name.c_str());
        else
            ZBLOG("audio device \"%s\" gave no block for %.1f s; opening it again", s.name.c_str(),
                  now - s.lastProgress);
    }
    if (now < s.nextAttempt)
        return;
    if (now - s.recoveryStarted >= kGiveUpSeconds) {
        // Ends the attempts and the checks until openDevices resets the supervision.
        s.gaveUp = true;
        ZBLOG("audio device \"%s\" did not come back in %.0f s", s.name.c_str(), kGiveUpSeconds);
        layer->reportLostDevice(s.name);
        return;
    }
    s.nextAttempt = now + kRetrySeconds;
    // openDevicesNow is used because a forced openDevices would reset the supervision and, with
    // it, the time at which to give up.
    openingQuietly = true;
    openDevicesNow(mainIndex, secondIndex, inputIndex, true);
    openingQuietly = false;
}

void ZBAudioEngine::logDeviceTiming(double now)
{
    Supervision& s = supervision;
    ZBAudioDeviceLayer* layer = getAudioDeviceLayer();
    ZBAudioDeviceHandle* main = mainDevice.load();
    if (s.nextTimingLog < 0.0) {
        // The first count starts now, with the device playing.
        ZBDeviceTiming discarded;
        // Timing is counted since the previous call, so this reading is thrown away to leave the
        // time before playing out of the first log line.
        if (layer && main)
            layer->takeDeviceTiming(main, discarded);
        s.nextTimingLog = now + kTimingLogSeconds;
        return;
    }
    if (now < s.nextTimingLog)
        return;
    s.nextTimingLog = now + kTimingLogSeconds;
    ZBDeviceTiming t;
    // A stretch without blocks is not logged; the next attempt comes a full interval later.
    if (!layer || !main || !layer->takeDeviceTiming(main, t) || t.blocks == 0)
        return;
    ZBLOG("audio timing: %llu blocks of %.2f ms, callback p99.9 %.3f ms (longest %.3f ms), wake-up lateness "
          "p99.9 %.3f ms (longest %.3f ms), %llu cycles reported missed",
          static_cast<unsigned long long>(t.blocks), t.blockMicros / 1000.0, t.callbackP999 / 1000.0,
          t.callbackLongest / 1000.0, t.latenessP999 / 1000.0, t.latenessLongest / 1000.0,
          static_cast<unsigned long long>(t.xruns));
}

ZBAudioEngine::Pair ZBAudioEngine::getRouting(Route route) const
{
    return unpackPair(routing[route].load(relaxed));
}

void ZBAudioEngine::setRouting(Route route, int s, int n)
{
    Pair pair{-1, -1};
    // Selections count the stereo pairs first, then the single channels. With n = 4, 1 is {0, 1},
    // 2 is {2, 3}, 3 is {0, 0} and 6 is {3, 3}; 0 is unrouted. Larger values are not refused here,
    // but addBus skips channels that the device lacks.
    if (s >= 1 && s <= n / 2)
        pair = {2 * s - 2, 2 * s - 1};
    else if (s > n / 2)
        pair = {s - 1 - n / 2, s - 1 - n / 2};
    routing[route].store(packPair(pair.left, pair.right), relaxed);
}

void ZBAudioEngine::updateMasterPath()
{
    const Pair a = getRouting(kDeckAOut);
    // When both decks and the aux bus go to the same stereo pair, the master bus can replace the
    // three. This must be worked out again after a change to one of these routings.
    const bool on = a.left >= 0 && a.left != a.right && getRouting(kDeckBOut) == a && getRouting(kAuxOut) == a;
    masterPath.store(on ? 1 : 0);
}

void ZBAudioEngine::setDeckOutputRouting(int deck, int selection)
{
    if (deck != 0 && deck != 1)
        return;
    // The pair is computed from the present channel count and not again when the main device
    // changes, so routings have to be set after the device is opened.
    setRouting(deck == 0 ? kDeckAOut : kDeckBOut, selection, mainOutputChannels.load());
    updateMasterPath();
}

void ZBAudioEngine::setDeckInputRouting(int deck, int selection)
{
    if (deck != 0 && deck != 1)
        return;
    setRouting(deck == 0 ? kDeckAIn : kDeckBIn, selection, mainInputChannels.load());
}

void ZBAudioEngine::setSamplerMicOutputRouting(int selection)
{
    setRouting(kAuxOut, selection, mainOutputChannels.load());
    updateMasterPath();
}

void ZBAudioEngine::setHeadphonesRouting(int selection)
{
    setRouting(kPhonesOut, selection, mainOutputChannels.load());
}

void ZBAudioEngine::setMicInputRouting(int selection)
{
    setRouting(kMicIn, selection, mainInputChannels.load());
}

void ZBAudioEngine::setZoneOutputRouting(int, int) {}

void ZBAudioEngine::setLimiter(bool on)
{
    if (on) {
        limiter->reset();
        limiter->start();
    } else {
        limiter->stop();
    }
}

// Calls must not overlap. A null callback removes the tap. The old one may still be called after
// the return, until the next rendered piece adopts the change.
void ZBAudioEngine::setOutputCallback(ZBOutputTap callback, void* user)
{
    // Claim the pending slot; the audio thread holds it only for two loads.
    for (;;) {
        int state = tapState.load(std::memory_order_acquire);
        if (state == kTapAdopting) {
            std::this_thread::yield();
            continue;
        }
        // Also succeeds on a published tap not yet adopted, so the latest call wins. The weak
        // exchange may fail without cause; the loop repeats it.
        if (tapState.compare_exchange_weak(state, kTapWriting, std::memory_order_acquire))
            break;
    }
    pendingTap = callback;
    pendingTapUser = user;
    // Release, so the audio thread sees both pending fields once it sees this state.
    tapState.store(kTapPublished, std::memory_order_release);
}

void ZBAudioEngine::adoptPendingTap()
{
    int expected = kTapPublished;
    // The plain load keeps the usual case cheap. If the exchange fails, the audio thread does not
    // wait but looks again at the next piece.
    if (tapState.load(relaxed) != kTapPublished ||
        !tapState.compare_exchange_strong(expected, kTapAdopting, std::memory_order_acquire))
        return;
    tap = pendingTap;
    tapUser = pendingTapUser;
    tapState.store(kTapIdle, std::memory_order_release);
}

bool ZBAudioEngine::startRecording(const char* utf8Path)
{
    return recorder->start(ZBString(utf8Path));
}

void ZBAudioEngine::stopRecording()
{
    recorder->stop();
}

float ZBAudioEngine::getRecordedSeconds() const
{
    return recorder ? recorder->getRecordedSeconds() : 0.0f;
}

bool ZBAudioEngine::isRecording() const
{
    return recorder && recorder->isRecording();
}

int ZBAudioEngine::getOutputLatency()
{
    ZBAudioDeviceHandle* main = mainDevice.load();
    ZBAudioDeviceLayer* layer = getAudioDeviceLayer();
    return main && layer ? layer->getOutputLatency(main) : 0;
}

ZBAudioRoutingDefaults ZBAudioEngine::getDefaultRoutings(int outputs, int inputs, bool splitStereo)
{
    // The values are selections as setRouting reads them. Two inputs give microphone selection 2,
    // which is channel 0 alone; with 2 or 3 inputs both decks share the first pair.
    ZBAudioRoutingDefaults d{};
    d.deckOutputs = outputs > 1 ? 1 : 0;
    d.headphones = outputs >= 4 ? 2 : 0;
    d.microphoneInput = inputs > 0 ? inputs / 2 + 1 : 0;
    d.deckAInput = inputs >= 2 ? 1 : 0;
    d.deckBInput = inputs >= 2 ? (inputs < 4 ? 1 : 2) : 0;
    if (splitStereo && outputs >= 2) {
        // Split stereo puts decks and headphones on one channel each: with two outputs, selection
        // 2 is channel 0 and selection 3 is channel 1.
        d.deckOutputs = outputs / 2 + 1;
        d.headphones = outputs / 2 + 2;
    }
    return d;
}

// --- Device callbacks ---

int ZBAudioEngine::mainOutputCallback(float* frames, int count, int channels, void* engine)
{
    return static_cast<ZBAudioEngine*>(engine)->renderMainOutput(frames, count, channels);
}

int ZBAudioEngine::inputCallback(float* frames, int count, int channels, void* engine)
{
    return static_cast<ZBAudioEngine*>(engine)->processInput(frames, count, channels);
}

int ZBAudioEngine::secondOutputCallback(float* frames, int count, int channels, void* engine)
{
    return static_cast<ZBAudioEngine*>(engine)->renderSecondOutput(frames, count, channels);
}

// The second device is used for output only, so its input is ignored.
int ZBAudioEngine::passInputCallback(float*, int count, int, void*)
{
    return count;
}

int ZBAudioEngine::inputCaptureCallback(float* frames, int count, int channels, void* engine)
{
    static_cast<ZBAudioEngine*>(engine)->captureInput(frames, count, channels);
    return count;
}

int ZBAudioEngine::passOutputCallback(float* frames, int count, int channels, void*)
{
    // The input device's own outputs stay silent.
    if (frames && count > 0 && channels > 0)
        std::memset(frames, 0, size_t(count) * size_t(channels) * sizeof(float));
    return count;
}

void ZBAudioEngine::captureInput(const float* in, int frames, int channels)
{
    if (!in || channels < 1)
        return;
    for (int done = 0; done < frames;) {
        // captureMono holds kBusFrames samples, so longer blocks are taken in parts.
        const int piece = std::min(frames - done, kBusFrames);
        const float* block = in + size_t(done) * size_t(channels);
        float* mono = captureMono.get();
        for (int i = 0; i < piece; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += block[i * channels + c];
            // Summed, not averaged, so a signal on a single channel keeps its level.
            mono[i] = sum;
        }
        inputRing->write(mono, int32_t(piece) * int32_t(sizeof(float)));
        done += piece;
    }
}

// --- Main output ---

int ZBAudioEngine::renderMainOutput(float* out, int frames, int channels)
{
    // Any block size works: the mixer and the buses see pieces of at most kPieceFrames.
    for (int done = 0; done < frames;) {
        const int piece = std::min(frames - done, kPieceFrames);
        renderPiece(out + size_t(done) * size_t(channels), piece, channels);
        done += piece;
    }
    // Counts callbacks, not pieces, and does so even without a mixer, because superviseDevices
    // watches the device itself.
    mainBlocks.fetch_add(1, relaxed);
    return mixer ? frames : 0;
}

void ZBAudioEngine::clearLiveInputs(int frames)
{
    if (!liveInputs || !microphone)
        return;
    CLiveInputSource* targets[3] = {liveInputs[0], liveInputs[1], microphone};
    for (CLiveInputSource* target : targets)
        if (target)
            std::memset(target->getBuffer(), 0,
                        size_t(std::min(frames, target->getBufferFrames())) * 2 * sizeof(float));
}

void ZBAudioEngine::renderPiece(float* out, int frames, int channels)
{
    // A main device without inputs has no channels to process, so the separate input device is
    // read here. If it has inputs, processInputPiece reads the ring instead; the two conditions
    // exclude each other, so a block is not taken twice.
    if (inputDevice.load(relaxed) && mainInputChannels.load(relaxed) == 0) {
        // A failed read leaves silence in the live inputs, not the previous block again.
        if (readInput(mainMono.get(), frames))
            processInputPiece(mainMono.get(), frames, 1, true);
        else
            clearLiveInputs(frames);
    }
    // Cleared because addBus only adds; without a mixer this silence is the output.
    std::memset(out, 0, size_t(frames) * size_t(channels) * sizeof(float));
    if (!mixer)
        return;
    float* deckOuts[2] = {buses[kBusDeckA].get(), buses[kBusDeckB].get()};
    float* master = buses[kBusMaster].get();
    float* phones = buses[kBusPhones].get();
    mixer->renderOutputs(deckOuts, buses[kBusAux].get(), phones, master, frames);

    // The second output gets the headphones bus; 8 bytes are one stereo frame of floats. With no
    // second device nothing is written, as nobody would read it.
    if (secondDevice.load(relaxed))
        secondRing->write(phones, int32_t(frames) * 8);

    // A new tap takes effect between pieces, never within one.
    adoptPendingTap();
    if (tap)
        tap(master, frames, 2, tapUser);
    if (recorder->isRecording())
        recorder->write(master, frames);
    // After the tap and the recorder, which therefore get the master before limiting.
    limiter->process(master, frames, 0.0f);

    const Pair deckA = getRouting(kDeckAOut);
    // Only this path carries the limited master; with separate routings the buses go out without
    // the limiter.
    if (masterPath.load(relaxed)) {
        addBus(out, frames, channels, master, deckA);
    } else {
        addBus(out, frames, channels, buses[kBusDeckA].get(), deckA);
        addBus(out, frames, channels, buses[kBusDeckB].get(), getRouting(kDeckBOut));
        addBus(out, frames, channels, buses[kBusAux].get(), getRouting(kAuxOut));
    }
    addBus(out, frames, channels, phones, getRouting(kPhonesOut));
}

// --- Input ---

int ZBAudioEngine::processInput(float* in, int frames, int channels)
{
    if (!liveInputs || !microphone)
        return 0;
    for (int done = 0; done < frames;) {
        const int piece = std::min(frames - done, kPieceFrames);
        processInputPiece(in + size_t(done) * size_t(channels), piece, channels, false);
        done += piece;
    }
    return frames;
}

int ZBAudioEngine::processInputPiece(const float* in, int frames, int channels, bool intoMicrophoneToo)
{
    if (!liveInputs || !microphone || !liveInputs[0] || !liveInputs[1])
        return 0;
    float* deckA = liveInputs[0]->getBuffer();
    float* deckB = liveInputs[1]->getBuffer();
    float* mic = microphone->getBuffer();
    // The smallest buffer sets the length, so none of the three is overrun.
    frames = std::min({frames, liveInputs[0]->getBufferFrames(), liveInputs[1]->getBufferFrames(),
                       microphone->getBufferFrames()});
    const size_t bytes = size_t(frames) * 2 * sizeof(float);
    // Cleared first, so an input with no routed channel is silent instead of repeating its last
    // block.
    std::memset(deckA, 0, bytes);
    std::memset(deckB, 0, bytes);
    std::memset(mic, 0, bytes);

    if (inputDevice.load(relaxed) && mainInputChannels.load(relaxed) > 0) {
        if (readInput(mic, frames)) {
            // The mono samples lie in the front half of the buffer and are spread to stereo from
            // the back. For 3 frames, i = 2 fills slots 4 and 5, then i = 1 fills 2 and 3; going
            // forwards would overwrite samples not yet read.
            for (int i = frames - 1; i >= 0; --i)
                mic[2 * i] = mic[2 * i + 1] = mic[i];
        } else {
            std::memset(mic, 0, bytes);
        }
    }
    const Pair a = getRouting(kDeckAIn);
    const Pair b = getRouting(kDeckBIn);
    const Pair m = getRouting(kMicIn);
    for (int c = 0; c < channels; ++c) {
        takeChannel(deckA, in, frames, channels, c, a, false);
        takeChannel(deckB, in, frames, channels, c, b, false);
        // Added, because the buffer may already hold the separate input device's sound.
        takeChannel(mic, in, frames, channels, c, m, true);
    }
    if (intoMicrophoneToo)
        takeChannel(mic, in, frames, channels, 0, Pair{0, 0}, true);
    return frames;
}

bool ZBAudioEngine::readInput(float* dst, int frames)
{
    const int32_t bytes = int32_t(frames) * int32_t(sizeof(float));
    if (inputRing->read(dst, bytes)) {
        // More than the threshold waiting: the input runs ahead; drop whole blocks to catch up.
        const int32_t limit = inputThreshold.load(relaxed) * int32_t(sizeof(float));
        // With a limit of 512 frames, 700 waiting and blocks of 128, two blocks are dropped: 572,
        // then 444.
        while (inputRing->getUsed() >= limit && inputRing->read(nullptr, bytes)) {
        }
        return true;
    }
    std::memset(dst, 0, size_t(bytes));
    // Missed frames add up over calls, and good reads in between do not reset them. With pieces of
    // 256, the eighth miss reaches 2048 and doubles the threshold, so more audio may wait in the
    // ring before blocks are dropped.
    const int count = inputUnderrun.load(relaxed) + frames;
    if (count >= kUnderrunStep) {
        const int threshold = inputThreshold.load(relaxed);
        if (threshold < kInputThresholdLimit)
            inputThreshold.store(threshold * 2, relaxed);
        inputUnderrun.store(0, relaxed);
    } else {
        inputUnderrun.store(count, relaxed);
    }
    return false;
}

// --- Second output ---

int ZBAudioEngine::renderSecondOutput(float* out, int frames, int channels)
{
    for (int done = 0; done < frames;) {
        const int piece = std::min(frames - done, kPieceFrames);
        // The max keeps a negative channel count from moving the pointer backwards.
        renderSecondPiece(out + size_t(done) * size_t(std::max(channels, 0)), piece, channels);
        done += piece;
    }
    return frames;
}

int ZBAudioEngine::renderSecondPiece(float* out, int frames, int channels)
{
    // A device with one channel or none gets no headphones sound, only silence.
    if (channels <= 1) {
        if (channels == 1)
            std::memset(out, 0, size_t(frames) * sizeof(float));
        return frames;
    }
    const int32_t bytes = int32_t(frames) * 8;
    // The stereo frames are read straight into the device buffer, which has room for them because
    // there are at least two channels here.
    if (secondRing->read(out, bytes)) {
        const int32_t limit = secondThreshold.load(relaxed) * 8;
        while (secondRing->getUsed() >= limit && secondRing->read(nullptr, bytes)) {
        }
        if (channels > 2) {
            // Spread from the last frame back, since the wider frames overlap the stereo data.
            // With 4 channels, frame 1 moves from slots 2 and 3 to 4 to 7 before frame 0 fills 0
            // to 3. Left and right are saved first, as a frame can overwrite its own source.
            for (int f = frames - 1; f >= 0; --f) {
                const float left = out[2 * f];
                const float right = out[2 * f + 1];
                for (int c = 0; c < channels; ++c)
                    out[f * channels + c] = (c % 2 == 0) ? left : right;
            }
        }
        return frames;
    }
    std::memset(out, 0, size_t(frames) * size_t(channels) * sizeof(float));
    // Works like the underrun count in readInput, but the threshold may grow to
    // kSecondThresholdLimit.
    const int count = secondUnderrun.load(relaxed) + frames;
    if (count >= kUnderrunStep) {
        const int threshold = secondThreshold.load(relaxed);
        if (threshold < kSecondThresholdLimit)
            secondThreshold.store(threshold * 2, relaxed);
        secondUnderrun.store(0, relaxed);
    } else {
        secondUnderrun.store(count, relaxed);
    }
    return frames;
}
