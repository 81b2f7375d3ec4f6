/*
 * Formats each line into a fixed buffer and hands it to one process-wide function pointer, atomic
 * because threads may log while a new page replaces it.
 */
#include "integrations/runtime/webview/ZBWebModuleLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<void (*)(const char*)> moduleLog{nullptr};

}  // namespace

void setWebModuleLog(void (*log)(const char* line))
{
    // A page made without a log function leaves the earlier one in place.
    if (log)
        moduleLog.store(log);
}

void webModuleLog(const char* format, ...)
{
    void (*log)(const char*) = moduleLog.load();
    if (!log)
        return;
    // vsnprintf cuts a longer line to 1023 characters plus the terminator.
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    log(line);
}
