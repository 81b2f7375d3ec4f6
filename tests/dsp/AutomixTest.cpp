/*
 * Drives the mixer's automatic crossfade tick by tick and checks the callbacks it sends, the
 * direction it picks and the time it takes. A desk object owns the mixer and two fake players, and
 * its callbacks append to vectors that the tests inspect after ticking. A test sets the parameters
 * and the crossfader first, then either starts a fade explicitly or moves a player's position near
 * its end so that the next tick triggers one. Time advances only through the tick argument, so the
 * results do not depend on the clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/engine/ZBMixer.h"
#include "tests/dsp/FakeSources.h"

namespace {

// One tick at 60 per second, in seconds; tick counts below turn into durations through this value.
constexpr float kTick = 1.0f / 60.0f;

struct Event {
    int position;
    ZBMixer::AutomixDirection direction;
    ZBMixer::AutomixEvent event;
    bool flag;
};

// A mixer with two players on sides A and B, as the mix zone has, recording every callback.
struct AutomixDesk {
    // The mixer keeps the addresses of both players, and the callbacks capture this, so a desk has
    // to stay where it was built: a copy or move would leave them pointing at the old object.
    AutomixDesk()
    {
        mixer.addSource(&sideA);
        mixer.addSource(&sideB);
        mixer.setCrossfaderAssign(0, 0);
        mixer.setCrossfaderAssign(1, 1);
        mixer.setAutomixCallbacks(
            [this](int position, ZBMixer::AutomixDirection direction, ZBMixer::AutomixEvent event, bool flag, void* owner) {
                EXPECT_EQ(owner, this);
                events.push_back({position, direction, event, flag});
            },
            [this](int first, int second, bool, void*) { starts.push_back({first, second}); }, this);
    }

    // Ticks until the fade ends or the limit; returns the number of ticks taken.
    int tickUntilFinished(int limit = 1000)
    {
        // Only the last recorded event is examined and the list is not cleared, so a desk whose
        // fade already finished returns 1 at once. The result is -1 when the limit passes without
        // a finish.
        for (int tick = 1; tick <= limit; ++tick) {
            mixer.tickAutomix(kTick);
            if (!events.empty() && events.back().event == ZBMixer::kAutomixFadeFinished)
                return tick;
        }
        return -1;
    }

    int count(ZBMixer::AutomixEvent kind) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.event == kind;
        return n;
    }

    ZBMixer mixer{64};
    FakeConstantSource sideA, sideB;
    std::vector<Event> events;
    std::vector<std::pair<int, int>> starts;
};

TEST(Automix, ATwoSecondFadeCrossesInAboutTwoSeconds)
{
    AutomixDesk desk;
    // The second argument is the fade length in seconds. A negative length passed to startAutomix
    // falls back to it, so this fade takes the 2 seconds set here.
    desk.mixer.setAutomixParams(false, 2.0f, true, -1.0f);
    desk.mixer.setCrossfader(0);
    desk.mixer.startAutomix(0, -1.0f, true);
    const int ticks = desk.tickUntilFinished();
    // The speed is 128 units per fade length, 64 per second here, while the crossfader travels
    // only 127 units from 0 to 127.
    EXPECT_NEAR(ticks * kTick, 127.0 / 64.0, kTick); // about 1.98 s
    ASSERT_GE(desk.events.size(), 3u);
    EXPECT_EQ(desk.events.front().event, ZBMixer::kAutomixFadeStarted);
    EXPECT_EQ(desk.events.back().position, 127);
    EXPECT_EQ(desk.count(ZBMixer::kAutomixFadeStarted), 1);
    // Each tick sends exactly one event: the first reports the start, the last the finish and
    // those between report progress, hence ticks - 2.
    EXPECT_EQ(desk.count(ZBMixer::kAutomixProgress), ticks - 2);
    for (const Event& e : desk.events) {
        EXPECT_EQ(e.direction, ZBMixer::kAutomixTowardB);
        EXPECT_TRUE(e.flag);
    }
    desk.mixer.tickAutomix(kTick); // idle again: no more callbacks
    EXPECT_EQ(desk.events.size(), size_t(ticks));
}

TEST(Automix, DirectionFollowsTheCrossfaderSide)
{
    struct Case {
        int crossfader;
        int mode;
        ZBMixer::AutomixDirection direction;
        std::pair<int, int> start;
    };
    // Mode 0 fades away from the side the crossfader is on, with the border between 63 and 64;
    // mode 1 forces side A and mode 2 side B. In the expected start pair the second number is the
    // arriving player. The first equals it when the crossfader is well over on the side being left
    // (10 toward B gives {1, 1}), and is the other player otherwise (63 toward B gives {0, 1}).
    const Case cases[] = {
        {63, 0, ZBMixer::kAutomixTowardB, {0, 1}}, {64, 0, ZBMixer::kAutomixTowardA, {1, 0}},
        {10, 0, ZBMixer::kAutomixTowardB, {1, 1}}, {120, 0, ZBMixer::kAutomixTowardA, {0, 0}},
        {120, 2, ZBMixer::kAutomixTowardB, {0, 1}}, {10, 1, ZBMixer::kAutomixTowardA, {1, 0}},
    };
    for (const Case& c : cases) {
        AutomixDesk desk;
        desk.mixer.setCrossfader(c.crossfader);
        desk.mixer.startAutomix(c.mode, 1.0f, false);
        desk.mixer.tickAutomix(kTick);
        ASSERT_EQ(desk.events.size(), 1u);
        EXPECT_EQ(desk.events[0].direction, c.direction) << c.crossfader << " mode " << c.mode;
        EXPECT_EQ(desk.starts.at(0), c.start) << c.crossfader << " mode " << c.mode;
    }
}

TEST(Automix, TheEndOfThePlayingSideTriggersTheFade)
{
    // A negative lead suppresses the fade-out point event; a lead of 1 sends it one second before
    // the fade, at 2 + 1 = 3 seconds from the end.
    for (const float lead : {-1.0f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "lead " << lead);
        AutomixDesk desk;
        desk.mixer.setAutomixParams(true, 2.0f, false, lead);
        desk.mixer.setCrossfader(0);
        desk.sideA.length = 44100 * 100;
        desk.sideA.mixOut = 44100 * 40; // not beyond half: the full length counts
        desk.sideA.position = 44100 * 96.5;
        desk.mixer.tickAutomix(kTick);
        EXPECT_EQ(desk.count(ZBMixer::kAutomixFadeOutPoint), 0); // 3.5 s left: too early
        desk.sideA.position = 44100 * 97.5; // 2.5 s left
        desk.mixer.tickAutomix(kTick);
        // 2.5 seconds left is inside the 3 second warning but still longer than the 2 second fade,
        // so the event may come while no fade runs yet.
        EXPECT_EQ(desk.count(ZBMixer::kAutomixFadeOutPoint), lead >= 0 ? 1 : 0);
        EXPECT_FALSE(desk.mixer.isAutomixFading());
        desk.sideA.position = 44100 * 98.0 + 1; // the fade fits in what is left
        desk.mixer.tickAutomix(kTick);
        EXPECT_TRUE(desk.mixer.isAutomixFading());
        EXPECT_EQ(desk.events.back().event, ZBMixer::kAutomixFadeStarted);
        // The count is still 1 after another tick inside the window: the event is sent once per
        // approach, not on each tick.
        EXPECT_EQ(desk.count(ZBMixer::kAutomixFadeOutPoint), lead >= 0 ? 1 : 0);
    }
}

TEST(Automix, AMixOutPointBeyondHalfTheLengthIsTheEnd)
{
    AutomixDesk desk;
    desk.mixer.setAutomixParams(true, 2.0f, false, -1.0f);
    desk.mixer.setCrossfader(127); // side B plays
    desk.sideB.length = 44100 * 100;
    desk.sideB.mixOut = 44100 * 80;
    // The end counts as 80 s because that lies beyond half of 100 s. That leaves 1.5 s, less than
    // the 2 s fade, so it starts; measured to the full length, 21.5 s would remain and nothing
    // would happen.
    desk.sideB.position = 44100 * 78.5;
    desk.mixer.tickAutomix(kTick);
    EXPECT_TRUE(desk.mixer.isAutomixFading());
    EXPECT_EQ(desk.events.back().direction, ZBMixer::kAutomixTowardA);
}

TEST(Automix, RestartWhileIdleFiresAfterTheCountdown)
{
    AutomixDesk desk;
    desk.mixer.setAutomixParams(true, 2.0f, false, 0.0f);
    desk.mixer.setCrossfader(0);
    desk.mixer.restartAutomix(false); // far from the end: only the countdown
    int startedAt = -1;
    for (int tick = 1; tick <= 40 && startedAt < 0; ++tick) {
        desk.mixer.tickAutomix(kTick);
        if (desk.mixer.isAutomixFading())
            startedAt = tick;
    }
    // The countdown of 0.35 s is 21 ticks; the upper bound allows one more for rounding. If no
    // fade starts within 40 ticks, startedAt stays -1 and this check fails.
    EXPECT_GE(startedAt * kTick, 0.35f);
    EXPECT_LE(startedAt * kTick, 0.35f + 1.5f * kTick);
    EXPECT_EQ(desk.count(ZBMixer::kAutomixFadeOutPoint), 1); // lead 0: the event is sent

    AutomixDesk forced;
    forced.mixer.setAutomixParams(true, 2.0f, false, 0.0f);
    forced.mixer.restartAutomix(true);
    // Forcing skips the countdown, so the fade runs before any tick. startAutomixNow then shortens
    // it to 0.25 s: 127 / 128 * 0.25 is about 0.248 s, or 14.9 ticks, which completes on the 15th.
    EXPECT_TRUE(forced.mixer.isAutomixFading());
    forced.mixer.startAutomixNow();
    EXPECT_EQ(forced.tickUntilFinished(), 15); // 127 of 128 units per 0.25 s
}

TEST(Automix, AStopEndsAFadeWithoutTheFinishingEvent)
{
    AutomixDesk desk;
    desk.mixer.setAutomixParams(false, 2.0f, false, -1.0f);
    desk.mixer.setCrossfader(0);
    desk.mixer.startAutomix(0, -1.0f, false);
    for (int i = 0; i < 30; ++i)
        desk.mixer.tickAutomix(kTick);
    const float reached = desk.mixer.getAutomixPosition();
    desk.mixer.requestAutomixStop();
    // After 30 ticks about 90 remain of this fade, so 200 more would reveal one that kept running.
    // The position must equal the value read before the request, which means no further step is
    // taken before the stop applies.
    EXPECT_EQ(desk.tickUntilFinished(200), -1);
    EXPECT_FALSE(desk.mixer.isAutomixFading());
    EXPECT_EQ(desk.mixer.getAutomixPosition(), reached);
    EXPECT_EQ(desk.count(ZBMixer::kAutomixFadeFinished), 0);
}

// A fade of no length is a cut, whatever tick comes first: never a position that is no number.
TEST(Automix, AFadeOfNoLengthCutsOnTheFirstTickEvenOfNoTime)
{
    struct Case {
        float fadeSeconds;
        float firstTick;
        int crossfader;
        int arrival;
    };
    // Elapsed time over a length of 0 would be 0 / 0, so the cut cannot come from that division. A
    // negative length counts as none as well, and starting at 100 checks arrival at the other end,
    // 0.
    for (const Case& c : {Case{0.0f, 0.0f, 0, 127}, Case{0.0f, kTick, 0, 127}, Case{0.0f, 0.0f, 100, 0},
                          Case{-1.0f, 0.0f, 0, 127}}) {
        SCOPED_TRACE(testing::Message() << "fade " << c.fadeSeconds << " tick " << c.firstTick);
        AutomixDesk desk;
        desk.mixer.setAutomixParams(false, c.fadeSeconds, false, -1.0f);
        desk.mixer.setCrossfader(c.crossfader);
        desk.mixer.startAutomix(0, -1.0f, false);
        desk.mixer.tickAutomix(c.firstTick);
        EXPECT_FALSE(std::isnan(desk.mixer.getAutomixPosition()));
        EXPECT_FALSE(desk.mixer.isAutomixFading());
        ASSERT_FALSE(desk.events.empty());
        EXPECT_EQ(desk.events.back().event, ZBMixer::kAutomixFadeFinished);
        EXPECT_EQ(desk.events.back().position, c.arrival);
    }
}

// A tick of no time moves an ordinary fade nowhere.
TEST(Automix, ATickOfNoTimeLeavesARunningFadeWhereItIs)
{
    AutomixDesk desk;
    desk.mixer.setAutomixParams(false, 2.0f, false, -1.0f);
    desk.mixer.setCrossfader(0);
    desk.mixer.startAutomix(0, -1.0f, false);
    // Counterpart to the cut above: with a real length of 2 s, zero time starts the fade but must
    // not complete it.
    desk.mixer.tickAutomix(0.0f);
    EXPECT_TRUE(desk.mixer.isAutomixFading());
    EXPECT_EQ(desk.mixer.getAutomixPosition(), 0.0f);
}

} // namespace
