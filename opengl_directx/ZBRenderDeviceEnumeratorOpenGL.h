#pragma once

#include "gui/ZBRenderDeviceEnumerator.h"

// The device list of the OpenGL engine: one adapter and one 1920 × 1080 screen, both named
// "default", whatever the machine has.
class ZBRenderDeviceEnumeratorOpenGL : public ZBRenderDeviceEnumerator {
public:
    int32_t getAdapterCount() override { return 1; }
    bool getAdapterInfo(int32_t index, std::string& name, bool& isLowPower, bool& isRemovable,
                        bool& isHeadless) override;
    int32_t reservedAdapterQuery() override { return 0; }
    int32_t getScreenCount() override { return 1; }
    bool getScreenInfo(int32_t index, std::string& name, int32_t& width, int32_t& height, int32_t& x,
                       int32_t& y) override;
    int32_t reservedScreenQuery() override { return 0; }
    // Not built for this engine: logged, nothing changes.
    void rescanScreens() override;
};
