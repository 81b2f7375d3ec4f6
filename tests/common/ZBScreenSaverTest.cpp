/*
 * Tests the screen saver functions against a real dbus-daemon instead of a mock. PrivateBus starts
 * the daemon on a socket in a temporary folder, and FakeScreenSaver takes the desktop service's
 * name there, answers requests on its own thread and records them. A test points
 * DBUS_SESSION_BUS_ADDRESS at that bus, calls the functions and compares the record. Tests that
 * need the daemon are skipped when no address could be obtained, and the remaining cases check
 * that a missing service or bus does no harm.
 */
#include <gtest/gtest.h>

#include <dbus/dbus.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBScreenSaver.h"
#include "tests/support/ScopedEnvironment.h"

extern char** environ;

namespace {

// A private message bus in a temporary folder, so the tests never touch a real desktop.
class PrivateBus {
public:
    PrivateBus()
    {
        // mkdtemp writes the final name into this array, so it cannot be a string literal. When a
        // step of this constructor fails, address stays empty, and that is what the tests check
        // before skipping.
        char pattern[] = "/tmp/norvik-bus-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        folder = pattern;
        // The stream is a temporary that closes at the end of the statement, so the configuration
        // is fully on disk before the daemon starts. The own rule lets the fake service claim its
        // name.
        std::ofstream(folder / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (folder / "socket").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
               "</policy></busconfig>\n";

        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        std::string config = "--config-file=" + (folder / "bus.conf").string();
        // The daemon is given the number of the pipe's write end, which it inherits because pipe()
        // does not mark descriptors close-on-exec.
        std::string printAddress = "--print-address=" + std::to_string(pipeFds[1]);
        // With --nofork the spawned process stays the daemon itself, so pid is the right process
        // for the destructor to stop. The strings behind the pointers are locals that outlive the
        // spawn call.
        std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), config.data(),
                                   const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"),
                                   printAddress.data(), nullptr};
        bool started = posix_spawnp(&pid, "dbus-daemon", nullptr, nullptr, argv.data(), environ) == 0;
        // The parent must drop its copy of the write end. Otherwise a daemon that exits without
        // printing would never cause end of file, and fgets would block forever.
        close(pipeFds[1]);
        if (started) {
            // The daemon prints its address once it listens; reading blocks until then.
            FILE* out = fdopen(pipeFds[0], "r");
            char line[512] = {};
            if (out && fgets(line, sizeof line, out)) {
                address = line;
                while (!address.empty() && address.back() == '\n')
                    address.pop_back();
            }
            if (out)
                fclose(out);
        } else {
            // A failed spawn leaves pid unspecified, and the destructor signals any value above
            // zero.
            pid = 0;
            close(pipeFds[0]);
        }
    }

    ~PrivateBus()
    {
        if (pid > 0) {
            // Waiting reaps the child and makes sure the daemon has gone before its folder is
            // deleted.
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    std::string address;

private:
    std::filesystem::path folder;
    pid_t pid = 0;
};

// Plays the desktop's screen saver service on the private bus and records what it is asked.
class FakeScreenSaver {
public:
    explicit FakeScreenSaver(const std::string& address)
    {
        // Must come before the connection is used from several threads: it is opened here but
        // served from the loop thread.
        dbus_threads_init_default();
        DBusError error;
        dbus_error_init(&error);
        // A private connection belongs to this object alone, so the destructor may close it;
        // libdbus forbids closing a shared one.
        connection = dbus_connection_open_private(address.c_str(), &error);
        // Without queueing, a name that is already taken fails at once instead of leaving this
        // object waiting for it. On failure ready stays false and no thread is started.
        if (!connection || !dbus_bus_register(connection, &error) ||
            dbus_bus_request_name(connection, "org.freedesktop.ScreenSaver", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            dbus_error_free(&error);
            return;
        }
        ready = true;
        loop = std::thread([this] { serve(); });
    }

    ~FakeScreenSaver()
    {
        // The order matters: the thread uses the connection until it ends, so it is stopped and
        // joined before the close. It sees the flag soon, since each wait for traffic lasts at
        // most 20 ms.
        stop = true;
        if (loop.joinable())
            loop.join();
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }

    // Waits up to ten seconds and returns false on timeout. The predicate is tested before
    // sleeping, so calls recorded earlier count too.
    bool awaitCalls(size_t count)
    {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return calls.size() >= count; });
    }

    std::vector<std::string> recordedCalls()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }

