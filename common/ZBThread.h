#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/ZBSignal.h"

// A named background thread that calls its body again and again with a pause between calls.
// The owner wakes it early with wakeUp and stops it by destroying it.
//
// Priority levels: 0 idle, 1 lowest, 2 below normal, 3 normal, 4 above normal, 5 highest,
// 6 time-critical; any other value counts as idle.
class ZBThread {
public:
    using Body = std::function<bool(void*)>;

    // Starts the thread; it is running when the constructor returns. The body is called with
    // userData after each pause of periodMs milliseconds; returning false ends the thread.
    // A negative period calls the body once, at once; such a body loops by itself and asks
    // waitFor whether to stop. A null name or one of 32 characters or more becomes
    // "unnamed-thread".
    ZBThread(Body body, void* userData, int priority, int periodMs, const char* name);

    // Owner thread, never the thread itself. Stops the thread and waits for a running body
    // call to return; the body is not called again.
    ~ZBThread();

    ZBThread(const ZBThread&) = delete;
    ZBThread& operator=(const ZBThread&) = delete;

    // Any thread. A thread in its pause calls its body now. A wake-up that arrives while the
    // body runs is lost: the next pause is a full one.
    void wakeUp();

    // Body only. Pauses for ms milliseconds or until woken; returns true when the thread must
    // end.
    bool waitFor(int ms);

    // Owner thread. Runs the thread at priority level 0 to 5 from now on: an idle thread whose
    // end the owner is about to wait for must not wait for idle time. False when the system
    // refuses (raising a priority needs the right to) or the thread has not started yet.
    bool changePriority(int level);

    // Calling thread. Sleeps at least ms milliseconds; 0 or less returns at once.
    static void sleep(int ms);

    // Calling thread. Names it for debuggers and system tools (they show the first 15 bytes).
    static void setCurrentThreadName(const char* name);

    // Applies a priority level to a thread. Levels 0 to 5 can only be applied by the thread to
    // itself; when the system refuses a level, the thread keeps its priority (logged once).
    static void setPriority(std::thread& thread, int level);

private:
    void run();

    void* userData;
    int periodMs;
    std::atomic<bool> finished{false};
    std::atomic<int> systemThreadId{0};   // the kernel's id, once the thread runs
    char name[32];
    Body body;
    int priority;
    ZBSignal wake;
    std::unique_ptr<std::thread> thread;
    std::mutex startLock;  // held by the constructor until thread is stored
};

// Writes "thread-id-<n>" with the system's id of the calling thread into buffer (at most size
// bytes, terminated) and returns false: threads are told apart by id in the log.
bool getCurrentThreadName(char* buffer, int size);

// Hardware threads the process may run on (its CPU affinity), at least 1.
int getHardwareThreadCount();
