/*
 * Adds up waiting time and bytes window by window, and fails a transfer for good once a window
 * closes short.
 */
#include "net/ZBRateWindow.h"

ZBRateWindow::ZBRateWindow(int32_t minimumBytesPerSecond, int32_t windowSeconds)
{
    if (minimumBytesPerSecond > 0 && windowSeconds > 0) {
        // With 1024 and 30 a window needs 30720 bytes; left at 0, the check is off.
        neededPerWindow = uint64_t(minimumBytesPerSecond) * uint64_t(windowSeconds);
        window = std::chrono::seconds(windowSeconds);
    }
}

bool ZBRateWindow::keepsPace(std::chrono::steady_clock::duration waited, uint64_t bytes)
{
    if (failed || neededPerWindow == 0)
        return !failed;
    if (!counting) {
        // The wait for the answer is the stall limit's; the pace is the body's.
        counting = bytes > 0;
        bytesInWindow = bytes;
        return true;
    }
    waitedInWindow += waited;
    bytesInWindow += bytes;
    if (waitedInWindow < window)
        return true;
    failed = bytesInWindow < neededPerWindow;
    // A window closes at the first call that reaches its length; time beyond it is not carried
    // over.
    waitedInWindow = {};
    bytesInWindow = 0;
    return !failed;
}
