/*
 * Lists the desktop's monitors through GDK, reading them afresh on each call and keeping nothing
 * between calls. makeGdk hands out the implementation behind the abstract interface, so callers
 * depend on that interface alone.
 */
#include "opengl_directx/ZBMonitorSource.h"

#include <gdk/gdk.h>

#include "common/ZBLogging.h"

namespace {

class GdkMonitorSource final : public ZBMonitorSource {
public:
    std::vector<ZBMonitorInfo> monitors() override
    {
        GdkDisplay* display = gdk_display_get_default();
        // Initialises GDK only when no display is open yet; gdk_init_check reports failure, where
        // gdk_init would end the process.
        if (!display && gdk_init_check(nullptr, nullptr))
            display = gdk_display_get_default();
        if (!display) {
            ZBLOG("error: no display to list the screens of");
            return {};
        }
        std::vector<ZBMonitorInfo> list;
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        const int count = gdk_display_get_n_monitors(display);
        for (int n = 0; n < count; ++n) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, n);
            if (!monitor)
                continue;
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &area);
            // Index 0 becomes "DISPLAY1"; a skipped monitor leaves a gap instead of renumbering
            // the rest.
            ZBMonitorInfo info;
            // GDK lists monitors in the server's order, which holds until the configuration changes.
            info.deviceName = "DISPLAY" + std::to_string(n + 1);
            // The model may be null, which must not reach the std::string assignment.
            if (const char* model = gdk_monitor_get_model(monitor))
                info.friendlyName = model;
            info.x = area.x;
            info.y = area.y;
            info.width = area.width;
            info.height = area.height;
            // Without a primary monitor the pointer is null and no entry is marked.
            info.primary = monitor == primary;
            list.push_back(std::move(info));
        }
        return list;
    }
};

} // namespace

std::shared_ptr<ZBMonitorSource> ZBMonitorSource::makeGdk()
{
    return std::make_shared<GdkMonitorSource>();
}
