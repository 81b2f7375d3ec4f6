#include "platform/ZBAsioHost.h"

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zbasio {
namespace {

struct Registered {
    std::string name;
    DriverFactory factory;
};

std::mutex listLock;
std::vector<Registered> drivers;
// Loaded and called from the GUI thread only; the driver calls back on its own thread.
std::unique_ptr<Driver> current;

}  // namespace

void registerDriver(const char* name, DriverFactory factory)
{
    std::lock_guard<std::mutex> guard(listLock);
    for (Registered& r : drivers) {
        if (r.name == name) {
            r.factory = std::move(factory);
            return;
        }
    }
    drivers.push_back({name, std::move(factory)});
}

void unregisterDriver(const char* name)
{
    std::lock_guard<std::mutex> guard(listLock);
    for (auto it = drivers.begin(); it != drivers.end(); ++it) {
        if (it->name == name) {
            drivers.erase(it);
            return;
        }
    }
}

int getDriverCount()
{
    std::lock_guard<std::mutex> guard(listLock);
    return int(drivers.size());
}

bool getDriverName(int index, char* name, int maxLength)
{
    std::lock_guard<std::mutex> guard(listLock);
    if (!name || maxLength < 1 || index < 0 || index >= int(drivers.size()))
        return false;
    const std::string& n = drivers[size_t(index)].name;
    const size_t kept = std::min(n.size(), size_t(maxLength - 1));
    std::memcpy(name, n.data(), kept);
    name[kept] = 0;
    return true;
}

bool loadDriver(const char* name)
{
    removeCurrentDriver();
    DriverFactory factory;
    {
        std::lock_guard<std::mutex> guard(listLock);
        for (const Registered& r : drivers)
            if (r.name == name)
                factory = r.factory;
    }
    if (!factory)
        return false;
    current = factory();
    return current != nullptr;
}

void removeCurrentDriver()
{
    current.reset();
}

Error init(int64_t window)
{
    return current ? (current->init(window) ? kOK : kNotPresent) : kNotPresent;
}

Error exit()
{
    return current ? kOK : kNotPresent;
}

Error getChannels(long& inputs, long& outputs)
{
    return current ? current->getChannels(inputs, outputs) : kNotPresent;
}

Error getBufferSize(long& minimum, long& maximum, long& preferred, long& granularity)
{
    return current ? current->getBufferSize(minimum, maximum, preferred, granularity) : kNotPresent;
}

Error getSampleRate(double& rate)
{
    return current ? current->getSampleRate(rate) : kNotPresent;
}

Error setSampleRate(double rate)
{
    return current ? current->setSampleRate(rate) : kNotPresent;
}

Error outputReady()
{
    return current ? current->outputReady() : kNotPresent;
}

Error createBuffers(BufferInfo* infos, long count, long size, const Callbacks* callbacks)
{
    return current ? current->createBuffers(infos, count, size, callbacks) : kNotPresent;
}

Error disposeBuffers()
{
    return current ? current->disposeBuffers() : kNotPresent;
}

Error getChannelInfo(ChannelInfo& info)
{
    return current ? current->getChannelInfo(info) : kNotPresent;
}

Error getLatencies(long& input, long& output)
{
    return current ? current->getLatencies(input, output) : kNotPresent;
}

Error start()
{
    return current ? current->start() : kNotPresent;
}

Error stop()
{
    return current ? current->stop() : kNotPresent;
}

Error controlPanel()
{
    return current ? current->controlPanel() : kNotPresent;
}

}  // namespace zbasio
