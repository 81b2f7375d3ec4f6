#include "platform/ZBPlatformScreenSaver.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <sys/stat.h>

namespace platform {

namespace {

constexpr const char* serviceName = "org.freedesktop.ScreenSaver";
constexpr const char* objectPath = "/org/freedesktop/ScreenSaver";
constexpr int callTimeoutMs = 2000;

// The inhibition lives as long as the connection that asked for it, so the connection is kept
// open until it is lifted.
std::mutex stateLock;
DBusConnection* connection = nullptr;
uint32_t cookie = 0;

// The session bus address without ever starting a bus of our own: the environment's, else the
// per-user bus socket that systemd sessions provide.
std::string sessionBusAddress()
{
    if (const char* address = getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return "unix:path=" + socket;
    }
    return {};
}

void closeConnection(DBusConnection* bus)
{
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

}  // namespace

ScreenSaverInhibit inhibitScreenSaver(const char* application, const char* reason, std::string& detail)
{
    std::lock_guard<std::mutex> hold(stateLock);
    if (connection)
        return ScreenSaverInhibit::inhibited;

    std::string address = sessionBusAddress();
    if (address.empty()) {
        detail = "no session bus";
        return ScreenSaverInhibit::noSessionBus;
    }
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (!bus || !dbus_bus_register(bus, &error)) {
        detail = dbus_error_is_set(&error) ? error.message : "cannot connect to the session bus";
        dbus_error_free(&error);
        if (bus)
            closeConnection(bus);
        return ScreenSaverInhibit::noSessionBus;
    }
    // Losing the bus must never end the program.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);

    DBusMessage* call = dbus_message_new_method_call(serviceName, objectPath, serviceName, "Inhibit");
    const char* app = application ? application : "";
    const char* why = reason ? reason : "";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &app, DBUS_TYPE_STRING, &why, DBUS_TYPE_INVALID);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, callTimeoutMs, &error);
    dbus_message_unref(call);

    dbus_uint32_t answer = 0;
    bool ok = reply && dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &answer, DBUS_TYPE_INVALID);
    if (reply)
        dbus_message_unref(reply);
    if (!ok) {
        detail = dbus_error_is_set(&error) ? error.message : "no answer from the screen saver";
        dbus_error_free(&error);
        closeConnection(bus);
        return ScreenSaverInhibit::refused;
    }
    connection = bus;
    cookie = answer;
    return ScreenSaverInhibit::inhibited;
}

void uninhibitScreenSaver()
{
    std::lock_guard<std::mutex> hold(stateLock);
    if (!connection)
        return;
    DBusMessage* call = dbus_message_new_method_call(serviceName, objectPath, serviceName, "UnInhibit");
    dbus_uint32_t value = cookie;
    dbus_message_append_args(call, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    // Waiting for the answer makes sure the request left before the connection closes; closing
    // alone would also lift the inhibition on most desktops.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, callTimeoutMs, &error);
    dbus_message_unref(call);
    if (reply)
        dbus_message_unref(reply);
    dbus_error_free(&error);
    closeConnection(connection);
    connection = nullptr;
    cookie = 0;
}

}  // namespace platform
