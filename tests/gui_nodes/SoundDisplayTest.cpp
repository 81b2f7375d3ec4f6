// The deck waveform drawn from a real deck player that has decoded a generated tone, through the
// recording render context: the play cursor, the cue and loop markers in the skin's colours, the
// end-of-track flash, and the deck leaving the display.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/engine/CSoundSource.h"
#include "gui/ZBLineBatch.h"
#include "gui_nodes/ZBNodeSoundDisplay.h"
#include "tests/dsp/EngineDeckFixtures.h"
#include "tests/gui_nodes/WidgetTestSupport.h"

namespace {

using Colour = std::array<float, 4>;

// One recorded drawLine call, filled by position in frame(): arguments 0 to 3 are the end points,
// 4 to 7 the colour and 8 the width. Reordering these members would silently misread every
// recorded line.
struct Line {
    float x1, y1, x2, y2;
    Colour colour;
    float width;
};

// The arguments of a pointer callback that the tests compare. The defaulted equality is what lets
// EXPECT_EQ compare whole vectors of them.
struct PointerCall {
    int32_t vertical, x, y, pointer;
    bool operator==(const PointerCall&) const = default;
};
// Global because the display's pointer callbacks are plain function pointers and can't carry a
// fixture with them. SetUp empties it, so calls from one test don't leak into the next.
std::vector<PointerCall> pointerCalls;

void recordPointer(int32_t vertical, int32_t x, int32_t y, int32_t pointer, int32_t, int32_t, ZBDrawNode*)
{
    pointerCalls.push_back({vertical, x, y, pointer});
}

// Neighbouring 8-bit colour levels lie about 0.0039 apart, so a tolerance of 0.001 absorbs float
// rounding and still tells adjacent levels apart.
bool sameColour(const Colour& a, const Colour& b)
{
    for (size_t i = 0; i < 4; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-3f)
            return false;
    return true;
}

// One deck with a decoded 15 s tone, shared by the tests of this file (decoding takes a moment).
class DeckWithTone {
public:
    // Built on the first call and kept until the program ends, so the tone is decoded once. The
    // deck's state is kept as well: a test that moves its cue or sets a loop has to put that back.
    static DeckWithTone& get()
    {
        static DeckWithTone deck;
        return deck;
    }
    deckfixtures::DeckUnderTest fixture{deckfixtures::tone(440, 15.0, 0.6f)};
    // Must stay below fixture: members are initialised in declaration order, and this initialiser
    // already uses the fixture.
    bool loaded = fixture.loadAndDecode();
};

class SoundDisplay : public testing::Test {
protected:
    void SetUp() override
    {
        recordedCallbacks().clear();
        pointerCalls.clear();
        ASSERT_TRUE(image.loaded);
        ASSERT_TRUE(DeckWithTone::get().loaded) << "the deck did not decode the tone";
        // Never rendered, so the deck stands at the start of the tone.
        deck = DeckWithTone::get().fixture.deck.get();
        read(display, 400, 60, {{"cursorpos", "50"}});
        display.setZoom(1);
        display.setPlayer(deck);
    }

    // Applies a common set of position and colours, then the size and whatever the test adds. With
    // posx 10 and posy 200, column c is expected at x = 10 + c and the top edge at y = 200.
    void read(ZBNodeSoundDisplay& node, int32_t width, int32_t height,
              std::initializer_list<std::pair<const char*, const char*>> extra)
    {
        ZBAttributeMap attributes =
            attributesOf({{"posx", "10"}, {"posy", "200"}, {"datacolor", "#6090C0"}, {"dataflashcolor", "#FF0000"},
                          {"cuecolor", "#00FF00"}, {"loopcolor", "#0000FF"}, {"cursorcolor", "#FFFF00"}});
        attributes.setString("width", std::to_string(width).c_str());
        attributes.setString("height", std::to_string(height).c_str());
        for (const auto& [name, value] : extra)
            attributes.setString(name, value);
        node.readAttributes(&attributes);
    }

