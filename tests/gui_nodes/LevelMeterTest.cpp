// The level meter: its decibel scale, the bar's rise and fall, the peak hold, and the part of the
// lit picture it reveals in each orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui_nodes/ZBNodeVUMeter.h"
#include "tests/gui_nodes/WidgetTestSupport.h"

namespace {

constexpr int64_t kTicksPerSecond = ZBSkin::clockFrequency;

// Runs a meter on a clock that the test sets by hand, so rise, fall and hold times come out the
// same on each run. The image is declared before the meter, which takes the address of its skin.
class LevelMeter : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(image.loaded);
        // The clock reads the member now at each call, so time stands still until feed changes it.
        image.skin.setClock([this] { return now; });
    }

    void read(ZBNodeVUMeter& node, int32_t width, int32_t height,
              std::initializer_list<std::pair<const char*, const char*>> extra = {})
    {
        // The lit picture lies at y 700 of the skin, so source rectangles in the drawing tests
        // start there. The longer side of the meter decides its direction.
        ZBAttributeMap attributes = attributesOf({{"posx", "0"}, {"posy", "0"}, {"upx", "0"}, {"upy", "700"}});
        attributes.setString("width", std::to_string(width).c_str());
        attributes.setString("height", std::to_string(height).c_str());
        for (const auto& [name, value] : extra)
            attributes.setString(name, value);
        node.readAttributes(&attributes);
    }

    // The level handed in at a moment, in seconds from the start.
    void feed(ZBNodeVUMeter& node, float decibels, double atSeconds)
    {
        // Time is counted from the start and not from the last call. It must be set before the
        // level, since setLevelDb works out the movement from the time passed.
        now = int64_t(std::llround(atSeconds * double(kTicksPerSecond)));
        node.setLevelDb(decibels);
    }

    // Each entry is one drawn rectangle: four numbers for the source in the skin, then four for
    // the place on the screen. The bar comes first, then the peak mark if it is shown.
    std::vector<std::vector<float>> frame(ZBNodeVUMeter& node)
    {
        image.context->calls.clear();
        node.draw(1.0f / 60, image.context.get(), 0, 0);
        std::vector<std::vector<float>> out;
        for (const RecordedCall* call : image.context->callsNamed("drawTextureRect"))
            out.emplace_back(call->values.begin(), call->values.begin() + 8);
        return out;
    }

    LoadedSkinImage image;
    int64_t now = 0;
    ZBNodeVUMeter meter{&image.skin, nullptr, 1.0f, 60, 0};
};

TEST_F(LevelMeter, ThreeHundredPixelsGiveFourStretchesOfThresholds)
{
    read(meter, 12, 300);
    ASSERT_EQ(meter.getSegmentCount(), 300);
    // The stretches are 0 to 99 from -45 to -10 dB, 100 to 149 from -8.5 to -4, 150 to 249 from -3
    // to 4, and 250 to 299 from 5.5 to 10. Within one the steps are even: segment 192 is 42 of 99
    // steps into the third, so 7 * 42 / 99 - 3, about -0.03 dB.
    struct {
        int32_t segment;
        float decibels;
    } cases[] = {{0, -45},  {99, -10}, {100, -8.5f}, {149, -4},  {150, -3}, {249, 4},
                 {250, 5.5f}, {251, 5.5f + 4.5f / 49}, {299, 10}, {192, 7.0f * 42 / 99 - 3}};
    for (const auto& c : cases)
        EXPECT_NEAR(meter.getThreshold(c.segment), c.decibels, 1e-4) << "segment " << c.segment;
    for (int32_t i = 1; i < 300; ++i)
        EXPECT_GT(meter.getThreshold(i), meter.getThreshold(i - 1)) << "rising at " << i;
}

