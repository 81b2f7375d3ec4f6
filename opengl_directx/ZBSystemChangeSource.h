#pragma once

#include <functional>
#include <memory>

// Changes of the desktop that skin windows follow.
enum class ZBSystemChange {
    Displays,   // a monitor was added or removed
    Drives,     // a drive was mounted or unmounted
    Settings,   // a desktop setting changed
};

// Reports desktop changes on the GUI thread. The real source listens to GDK (monitors), GIO's
// volume monitor (mounts) and GTK's settings; tests hand in their own and fire it.
class ZBSystemChangeSource {
public:
    using Listener = std::function<void(ZBSystemChange change)>;

    virtual ~ZBSystemChangeSource() = default;
    // GUI thread. A second start replaces the listener.
    virtual void start(Listener listener) = 0;
    // GUI thread. No report reaches the listener afterwards.
    virtual void stop() = 0;

    static std::shared_ptr<ZBSystemChangeSource> makeDesktop();
};
