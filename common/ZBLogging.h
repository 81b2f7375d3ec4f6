#pragma once

#include <cstdarg>
#include <string>

// The process-wide logger. Any thread formats a line with log(); the line goes to the debugger
// output (stderr here) at once and, once a log file is open, is queued for the "logging" thread,
// which writes the queued lines every 111 ms with the date and time of its pass. Callers never
// wait for the disk.
//
// A line reads "-- znd: <message>" with, when both a source file and a function are given,
// " (<file name>:#<line>, <function>, thread:thread-id-<n>)". The message is cut at 3,999 bytes.
class ZBLogging {
public:
    // Any thread. Made on first use; the file is written out and closed at process exit.
    static ZBLogging* getInstance();

    // Any thread. file and function may be null (no location suffix then).
    void log(const char* file, int line, const char* function, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void logV(const char* file, int line, const char* function, const char* format, va_list args)
        __attribute__((format(printf, 5, 0)));

    // Main thread, at start-up. folder and name are UTF-8. Opens (and empties) the log file
    // <folder>/<name or "znd">[<date and time>].log.txt, readable and writable by the user
    // alone (an existing file too), creating the folder (one level) when needed, and starts the
    // writer. When the file cannot be opened, lines keep going to the
    // debugger output only.
    void setlogToFile(const char* folder, const char* name, bool addTimestamp);

    // Any thread. Switches the copy of every line to stderr on or off (on by default).
    void setDebuggerOutput(bool on);
    // Any thread. Whether lines are copied to stderr; channels of their own that write to the
    // debugger output only follow the same switch.
    bool isDebuggerOutputOn() const;

    // Any thread. The log file's path ("" before setlogToFile).
    std::string getPath() const;

    ZBLogging(const ZBLogging&) = delete;
    ZBLogging& operator=(const ZBLogging&) = delete;

private:
    ZBLogging();
    ~ZBLogging() = delete;   // lives until the process ends, so late lines never find it gone
    bool writeQueuedMessages(void* userData);   // "logging" thread
    void closeFile();                          // writes out what is queued, then closes
    static void shutdownAtExit();

    struct Impl;
    Impl* impl;
};

// Logs one line with the caller's source location.
#define ZBLOG(...) ZBLogging::getInstance()->log(__FILE__, __LINE__, __func__, __VA_ARGS__)
