// The editing nodes' costs with the tests' recording back end, at the skin's design size
// (1280 x 720, scale 1): one key into a 200-character text field with the caret laid out again
// (target: at most 50 µs), and repainting a drop-down of 64 items, all shown side by side across
// the window (target: at most 0.5 ms of a 16.7 ms frame); the caption-only repaint for comparison.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "common/ZBAttributeMap.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinWindow.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodeEditText.h"
#include "tests/gui/RecordingRender.h"

namespace {

// Numbers menu items as the render window does, so that the drop-down keeps its items.
class NumberingWindow : public ZBSkinWindow {
public:
    int32_t getWindowKind() const override { return Main; }
    ZBSkin* getOwnerSkin() const override { return nullptr; }
    void setFullScreenState(int32_t) override {}
    int32_t allocMenuCommandId(ZBMenu*, int32_t) override { return 6000 + next++; }

private:
    int32_t next = 0;
};

ZBAttributeMap attributes(std::initializer_list<std::pair<const char*, const char*>> values)
{
    ZBAttributeMap map;
    for (const auto& [name, value] : values)
        map.setString(name, value);
    return map;
}

bool sendKey(ZBDrawNode& node, int32_t keyCode)
{
    return node.processEvent(ZBNodeEventKey, 0, 0, 0, -1, keyCode, 0, 0, 0, 0, kZBNodeEventTag, -1);
}

void BM_KeyInto200CharacterField(benchmark::State& state)
{
    ZBDrawContext::acquireShared();
    ZBNodeEditText field(nullptr, nullptr, 1.0f, 740, -1);
    const ZBAttributeMap look = attributes({{"width", "300"}, {"height", "24"}, {"fontsize", "13"}});
    field.readAttributes(&look);
    field.insertText(ZBString(std::string(200, 'e')), 0);
    field.processEvent(ZBNodeEventFocusGained, 0, 0, 0, -1, 0, 0, 0, 0, 0, kZBNodeEventTag, -1);
    // A letter, then Backspace: every key is an edit of a 200-character text with its relayout.
    bool typeNext = true;
    for (auto _ : state) {
        sendKey(field, typeNext ? int32_t('w') : int32_t(ZBKeyBackspace));
        typeNext = !typeNext;
    }
    if (field.caretOffsets.size() < 201)
        state.SkipWithError("the caret offsets were not laid out");
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_KeyInto200CharacterField)->Unit(benchmark::kMicrosecond);

std::unique_ptr<ZBNodeDropDown> makeDropDown(ZBSkin& skin, bool allOptions)
{
    auto node = std::make_unique<ZBNodeDropDown>(&skin, nullptr, 1.0f, 696, -1);
    const ZBAttributeMap look = attributes({{"width", "1280"}, {"height", "24"}, {"fontsize", "11"},
                                            {"fontalign", "center"}, {"fontcolor", "#FFFFFF"},
                                            {"fontcolorinactive", "#8A93A0"}, {"showdownarrow", "true"},
                                            {"showalloptions", allOptions ? "true" : "false"}});
    node->readAttributes(&look);
    node->visible = 1;
    for (int n = 1; n <= 64; ++n)
        node->addItem(ZBString("Item " + std::to_string(n)), n);
    return node;
}

// Each frame shows another selection, so each frame paints and uploads the whole node.
void repaintEveryFrame(benchmark::State& state, bool allOptions)
{
    ZBDrawContext::acquireShared();
    const auto context = makeRecordingContext();
    NumberingWindow window;
    ZBSkin skin(&window);
    auto node = makeDropDown(skin, allOptions);
    int32_t selection = 0;
    for (auto _ : state) {
        node->setSelection(selection, false);
        selection = (selection + 1) % 64;
        context->calls.clear();
        node->draw(0.016f, context.get(), 0, 0);
    }
    if (node->getItemText(63) != ZBString("Item 64"))
        state.SkipWithError("the drop-down lost its items");
    ZBDrawContext::releaseShared();
}

void BM_Repaint64ItemDropDownAllOptions1280(benchmark::State& state)
{
    repaintEveryFrame(state, true);
}
BENCHMARK(BM_Repaint64ItemDropDownAllOptions1280)->Unit(benchmark::kMicrosecond);

void BM_Repaint64ItemDropDownCaption1280(benchmark::State& state)
{
    repaintEveryFrame(state, false);
}
BENCHMARK(BM_Repaint64ItemDropDownCaption1280)->Unit(benchmark::kMicrosecond);

}  // namespace