    // Draws one frame and returns its lines in drawing order. The recording is emptied first, so
    // afterwards image.context->calls holds this frame alone, which the tests for an empty drawing
    // rely on.
    std::vector<Line> frame(ZBNodeSoundDisplay& node, float dt = 1.0f / 60)
    {
        image.context->calls.clear();
        node.draw(dt, image.context.get(), node.x, node.y);
        std::vector<Line> lines;
        for (const RecordedCall* call : image.context->callsNamed("drawLine"))
            lines.push_back({call->value(0), call->value(1), call->value(2), call->value(3),
                             {call->value(4), call->value(5), call->value(6), call->value(7)}, call->value(8)});
        return lines;
    }

    // Keeps the drawing order, so when a band draws one line per column, the index in the result
    // is the column number.
    static std::vector<Line> linesOf(const std::vector<Line>& lines, const Colour& colour)
    {
        std::vector<Line> found;
        for (const Line& line : lines)
            if (sameColour(line.colour, colour))
                found.push_back(line);
        return found;
    }

    // Declared before display, which is constructed with a pointer to this skin; the reverse order
    // of destruction then takes the display away first.
    LoadedSkinImage image;
    ZBNodeSoundDisplay display{&image.skin, nullptr, 1.0f, 70, 0};
    CSoundSource* deck = nullptr;
};

TEST_F(SoundDisplay, TheCursorStandsInItsColumn)
{
    struct {
        const char* cursorpos;
        // 50 is used as given. 500 lies beyond the 400 px width, and it, -1 and a missing
        // attribute are all expected to give a third of the width: 400 / 3 = 133 in whole pixels.
        float column;
    } cases[] = {{"50", 50}, {"500", 133}, {"-1", 133}, {nullptr, 133}};
    for (const auto& c : cases) {
        if (c.cursorpos)
            read(display, 400, 60, {{"cursorpos", c.cursorpos}});
        else
            read(display, 400, 60, {});
        const auto cursor = linesOf(frame(display), {1, 1, 0, 0.75f});
        ASSERT_EQ(cursor.size(), 1u) << (c.cursorpos ? c.cursorpos : "none");
        EXPECT_FLOAT_EQ(cursor[0].x1, 10 + c.column);
        EXPECT_FLOAT_EQ(cursor[0].x2, 10 + c.column);
        EXPECT_FLOAT_EQ(cursor[0].y1, 200);
        // The last pixel row of the node: 200 + 60 - 1.
        EXPECT_FLOAT_EQ(cursor[0].y2, 259);
        EXPECT_FLOAT_EQ(cursor[0].width, 2.5f);
    }
    // Taller than wide: the waveform runs downwards from the node's top.
    ZBNodeSoundDisplay upright(&image.skin, nullptr, 1.0f, 70, 0);
    read(upright, 60, 300, {});
    upright.setPlayer(deck);
    const auto cursor = linesOf(frame(upright), {1, 1, 0, 0.75f});
    ASSERT_EQ(cursor.size(), 1u);
    // The same third, now taken along the height: 300 / 3 = 100 below the top. The line spans the
    // width, from 10 to 10 + 60 - 1 = 69.
    EXPECT_FLOAT_EQ(cursor[0].y1, 200 + 100);
    EXPECT_FLOAT_EQ(cursor[0].x1, 10);
    EXPECT_FLOAT_EQ(cursor[0].x2, 69);
}

TEST_F(SoundDisplay, ThreeBandsOfTheToneFromThePlayPosition)
{
    const auto lines = frame(display);
    const Colour flash{1, 0, 0, 1};
    const Colour base{0x60 / 255.0f, 0x90 / 255.0f, 0xC0 / 255.0f, 1};
    const Colour brighter{std::min(1.0f, base[0] * 1.25f), std::min(1.0f, base[1] * 1.25f),
                          std::min(1.0f, base[2] * 1.25f), 1};
    // The full band first (flashing: 15 s are less than the last 30), then the low band (its
    // beat lines in their own colours) and the high band over it.
    for (const Colour& colour : {flash, base, brighter})
        EXPECT_GE(linesOf(lines, colour).size(), 350u) << colour[0] << " " << colour[1] << " " << colour[2];
    // Before the start of the track (columns 0..49) the full band shows empty marks; from the
    // cursor on the bars rise with the level follower and settle on one height for the steady
    // tone.
    const auto full = linesOf(lines, flash);
    // One line per column, so the indices below are columns: 10 is before the track, 100 is 50
    // columns past the cursor, and 300 and 399 are well into the steady tone.
    ASSERT_EQ(full.size(), 400u);
    EXPECT_FLOAT_EQ(full[10].y2 - full[10].y1, 1);
    EXPECT_FLOAT_EQ(full[10].x1, 20);
    const float bar = full[300].y2 - full[300].y1;
    EXPECT_GT(bar, 10) << "a level under the tone";
    EXPECT_LT(full[100].y2 - full[100].y1, bar) << "still rising";
    EXPECT_NEAR(full[399].y2 - full[399].y1, bar, 1.0f);
}

TEST_F(SoundDisplay, TheEndOfTheTrackFlashesAtOnceAndTogglesEveryThirdOfASecond)
{
    const Colour flash{1, 0, 0, 1};
    // The full band's colour while the flash is in its off phase: the data colour divided by 1.35.
    // That keeps it distinct from the undivided data colour of the low band.
    const Colour first{0x60 / 255.0f / 1.35f, 0x90 / 255.0f / 1.35f, 0xC0 / 255.0f / 1.35f, 1};
    struct {
        float dt;
        // The running times are 0.1, 0.3, 0.5, 0.8, 1.0 and 1.1 s. The colour goes off once a
        // third has passed (0.5) and returns after two thirds (0.8). That 0.3 s step is itself
        // shorter than a third, so time left over from the previous toggle has to carry on
        // counting.
        bool flashColour;
    } frames[] = {{0.1f, true}, {0.2f, true}, {0.2f, false}, {0.3f, true}, {0.2f, true}, {0.1f, false}};
    for (const auto& f : frames) {
        const auto lines = frame(display, f.dt);
        // True in the off phase too: it tells that the display is in its flashing state, not which
        // colour is showing.
        EXPECT_TRUE(display.isFlashing());
        EXPECT_EQ(!linesOf(lines, flash).empty(), f.flashColour) << "after " << f.dt;
        EXPECT_EQ(!linesOf(lines, first).empty(), !f.flashColour) << "after " << f.dt;
    }
}

TEST_F(SoundDisplay, CueAndLoopMarkersInTheSkinsColours)
{
    deck->setCuePosition(10000, 0);   // data 100: column 150 with the cursor in column 50
    deck->selectCue(0);
    // At 100 positions per column, 20000 to 30000 is data 200 to 300. With the cursor in column 50
    // that makes columns 250 to 350, so x runs from 260 to 360.
    deck->setSavedLoop(0, 20000, 30000);
    deck->recallSavedLoop(0);
    deck->playPause(0);
    ASSERT_TRUE(deck->isLoopActive());
    const auto lines = frame(display);
    // The deck is shared with the other tests, so its loop and cue are put back here, ahead of the
    // size assertions below, which leave the test at once when they fail.
    deck->exitLoop(1);
    deck->setCuePosition(0, 0);
    deck->setSavedLoop(0, -1, -1);

    const auto cue = linesOf(lines, {0, 1, 0, 0.75f});
    ASSERT_EQ(cue.size(), 1u);
    EXPECT_FLOAT_EQ(cue[0].x1, 160);
    EXPECT_FLOAT_EQ(cue[0].width, 3);
    const auto loop = linesOf(lines, {0, 0, 1, 0.5f});
    ASSERT_EQ(loop.size(), 1u);
    EXPECT_FLOAT_EQ(loop[0].x1, 260);
    EXPECT_FLOAT_EQ(loop[0].x2, 360);
    // 200 + 60 / 2. The loop is a single thick line along the middle, whose width of 58 covers the
    // height of 60 but for 2 px.
    EXPECT_FLOAT_EQ(loop[0].y1, 230) << "along the middle";
    EXPECT_FLOAT_EQ(loop[0].width, 58);
}

TEST_F(SoundDisplay, ADeckArrivesAtTheNextFrameAndADetachedDisplayDrawsNothing)
{
    ZBNodeSoundDisplay fresh(&image.skin, nullptr, 1.0f, 70, 0);
    read(fresh, 400, 60, {});
    // Attached to fresh as its child, so that the check for an empty recording also covers the
    // drawing of children.
    ZBNodeSoundDisplay child(&image.skin, &fresh, 1.0f, 71, 0);
    EXPECT_TRUE(frame(fresh).empty());
    EXPECT_TRUE(image.context->calls.empty()) << "without a deck nothing at all, not even the children";

    fresh.setPlayer(deck);
    EXPECT_EQ(fresh.getPlayer(), deck);
    EXPECT_FALSE(frame(fresh).empty());

    // The program detaches its displays before the decks go; a deck freed afterwards is never
    // reached again, also through a mirror.
    ZBNodeSoundDisplay mirror(&image.skin, nullptr, 1.0f, 70, 0);
    read(mirror, 400, 60, {});
    ZBDrawNode::addMirror(&fresh, &mirror);
    EXPECT_EQ(mirror.getPlayer(), deck);
    EXPECT_FALSE(frame(mirror).empty());
    {
        deckfixtures::DeckUnderTest shortLived(deckfixtures::tone(220, 2.0));
        ASSERT_TRUE(shortLived.loadAndDecode());
        fresh.setPlayer(shortLived.deck.get());
        // Draws once through the mirror while the short-lived deck is set, so the displays have
        // really used it before it goes.
        EXPECT_FALSE(frame(mirror).empty());
        // Has to come before the closing brace, where shortLived and its deck are destroyed. The
        // frames after the block then show that neither display still draws from it.
        fresh.setPlayer(nullptr);
    }
    EXPECT_EQ(mirror.getPlayer(), nullptr);
    EXPECT_TRUE(frame(fresh).empty());
    EXPECT_TRUE(frame(mirror).empty());
    EXPECT_TRUE(image.context->calls.empty());
}

TEST_F(SoundDisplay, PointerInputGoesToItsCallbacks)
{
    display.onPress = recorderOf(0);
    display.onRelease = recorderOf(1);
    display.onRightPress = recorderOf(2);
    display.onRightRelease = recorderOf(3);
    display.onPointerPress = recordPointer;
    display.onPointerMove = recordPointer;
    // The fraction tells truncation from rounding: the left press at the same point below is
    // expected as 30, 12, where rounding would give 31.
    EXPECT_TRUE(sendPointer(display, ZBNodeEventPointerDown, 1, 30.7f, 12.2f));
    EXPECT_TRUE(sendPointer(display, ZBNodeEventPointerUp, 1, 30, 12));
    EXPECT_TRUE(pointerCalls.empty()) << "right buttons reach only the right callbacks";
    EXPECT_EQ(recordedSlots(), (std::vector<int32_t>{2, 3}));

    recordedCallbacks().clear();
    EXPECT_TRUE(sendPointer(display, ZBNodeEventPointerDown, 0, 30.7f, 12.2f));
    EXPECT_TRUE(sendPointer(display, ZBNodeEventPointerMove, 0, 40, 13));
    EXPECT_TRUE(sendPointer(display, ZBNodeEventPointerUp, 0, 40, 13));
    EXPECT_EQ(recordedSlots(), (std::vector<int32_t>{0, 1}));
    // Three events but two entries: the release reaches onRelease and makes no pointer call.
    EXPECT_EQ(pointerCalls, (std::vector<PointerCall>{{0, 30, 12, 0}, {0, 40, 13, 0}}));
    EXPECT_TRUE(sendPointer(display, ZBNodeEventDragEnter, -1));
    EXPECT_FALSE(sendPointer(display, ZBNodeEventWheel, -1));
    EXPECT_TRUE(display.onDrop(nullptr, 5, 5, true)) << "drops are taken; the drop handler loads them";

    ZBNodeSoundDisplay mirror(&image.skin, nullptr, 1.0f, 70, 0);
    display.setZoom(16);
    ZBDrawNode::addMirror(&display, &mirror);
    EXPECT_EQ(mirror.getZoom(), 16);
    EXPECT_EQ(mirror.onPointerMove, &recordPointer);
    // Set after the mirror was attached, so the mirror has to follow later changes. The request
    // for 64 is expected to come back as 32, the upper limit of the zoom.
    display.setZoom(64);
    EXPECT_EQ(mirror.getZoom(), 32);
}

}  // namespace
