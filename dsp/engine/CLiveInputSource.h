#pragma once

#include <atomic>
#include <memory>

#include "dsp/engine/ZBAudioSource.h"

class CSoundSource;
class ZBTimecodeAnalyzer;

// The audio source of one live input. The engine writes each block's input frames into its
// buffer before the mixer renders; it either passes them through or, in timecode mode, reads a
// timecode signal from them and lets the linked deck play under its control (speed, direction and
// jumps to the position the signal carries).
class CLiveInputSource : public ZBAudioSource {
public:
    static constexpr int kMinBufferFrames = 4410;
    static constexpr int kFramesPerValue = 4480;   // track frames per timecode value step

    // deck may be null (the microphone input). bufferFrames below 4410 is raised to 4410.
    CLiveInputSource(CSoundSource* deck, int bufferFrames);
    ~CLiveInputSource() override;

    // GUI or controller thread. On switches the deck's key lock off, off restores the saved flag.
    void setTimecodeMode(bool on);
    bool isTimecodeMode() const { return timecodeMode.load() != 0; }
    // GUI or controller thread: remembers the deck's key-lock flag.
    void saveKeyLock();

    // The engine's side (audio thread): the input frames of the current block.
    float* getBuffer() { return buffer.get(); }
    int getBufferFrames() const { return bufferFrames; }

    // Written by the deck control layer: 0 absolute timecode, nonzero relative.
    std::atomic<int> relativeMode{0};

    void playPause(bool play) override;
    bool isLoaded() override;
    double getPosition() override;
    int getLengthSamples() override;
    double getLengthSeconds() override;
    double getBpm() override;
    bool getBeatInfo(double position, int& section, int& bar, int& beat, double& barPhase, double& beatPhase,
                     double& bpm, double& barLength, double& beatLength) override;
    void render(float* out, int frameCount) override;   // audio thread
    void syncPhase(int pass) override;                  // audio thread

private:
    const int bufferFrames;
    std::unique_ptr<float[]> buffer;
    CSoundSource* const deck;
    std::atomic<int> timecodeMode{0};
    int lastAccepted = 0;   // audio thread
    std::atomic<int> savedKeyLock{0};
    std::unique_ptr<ZBTimecodeAnalyzer> analyzer;
};
