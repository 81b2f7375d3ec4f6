/*
 * Simulates sound devices whose streams call the engine back without hardware. openStream builds a
 * FakeStream, startStream marks it running, and blocks then come either from pump() on the
 * caller's thread or from pace() on the stream's own thread. streamsLock guards the stream list
 * and the lost devices, while each stream's blockLock is held during a callback so that stopping
 * can wait for it. The device list and the pacing table have no lock and must be set up before
 * streams are opened.
 */
#include "soundio/ZBFakeStreamBackend.h"

#include <algorithm>
#include <ctime>

#include "platform/ZBPlatformThread.h"

// One open stream. running follows start and stop, while lost is set by loseDevice and not cleared
// again, so a lost stream has to be closed and a new one opened.
struct ZBFakeStreamBackend::FakeStream {
    ZBStreamOpenParams params;
    ZBStreamCallback callback = nullptr;
    void* user = nullptr;
    int paceFrames = 0;
    std::atomic<bool> running{false};
    std::atomic<bool> lost{false};
    // Held while a block runs, so stopping waits for the block in flight.
    std::mutex blockLock;
    std::thread pacer;
    // Handed to the callback by the paced thread: zeros as input, and a place for output that
    // nobody reads.
    std::vector<float> silence;
    std::vector<float> sink;
};

namespace {
constexpr int kErrorInvalidDevice = -9996;
constexpr int kErrorDeviceUnavailable = -9985;
constexpr int kErrorBadStream = -9988;

// Nanoseconds on the monotonic clock, the same clock pace() sleeps on, so the two can be compared.
int64_t nowNanos()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}
}  // namespace

ZBFakeStreamBackend::ZBFakeStreamBackend() = default;

ZBFakeStreamBackend::~ZBFakeStreamBackend()
{
    std::vector<FakeStream*> left;
    {
        std::lock_guard<std::mutex> guard(streamsLock);
        // Works on a copy, because closeStream erases from streams and takes streamsLock itself.
        left = streams;
    }
    for (FakeStream* stream : left) {
        stopStream(stream);
        closeStream(stream);
    }
}

int ZBFakeStreamBackend::addDevice(const ZBStreamDeviceDesc& desc)
{
    devices.push_back(desc);
    return int(devices.size()) - 1;
}

void ZBFakeStreamBackend::setDefaultDevices(int input, int output)
{
    defaultInput = input;
    defaultOutput = output;
}

void ZBFakeStreamBackend::setPacing(int device, int blockFrames)
{
    // openStream reads this value, so a change does not reach streams that are already open.
    pacing[device] = blockFrames;
}

int ZBFakeStreamBackend::initialize()
{
    return 0;
}

int ZBFakeStreamBackend::terminate()
{
    return 0;
}

const char* ZBFakeStreamBackend::errorText(int error)
{
    switch (error) {
    case 0: return "Success";
    case kErrorInvalidDevice: return "Invalid device";
    case kErrorBadStream: return "Invalid stream pointer";
    case kErrorDeviceUnavailable: return "Device unavailable";
    default: return "Fake back-end error";
    }
}

int ZBFakeStreamBackend::getDeviceCount()
{
    return int(devices.size());
}

bool ZBFakeStreamBackend::getDevice(int index, ZBStreamDeviceDesc& desc)
{
    if (index < 0 || index >= int(devices.size()))
        return false;
    desc = devices[size_t(index)];
    return true;
}

int ZBFakeStreamBackend::openStream(Stream& stream, const ZBStreamOpenParams& params, ZBStreamCallback callback,
                                    void* user)
{
    if (nextOpenError != 0) {
        const int error = nextOpenError;
        // Cleared before returning, so the failure hits one open only, whichever device it names.
        nextOpenError = 0;
        return error;
    }
    if (params.device < 0 || params.device >= int(devices.size()))
        return kErrorInvalidDevice;
    {
        std::lock_guard<std::mutex> guard(streamsLock);
        // A lost device is still listed by getDevice; only opening it fails.
        if (std::find(lostDevices.begin(), lostDevices.end(), params.device) != lostDevices.end())
            return kErrorDeviceUnavailable;
    }
    auto* fake = new FakeStream;
    fake->params = params;
    fake->callback = callback;
    fake->user = user;
    const auto paceIt = pacing.find(params.device);
    fake->paceFrames = paceIt == pacing.end() ? 0 : paceIt->second;
    // Room for 64 paced blocks, and for at least one channel so that the buffers are not empty.
    // With 480-frame blocks and 2 channels that is 480 * 64 * 2 = 61440 samples. Allocating here
    // spares the paced thread from doing it.
    const size_t most = size_t(std::max(fake->paceFrames, 1)) * 64;
    fake->silence.assign(most * size_t(std::max(params.inputChannels, 1)), 0.0f);
    fake->sink.assign(most * size_t(std::max(params.outputChannels, 1)), 0.0f);
    {
        std::lock_guard<std::mutex> guard(streamsLock);
        streams.push_back(fake);
    }
    ++openCount;
    ++openedTotal;
    stream = fake;
    return 0;
}

int ZBFakeStreamBackend::startStream(Stream stream)
{
    auto* fake = static_cast<FakeStream*>(stream);
    if (!fake)
        return kErrorBadStream;
    // Set before the thread starts, or pace() could find it false and end at once.
    fake->running.store(true);
    if (fake->paceFrames > 0) {
        fake->pacer = std::thread([this, fake] { pace(fake); });
    }
    return 0;
}

