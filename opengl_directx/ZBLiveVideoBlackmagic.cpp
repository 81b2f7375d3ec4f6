/*
 * Connects capture cards to the program's audio and picture paths. Discovery reports devices, each
 * is wrapped and listed, and the first one listed starts capturing; the devices reach the audio
 * ring and the frame buffers through this owner. The audio thread drains the ring in render, while
 * the render thread claims frames and uploads them to one texture. The mutex covers only the
 * device list; sound and picture pass through the ring and the frame buffers without it.
 */
#include "opengl_directx/ZBLiveVideoBlackmagic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ZBLogging.h"
#include "common/ZBRingBuffer.h"
#include "gui/ZBTexture.h"
#include "opengl_directx/DeckLinkDevice.h"
#include "opengl_directx/DeckLinkDeviceDiscovery.h"

#define LIVELOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

using namespace zbdecklink;

// Each frame buffer is sized for the largest picture at 4 bytes per pixel, whatever size was
// requested, since a card may deliver another mode. The ring holds 8 bytes per stereo float frame
// of latency, at least 128 frames, plus 16384 bytes: a latency of 512 gives 4096 + 16384 = 20480
// bytes.
ZBLiveVideoBlackmagic::ZBLiveVideoBlackmagic(int32_t selfId, int32_t engine, int32_t width, int32_t height,
                                             double frameRate, bool interlaced, int32_t audioLatency)
    : selfId(selfId),
      engine(engine),
      width(width),
      height(height),
      frameRate(frameRate),
      interlaced(interlaced),
      frames(size_t(DeckLinkDevice::kMaxWidth) * size_t(DeckLinkDevice::kMaxHeight) * 4),
      audioRing(std::make_unique<ZBRingBuffer>(std::max(audioLatency, 128) * 8 + 16384, true))
{
    LIVELOG("ZBLiveVideoBlackmagic CREATE selfId=%d, engine=%d (%dx%d, %.2f fps, interlaced=%d), audioLatency=%d",
            selfId, engine, width, height, frameRate, interlaced ? 1 : 0, audioLatency);
    // On failure discovery stays null: no device arrives, the object remains usable, and the
    // destructor tests the pointer for this case.
    const Result result = initializeThread();
    if (result != kOk) {
        fprintf(stderr, "Initialization of COM failed - result = %08x.\n", unsigned(result));
        return;
    }
    // Comes last because a device may be announced as soon as discovery is enabled, and the
    // callback needs the list, ring and frames.
    discovery = std::make_unique<DeckLinkDeviceDiscovery>(this);
    if (discovery->hasDiscovery())
        discovery->enable();
}

ZBLiveVideoBlackmagic::~ZBLiveVideoBlackmagic()
{
    LIVELOG("ZBLiveVideoBlackmagic DESTROY selfId=%d", selfId);
    // Done before devicesLock is taken: the notification callbacks take that lock themselves, so a
    // disable that waited for them could not finish while it was held.
    if (discovery)
        discovery->disable();
    {
        std::lock_guard<std::mutex> guard(devicesLock);
        for (auto& device : devices)
            if (device->isCapturing())
                device->stopCapture();
        // The devices hold a pointer to this owner, so they go while its ring and frame buffers
        // still exist.
        devices.clear();
    }
    discovery.reset();
    texture.reset();
}

void ZBLiveVideoBlackmagic::playPause(bool) {}

bool ZBLiveVideoBlackmagic::isLoaded()
{
    return true;
}

// A live input has no timeline, so position, length and tempo all answer 0.
double ZBLiveVideoBlackmagic::getPosition()
{
    return 0;
}

int ZBLiveVideoBlackmagic::getLengthSamples()
{
    return 0;
}

double ZBLiveVideoBlackmagic::getLengthSeconds()
{
    return 0;
}

double ZBLiveVideoBlackmagic::getBpm()
{
    return 0;
}

