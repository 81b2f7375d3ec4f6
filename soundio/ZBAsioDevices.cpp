/*
 * Lists the ASIO drivers and runs one of them as the audio device. A scan fills driverTable, and
 * opening takes an index into it, prepares run and starts the driver. From then on the driver
 * calls the buffer switch, which converts input to interleaved floats, calls the engine's
 * callbacks and converts their output back. run is shared with the driver's thread without a lock,
 * so it is set up before the start and changed again only after the stop.
 */
#include "soundio/ZBAsioDevices.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/ZBLogging.h"
#include "codecs/ZBSampleFormats.h"
#include "platform/ZBAsioHost.h"
#include "platform/ZBWindowMessage.h"

namespace {

constexpr int kMaxDrivers = 16;
// The limit for each direction; the arrays in RunState hold twice as many, inputs first.
constexpr int kMaxBuffers = 64;
// Floats in each of the two scratch buffers; openAsioDevice refuses a layout that needs more.
constexpr int kScratchSamples = 307200;
constexpr int kMaxEnginePiece = 4096;

const char* const kSkippedDrivers[] = {
    "ASIO Multimedia", "ASIO Multimedia Driver", "ASIO DirectX", "ASIO DirectX Driver",
    "ASIO DirectX Full Duplex", "ASIO DirectX Full Duplex Driver", "ASIO Digidesign Driver",
    "KORG 2ch 1bit Audio Device",
};

ZBAsioDriverInfo driverTable[kMaxDrivers];
int driverCount = 0;

// The run state of the one open driver. Written on the GUI thread while the driver is stopped,
// read on the driver's thread while it runs.
struct RunState {
    void* engine = nullptr;
    ZBAudioDeviceCallback inputCallback = nullptr;
    ZBAudioDeviceCallback outputCallback = nullptr;
    std::atomic<int64_t> window{0};
    int inputs = 0;
    int outputs = 0;
    int bufferSize = 0;
    double rate = 0.0;
    int sampleType = kZBSampleFloat32LSB;
    bool outputReady = false;
    // Channels in use, at most kMaxBuffers per direction, while inputs and outputs keep the
    // driver's own counts.
    int inputBuffers = 0;
    int outputBuffers = 0;
    zbasio::BufferInfo buffers[2 * kMaxBuffers];
    zbasio::ChannelInfo channels[2 * kMaxBuffers];
    std::unique_ptr<float[]> scratch[2];
    zbasio::Callbacks callbacks;
    // True from a successful loadDriver until closeAsioDevice, even when a later opening step
    // failed, so that the driver still gets released.
    bool loaded = false;
};

RunState run;

bool isSkipped(const char* name)
{
    for (const char* skipped : kSkippedDrivers)
        if (std::strcmp(name, skipped) == 0)
            return true;
    return false;
}

// Inputs take the first slots and outputs follow: with 2 inputs, output 0 is in slot 2. A channel
// whose query fails still uses up its slot, so the later ones keep their places.
void recordChannels(ZBAsioDriverInfo& entry)
{
    // Channels beyond the table's 128 slots keep no name or type.
    int slot = 0;
    for (int input = 1; input >= 0; --input) {
        const int count = input ? entry.inputChannels : entry.outputChannels;
        for (int c = 0; c < count && slot < 128; ++c, ++slot) {
            zbasio::ChannelInfo info;
            info.channel = c;
            info.isInput = input;
            if (zbasio::getChannelInfo(info) != zbasio::kOK)
                continue;
            entry.inputFlag[slot] = input;
            std::snprintf(entry.channelNames[slot], sizeof entry.channelNames[slot], "%s", info.name);
            entry.sampleType[slot] = info.type;
        }
    }
}

// Handles one half of the driver's double buffer; the lowest bit of half selects which of a
// channel's two buffers is read and written.
void asioBufferSwitchTimeInfoBody(long half)
{
    float* first = run.scratch[0].get();
    float* second = run.scratch[1].get();
    const int frames = run.bufferSize;
    const int inputs = run.inputCallback ? run.inputBuffers : 0;
    const int outputs = run.outputBuffers;
    for (int i = 0; i < inputs; ++i)
        sampleFormatToFloat(run.buffers[i].buffers[half & 1], run.sampleType, first, inputs, i, frames);
    // Points to the scratch buffer with the finished output: the second at 44100 Hz, the first
    // after resampling.
    float* rendered = first;
    if (run.rate >= 44099.0 && run.rate <= 44101.0) {
        // Large buffers go to the engine in pieces its buffers hold, each piece's input before
        // its output, so no input block is overwritten before it is rendered.
        rendered = second;
        // A buffer of 10000 frames is handled as 4096, 4096 and 1808.
        for (int done = 0; done < frames;) {
            const int piece = std::min(frames - done, kMaxEnginePiece);
            if (inputs > 0)
                run.inputCallback(first + size_t(done) * size_t(inputs), piece, inputs, run.engine);
            if (outputs > 0 && run.outputCallback)
                run.outputCallback(second + size_t(done) * size_t(outputs), piece, outputs, run.engine);
            done += piece;
        }
    } else {
        // Inputs arrive at the driver's rate; the output is rendered at 44100 Hz and stretched.
        if (inputs > 0)
            run.inputCallback(first, frames, inputs, run.engine);
        if (outputs > 0 && run.outputCallback) {
            // At 48000 Hz a buffer of 512 frames needs 470 rendered frames, which are then
            // stretched to 512.
            const int count = std::max(1, int(std::lround(frames * 44100.0 / run.rate)));
            run.outputCallback(second, count, outputs, run.engine);
            // The first buffer can be overwritten here, because the input callback has already had
            // its contents.
            resampleInterleavedLinear(second, count, first, frames, outputs);
        }
    }
    if (outputs > 0) {
        if (!run.outputCallback)
            std::memset(rendered, 0, size_t(frames) * size_t(outputs) * sizeof(float));
        // Outputs follow the created input buffers, so the offset is run.inputBuffers and not the
        // local count, which is 0 without an input callback.
        for (int o = 0; o < outputs; ++o)
            floatToSampleFormat(run.buffers[run.inputBuffers + o].buffers[half & 1], run.sampleType, rendered,
                                outputs, o, frames);
    }
    if (run.outputReady)
        zbasio::outputReady();
}

// Both driver entry points end up here; the time info is not used and goes back unchanged.
void* asioBufferSwitchTimeInfo(void* params, long half, int)
{
    asioBufferSwitchTimeInfoBody(half);
    return params;
}

void asioBufferSwitch(long half, int directProcess)
{
    asioBufferSwitchTimeInfo(nullptr, half, directProcess);
}

void asioSampleRateChanged(double) {}

// Answers the driver's questions and requests. A reset or buffer size change is posted to the
// window with parameter 0, a resync or latency change with 1. Nothing is restarted here, since a
// driver must not be torn down from inside its own callback.
long asioMessageCallback(long selector, long, void*, double*)
{
    switch (selector) {
    case zbasio::kSelectorSupported:
    case zbasio::kSupportsTimeInfo: return 1;
    case zbasio::kEngineVersion: return 2;
    case zbasio::kResetRequest:
    case zbasio::kBufferSizeChange:
        postWindowMessage(run.window.load(), kAsioNotifyMessage, 0, 0);
        return 1;
    case zbasio::kResyncRequest:
    case zbasio::kLatenciesChanged:
        postWindowMessage(run.window.load(), kAsioNotifyMessage, 1, 0);
        return 1;
    default: return 0;
    }
}

}  // namespace

