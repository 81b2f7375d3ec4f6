/*
 * Holds the pointer through which callers reach the beat-grid dialogs, with a fallback object
 * behind it, so beatGridDialogs returns a usable reference before anything is installed.
 */
#include "main_dj/ZBBeatGridDialogs.h"

#include <atomic>

#include "common/ZBLogging.h"

namespace {

// Stands in until the windows are built: the first opening says so in the log.
class MissingBeatGridDialogs : public ZBBeatGridDialogs {
public:
    void openBpmDialog(int32_t, const ZBString&) override { logOnce(); }
    void openBeatGridEditor(int32_t) override { logOnce(); }
    OpenWindow openWindow() const override { return {}; }
    void setBpmText(const ZBString&) override {}
    void setSectionEntries(const std::vector<ZBString>&) override {}
    void selectSection(int32_t) override {}

private:
    static void logOnce()
    {
        // Both open methods share this flag, so whichever is called first writes the only line.
        static std::atomic_flag logged = ATOMIC_FLAG_INIT;
        if (!logged.test_and_set())
            ZBLOG("TODO: IMPLEMENT ME (BPM dialog and beat-grid editor)");
    }
};

MissingBeatGridDialogs missing;
ZBBeatGridDialogs* installed = nullptr;

}  // namespace

void setBeatGridDialogs(ZBBeatGridDialogs* dialogs)
{
    // The object is not owned or deleted here; passing null restores the fallback.
    installed = dialogs;
}

ZBBeatGridDialogs& beatGridDialogs()
{
    return installed ? *installed : missing;
}
