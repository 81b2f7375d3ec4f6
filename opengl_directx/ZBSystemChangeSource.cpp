/*
 * Turns GDK monitor signals, GIO mount signals and GTK settings notifications into calls of one
 * listener. start() records each signal connection with the object itself as callback data; the
 * static handlers cast that pointer back and pass a kind of change through report(). stop() undoes
 * the recorded connections.
 */
#include "opengl_directx/ZBSystemChangeSource.h"

#include <vector>

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include "common/ZBLogging.h"

namespace {

// One signal connection, undone on stop.
struct Connection {
    gpointer instance = nullptr;
    gulong id = 0;
};

class DesktopSource final : public ZBSystemChangeSource {
public:
    ~DesktopSource() override { stop(); }

    void start(Listener newListener) override
    {
        // Runs before the assignment because stop() also empties listener; without it a second
        // start would connect the handlers again and report each change twice.
        stop();
        listener = std::move(newListener);
        if (GdkDisplay* display = gdk_display_get_default()) {
            connect(display, "monitor-added", G_CALLBACK(onDisplays));
            connect(display, "monitor-removed", G_CALLBACK(onDisplays));
        } else {
            ZBLOG("no display: screen changes are not followed");
        }
        // The volume monitor is a process-wide object; our reference keeps it alive while we listen.
        volumes = g_volume_monitor_get();
        connect(volumes, "mount-added", G_CALLBACK(onDrives));
        connect(volumes, "mount-removed", G_CALLBACK(onDrives));
        // A plain notify, with no property name, fires for any property of the settings object.
        if (GtkSettings* settings = gtk_settings_get_default())
            connect(settings, "notify", G_CALLBACK(onSettings));
    }

    void stop() override
    {
        // Disconnecting comes before the unref: the records hold plain pointers, and our reference
        // may be the last one keeping volumes alive.
        for (const Connection& connection : connections)
            g_signal_handler_disconnect(connection.instance, connection.id);
        connections.clear();
        if (volumes)
            g_object_unref(volumes);
        // Nulled so that a repeated stop, such as the destructor's, does not release the reference
        // twice.
        volumes = nullptr;
        listener = nullptr;
    }

private:
    void connect(gpointer instance, const char* signal, GCallback callback)
    {
        connections.push_back({instance, g_signal_connect(instance, signal, callback, this)});
    }
    void report(ZBSystemChange change)
    {
        if (listener)
            listener(change);
    }
    static void onDisplays(GdkDisplay*, GdkMonitor*, gpointer self)
    {
        static_cast<DesktopSource*>(self)->report(ZBSystemChange::Displays);
    }
    static void onDrives(GVolumeMonitor*, GMount*, gpointer self)
    {
        static_cast<DesktopSource*>(self)->report(ZBSystemChange::Drives);
    }
    static void onSettings(GtkSettings*, GParamSpec*, gpointer self)
    {
        static_cast<DesktopSource*>(self)->report(ZBSystemChange::Settings);
    }

    Listener listener;
    GVolumeMonitor* volumes = nullptr;
    std::vector<Connection> connections;
};

} // namespace

std::shared_ptr<ZBSystemChangeSource> ZBSystemChangeSource::makeDesktop()
{
    return std::make_shared<DesktopSource>();
}
