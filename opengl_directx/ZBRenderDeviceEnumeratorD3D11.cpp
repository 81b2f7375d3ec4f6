/*
 * Lists the adapters and monitors that engine 1 can use. Outputs and the factory live in one
 * process-wide state shared by all enumerators, while the screens belong to each enumerator and
 * have their own lock. The constructor fills both; afterwards rescanScreens replaces only the
 * screens. Slow queries run outside the locks, which are held just to publish or read results.
 */
#include "opengl_directx/ZBRenderDeviceEnumeratorD3D11.h"

#include <algorithm>

#include "common/ZBLogging.h"

namespace {

constexpr unsigned softwareAdapterFlag = 2;

// The lock guards both the factory and the list; take it for each access.
struct OutputState {
    std::mutex lock;
    std::shared_ptr<platform::gfx::Factory> factory;
    std::vector<std::shared_ptr<TOutput>> outputs;
};

OutputState& outputState()
{
    // Never deleted, so threads still running while the process exits can go on using it.
    static OutputState* shared = new OutputState;  // lives until the process ends
    return *shared;
}

// Whole mebibytes, rounded down: 1572864 bytes (1.5 MiB) gives 1.
int mebibytes(unsigned long long bytes)
{
    return int(bytes >> 20);
}

} // namespace

ZBRenderDeviceEnumeratorD3D11::ZBRenderDeviceEnumeratorD3D11(FactoryMaker factoryMaker,
                                                             std::shared_ptr<ZBMonitorSource> monitorSource)
    : factoryMaker_(std::move(factoryMaker)), monitorSource_(std::move(monitorSource))
{
    // Both defaults must be in place before the enumerations below call them. A failed output
    // enumeration is not fatal: the monitors are still listed.
    if (!factoryMaker_)
        factoryMaker_ = [](std::shared_ptr<platform::gfx::Factory>* out) { return platform::gfx::createFactory(out); };
    if (!monitorSource_)
        monitorSource_ = ZBMonitorSource::makeGdk();
    enumerateOutputs();
    enumerateMonitors();
}

bool ZBRenderDeviceEnumeratorD3D11::enumerateOutputs()
{
    OutputState& shared = outputState();
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        // The old factory is dropped first, so getFactory returns null while this runs and stays
        // null if it fails. Listed outputs remain.
        shared.factory.reset();
    }
    std::shared_ptr<platform::gfx::Factory> factory;
    if (factoryMaker_(&factory) != platform::gfx::Result::ok || !factory) {
        ZBLOG("error: cannot get DXGI factory");
        return false;
    }
    ZBLOG("IDXGIFactory1::IsCurrent() returns %d", int(factory->isCurrent()));

    std::vector<std::shared_ptr<TOutput>> found;
    std::shared_ptr<platform::gfx::Adapter> adapter;
    for (int i = 0; factory->enumAdapters(i, &adapter) == platform::gfx::Result::ok; ++i) {
        const platform::gfx::AdapterDesc& desc = adapter->desc();
        // The cut applies to the log line only; the record below keeps the full description.
        const std::string description = desc.description.substr(0, 4095);
        ZBLOG("adapter %d '%s', %dMB ded vid mem, %dMB ded sys mem, %dMB shared sys mem, flags=%d", i,
              description.c_str(), mebibytes(desc.dedicatedVideoMemory), mebibytes(desc.dedicatedSystemMemory),
              mebibytes(desc.sharedSystemMemory), int(desc.flags));
        if (desc.flags & softwareAdapterFlag) {
            ZBLOG("  *** software device, please try not to use ***");
            continue;
        }
        std::shared_ptr<platform::gfx::Output> output;
        for (int j = 0; adapter->enumOutputs(j, &output) == platform::gfx::Result::ok; ++j) {
            const platform::gfx::OutputDesc& place = output->desc();
            ZBLOG("  output %d '%s', coords(%d,%d,%d,%d), AttachedToDesktop=%d", j, place.deviceName.c_str(),
                  place.left, place.top, place.right, place.bottom, int(place.attachedToDesktop));
            // A skipped output still uses up its j, so outputIndex is the adapter's own numbering
            // and not the position in the shared list.
            if (!place.attachedToDesktop)
                continue;
            auto record = std::make_shared<TOutput>();
            record->adapterName = ZBString(desc.description);
            record->adapter = adapter;
            record->adapterIndex = i;
            record->outputName = ZBString(place.deviceName);
            record->output = output;
            record->outputIndex = j;
            record->x = place.left;
            record->y = place.top;
            // Edges become a size: left -1920 and right 0 give a width of 1920.
            record->width = place.right - place.left;
            record->height = place.bottom - place.top;
            found.push_back(std::move(record));
        }
    }

    std::lock_guard<std::mutex> guard(shared.lock);
    shared.factory = std::move(factory);
    // Appending keeps device indexes already handed out valid: with 2 outputs listed, the next one
    // found gets index 2.
    shared.outputs.insert(shared.outputs.end(), found.begin(), found.end());
    return true;
}

