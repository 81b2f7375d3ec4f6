#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class ZBAudioSource;

// Beats (or cycles per beat) for a knob position x = parameter / 1000, shared by the effects that
// follow the tempo. Every threshold is a strict "greater than".
float beatMultiple3(float x); // 2, 1 or 0.5
float beatMultiple5(float x); // 16, 8, 4, 2 or 1
float beatMultiple7(float x); // 16, 8, 4, 2, 1, 0.5 or 0.25

// Start-up and shutdown hooks of the effects; nothing needs preparing, both report success.
bool initializeEffects();
bool uninitializeEffects();

// Base of the audio effects. An effect transforms a block of interleaved stereo float frames
// (left at 2k, right at 2k + 1, 44100 Hz) in place. It is stopped or running; a stopped effect
// leaves the audio alone. How much is heard is either a dry/wet mix applied around process()
// (hasDryWet true, driven by processMix) or parameter 0 read by the effect itself (hasDryWet
// false, driven by processByAmount).
//
// Threads: process, processMix and processByAmount run on the audio thread. start, stop, reset,
// setMix and setParameter may be called from the control thread at the same time; they touch only
// atomics, and state the audio thread works on (delay lines, filter histories, phases) is cleared
// by the audio thread itself at its next block, never by the caller. Nothing allocates after
// construction.
//
// The order of the virtual operations is fixed; the reserved ones hold their places.
class CEffect {
public:
    // Largest block process() accepts at once; processMix and processByAmount cut longer blocks
    // into pieces of this size.
    static constexpr int kMaxBlockFrames = 4410;

    // owner: whoever built the effect (kept, never used); source: asked for its tempo by effects
    // that follow the beat, may be null, not owned.
    CEffect(void* owner, ZBAudioSource* source);
    virtual ~CEffect();
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    virtual void reserved1();
    virtual int reserved2();
    virtual int reserved3();
    virtual int reserved4(int32_t& first, int32_t& second);
    virtual void reserved5();
    virtual void reserved6();

    virtual void start(); // any thread
    virtual void stop();  // any thread
    // Any thread: asks for the signal memory to be cleared (never the parameters).
    virtual void reset();

    virtual void setMix(float value); // any thread; stored as given
    virtual float getMix();           // any thread
    virtual bool hasDryWet();

    // Audio thread. Starts the effect with the first audible block and stops and resets it when
    // the mix is 0 or less (or NaN); in between blends process()'s output with the dry block.
    virtual void processMix(float* block, int frames, float bpm);
    // Audio thread. The same, with parameter 0 > 0 as "audible" and no blending.
    virtual void processByAmount(float* block, int frames, float bpm);
    // Audio thread. The effect's own transformation; does nothing while stopped.
    virtual void process(float* block, int frames, float bpm) = 0;

    virtual int reserved7();

    // Any thread. Fills the caller's 8-bit text buffers (each non-null one gets a terminating zero
    // first); a null name writes nothing. Nonzero: the caller appends the unit to the value.
    virtual int getParameterText(int index, char* name, char* value, char* unit);
    virtual int getParameter(int index);            // any thread; 0 for unknown indices
    virtual void setParameter(int index, int value); // any thread; unknown indices do nothing

    virtual void reserved8();
    virtual void reserved9();
    virtual void reserved10();

    bool isRunning() const { return running.load(std::memory_order_acquire) != 0; } // any thread

protected:
    // Any thread: marks the signal memory for clearing; the audio thread takes the mark at the
    // start of its next block.
    void requestReset() { resetRequested.store(true, std::memory_order_release); }
    // Audio thread: true once per request.
    bool takeResetRequest()
    {
        return resetRequested.load(std::memory_order_relaxed) && resetRequested.exchange(false, std::memory_order_acquire);
    }

    void* owner;
    std::atomic<int32_t> running{0};
    std::atomic<float> mix{1.0f};
    std::unique_ptr<float[]> scratch; // kMaxBlockFrames stereo frames: the wet copy in processMix
    ZBAudioSource* source;

private:
    std::atomic<bool> resetRequested{false};
};