TEST_F(LevelMeter, MinusTwelveDecibelsReachSegment192InAFifthOfASecondLess)
{
    read(meter, 12, 300);
    // The bar climbs 1200 segments a second, four times the scale of 300: 0.08 s gives 96 and 0.16
    // s gives 192. It then stays at the segment of the level, so 0.3 s gives 192 too. The first
    // feed at 0 only sets the starting time.
    struct {
        double at;
        float position;
    } steps[] = {{0.0, 0}, {0.08, 96}, {0.1, 120}, {0.16, 192}, {0.3, 192}};
    for (const auto& s : steps) {
        feed(meter, -12, s.at);
        EXPECT_NEAR(meter.getDisplayPosition(), s.position, 1e-3) << "at " << s.at << " s";
    }
    EXPECT_NEAR(meter.getLevel(), 7.0f * 42 / 99 - 3 - 8, 1e-4) << "the shown level is 8 dB below the threshold";
}

TEST_F(LevelMeter, ThePeakHoldsTwoSecondsThenSinksAtAFifthOfTheScalePerSecond)
{
    read(meter, 12, 300);
    feed(meter, -12, 0);
    feed(meter, -12, 0.16);
    ASSERT_FLOAT_EQ(meter.getPeakPosition(), 192);
    // Silence in 1/8 s steps: the bar falls 37.5 segments a step; the peak waits.
    double at = 0.16;
    // An eighth of a second is exact in binary, so the sums do not drift. Step 17 is 2.125 s after
    // the peak was set, and the peak still stands; it first sinks in the step after, by 60 * 0.125
    // = 7.5 segments.
    for (int step = 1; step <= 17; ++step) {
        feed(meter, -90, at += 0.125);
        EXPECT_FLOAT_EQ(meter.getPeakPosition(), 192) << "step " << step;
    }
    EXPECT_FLOAT_EQ(meter.getDisplayPosition(), 0);
    feed(meter, -90, at += 0.125);
    EXPECT_FLOAT_EQ(meter.getPeakPosition(), 192 - 7.5f) << "60 segments a second";
    feed(meter, -90, at += 0.125);
    EXPECT_FLOAT_EQ(meter.getPeakPosition(), 177);
    // Forty steps of 7.5 are 300 segments, more than the 177 left, so the peak must stop at 0.
    for (int step = 0; step < 40; ++step)
        feed(meter, -90, at += 0.125);
    EXPECT_FLOAT_EQ(meter.getPeakPosition(), 0) << "never below the bottom";

    // A new loud level lifts the peak with the bar.
    feed(meter, 0, at += 0.125);
    EXPECT_FLOAT_EQ(meter.getPeakPosition(), meter.getDisplayPosition());
}

TEST_F(LevelMeter, TheLitPartIsDrawnInGranularStepsWhereItLiesInThePicture)
{
    // The offsets leave 100 - 2 - 3 = 95 segments. With steps of 4, 47.5 becomes 44 plus one step,
    // 48 lit pixels, and the peak of 70 becomes a mark of 4 pixels at 68. Forwards they start at 2
    // and 70; from the far end at 100 - 2 - 48 = 50 and 100 - 2 - 72 = 26. Vertical meters grow
    // from the bottom unless reversed.
    struct {
        const char* layout;
        int32_t width, height;
        bool reversed;
        std::vector<float> bar, peak;
    } cases[] = {
        {"horizontal", 100, 10, false, {2, 700, 48, 10, 2, 0, 48, 10}, {70, 700, 4, 10, 70, 0, 4, 10}},
        {"horizontal reversed", 100, 10, true, {50, 700, 48, 10, 50, 0, 48, 10}, {26, 700, 4, 10, 26, 0, 4, 10}},
        {"vertical", 10, 100, false, {0, 750, 10, 48, 0, 50, 10, 48}, {0, 726, 10, 4, 0, 26, 10, 4}},
        {"vertical reversed", 10, 100, true, {0, 702, 10, 48, 0, 2, 10, 48}, {0, 770, 10, 4, 0, 70, 10, 4}},
    };
    for (const auto& c : cases) {
        read(meter, c.width, c.height,
             {{"granularity", "4"}, {"offsetbegin", "2"}, {"offsetend", "3"}, {"reversed", c.reversed ? "true" : "false"}});
        EXPECT_EQ(meter.getSegmentCount(), 95) << c.layout;
        // Set directly, so no clock or rise time enters the expected rectangles.
        meter.displayPosition = 47.5f;   // 44 after the steps, and one step more is lit
        meter.peakPosition = 70;
        EXPECT_EQ(frame(meter), (std::vector<std::vector<float>>{c.bar, c.peak})) << c.layout;
    }
    // A plain fraction shows no peak mark, until the attributes are read again.
    meter.setLevel(0.5f);
    EXPECT_FALSE(meter.isPeakEnabled());
    EXPECT_FLOAT_EQ(meter.getDisplayPosition(), 47.5f);
    EXPECT_EQ(frame(meter).size(), 1u);
    read(meter, 10, 100);
    EXPECT_TRUE(meter.isPeakEnabled());
    read(meter, 10, 100, {{"peakdisabled", "true"}});
    EXPECT_FALSE(meter.isPeakEnabled());
}

