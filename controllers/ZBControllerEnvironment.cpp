#include "controllers/ZBControllerEnvironment.h"

#include <ctime>

#include "controllers/ZBControllerScriptCatalog.h"
#include "controllers/ZBControllerScriptStartup.h"

namespace {

ZBControllerEnvironment defaults()
{
    ZBControllerEnvironment environment;
    environment.catalog = [] { return getControllerScriptCatalog(); };
    environment.controllerInSlot = [](int32_t) -> ZBHardwareController* { return nullptr; };
    environment.wallClockSeconds = [] { return int64_t(std::time(nullptr)); };
    environment.hidDeviceIds = [](int32_t, int32_t*, int32_t*) { return false; };
    environment.processMidiShortcutMessage = [](ZBHardwareController*, int32_t, int32_t, int32_t, int32_t,
                                                int32_t) {};
    environment.loadScript = [](const std::string& file, ZBHardwareController* owner) {
        return ZBControllerScriptCatalog::loadScript(file, controllerEnvironment().registerScriptFunctions, owner);
    };
    return environment;
}

}  // namespace

ZBControllerEnvironment& controllerEnvironment()
{
    static ZBControllerEnvironment environment = defaults();
    return environment;
}

void resetControllerEnvironment()
{
    controllerEnvironment() = defaults();
}