bool ZBLiveVideoBlackmagic::getBeatInfo(double, int&, int&, int&, double&, double&, double&, double&, double&)
{
    // The output arguments are left unwritten, so a caller has to test the result before using
    // them.
    return false;
}

void ZBLiveVideoBlackmagic::render(float* out, int frameCount)
{
    readAudio(out, frameCount);
}

void ZBLiveVideoBlackmagic::syncPhase(int) {}

void ZBLiveVideoBlackmagic::readAudio(float* destination, int32_t frameCount)
{
    // Also keeps a negative count from becoming a huge size_t in the memset below.
    if (frameCount < 1)
        return;
    // Two channels of 4-byte floats: 512 frames take 4096 bytes.
    const int32_t bytes = frameCount * 8;
    // A failed read silences the whole block, so the caller never plays what was in its buffer
    // before.
    if (!audioRing->read(destination, bytes, -1))
        std::memset(destination, 0, size_t(bytes));
}

void ZBLiveVideoBlackmagic::RenderToTexture(const std::shared_ptr<ZBRenderContext>& context)
{
    // A null claim holds nothing and needs no release; every path after a successful claim has to
    // reach release below.
    const ZBLiveVideoFrames::Frame* frame = frames.claimNew();
    if (!frame)
        return;
    // A frame without a size skips the upload but is still released.
    if (frame->width > 0 && frame->height > 0) {
        if (!texture) {
            // Made on the first frame with a size, on the render thread. If creation fails, the
            // next such frame tries again.
            texture = ZBTexture::create(context, true, 1.0f);
            if (texture) {
                texture->setTag(1);
                LIVELOG("texture created tag=1, %X [blackmagic]", unsigned(reinterpret_cast<uintptr_t>(texture.get())));
            }
        }
        // A failed upload drops the texture, so getTexture answers null until a later frame
        // creates and fills a new one.
        if (texture &&
            !texture->initWithOrRefreshData(frame->pixels, frame->width, frame->height,
                                            frame->softwareConverted ? ZBTexture::kFormatRGB : ZBTexture::kFormatRGBA,
                                            false, false)) {
            LIVELOG("error: RenderToTexture: can not refresh data [blackmagic]");
            texture.reset();
        }
    }
    // The upload reads straight from the claimed buffer, so it is given back only now; before this
    // the writer could overwrite the pixels.
    frames.release();
}

void ZBLiveVideoBlackmagic::deviceArrivedCallback(const std::shared_ptr<Device>& device)
{
    LIVELOG("ZBLiveVideoBlackmagic deviceArrivedCallback selfId=%d", selfId);
    // Wrapped and initialised outside the lock, so a slow card does not hold up getDeviceCount or
    // isCapturing. A device that fails here is destroyed and never listed.
    auto wrapped = std::make_unique<DeckLinkDevice>(this, device);
    if (!wrapped->init()) {
        LIVELOG("This application is unable to initialise the new device -- Error initialising the new device "
                "[blackmagic]");
        return;
    }
    std::lock_guard<std::mutex> guard(devicesLock);
    devices.push_back(std::move(wrapped));
    // The size is tested after the push, so 1 means the list was empty; a device that joins others
    // is kept but not started.
    if (devices.size() != 1)
        return;
    DeckLinkDevice& first = *devices.front();
    // A negative answer, meaning no matching mode, becomes 0, the device's first mode.
    const int32_t mode = std::max(first.findDisplayMode(width, height, frameRate, interlaced), 0);
    // The bounds check covers a device with an empty mode list, where even index 0 does not exist.
    const std::string modeName =
        size_t(mode) < first.getModes().size() ? DeckLinkDevice::modeName(*first.getModes()[size_t(mode)]) : "";
    LIVELOG("start capturing on device '%s', mode %d='%s' [blackmagic]", first.getName().c_str(), mode,
            modeName.c_str());
    first.startCapture(mode);
}

