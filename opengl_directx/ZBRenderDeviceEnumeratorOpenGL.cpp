/*
 * Answers device queries with fixed values and asks the system nothing.
 */
#include "opengl_directx/ZBRenderDeviceEnumeratorOpenGL.h"

#include "common/ZBLogging.h"

// The index is ignored, so even one beyond the count of 1 succeeds.
bool ZBRenderDeviceEnumeratorOpenGL::getAdapterInfo(int32_t, std::string& name, bool& isLowPower, bool& isRemovable,
                                                    bool& isHeadless)
{
    name = "default";
    isLowPower = isRemovable = isHeadless = false;
    return true;
}

bool ZBRenderDeviceEnumeratorOpenGL::getScreenInfo(int32_t, std::string& name, int32_t& width, int32_t& height,
                                                   int32_t& x, int32_t& y)
{
    // The same screen is reported for every index, with its corner at (0, 0).
    name = "default";
    width = 1920;
    height = 1080;
    x = y = 0;
    return true;
}

void ZBRenderDeviceEnumeratorOpenGL::rescanScreens() { ZBLOG("TODO: IMPLEMENT ME"); }