// Loads, queries and releases the drivers one after another. One that is skipped or fails keeps
// its row with a name and no channels, so row numbers match the driver numbers. Call it only while
// no device is open, because the zbasio calls act on a single current driver.
int scanAsioDrivers()
{
    driverCount = std::min(zbasio::getDriverCount(), kMaxDrivers);
    for (int i = 0; i < driverCount; ++i) {
        ZBAsioDriverInfo& entry = driverTable[i];
        std::memset(&entry, 0, sizeof entry);
        zbasio::getDriverName(i, entry.name, 101);
        if (isSkipped(entry.name))
            continue;
        if (zbasio::loadDriver(entry.name)) {
            if (zbasio::init(0) == zbasio::kOK) {
                long inputs = 0;
                long outputs = 0;
                if (zbasio::getChannels(inputs, outputs) == zbasio::kOK) {
                    entry.inputChannels = int(inputs);
                    entry.outputChannels = int(outputs);
                    if (outputs > 0)
                        recordChannels(entry);
                }
                zbasio::exit();
            }
        }
        zbasio::removeCurrentDriver();
    }
    return driverCount;
}

int getAsioDriverCount()
{
    return driverCount;
}

const ZBAsioDriverInfo* getAsioDriverInfo(int index)
{
    return index >= 0 && index < driverCount ? &driverTable[index] : nullptr;
}

int getAsioBufferSize()
{
    return run.loaded ? run.bufferSize : 0;
}