void ZBLiveVideoBlackmagic::deviceRemovedCallback(const std::shared_ptr<Device>& device)
{
    LIVELOG("ZBLiveVideoBlackmagic deviceRemovedCallback selfId=%d", selfId);
    std::lock_guard<std::mutex> guard(devicesLock);
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        // Matched by object identity. A device whose initialisation failed was never listed, so
        // its removal falls through the loop without effect.
        if ((*it)->getDevice() != device)
            continue;
        if ((*it)->isCapturing())
            (*it)->stopCapture();
        devices.erase(it);
        // Erasing invalidates the iterator, so the loop must end here.
        return;
    }
}

size_t ZBLiveVideoBlackmagic::getDeviceCount()
{
    std::lock_guard<std::mutex> guard(devicesLock);
    return devices.size();
}

bool ZBLiveVideoBlackmagic::isCapturing(size_t index)
{
    std::lock_guard<std::mutex> guard(devicesLock);
    // The bounds test comes first because a device may have been removed since the caller read the
    // count.
    return index < devices.size() && devices[index]->isCapturing();
}

void ZBLiveVideoBlackmagic::listDeckLinkDevices()
{
    int32_t major = 0, minor = 0, point = 0;
    getApiVersion(major, minor, point);
    printf("DeckLinkAPI version: %d.%d.%d\n", major, minor, point);

    std::vector<std::shared_ptr<Device>> found;
    // A failed listing points to absent drivers, whereas a successful but empty one means there is
    // no card; the two get different messages.
    if (!listDevices(found)) {
        printf("A DeckLink iterator could not be created.  The DeckLink drivers may not be installed.\n");
        return;
    }
    if (found.empty()) {
        printf("No Blackmagic Design devices were found.\n");
        return;
    }
    for (const auto& device : found) {
        std::string name, model;
        if (device->getDisplayName(name) != kOk)
            name = "DeckLink";
        if (device->getModelName(model) != kOk)
            model = "unknown";
        printf("=============== %s (%s) ===============\n", name.c_str(), model.c_str());

        // Preset, as are the connection masks below, so a query that writes nothing prints as "no"
        // or an empty list.
        bool detection = false;
        device->getFlag(Attribute::supportsInputFormatDetection, detection);
        printf("Input format detection: %s\n", detection ? "yes" : "no");

        int64_t video = 0, audio = 0;
        device->getInt(Attribute::videoInputConnections, video);
        device->getInt(Attribute::audioInputConnections, audio);
        // The connections are bit flags, so a card with several inputs prints each, such as " SDI
        // HDMI".
        printf("Video input connections:%s%s%s%s\n", video & kConnectionSDI ? " SDI" : "",
               video & kConnectionHDMI ? " HDMI" : "", video & kConnectionComponent ? " component" : "",
               video & kConnectionComposite ? " composite" : "");
        printf("Audio input connections:%s%s\n", audio & kAudioConnectionEmbedded ? " embedded" : "",
               audio & kAudioConnectionAnalog ? " analog" : "");

        const auto input = device->queryInput();
        if (!input) {
            printf("No video input.\n\n");
            continue;
        }
        printf("Display modes:\n");
        for (const auto& mode : input->getDisplayModes()) {
            int64_t duration = 0, scale = 0;
            // The rate is scale over duration: 30000 / 1001 prints as 29.970. A failed query or a
            // duration of 0 falls back to the mode's nominal rate, which also avoids dividing by
            // zero.
            const double rate = mode->getFrameRate(duration, scale) == kOk && duration > 0
                                    ? double(scale) / double(duration)
                                    : DeckLinkDevice::nominalFrameRate(mode->getDisplayMode());
            printf("  %-20s '%s' %d x %d, %.3f fps\n", DeckLinkDevice::modeName(*mode).c_str(),
                   fourCCText(mode->getDisplayMode()).c_str(), mode->getWidth(), mode->getHeight(), rate);
        }
        printf("\n");
    }
}
