#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "dsp/engine/ZBAudioSource.h"
#include "dsp/engine/ZBLockedList.h"

class CEffect;

// The process-wide list of mixer channels: created once at start-up, before the first channel,
// and destroyed at shutdown after the last. Channels add and remove themselves.
void createMixerChannelRegistry();
void destroyMixerChannelRegistry();
ZBLockedList* getMixerChannelRegistry(); // null outside those two calls

// The source the mixer sees for a deck, the microphone or the master: it renders the source it
// wraps and runs the block through 32 effect slots and an insert list. A plain channel has no
// effects. The slots of a full channel:
//   0, 1 tremolo and auto-pan; 2..7 flanger variants 5, 0, 1, 2, 3, 4; 10 stereo delay;
//   11 three-band EQ (always on); 15 bit crusher; 16 beat splice; 17 low-pass and 18 high-pass
//   cutoff; 19 the filter knob (always on). Slots 8 and 9 hold the reverbs once they exist.
// Every effect but the EQ starts silent (mix or amount 0).
//
// Threads: render() and syncPhase() run on the audio thread. The effect and EQ setters and the
// getters run on GUI, controller and script threads; the effects take new values at their next
// block. setPendingSource hands a new source over; the audio thread swaps it in at its next render.
class ZBMixerChannel : public ZBAudioSource {
public:
    static constexpr int kSlotCount = 32;
    static constexpr int kEqualizerSlot = 11;
    static constexpr int kFilterKnobSlot = 19;

    // source may be null (the master channel); owner is handed to every effect.
    ZBMixerChannel(ZBAudioSource* source, void* owner, bool plain);
    ~ZBMixerChannel() override;
    ZBMixerChannel(const ZBMixerChannel&) = delete;
    ZBMixerChannel& operator=(const ZBMixerChannel&) = delete;

    // Forwarded to the wrapped source; without one: nothing, false, 0, -1 for the length.
    void playPause(bool play) override;
    bool isLoaded() override;
    double getPosition() override;
    int getLengthSamples() override;
    double getLengthSeconds() override;
    double getBpm() override;
    bool getBeatInfo(double position, int& section, int& bar, int& beat, double& barPhase, double& beatPhase,
                     double& bpm, double& barLength, double& beatLength) override;
    // Audio thread: the source (after a pending swap), a 1e-25 offset against denormals, the
    // slots in order, then the inserts.
    void render(float* out, int frameCount) override;
    void syncPhase(int pass) override;

    // Any thread: the source to render from the next block on.
    virtual void setPendingSource(ZBAudioSource* source);

    // byAmount: a dry/wet effect is switched by its mix (1 or 0) rather than started or stopped.
    void setEffectOn(int slot, bool on, bool byAmount);
    void setEffectAmount(int slot, float amount); // 0..1
    void setEffectParam1(int slot, float value);  // 0..1, on the slots that have a first knob
    void setEffectParam2(int slot, float value);  // 0..1, on the slots that have a second knob
    float getEffectAmount(int slot);
    float getEffectParam1(int slot);
    float getEffectParam2(int slot);
    // Writes the parameter's value text into text (at least 128 bytes), with the unit appended
    // when the effect asks for it (after a blank when withBlank). Always returns false.
    bool getEffectParamText(int slot, int parameter, char* text, bool withBlank);

    // Bands 0 low, 1 middle, 2 high. A killed band sits at -40 dB and reads -90.
    void setEqGain(int band, float dB);
    void setEqKill(int band, bool on);
    float getEqGain(int band);

    CEffect* getEffect(int slot) const; // null for an empty slot or one outside 0..31
    ZBLockedList& getInsertList() { return *inserts; }

private:
    CEffect* effectAt(int slot) const { return slot >= 0 && slot < kSlotCount ? slots[slot].get() : nullptr; }
    int param1Index(int slot) const;
    CEffect* equalizer();
    // The tempo handed to the effects with each block: the source's, 0 without one.
    float blockTempo() { return static_cast<float>(getBpm()); }

    std::array<std::unique_ptr<CEffect>, kSlotCount> slots;
    std::unique_ptr<ZBLockedList> inserts;
    bool plain;
    std::atomic<ZBAudioSource*> source;
    std::atomic<ZBAudioSource*> pendingSource{nullptr};
    std::atomic<int> eqKill[3] = {0, 0, 0};
    std::atomic<float> eqGainDb[3] = {0.0f, 0.0f, 0.0f};
    void* owner;
};
