/*
 * Keeps a single pointer to the installed windows and answers with a do-nothing object while it is
 * null, so callers never have to test for null.
 */
#include "main_dj/deck/ZBBeatGridDialogs.h"

namespace {

// Stands in before start-up installs the windows and after shutdown took them away.
class MissingBeatGridDialogs : public ZBBeatGridDialogs {
public:
    void openBpmDialog(int32_t, const ZBString&) override {}
    void openBeatGridEditor(int32_t) override {}
    OpenWindow openWindow() const override { return {}; }
    void setBpmText(const ZBString&) override {}
    void setSectionEntries(const std::vector<ZBString>&) override {}
    void selectSection(int32_t) override {}
};

MissingBeatGridDialogs missing;
// Not owned: whoever installs an object keeps it alive until null or another one is installed.
ZBBeatGridDialogs* installed = nullptr;

}  // namespace

void setBeatGridDialogs(ZBBeatGridDialogs* dialogs)
{
    installed = dialogs;
}

ZBBeatGridDialogs& beatGridDialogs()
{
    return installed ? *installed : missing;
}
