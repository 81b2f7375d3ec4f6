#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The process-wide list of GPU adapters and screens that start-up logs and window placement uses.
// Each engine's back end registers a maker; the first enumerator made serves the whole process.
class ZBRenderDeviceEnumerator {
public:
    using Maker = std::function<std::unique_ptr<ZBRenderDeviceEnumerator>()>;

    virtual ~ZBRenderDeviceEnumerator() = default;

    virtual int32_t getAdapterCount() = 0;
    // Fills the outputs and answers true for a known index.
    virtual bool getAdapterInfo(int32_t index, std::string& name, bool& isLowPower, bool& isRemovable,
                                bool& isHeadless) = 0;
    virtual int32_t reservedAdapterQuery() { return 0; }
    virtual int32_t getScreenCount() = 0;
    // x and y: the screen's top left corner on the virtual desktop.
    virtual bool getScreenInfo(int32_t index, std::string& name, int32_t& width, int32_t& height, int32_t& x,
                               int32_t& y) = 0;
    virtual int32_t reservedScreenQuery() { return 0; }
    // Builds the screen list again after the display configuration changed.
    virtual void rescanScreens() = 0;

    // The process's enumerator: the existing one whatever engine is asked for, else a new one of
    // the engine, kept for the rest of the process; null (and nothing kept) for an engine without
    // a maker. Any thread.
    static ZBRenderDeviceEnumerator* getInstance(int32_t engine);
    // Start-up (and tests): the maker of an engine; an empty maker removes it. Any thread.
    static void registerMaker(int32_t engine, Maker maker);
    // Tests: puts this enumerator in place of the process's one; the one replaced stays alive
    // (callers may still hold it). Any thread.
    static void replaceInstance(std::unique_ptr<ZBRenderDeviceEnumerator> enumerator);
};
