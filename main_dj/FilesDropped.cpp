/*
 * Takes a file drop, leaves its arguments unused and logs one line on the first call.
 */
#include "main_dj/FilesDropped.h"

#include <atomic>

#include "common/ZBLogging.h"

void onFilesDropped(int32_t x, int32_t y, const std::vector<ZBString>& names)
{
    (void)x;
    (void)y;
    (void)names;
    static std::atomic_flag logged = ATOMIC_FLAG_INIT;
    if (!logged.test_and_set())
        ZBLOG("TODO: IMPLEMENT ME");
}
