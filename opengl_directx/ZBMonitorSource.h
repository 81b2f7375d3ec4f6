#pragma once

#include <memory>
#include <string>
#include <vector>

// One monitor of the desktop as the display server places it.
struct ZBMonitorInfo {
    std::string deviceName;    // stable while the configuration stands: "DISPLAY1", "DISPLAY2", ...
    std::string friendlyName;  // the monitor's model, UTF-8; empty when the monitor does not say
    int x = 0, y = 0;          // top left corner in the display server's coordinates
    int width = 0, height = 0;
    bool primary = false;
};

// Where the screen list comes from. The real source asks GDK; tests hand in their own.
class ZBMonitorSource {
public:
    virtual ~ZBMonitorSource() = default;
    // GUI thread (GDK is not thread-safe). Empty when there is no display.
    virtual std::vector<ZBMonitorInfo> monitors() = 0;

    // The monitors of GDK's default display (opened from DISPLAY when the toolkit has not opened
    // one yet).
    static std::shared_ptr<ZBMonitorSource> makeGdk();
};
