#include "common/ZBLogging.h"

#include <cstdio>

// Minimal logger: debugger output only. The file writer and the "logging" thread come with the
// full logger.
struct ZBLogging::Impl {};

ZBLogging::ZBLogging() : impl(nullptr) {}
ZBLogging::~ZBLogging() = default;

ZBLogging* ZBLogging::getInstance()
{
    static ZBLogging* instance = new ZBLogging();
    return instance;
}

void ZBLogging::log(const char* file, int line, const char* function, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logV(file, line, function, format, args);
    va_end(args);
}

void ZBLogging::logV(const char* file, int line, const char* function, const char* format, va_list args)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof buffer, format, args);
    if (file && function)
        fprintf(stderr, "-- znd: %s (%s:#%d, %s)\n", buffer, file, line, function);
    else
        fprintf(stderr, "-- znd: %s\n", buffer);
}

void ZBLogging::setlogToFile(const char*, const char*, bool) {}