int ZBFakeStreamBackend::stopStream(Stream stream)
{
    auto* fake = static_cast<FakeStream*>(stream);
    if (!fake)
        return kErrorBadStream;
    fake->running.store(false);
    // The join comes before blockLock is taken, since the paced thread needs that lock to finish
    // its last block.
    if (fake->pacer.joinable())
        fake->pacer.join();
    // Waits for a pump() still in its callback on another thread. A later pump() sees running
    // false, so no callback begins once this returns.
    std::lock_guard<std::mutex> waitForBlock(fake->blockLock);
    return 0;
}

int ZBFakeStreamBackend::closeStream(Stream stream)
{
    auto* fake = static_cast<FakeStream*>(stream);
    if (!fake)
        return kErrorBadStream;
    // The stream must be stopped before it is deleted, since the paced thread and a running block
    // use it.
    stopStream(fake);
    {
        std::lock_guard<std::mutex> guard(streamsLock);
        streams.erase(std::remove(streams.begin(), streams.end(), fake), streams.end());
    }
    --openCount;
    delete fake;
    return 0;
}

void ZBFakeStreamBackend::loseDevice(int device)
{
    std::lock_guard<std::mutex> guard(streamsLock);
    lostDevices.push_back(device);
    for (FakeStream* stream : streams)
        if (stream->params.device == device)
            stream->lost.store(true);
}

void ZBFakeStreamBackend::restoreDevice(int device)
{
    std::lock_guard<std::mutex> guard(streamsLock);
    // Removes every entry for the device, even if it was lost more than once. Opening works again,
    // but streams that died stay dead.
    lostDevices.erase(std::remove(lostDevices.begin(), lostDevices.end(), device), lostDevices.end());
}

bool ZBFakeStreamBackend::isStreamAlive(Stream stream)
{
    auto* fake = static_cast<FakeStream*>(stream);
    // A stream that was opened but not started counts as alive.
    return fake && !fake->lost.load();
}

double ZBFakeStreamBackend::getOutputLatency(Stream stream)
{
    auto* fake = static_cast<FakeStream*>(stream);
    // Reports the latency that was asked for at open.
    return fake ? fake->params.outputLatency : 0.0;
}

ZBFakeStreamBackend::FakeStream* ZBFakeStreamBackend::findRunning(int device) const
{
    std::lock_guard<std::mutex> guard(streamsLock);
    for (FakeStream* stream : streams)
        if (stream->params.device == device && stream->running.load() && !stream->lost.load())
            return stream;
    return nullptr;
}

bool ZBFakeStreamBackend::isRunning(int device) const
{
    return findRunning(device) != nullptr;
}

ZBStreamOpenParams ZBFakeStreamBackend::lastOpen(int device) const
{
    std::lock_guard<std::mutex> guard(streamsLock);
    // Searches from the newest stream back. Closed streams are no longer in the list, and without
    // a match the parameters are default ones.
    for (auto it = streams.rbegin(); it != streams.rend(); ++it)
        if ((*it)->params.device == device)
            return (*it)->params;
    return {};
}

bool ZBFakeStreamBackend::pump(int device, int frames, const float* input, float* output)
{
    FakeStream* fake = findRunning(device);
    if (!fake)
        return false;
    std::lock_guard<std::mutex> block(fake->blockLock);
    // Checked again under blockLock, because stopStream may have run between findRunning and the
    // lock.
    if (!fake->running.load())
        return false;
    const ZBStreamOpenParams& p = fake->params;
    std::vector<float> silence;
    std::vector<float> sink;
    // A missing buffer is replaced for this call, sized by frames, so pump() can run blocks of any
    // length whatever the pacing.
    if (p.inputChannels > 0 && !input) {
        silence.assign(size_t(frames) * size_t(p.inputChannels), 0.0f);
        input = silence.data();
    }
    if (p.outputChannels > 0 && !output) {
        sink.assign(size_t(frames) * size_t(p.outputChannels), 0.0f);
        output = sink.data();
    }
    fake->callback(p.inputChannels > 0 ? input : nullptr, p.outputChannels > 0 ? output : nullptr, frames,
                   fake->user);
    return true;
}

void ZBFakeStreamBackend::pace(FakeStream* fake)
{
    // A sound driver's callback thread runs above everything else; the paced fake asks for the
    // highest level of ours, where the system allows it.
    platform::setThreadPriority(pthread_self(), 6);
    const int frames = fake->paceFrames;
    // 480 frames at 48000 Hz give a period of 10,000,000 ns.
    const int64_t period = int64_t(double(frames) * 1e9 / fake->params.sampleRate);
    int64_t due = nowNanos();
    while (fake->running.load()) {
        // A lost stream gets no callbacks, but its thread keeps time and counts blocks until it is
        // stopped.
        if (!fake->lost.load()) {
            std::lock_guard<std::mutex> block(fake->blockLock);
            fake->callback(fake->params.inputChannels > 0 ? fake->silence.data() : nullptr,
                           fake->params.outputChannels > 0 ? fake->sink.data() : nullptr, frames, fake->user);
        }
        ++paced;
        // Each due time is derived from the one before, not from the current time, so wake-up
        // delays do not add up. After an overrun the sleep returns at once until the schedule is
        // caught up.
        due += period;
        if (nowNanos() > due)
            ++late;
        // The due time is split into whole seconds and the rest: 1,500,000,000 ns becomes 1 s and
        // 500,000,000 ns.
        const timespec wake{time_t(due / 1000000000), long(due % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
    }
}