// Reports no result: a failed step returns early and the driver is not started. Once the driver is
// loaded, such a return leaves the release to closeAsioDevice. An unknown index returns before the
// device that is open now is touched.
void openAsioDevice(int index, ZBAudioDeviceCallback input, ZBAudioDeviceCallback output, int64_t window,
                    void* engine)
{
    const ZBAsioDriverInfo* entry = getAsioDriverInfo(index);
    if (!entry)
        return;
    // Has to come before the writes to run, because it stops the driver that reads these fields.
    closeAsioDevice();
    run.engine = engine;
    run.window.store(window);
    run.inputCallback = input;
    run.outputCallback = output;
    if (!zbasio::loadDriver(entry->name))
        return;
    run.loaded = true;
    // The format in the table's first slot is used for the conversion of all channels.
    run.sampleType = entry->sampleType[0];
    long inputs = 0;
    long outputs = 0;
    long minimum = 0;
    long maximum = 0;
    long preferred = 0;
    long granularity = 0;
    double rate = 0.0;
    if (zbasio::init(window) != zbasio::kOK || zbasio::getChannels(inputs, outputs) != zbasio::kOK ||
        zbasio::getBufferSize(minimum, maximum, preferred, granularity) != zbasio::kOK ||
        zbasio::getSampleRate(rate) != zbasio::kOK)
        return;
    run.inputs = int(inputs);
    run.outputs = int(outputs);
    run.bufferSize = int(preferred);
    // A rate of 22050 or less, or above 96000, has to change to 44100 or the opening ends. Rates
    // between are asked to change, but a refusal is accepted: a device that stays at 48000 runs
    // with resampling.
    if (rate <= 22050.0 || rate > 96000.0) {
        if (zbasio::setSampleRate(44100.0) != zbasio::kOK || zbasio::getSampleRate(rate) != zbasio::kOK)
            return;
    } else if (rate < 44099.0 || rate > 44101.0) {
        if (zbasio::setSampleRate(44100.0) == zbasio::kOK)
            zbasio::getSampleRate(rate);
    }
    run.rate = rate;
    run.outputReady = zbasio::outputReady() == zbasio::kOK;

    run.callbacks.bufferSwitch = asioBufferSwitch;
    run.callbacks.sampleRateDidChange = asioSampleRateChanged;
    run.callbacks.asioMessage = asioMessageCallback;
    run.callbacks.bufferSwitchTimeInfo = asioBufferSwitchTimeInfo;

    run.inputBuffers = std::min(run.inputs, kMaxBuffers);
    run.outputBuffers = std::min(run.outputs, kMaxBuffers);
    // The scratch holds one interleaved buffer of every channel, also after rendering at
    // 44100 Hz from a faster device rate.
    const int widest = std::max(run.inputBuffers, run.outputBuffers);
    // The ratio exceeds 1 only for device rates below 44100: at 32000 Hz, 1024 frames take 1411.2
    // per channel. Adding widest in the test leaves one more frame for rounding up.
    const double ratio = std::max(1.0, 44100.0 / std::max(rate, 1.0));
    if (run.bufferSize < 1 || double(run.bufferSize) * ratio * widest + widest > kScratchSamples) {
        ZBLOG("ASIO buffer of %d frames x %d channels does not fit the scratch", run.bufferSize, widest);
        return;
    }
    // Inputs come first and outputs after them, the order by which the buffer switch finds its
    // channels.
    int n = 0;
    for (int i = 0; i < run.inputBuffers; ++i, ++n)
        run.buffers[n] = zbasio::BufferInfo{1, i, {nullptr, nullptr}};
    for (int o = 0; o < run.outputBuffers; ++o, ++n)
        run.buffers[n] = zbasio::BufferInfo{0, o, {nullptr, nullptr}};
    // Allocated before the driver receives the callbacks, since a buffer switch writes into it.
    run.scratch[0] = std::make_unique<float[]>(kScratchSamples);
    run.scratch[1] = std::make_unique<float[]>(kScratchSamples);
    if (zbasio::createBuffers(run.buffers, n, run.bufferSize, &run.callbacks) != zbasio::kOK) {
        ZBLOG("ASIOCreateBuffers - ERROR");
        return;
    }
    for (int i = 0; i < n; ++i) {
        run.channels[i] = zbasio::ChannelInfo{};
        run.channels[i].channel = run.buffers[i].channelNum;
        run.channels[i].isInput = run.buffers[i].isInput;
        if (zbasio::getChannelInfo(run.channels[i]) != zbasio::kOK)
            return;
    }
    long inputLatency = 0;
    long outputLatency = 0;
    // Starting comes last, because from here on the driver's thread reads run.
    if (zbasio::getLatencies(inputLatency, outputLatency) == zbasio::kOK)
        zbasio::start();
}

// Undoes the opening in reverse; stopping first keeps a buffer switch from running while its
// buffers are released. Without a loaded driver it does nothing, so a second call is harmless. The
// scratch memory stays until the next opening replaces it.
void closeAsioDevice()
{
    if (!run.loaded)
        return;
    zbasio::stop();
    zbasio::disposeBuffers();
    zbasio::exit();
    zbasio::removeCurrentDriver();
    run.loaded = false;
    run.bufferSize = 0;
    run.inputBuffers = run.outputBuffers = 0;
}

// Acts on the current driver, so one has to be loaded; two different result codes count as
// success.
bool showAsioControlPanel()
{
    const zbasio::Error result = zbasio::controlPanel();
    if (result != zbasio::kOK && result != zbasio::kSuccess) {
        ZBLOG("the ASIO driver has no control panel to show (%ld)", result);
        return false;
    }
    return true;
}
