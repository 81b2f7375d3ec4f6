#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ZBString.h"
#include "gui/ZBRenderDeviceEnumerator.h"
#include "opengl_directx/ZBMonitorSource.h"
#include "platform/GfxFactory.h"

// One output of an adapter that is attached to the desktop: where a render context of the
// Direct3D-shaped engine makes its device and swap chain. Its index in the process-wide list is
// a context's device index.
struct TOutput {
    ZBString adapterName;  // the adapter's description
    std::shared_ptr<platform::gfx::Adapter> adapter;
    int adapterIndex = 0;
    ZBString outputName;  // the output's device name
    std::shared_ptr<platform::gfx::Output> output;
    int outputIndex = 0;
    int x = 0, y = 0;  // the output's top left corner on the desktop
    int width = 0, height = 0;
};

// The device enumerator of engine 1 over the graphics layer: adapters are the (adapter, attached
// output) pairs of the layer's factory, kept in the process-wide output list, and screens are the
// monitors of a monitor source with the primary monitor's corner at (0, 0), so a monitor left
// of it has a negative x.
class ZBRenderDeviceEnumeratorD3D11 : public ZBRenderDeviceEnumerator {
public:
    using FactoryMaker = std::function<platform::gfx::Result(std::shared_ptr<platform::gfx::Factory>*)>;

    // Enumerates the outputs, then the monitors. Without a maker the layer's own factory is used,
    // without a source GDK's monitors. GUI thread.
    explicit ZBRenderDeviceEnumeratorD3D11(FactoryMaker factoryMaker = {},
                                           std::shared_ptr<ZBMonitorSource> monitorSource = {});

    // Any thread.
    int32_t getAdapterCount() override;
    // Name: "<adapter description> <output device name>"; the three flags are false.
    bool getAdapterInfo(int32_t index, std::string& name, bool& isLowPower, bool& isRemovable,
                        bool& isHeadless) override;
    int32_t getScreenCount() override;
    bool getScreenInfo(int32_t index, std::string& name, int32_t& width, int32_t& height, int32_t& x,
                       int32_t& y) override;
    // GUI thread: lists the monitors again; the output list stays as it is.
    void rescanScreens() override;

    // Makes a new process-wide factory and appends the attached outputs of its hardware adapters
    // to the output list (which never shrinks). False when no factory could be made.
    bool enumerateOutputs();

    // The process-wide factory the render contexts make their swap chains with; null until an
    // enumeration made one. Any thread.
    static std::shared_ptr<platform::gfx::Factory> getFactory();
    // The output of a device index, null outside the list. Any thread.
    static std::shared_ptr<TOutput> getOutput(int32_t index);
    static int32_t getOutputCount();
    // Start-up: makes this the enumerator of engine 1.
    static void registerMaker();

private:
    struct Screen {
        std::string name;
        int32_t width = 0, height = 0, x = 0, y = 0;
    };
    void enumerateMonitors();

    FactoryMaker factoryMaker_;
    std::shared_ptr<ZBMonitorSource> monitorSource_;
    std::mutex screensLock_;  // a rescan on the GUI thread against readers anywhere
    std::vector<Screen> screens_;
};