void ZBRenderDeviceEnumeratorD3D11::enumerateMonitors()
{
    const std::vector<ZBMonitorInfo> monitors = monitorSource_->monitors();
    // Desktop coordinates start at the primary monitor's corner (the first one when none is marked).
    const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const ZBMonitorInfo& m) { return m.primary; });
    // Null only when there are no monitors, and then the loop that reads it doesn't run. With the
    // primary at x 1920, a monitor at x 0 is stored as -1920.
    const ZBMonitorInfo* origin = primary != monitors.end() ? &*primary : (monitors.empty() ? nullptr : &monitors[0]);
    std::vector<Screen> screens;
    // A monitor that names no model (Xinerama screens, some projectors) goes by its place, so an
    // extra screen can still ask for it by name.
    for (const ZBMonitorInfo& monitor : monitors)
        screens.push_back({monitor.friendlyName.empty() ? monitor.deviceName : monitor.friendlyName, monitor.width, monitor.height, monitor.x - origin->x,
                           monitor.y - origin->y});
    // The new list is built in full before the lock is taken, so readers see either the old
    // screens or the new ones.
    std::lock_guard<std::mutex> guard(screensLock_);
    screens_ = std::move(screens);
}

int32_t ZBRenderDeviceEnumeratorD3D11::getAdapterCount()
{
    return getOutputCount();
}

bool ZBRenderDeviceEnumeratorD3D11::getAdapterInfo(int32_t index, std::string& name, bool& isLowPower,
                                                   bool& isRemovable, bool& isHeadless)
{
    // Holding the shared pointer keeps the record alive after the list's lock is released. For an
    // unknown index the caller's variables stay untouched.
    const std::shared_ptr<TOutput> output = getOutput(index);
    if (!output)
        return false;
    name = output->adapterName.toStdString() + " " + output->outputName.toStdString();
    isLowPower = isRemovable = isHeadless = false;
    return true;
}

int32_t ZBRenderDeviceEnumeratorD3D11::getScreenCount()
{
    std::lock_guard<std::mutex> guard(screensLock_);
    return int32_t(screens_.size());
}

bool ZBRenderDeviceEnumeratorD3D11::getScreenInfo(int32_t index, std::string& name, int32_t& width, int32_t& height,
                                                  int32_t& x, int32_t& y)
{
    // One lock covers both the range check and the copy, since a rescan between them could shorten
    // the list.
    std::lock_guard<std::mutex> guard(screensLock_);
    if (index < 0 || size_t(index) >= screens_.size())
        return false;
    const Screen& screen = screens_[size_t(index)];
    name = screen.name;
    width = screen.width;
    height = screen.height;
    x = screen.x;
    y = screen.y;
    return true;
}

void ZBRenderDeviceEnumeratorD3D11::rescanScreens()
{
    enumerateMonitors();
}

std::shared_ptr<platform::gfx::Factory> ZBRenderDeviceEnumeratorD3D11::getFactory()
{
    OutputState& shared = outputState();
    std::lock_guard<std::mutex> guard(shared.lock);
    return shared.factory;
}

std::shared_ptr<TOutput> ZBRenderDeviceEnumeratorD3D11::getOutput(int32_t index)
{
    OutputState& shared = outputState();
    std::lock_guard<std::mutex> guard(shared.lock);
    // Negative values are refused before the cast to size_t, which would turn them into huge
    // indexes.
    if (index < 0 || size_t(index) >= shared.outputs.size())
        return nullptr;
    return shared.outputs[size_t(index)];
}

int32_t ZBRenderDeviceEnumeratorD3D11::getOutputCount()
{
    OutputState& shared = outputState();
    std::lock_guard<std::mutex> guard(shared.lock);
    return int32_t(shared.outputs.size());
}

void ZBRenderDeviceEnumeratorD3D11::registerMaker()
{
    // Made without arguments, so the constructor falls back to the layer's factory and GDK's
    // monitors.
    ZBRenderDeviceEnumerator::registerMaker(1, [] { return std::make_unique<ZBRenderDeviceEnumeratorD3D11>(); });
}
