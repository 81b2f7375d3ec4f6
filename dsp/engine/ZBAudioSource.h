#pragma once

// The interface of everything the mixer can play: deck players, sampler slots, the preview
// player, live inputs, the mix zone and the mixer channels that wrap another source.
//
// Units: positions and lengths in stereo frames at 44100 Hz; audio is interleaved stereo float
// (left, right) in -1..1.
//
// Calling contract of one audio block, driven by the mixer on the audio thread:
//   1. syncPhase(0) on every source, then syncPhase(1) on every source, then syncPhase(2);
//   2. render() on every source, each into its own buffer.
// So a source never relies on another having rendered the current block while it prepares, and
// may rely on every source having seen all three passes when it renders.
//
// The getters are called from the GUI thread and controller scripts while the audio thread
// renders; implementations answer them from atomics, without locks.
//
// The order of the virtual operations is fixed (subclasses add theirs after getMixOutPosition);
// the reserved slots hold their places and are called by nothing.
class ZBAudioSource {
public:
    virtual ~ZBAudioSource();

    // GUI thread: true starts playing, false pauses.
    virtual void playPause(bool play) = 0;
    // Any thread: the source has material it can play.
    virtual bool isLoaded() = 0;

    virtual void reserved3();
    virtual bool reserved4();
    virtual void reserved5();

    // Any thread. Playback speed ratio.
    virtual double getSpeed();
    // Any thread. Play position in frames.
    virtual double getPosition() = 0;
    virtual int getLengthSamples() = 0;
    virtual double getLengthSeconds() = 0;
    // Any thread. Tempo at the play position in beats per minute.
    virtual double getBpm() = 0;
    // Any thread. Beats per bar and the two further signature values.
    virtual void getTimeSignature(int& beatsPerBar, int& value2, int& value3);
    // Any thread. A negative position means the play position; true when it lies on a grid.
    virtual bool getBeatInfo(double position, int& section, int& bar, int& beat, double& barPhase,
                             double& beatPhase, double& bpm, double& barLength, double& beatLength) = 0;
    // Any thread. resolution in 1/64 beat; mode -1 floor, 0 nearest, 1 next.
    virtual double snapToGrid(double position, int resolution, int mode);
    virtual double getGridPosition(int bar, int beat, int step);
    virtual void onQuantizedCommand(int command);

    // Audio thread: writes frameCount interleaved stereo frames into out.
    virtual void render(float* out, int frameCount) = 0;
    // Audio thread: preparation pass 0, 1 or 2, before any source renders the block.
    virtual void syncPhase(int pass) = 0;

    virtual void setCurrentCuePosition(double position);
    virtual void reserved19();
    virtual void reserved20();
    virtual void reserved21();
    virtual void reserved22();
    virtual double reserved23();
    virtual double reserved24();
    virtual double reserved25();
    // Any thread. Frame position at which the automix treats the material as ended; a value not
    // above half the length (the default -1 included) means there is none.
    virtual double getMixOutPosition();
};
