/*
 * Checks how the enumerator turns graphics adapters and monitors into its lists of adapters and
 * screens. Most tests feed it made-up sources: factoryOf() supplies adapters, ListedMonitors
 * supplies monitors, and logOf() catches what is written to standard error meanwhile. The adapter
 * entries and the factory are shared by the whole process and outlive an enumerator, so the tests
 * count from the number of entries they find. The last two tests use the real sources and the
 * registered maker.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opengl_directx/ZBRenderDeviceEnumeratorD3D11.h"
#include "tests/opengl_directx/RenderTestSupport.h"

namespace {

using platform::gfx::Adapter;
using platform::gfx::AdapterDesc;
using platform::gfx::Factory;
using platform::gfx::OutputDesc;
using platform::gfx::Result;

// A monitor source that returns whatever its list holds at the moment. The list is public so that
// a test can change it between two scans.
class ListedMonitors : public ZBMonitorSource {
public:
    explicit ListedMonitors(std::vector<ZBMonitorInfo> list) : list(std::move(list)) {}
    std::vector<ZBMonitorInfo> monitors() override { return list; }
    std::vector<ZBMonitorInfo> list;
};

// The returned maker keeps its own copy of the adapter list, and each call builds a new factory
// from it.
ZBRenderDeviceEnumeratorD3D11::FactoryMaker factoryOf(std::vector<std::shared_ptr<Adapter>> adapters)
{
    return [adapters](std::shared_ptr<Factory>* out) {
        *out = std::make_shared<Factory>(adapters);
        return Result::ok;
    };
}

std::shared_ptr<Adapter> adapter(const char* description, unsigned flags, std::vector<OutputDesc> outputs)
{
    AdapterDesc desc;
    desc.description = description;
    desc.dedicatedVideoMemory = 2048ull << 20;
    // The odd 12,345 bytes on top of 512 MB check that the log gives whole megabytes, rounded
    // down.
    desc.sharedSystemMemory = (512ull << 20) + 12345;
    desc.flags = flags;
    return std::make_shared<Adapter>(desc, std::move(outputs));
}

struct Logged {
    std::string text;
    bool holds(const std::string& line) const { return text.find(line) != std::string::npos; }
};

// Runs the action and returns what it wrote to standard error. googletest allows one such capture
// at a time, so calls must not be nested.
template <typename Action>
Logged logOf(Action action)
{
    testing::internal::CaptureStderr();
    action();
    return {testing::internal::GetCapturedStderr()};
}

std::vector<ZBMonitorInfo> twoMonitors()
{
    // The primary monitor sits right of a second one in the server's coordinates.
    return {{"DISPLAY1", "Studio 27", 1280, 0, 2560, 1440, true}, {"DISPLAY2", "", 0, 200, 1280, 1024, false}};
}

TEST(DeviceEnumerator, AttachedOutputsOfHardwareAdaptersBecomeAdapterEntries)
{
    // Entries left by earlier tests stay in the list, so the new ones are expected at before and
    // before + 1.
    const int before = ZBRenderDeviceEnumeratorD3D11::getOutputCount();
    // An output is given by its left, top, right and bottom edges, not by its size. The second
    // runs from -1280 to 0 and from 200 to 1224, which makes it 1280 by 1024.
    const auto gpu = adapter("Norvik GPU", 0,
                             {{"\\\\.\\DISPLAY1", 0, 0, 2560, 1440, true},
                              {"\\\\.\\DISPLAY2", -1280, 200, 0, 1224, true},
                              {"\\\\.\\DISPLAY3", 0, 0, 800, 600, false}});
    // Flag value 2 marks a software adapter. It is logged, but its outputs are passed over even
    // when attached.
    const auto software = adapter("Basic Render", 2, {{"\\\\.\\DISPLAY9", 0, 0, 640, 480, true}});
    std::unique_ptr<ZBRenderDeviceEnumeratorD3D11> enumerator;
    const Logged log = logOf([&] {
        enumerator = std::make_unique<ZBRenderDeviceEnumeratorD3D11>(
            factoryOf({gpu, software}), std::make_shared<ListedMonitors>(twoMonitors()));
    });

    EXPECT_TRUE(log.holds("IDXGIFactory1::IsCurrent() returns 1"));
    EXPECT_TRUE(log.holds("adapter 0 'Norvik GPU', 2048MB ded vid mem, 0MB ded sys mem, 512MB shared sys mem, flags=0"));
    EXPECT_TRUE(log.holds("  output 0 '\\\\.\\DISPLAY1', coords(0,0,2560,1440), AttachedToDesktop=1"));
    EXPECT_TRUE(log.holds("  output 1 '\\\\.\\DISPLAY2', coords(-1280,200,0,1224), AttachedToDesktop=1"));
    EXPECT_TRUE(log.holds("  output 2 '\\\\.\\DISPLAY3', coords(0,0,800,600), AttachedToDesktop=0"));
    EXPECT_TRUE(log.holds("adapter 1 'Basic Render', 2048MB ded vid mem, 0MB ded sys mem, 512MB shared sys mem, flags=2"));
    EXPECT_TRUE(log.holds("  *** software device, please try not to use ***"));
    EXPECT_FALSE(log.holds("DISPLAY9")) << "a software adapter's outputs are not looked at";

    ASSERT_EQ(enumerator->getAdapterCount(), before + 2) << "the detached output and the software adapter give none";
    std::string name;
    // The flags start as true, so the check below fails unless the call writes false to all three.
    bool lowPower = true, removable = true, headless = true;
    ASSERT_TRUE(enumerator->getAdapterInfo(before, name, lowPower, removable, headless));
    EXPECT_EQ(name, "Norvik GPU \\\\.\\DISPLAY1");
    EXPECT_FALSE(lowPower || removable || headless);
    ASSERT_TRUE(enumerator->getAdapterInfo(before + 1, name, lowPower, removable, headless));
    EXPECT_EQ(name, "Norvik GPU \\\\.\\DISPLAY2");

    const auto second = ZBRenderDeviceEnumeratorD3D11::getOutput(before + 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->adapter, gpu);
    // These are positions within the factory and the adapter, not in the process-wide list, where
    // this entry stands at before + 1.
    EXPECT_EQ(second->adapterIndex, 0);
    EXPECT_EQ(second->outputIndex, 1);
    EXPECT_EQ(second->x, -1280);
    EXPECT_EQ(second->y, 200);
    EXPECT_EQ(second->width, 1280);
    EXPECT_EQ(second->height, 1024);
    EXPECT_TRUE(ZBRenderDeviceEnumeratorD3D11::getFactory());
    EXPECT_EQ(enumerator->reservedAdapterQuery(), 0);
    EXPECT_EQ(enumerator->reservedScreenQuery(), 0);
}

TEST(DeviceEnumerator, OutputListOnlyGrowsAndAFailedFactoryAddsNothing)
{
    const auto gpu = adapter("GPU", 0, {{"DISPLAY1", 0, 0, 100, 100, true}});
    ZBRenderDeviceEnumeratorD3D11 first(factoryOf({gpu}), std::make_shared<ListedMonitors>(twoMonitors()));
    const int afterFirst = first.getAdapterCount();
    // Held so that the same object can be looked for again after a second enumerator has added its
    // entry.
    const auto kept = ZBRenderDeviceEnumeratorD3D11::getOutput(afterFirst - 1);
    // The same adapter is listed once more: entries are not merged, so the count goes up by one.
    ZBRenderDeviceEnumeratorD3D11 second(factoryOf({gpu}), std::make_shared<ListedMonitors>(twoMonitors()));
    EXPECT_EQ(second.getAdapterCount(), afterFirst + 1);
    EXPECT_EQ(ZBRenderDeviceEnumeratorD3D11::getOutput(afterFirst - 1), kept) << "earlier entries stay where they were";

    std::unique_ptr<ZBRenderDeviceEnumeratorD3D11> failing;
    const Logged log = logOf([&] {
        // This maker fails without setting its output. The enumerator must still be usable, with
        // the adapter entries unchanged and the monitors scanned.
        failing = std::make_unique<ZBRenderDeviceEnumeratorD3D11>(
            [](std::shared_ptr<Factory>*) { return Result::fail; }, std::make_shared<ListedMonitors>(twoMonitors()));
    });
    EXPECT_TRUE(log.holds("error: cannot get DXGI factory"));
    EXPECT_EQ(failing->getAdapterCount(), afterFirst + 1);
    EXPECT_FALSE(ZBRenderDeviceEnumeratorD3D11::getFactory()) << "the old factory was let go";
    EXPECT_EQ(failing->getScreenCount(), 2) << "the screens are listed all the same";
}

TEST(DeviceEnumerator, ScreensTakeThePrimaryMonitorsCornerAsOrigin)
{
    auto monitors = std::make_shared<ListedMonitors>(twoMonitors());
    // A factory without adapters is enough here, because screens come from the monitor source
    // alone.
    ZBRenderDeviceEnumeratorD3D11 enumerator(factoryOf({}), monitors);
    ASSERT_EQ(enumerator.getScreenCount(), 2);
    struct Expected {
        std::string name;
        int width, height, x, y;
    };
    // A monitor that names no model goes by its place.
    const Expected expected[] = {{"Studio 27", 2560, 1440, 0, 0}, {"DISPLAY2", 1280, 1024, -1280, 200}};
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        std::string name = "unchanged";
        int32_t width = 0, height = 0, x = 0, y = 0;
        ASSERT_TRUE(enumerator.getScreenInfo(index, name, width, height, x, y));
        EXPECT_EQ(name, expected[index].name);
        EXPECT_EQ(width, expected[index].width);
        EXPECT_EQ(height, expected[index].height);
        EXPECT_EQ(x, expected[index].x);
        EXPECT_EQ(y, expected[index].y);
    }

    // Out of range: false and the outputs untouched.
    for (int index : {-1, 2}) {
        // The indexes -1 and 2 lie just outside the valid range of 0 to 1.
        std::string name = "unchanged";
        int32_t width = 7, height = 7, x = 7, y = 7;
        EXPECT_FALSE(enumerator.getScreenInfo(index, name, width, height, x, y));
        EXPECT_EQ(name, "unchanged");
        // Four values of 7 add up to 28, so a single changed one shows in the sum.
        EXPECT_EQ(width + height + x + y, 28);
        bool flags[3] = {true, true, true};
        // Index 2 could be a valid adapter, as the list also holds entries from other tests, so
        // the adapter count serves as the first index past the end.
        EXPECT_FALSE(enumerator.getAdapterInfo(index == -1 ? -1 : enumerator.getAdapterCount(), name, flags[0],
                                               flags[1], flags[2]));
        EXPECT_EQ(name, "unchanged");
        EXPECT_TRUE(flags[0] && flags[1] && flags[2]);
    }
}

TEST(DeviceEnumerator, RescanChangesTheScreensOnly)
{
    auto monitors = std::make_shared<ListedMonitors>(twoMonitors());
    const auto gpu = adapter("GPU", 0, {{"DISPLAY1", 0, 0, 100, 100, true}});
    ZBRenderDeviceEnumeratorD3D11 enumerator(factoryOf({gpu}), monitors);
    const int adapters = enumerator.getAdapterCount();
    const auto factory = ZBRenderDeviceEnumeratorD3D11::getFactory();

    // Added while the enumerator is alive, but it is listed only after rescanScreens(). Its place
    // is again taken from the primary monitor's corner: 3840 - 1280 = 2560 across and -1080 down.
    monitors->list.push_back({"DISPLAY3", "Booth", 3840, -1080, 1920, 1080, false});
    enumerator.rescanScreens();
    EXPECT_EQ(enumerator.getScreenCount(), 3);
    EXPECT_EQ(enumerator.getAdapterCount(), adapters);
    EXPECT_EQ(ZBRenderDeviceEnumeratorD3D11::getFactory(), factory);
    std::string name;
    int32_t width = 0, height = 0, x = 0, y = 0;
    ASSERT_TRUE(enumerator.getScreenInfo(2, name, width, height, x, y));
    EXPECT_EQ(name, "Booth");
    EXPECT_EQ(x, 2560);
    EXPECT_EQ(y, -1080);

    // With no monitors left there is also no primary one to measure from. The rescan must replace
    // the old screens, not keep them.
    monitors->list.clear();
    enumerator.rescanScreens();
    EXPECT_EQ(enumerator.getScreenCount(), 0);
}

TEST(DeviceEnumerator, RealSourcesListTheXvfbScreenAndTheLayersRenderer)
{
    // Without arguments the enumerator asks the real factory and the real monitor source, so this
    // test needs a display of 1920 by 1080.
    ZBRenderDeviceEnumeratorD3D11 enumerator;
    ASSERT_EQ(enumerator.getScreenCount(), 1);
    std::string name;
    // The position starts at -1 because the expected answer is 0, which an untouched zero would
    // imitate.
    int32_t width = 0, height = 0, x = -1, y = -1;
    ASSERT_TRUE(enumerator.getScreenInfo(0, name, width, height, x, y));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    ASSERT_GE(enumerator.getAdapterCount(), 1);
    // New entries go to the end of the shared list, so the last one comes from this enumerator and
    // not from a test with made-up adapters.
    const auto output = ZBRenderDeviceEnumeratorD3D11::getOutput(enumerator.getAdapterCount() - 1);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->width, 1920);
    EXPECT_EQ(output->height, 1080);
    EXPECT_FALSE(output->adapterName.toStdString().empty());
}

TEST(DeviceEnumerator, EngineOneMakerServesTheProcess)
{
    // The maker has to be registered before getInstance() is asked for engine 1.
    ZBRenderDeviceEnumeratorD3D11::registerMaker();
    ZBRenderDeviceEnumerator* made = ZBRenderDeviceEnumerator::getInstance(1);
    ASSERT_NE(made, nullptr);
    // getInstance() returns the base type, so the cast shows which class was really made.
    EXPECT_NE(dynamic_cast<ZBRenderDeviceEnumeratorD3D11*>(made), nullptr);
    // Asking for engine 0 gives the instance that already exists, not a second one.
    EXPECT_EQ(ZBRenderDeviceEnumerator::getInstance(0), made);
    EXPECT_EQ(made->getScreenCount(), 1);
}

} // namespace
