#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/engine/ZBAudioSource.h"
#include "opengl_directx/DeckLinkDevice.h"
#include "opengl_directx/ZBLiveVideoFrames.h"
#include "platform/ZBDeckLink.h"

class DeckLinkDeviceDiscovery;
class ZBRenderContext;
class ZBRingBuffer;
class ZBTexture;

// Live picture and sound from a capture card: an audio source whose render slot plays the card's
// audio (resampled from 48 kHz to 44.1 kHz) and whose RenderToTexture uploads the latest captured
// frame. It watches for devices and captures from the first that arrives, in the display mode
// that matches the requested size, rate and scan. Nothing in the program makes one yet.
//
// Threads: the device notifications and the capture callbacks arrive on the layer's threads; the
// audio thread calls render (slot 16); the render thread calls RenderToTexture; the owner
// constructs and destroys.
class ZBLiveVideoBlackmagic : public ZBAudioSource, public DeckLinkDeviceOwner {
public:
    ZBLiveVideoBlackmagic(int32_t selfId, int32_t engine, int32_t width, int32_t height, double frameRate,
                          bool interlaced, int32_t audioLatency);
    ~ZBLiveVideoBlackmagic() override;

    ZBLiveVideoBlackmagic(const ZBLiveVideoBlackmagic&) = delete;
    ZBLiveVideoBlackmagic& operator=(const ZBLiveVideoBlackmagic&) = delete;

    // ZBAudioSource
    void playPause(bool play) override;
    bool isLoaded() override;
    double getPosition() override;
    int getLengthSamples() override;
    double getLengthSeconds() override;
    double getBpm() override;
    bool getBeatInfo(double position, int& section, int& bar, int& beat, double& barPhase, double& beatPhase,
                     double& bpm, double& barLength, double& beatLength) override;
    void render(float* out, int frameCount) override;
    void syncPhase(int pass) override;

    // Audio thread: frames stereo frames from the ring, or silence when that many are not there.
    void readAudio(float* destination, int32_t frames);
    // Render thread: uploads the frame that arrived since the last call.
    void RenderToTexture(const std::shared_ptr<ZBRenderContext>& context);
    // Render thread: the uploaded frame, null before the first.
    ZBTexture* getTexture() const { return texture.get(); }

    // Prints every device with its attributes, connections and display modes to standard output.
    static void listDeckLinkDevices();

    // The layer's notification threads.
    void deviceArrivedCallback(const std::shared_ptr<zbdecklink::Device>& device);
    void deviceRemovedCallback(const std::shared_ptr<zbdecklink::Device>& device);

    // For the devices (capture thread) and tests.
    ZBRingBuffer& getAudioRing() override { return *audioRing; }
    ZBLiveVideoFrames& getFrames() override { return frames; }
    int32_t getEngine() const { return engine; }
    int32_t getSelfId() const { return selfId; }
    // Any thread: the devices that arrived and were initialised.
    size_t getDeviceCount();
    // Any thread: whether the device at index is capturing.
    bool isCapturing(size_t index);

private:
    int32_t selfId, engine;
    int32_t width, height;
    double frameRate;
    bool interlaced;
    ZBLiveVideoFrames frames;
    std::unique_ptr<ZBRingBuffer> audioRing;
    std::unique_ptr<ZBTexture> texture;   // render thread
    std::mutex devicesLock;               // notification threads and the owner, never the audio thread
    std::vector<std::unique_ptr<DeckLinkDevice>> devices;
    std::unique_ptr<DeckLinkDeviceDiscovery> discovery;
};
