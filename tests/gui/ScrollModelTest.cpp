/*
 * Checks the arithmetic that links a scroll bar's thumb to the content it moves. Setters take the
 * page size, the total, the track and one of two positions; update then derives the thumb size and
 * both positions, each kept within its limits. Whichever position was set last drives the other.
 */
#include <gtest/gtest.h>

#include "gui/ZBScrollModel.h"

namespace {

struct Updated {
    double thumbSize;
    double thumbPosition;
    double contentPosition;
};

// Runs the derivation and also checks that the getters report the same three values as the out
// parameters.
Updated update(ZBScrollModel& model)
{
    Updated out{};
    model.update(out.thumbSize, out.thumbPosition, out.contentPosition);
    EXPECT_EQ(model.getThumbSize(), out.thumbSize);
    EXPECT_EQ(model.getThumbPosition(), out.thumbPosition);
    EXPECT_EQ(model.getContentPosition(), out.contentPosition);
    return out;
}

TEST(ScrollModel, DefaultsFillTheTrack)
{
    // With the defaults the thumb is as long as the track, so there is no free travel and any
    // requested position ends at 0.
    for (double thumb : {0.0, 30.0, -5.0}) {
        ZBScrollModel model(false);
        model.setThumbPosition(thumb);
        const Updated u = update(model);
        EXPECT_EQ(u.thumbSize, 100.0);
        EXPECT_EQ(u.thumbPosition, 0.0);
        EXPECT_EQ(u.contentPosition, 0.0) << thumb;
    }
}

TEST(ScrollModel, EmptyContentTakesTheWholeTrack)
{
    ZBScrollModel model(false);
    model.setTotal(0);
    model.setContentPosition(40);
    const Updated u = update(model);
    EXPECT_EQ(u.thumbSize, 100.0);
    EXPECT_EQ(u.contentPosition, 0.0);
    // The setter returns the value it kept: a negative total becomes 0.
    EXPECT_EQ(model.setTotal(-10), 0.0);
}

TEST(ScrollModel, ThumbDrivesTheContent)
{
    ZBScrollModel model(false);
    model.setPageSize(100);
    model.setTotal(1000);
    // 98 * 100 / 1000 is 9.8, so the minimum of 16 applies and 82 of the track stays free. The
    // content ends at 1000 - 100 + 1 = 901, so thumb 41 gives 41 / 82 * 901 = 450.5.
    model.setTrack(98, 16);
    struct Case {
        double thumb;
        double thumbAfter;
        double content;
    };
    for (const Case& c : {Case{41, 41, 450.5}, Case{0, 0, 0}, Case{82, 82, 901}, Case{500, 82, 901},
                          Case{-3, 0, 0}}) {
        model.setThumbPosition(c.thumb);
        const Updated u = update(model);
        EXPECT_EQ(u.thumbSize, 16.0);
        EXPECT_EQ(u.thumbPosition, c.thumbAfter) << c.thumb;
        EXPECT_DOUBLE_EQ(u.contentPosition, c.content) << c.thumb;
    }
}

TEST(ScrollModel, ContentIsClampedWithAndWithoutOverscroll)
{
    struct Case {
        bool overscroll;
        double content;
        double clamped;
        double thumb;   // track 100, page 100, total 1000: thumb 10, free 90
    };
    // Overscroll widens the content range from 0..901 to -99..999, which keeps one unit of content
    // in the page. The thumb still stays within 0..90: content 450.5 gives 450.5 / 901 * 90 = 45,
    // and 999 gives 90.
    const Case cases[] = {
        {true, -150, -99, 0},  {true, 1200, 999, 90},   {true, 450.5, 450.5, 45},
        {false, -150, 0, 0},   {false, 1200, 901, 90},  {false, 901, 901, 90},
    };
    for (const Case& c : cases) {
        ZBScrollModel model(c.overscroll);
        model.setPageSize(100);
        model.setTotal(1000);
        model.setContentPosition(c.content);
        const Updated u = update(model);
        EXPECT_EQ(u.thumbSize, 10.0);
        EXPECT_DOUBLE_EQ(u.contentPosition, c.clamped) << c.overscroll << " " << c.content;
        EXPECT_DOUBLE_EQ(u.thumbPosition, c.thumb) << c.overscroll << " " << c.content;
    }
}

TEST(ScrollModel, SettersKeepTheirLimits)
{
    struct Case {
        double length, minThumb;
        double track;
    };
    // The track is kept at least one longer than the minimum thumb: 5 with 8 becomes 9. A minimum
    // of 0 acts like 1, so length 1 becomes 2.
    for (const Case& c : {Case{5, 8, 9}, Case{1, 0, 2}, Case{200, 20, 200}, Case{10, 10, 11}}) {
        ZBScrollModel model(false);
        EXPECT_EQ(model.setTrack(c.length, c.minThumb), c.track) << c.length << "," << c.minThumb;
    }
    ZBScrollModel model(false);
    model.setPageSize(0.25);   // at least 1
    model.setTotal(2);
    model.setTrack(5, 8);
    EXPECT_EQ(update(model).thumbSize, 8.0);   // 9 * 1 / 2 is below the minimum: the minimum wins
    model.setTotal(0.5);
    EXPECT_EQ(update(model).thumbSize, 9.0);   // a page larger than the content: the track caps it
}

TEST(ScrollModel, ThePositionSetLastWins)
{
    ZBScrollModel model(false);
    model.setPageSize(100);
    model.setTotal(1000);
    // Left to itself, thumb 45 would put the content at 450.5; the content position set after it
    // discards that.
    model.setThumbPosition(45);
    model.setContentPosition(0);
    EXPECT_EQ(update(model).thumbPosition, 0.0);
    model.setContentPosition(901);
    model.setThumbPosition(0);
    EXPECT_EQ(update(model).contentPosition, 0.0);
    // Setters alone change nothing derived.
    model.setTotal(5000);
    // Still 100 * 100 / 1000 from the last update, not a size for the new total.
    EXPECT_EQ(model.getThumbSize(), 10.0);
}

}  // namespace
