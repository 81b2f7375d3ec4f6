#include <gtest/gtest.h>

#include <vector>

#include "gui/ZBTableView.h"
#include "tests/gui/SkinEngineTestSupport.h"
#include "tests/gui/TableViewTestSupport.h"

namespace {

constexpr int32_t kDown = 0, kUp = 1, kMove = 5, kWheel = 6;

// A list node forwards the skin's pointer events to its table view from its event handler, the
// way the browser and track list nodes do: the skin routes them under its lock, the same lock a
// frame holds while it draws, so input never runs inside a draw.
class TableViewOwner : public SkinEngineFixture {};

TEST_F(TableViewOwner, PointerInputReachesTheViewUnderTheSkinLock)
{
    FakeRowDelegate rows;
    rows.count = 100;
    ZBTableView view(200, 100, &rows, 1.0f);
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    view.draw(context.get(), 0, 0, 0.0);

    EventNode* owner = add("list", 300, 200, 200, 100);
    owner->handles = true;
    std::vector<bool> lockedDuringInput;
    owner->hook = [&](int32_t kind) {
        lockedDuringInput.push_back(skin->isLockedByThisThread());
        const NodeEvent& event = events.back();
        if (kind == kDown)
            view.pointerDown(event.x, event.y, event.pointer);
        else if (kind == kMove)
            view.pointerMove(event.x, event.y);
        else if (kind == kUp)
            view.pointerUp(event.x, event.y, event.pointer);
        else if (kind == kWheel)
            view.scrollVertically(-event.value * 2.0);
    };
    pointer(kDown, 350, 250, 0, true);
    pointer(kMove, 351, 250, 0, true);
    pointer(kUp, 351, 250, 0, false);
    skin->processPointerEvent(kWheel, 350, 250, -1, false, -3.0f, 0);
    owner->hook = nullptr;   // the view and the record go before the skin's last leave events

    ASSERT_FALSE(lockedDuringInput.empty());
    for (bool locked : lockedDuringInput)
        EXPECT_TRUE(locked);
    ASSERT_EQ(rows.clicks.size(), 1u);
    EXPECT_EQ(rows.clicks[0].row, 2);
    EXPECT_EQ(rows.clicks[0].x, 51);
    EXPECT_DOUBLE_EQ(view.getTargetPosition(), 60);
}

} // namespace