TEST_F(LevelMeter, ShortAndLongMetersStayInsideTheirTable)
{
    testing::internal::CaptureStderr();
    // With the other side fixed at 4, lengths below 4 give 4 segments. Such short meters have
    // stretches of few segments, where dividing by the steps between them could give a value that
    // is not finite.
    for (int32_t length : {0, 1, 3, 5, 7, 11, 12, 13}) {
        read(meter, length, 4);
        const int32_t segments = meter.getSegmentCount();
        EXPECT_EQ(segments, std::max(length, 4)) << length;
        for (int32_t i = 0; i < segments; ++i)
            EXPECT_TRUE(std::isfinite(meter.getThreshold(i))) << length << " px, segment " << i;
        feed(meter, 6, 0);
        feed(meter, 6, 1);
        EXPECT_TRUE(std::isfinite(meter.getLevel())) << length;
        EXPECT_LE(meter.getDisplayPosition(), float(std::max(segments - 1, 0))) << length;
        // The rectangles are not compared; the call makes sure that a meter this short can also be
        // drawn.
        frame(meter);
    }
    read(meter, 2000, 10);
    EXPECT_EQ(meter.getSegmentCount(), ZBNodeVUMeter::kMaxSegments);
    feed(meter, 20, 0);
    // Five seconds are ample for the rise, and the bar must end on the last segment, one below the
    // count.
    feed(meter, 20, 5);
    EXPECT_FLOAT_EQ(meter.getDisplayPosition(), ZBNodeVUMeter::kMaxSegments - 1);
    read(meter, 3000, 10);
    const std::string log = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // Each search starts one character after the last match, so separate messages are counted.
    // Both over-long meters together may log one line at most.
    for (size_t at = log.find("a level meter of"); at != std::string::npos; at = log.find("a level meter of", at + 1))
        ++lines;
    EXPECT_LE(lines, 1u) << log;
}

TEST_F(LevelMeter, MirrorsHearTheSameLevels)
{
    read(meter, 12, 300);
    ZBNodeVUMeter mirror(&image.skin, nullptr, 1.0f, 60, 0);
    read(mirror, 12, 300);
    ZBDrawNode::addMirror(&meter, &mirror);
    // Levels are fed to the master alone. The mirror reaches the same 192 segments, and later 0.25
    // * 300 = 75, and also loses its peak mark to the plain fraction.
    feed(meter, -12, 0);
    feed(meter, -12, 0.16);
    EXPECT_FLOAT_EQ(mirror.getDisplayPosition(), 192);
    meter.setLevel(0.25f);
    EXPECT_FLOAT_EQ(mirror.getDisplayPosition(), 75);
    EXPECT_FALSE(mirror.isPeakEnabled());
}

}  // namespace
