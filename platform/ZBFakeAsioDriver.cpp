/*
 * Plays the driver's part in-process, moving on to a buffer switch only when runBuffers asks for
 * one. A host creates buffers first, which also stores its callbacks, then starts the driver
 * thread. From there two counters under one lock carry the work: runBuffers raises the requested
 * count and sleeps, the thread calls the host until the finished count catches up. Stopping joins
 * the thread.
 */
#include "platform/ZBFakeAsioDriver.h"

#include <chrono>
#include <cstdio>

ZBFakeAsioDriver::ZBFakeAsioDriver(Config c) : config(std::move(c)) {}

ZBFakeAsioDriver::~ZBFakeAsioDriver()
{
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // here even if the host never stopped the driver.
    stop();
}

bool ZBFakeAsioDriver::init(int64_t)
{
    return true;
}

zbasio::Error ZBFakeAsioDriver::getChannels(long& inputs, long& outputs)
{
    inputs = config.inputs;
    outputs = config.outputs;
    return zbasio::kOK;
}

zbasio::Error ZBFakeAsioDriver::getBufferSize(long& minimum, long& maximum, long& preferred, long& granularity)
{
    // Minimum, maximum and preferred are equal, so one size is on offer, and createBuffers rejects
    // any other.
    minimum = maximum = preferred = config.bufferSize;
    granularity = 0;
    return zbasio::kOK;
}

zbasio::Error ZBFakeAsioDriver::getSampleRate(double& rate)
{
    rate = config.rate;
    return zbasio::kOK;
}

zbasio::Error ZBFakeAsioDriver::setSampleRate(double rate)
{
    // The rate must equal a listed one exactly; a refused rate leaves the current one in place.
    if (!config.acceptedRates.count(rate))
        return zbasio::kNoClock;
    config.rate = rate;
    return zbasio::kOK;
}

zbasio::Error ZBFakeAsioDriver::outputReady()
{
    if (!config.supportsOutputReady)
        return zbasio::kNotPresent;
    ++readyCount;
    return zbasio::kOK;
}

// Bytes per sample, which sizes each buffer half: at the default type 19, 256 frames take 1024
// bytes, while type 17 would take 768.
int ZBFakeAsioDriver::sampleBytes() const
{
    switch (config.sampleType) {
    case 16: return 2;
    case 1:
    case 17: return 3;
    case 20: return 8;
    default: return 4;
    }
}

zbasio::Error ZBFakeAsioDriver::createBuffers(zbasio::BufferInfo* infos, long count, long size,
                                              const zbasio::Callbacks* cb)
{
    if (!infos || !cb || size != config.bufferSize)
        return zbasio::kInvalidMode;
    created.clear();
    created.reserve(size_t(count));
    for (long i = 0; i < count; ++i) {
        const long limit = infos[i].isInput ? config.inputs : config.outputs;
        if (infos[i].channelNum < 0 || infos[i].channelNum >= limit)
            return zbasio::kInvalidParameter;
        Created c{infos[i].isInput != 0, infos[i].channelNum, {}};
        for (auto& h : c.halves)
            h.assign(size_t(size) * size_t(sampleBytes()), 0);
        created.push_back(std::move(c));
        // The pointers come from the stored element and stay valid until the buffers are created
        // again or disposed of.
        infos[i].buffers[0] = created.back().halves[0].data();
        infos[i].buffers[1] = created.back().halves[1].data();
    }
    callbacks = *cb;
    return zbasio::kOK;
}

zbasio::Error ZBFakeAsioDriver::disposeBuffers()
{
    created.clear();
    return zbasio::kOK;
}

zbasio::Error ZBFakeAsioDriver::getChannelInfo(zbasio::ChannelInfo& info)
{
    const long limit = info.isInput ? config.inputs : config.outputs;
    if (info.channel < 0 || info.channel >= limit)
        return zbasio::kInvalidParameter;
    info.isActive = 0;
    for (const Created& c : created)
        if (c.input == (info.isInput != 0) && c.channel == info.channel)
            info.isActive = 1;
    info.channelGroup = 0;
    info.type = config.sampleType;
    const std::vector<std::string>& names = info.isInput ? config.inputNames : config.outputNames;
    // A list shorter than the channel count is fine: with one input name, channel 1 falls through
    // to "In 2".
    if (size_t(info.channel) < names.size())
        std::snprintf(info.name, sizeof info.name, "%s", names[size_t(info.channel)].c_str());
    else
        std::snprintf(info.name, sizeof info.name, "%s %ld", info.isInput ? "In" : "Out", info.channel + 1);
    return zbasio::kOK;
}

zbasio::Error ZBFakeAsioDriver::getLatencies(long& input, long& output)
{
    input = output = config.bufferSize;
    return zbasio::kOK;
}

zbasio::Error ZBFakeAsioDriver::start()
{
    if (started.load())
        return zbasio::kOK;
    // The callbacks arrive through createBuffers; either kind of buffer switch is enough, since
    // run picks whichever is set.
    if (!callbacks.bufferSwitch && !callbacks.bufferSwitchTimeInfo)
        return zbasio::kInvalidMode;
    quitting = false;
    started.store(true);
    thread = std::thread([this] { run(); });
    return zbasio::kOK;
}

// Requests still pending are dropped, because run checks quitting first. A switch already running
// is waited for, so this must not be called from a buffer switch: the thread would join itself.
zbasio::Error ZBFakeAsioDriver::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        quitting = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
    started.store(false);
    return zbasio::kOK;
}

bool ZBFakeAsioDriver::runBuffers(int count)
{
    std::unique_lock<std::mutex> guard(lock);
    if (!started.load())
        return false;
    // The target is relative to what has finished: with 3 done and a count of 2, this waits for 5.
    const int target = finished + count;
    requested += count;
    wake.notify_all();
    return wake.wait_for(guard, std::chrono::seconds(10), [&] { return finished >= target; });
}

long ZBFakeAsioDriver::sendMessage(long selector)
{
    return callbacks.asioMessage ? callbacks.asioMessage(selector, 0, nullptr, nullptr) : 0;
}

void* ZBFakeAsioDriver::buffer(bool input, long channel, int h)
{
    for (Created& c : created)
        if (c.input == input && c.channel == channel)
            return c.halves[h & 1].data();
    return nullptr;
}

void ZBFakeAsioDriver::run()
{
    std::unique_lock<std::mutex> guard(lock);
    while (true) {
        wake.wait(guard, [&] { return quitting || requested > finished; });
        if (quitting)
            return;
        // The host is called without the lock, so a long buffer switch does not block others that
        // need it.
        guard.unlock();
        // The half flips before the call, so the very first switch hands over half 1, the next
        // half 0.
        half ^= 1;
        if (callbacks.bufferSwitchTimeInfo)
            callbacks.bufferSwitchTimeInfo(nullptr, half, 1);
        else
            callbacks.bufferSwitch(half, 1);
        guard.lock();
        ++finished;
        wake.notify_all();
    }
}

zbasio::Error ZBFakeAsioDriver::controlPanel()
{
    if (config.panelRequests)
        ++*config.panelRequests;
    return zbasio::kOK;
}
