#pragma once

#include <cstdarg>

// The process-wide logger. Any thread formats a line with log(); the line goes to the debugger
// output (stderr) at once and, once a log file is open, is queued for the "logging" thread.
// Callers never wait for the disk.
class ZBLogging {
public:
    static ZBLogging* getInstance();

    // Any thread. file and function may be null (no location suffix then).
    void log(const char* file, int line, const char* function, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void logV(const char* file, int line, const char* function, const char* format, va_list args)
        __attribute__((format(printf, 5, 0)));

    // Main thread, once at start-up. folder and name are UTF-8.
    void setlogToFile(const char* folder, const char* name, bool addTimestamp);

    ZBLogging(const ZBLogging&) = delete;
    ZBLogging& operator=(const ZBLogging&) = delete;

private:
    ZBLogging();
    ~ZBLogging();
    struct Impl;
    Impl* impl;
};

// Logs one line with the caller's source location.
#define ZBLOG(...) ZBLogging::getInstance()->log(__FILE__, __LINE__, __func__, __VA_ARGS__)