    bool ready = false;
    static constexpr dbus_uint32_t cookie = 42;

private:
    void serve()
    {
        while (!stop) {
            dbus_connection_read_write(connection, 20);
            // One read can bring in several messages, so the queue is drained before waiting
            // again. Popped messages belong to the caller and must be released.
            while (DBusMessage* message = dbus_connection_pop_message(connection)) {
                answer(message);
                dbus_message_unref(message);
            }
        }
    }

    void answer(DBusMessage* message)
    {
        const char* interface = "org.freedesktop.ScreenSaver";
        std::string call;
        DBusMessage* reply = nullptr;
        if (dbus_message_is_method_call(message, interface, "Inhibit")) {
            const char* application = "";
            const char* reason = "";
            // The strings point into the message, so the application name is copied into call
            // before serve() releases it.
            dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING,
                                  &reason, DBUS_TYPE_INVALID);
            call = std::string("Inhibit ") + application;
            reply = dbus_message_new_method_return(message);
            // The append function takes the address of the value. The client has to hand this
            // cookie back, which is why the test expects "UnInhibit 42".
            dbus_uint32_t value = cookie;
            dbus_message_append_args(reply, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
        } else if (dbus_message_is_method_call(message, interface, "UnInhibit")) {
            dbus_uint32_t value = 0;
            dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
            call = "UnInhibit " + std::to_string(value);
            reply = dbus_message_new_method_return(message);
        } else {
            // Other traffic, such as the bus's own NameAcquired signal, is neither answered nor
            // recorded, so it cannot upset the call counts.
            return;
        }
        // The reply is flushed before the call is recorded, so once awaitCalls() returns the
        // answer has already been sent.
        dbus_connection_send(connection, reply, nullptr);
        dbus_connection_flush(connection);
        dbus_message_unref(reply);
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(call);
        changed.notify_all();
    }

    DBusConnection* connection = nullptr;
    std::atomic<bool> stop{false};
    std::thread loop;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
};

}  // namespace

TEST(ZBScreenSaverTest, InhibitsWhileRunningAndReleasesOnRestore)
{
    PrivateBus bus;
    if (bus.address.empty())
        GTEST_SKIP() << "dbus-daemon is not available";
    // The service must own its name before the first request is made. Destruction runs in reverse:
    // the environment object first, then the service, then the daemon.
    FakeScreenSaver saver(bus.address);
    ASSERT_TRUE(saver.ready);
    ScopedEnvironment environment("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str());

    disableScreenSaver();
    ASSERT_TRUE(saver.awaitCalls(1));
    EXPECT_EQ(saver.recordedCalls()[0], "Inhibit NorvikDecks");

    // The tick must not send another request: the second recorded call has to be the UnInhibit.
    screenSaverTick();
    restoreScreenSaver();
    ASSERT_TRUE(saver.awaitCalls(2));
    EXPECT_EQ(saver.recordedCalls()[1], "UnInhibit 42");

    // Nothing left to restore.
    restoreScreenSaver();
    EXPECT_EQ(saver.recordedCalls().size(), 2u);
}

TEST(ZBScreenSaverTest, BusWithoutScreenSaverServiceChangesNothing)
{
    PrivateBus bus;
    if (bus.address.empty())
        GTEST_SKIP() << "dbus-daemon is not available";
    // The daemon runs but nobody owns the service name, so the request cannot be answered. The
    // test passes if both functions simply return.
    ScopedEnvironment environment("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str());
    disableScreenSaver();
    restoreScreenSaver();
}

TEST(ZBScreenSaverTest, NoSessionBusIsHarmless)
{
    ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // Clients may look for a bus socket in this folder when no address is set, so it is pointed
    // away from the real one.
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir");
    disableScreenSaver();
    restoreScreenSaver();

    // Here an address is present but nothing listens on it, so the connection attempt fails rather
    // than the lookup.
    ScopedEnvironment badAddress("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    disableScreenSaver();
    restoreScreenSaver();
}
