/*
 * Draws and measures text on ZBDrawContext canvases and compares whole pixel buffers, ink boxes
 * and measured sizes. Expected values come from a second drawing or measurement, not from stored
 * images, so they follow the installed fonts; the first test checks which fonts those are. Fonts
 * live in a cache shared by all canvases, with a user count that acquireShared raises and
 * releaseShared lowers, and the cache is emptied when the last user goes. Tests that keep font
 * pointers, count fonts or start threads therefore hold a user while they do so.
 */
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/ZBDrawContext.h"
#include "tests/gui/GuiTestSupport.h"

namespace {

const ZBString kArial("Arial");

// Asks fontconfig which family it really uses for a name. Both substitutions must run before
// FcFontMatch, since they apply the configured aliases and fill in the defaults that matching
// relies on. The result is empty if nothing matches.
std::string matchedFamily(const char* family)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string name;
    FcChar8* value = nullptr;
    // The string returned in value belongs to the match, so it is copied before the match is
    // destroyed.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
        name = reinterpret_cast<const char*>(value);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return name;
}

std::vector<uint8_t> pixelsOf(ZBDrawContext& canvas)
{
    const uint8_t* pixels = canvas.getPixels();
    // Copies the pixels, four bytes each, so that they outlive the canvas. The braces pick the
    // vector's iterator constructor, as pointers are no uint8_t values.
    return {pixels, pixels + size_t(canvas.getPixelWidth()) * canvas.getPixelHeight() * 4};
}

// A white text on a fresh transparent canvas.
std::vector<uint8_t> drawnText(const char* text, int style, int alignment, int boxWidth, int boxHeight,
                               const ZBString& face = kArial)
{
    // Canvas, point, size and colour are the same on each call, so two results differ only through
    // the arguments and can be compared byte for byte.
    ZBDrawContext canvas(120, 40, 1.5f);
    canvas.setTextColor(1, 1, 1, 1);
    canvas.drawText(10, 8, ZBString(text), face, 14, style, alignment, boxWidth, boxHeight);
    return pixelsOf(canvas);
}

} // namespace

TEST(DrawContextText, TheTestsDrawWithThePinnedFonts)
{
    EXPECT_EQ(matchedFamily("Arial"), "Liberation Sans");
    // The test of unknown faces depends on this one: it expects them to look like DejaVu Sans.
    EXPECT_EQ(matchedFamily("sans-serif"), "DejaVu Sans");
}

TEST(DrawContextText, AlignmentCodesPlaceTheTextInTheBoxAsTheTableSays)
{
    const float scale = 1.5f;
    const int boxX = 10, boxY = 6, boxWidth = 100, boxHeight = 40;
    const ZBString text("Mix 42");
    float textWidth = 0, textHeight = 0;
    // Measured sizes are in units, not pixels. Measuring at size 12 * 1.5 = 18 therefore gives
    // directly the pixel size of a 12-unit text on a canvas of scale 1.5.
    ZBDrawContext::measureTextShared(text, kArial, 12 * scale, 0, scale, textWidth, textHeight);
    textWidth -= 1;   // the measure adds one pixel each way
    textHeight -= 1;
    // For each code: where the text's own box starts across and down, in pixels.
    const double left = boxX * scale, top = boxY * scale;
    // The right edge of the box is at (10 + 100) * 1.5 = 165 pixels and the bottom at (6 + 40) *
    // 1.5 = 69. Taking off the text's size gives where a text that ends there must start.
    const double right = (boxX + boxWidth) * scale - textWidth, bottom = (boxY + boxHeight) * scale - textHeight;
    const double middleX = (left + right) / 2, middleY = (top + bottom) / 2;
    // Code 0 is the middle, and 1 to 8 go round the box clockwise from the top middle to the top
    // left corner. Codes outside that range, here 9 and -5, act like 8.
    const struct {
        int code;
        double x, y;
    } cases[] = {
        {0, middleX, middleY}, {1, middleX, top}, {2, right, top}, {3, right, middleY}, {4, right, bottom},
        {5, middleX, bottom}, {6, left, bottom}, {7, left, middleY}, {8, left, top}, {9, left, top}, {-5, left, top},
    };
    for (const auto& c : cases) {
        ZBDrawContext aligned(120, 60, scale);
        aligned.setTextColor(1, 1, 1, 1);
        aligned.drawText(float(boxX), float(boxY), text, kArial, 12, 0, c.code, boxWidth, boxHeight);
        // The reference is drawn without a box, at the point worked out above, divided by the
        // scale because drawText takes units.
        ZBDrawContext placed(120, 60, scale);
        placed.setTextColor(1, 1, 1, 1);
        placed.drawText(float(c.x / scale), float(c.y / scale), text, kArial, 12, 0, -1, 0, 0);
        const InkBox got = inkBox(aligned, 64), want = inkBox(placed, 64);
        // Two empty ink boxes would agree with each other, so the reference must have drawn
        // something.
        ASSERT_FALSE(want.empty());
        EXPECT_NEAR(got.left, want.left, 1) << "code " << c.code;
        EXPECT_NEAR(got.right, want.right, 1) << "code " << c.code;
        EXPECT_NEAR(got.top, want.top, 1) << "code " << c.code;
        EXPECT_NEAR(got.bottom, want.bottom, 1) << "code " << c.code;
    }
}

TEST(DrawContextText, LeftAlignedTextLongerThanItsBoxIsCutAtTheEdgeOnOneLine)
{
    ZBDrawContext canvas(200, 60, 1.0f);
    canvas.setTextColor(1, 1, 1, 1);
    const ZBString longText("A caption far too long for the little box it sits in");
    // Code 7 is left and middle. The box starts at (10, 10) and is 80 x 30, so its last pixels are
    // column 10 + 80 - 1 = 89 and row 10 + 30 - 1 = 39.
    canvas.drawText(10, 10, longText, kArial, 14, 0, 7, 80, 30);
    const InkBox ink = inkBox(canvas);
    ASSERT_FALSE(ink.empty());
    EXPECT_LE(ink.right, 89);
    EXPECT_GE(ink.right, 80) << "the text runs to the edge";
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 39);
    float oneLineWidth = 0, oneLineHeight = 0;
    canvas.measureText(ZBString("A"), kArial, 14, 0, oneLineWidth, oneLineHeight);
    EXPECT_LT(ink.bottom - ink.top + 1, oneLineHeight) << "no second line";
}

TEST(DrawContextText, EmptyBoxesPlaceAtThePointUnderlineDrawsRegularUnknownFacesFallBack)
{
    const std::vector<uint8_t> atPoint = drawnText("Deck A 128", 0, -1, 0, 0);
    EXPECT_EQ(drawnText("Deck A 128", 0, 0, 0, 30), atPoint) << "box width 0";
    EXPECT_EQ(drawnText("Deck A 128", 0, 3, 50, 0), atPoint) << "box height 0";
    EXPECT_EQ(drawnText("Deck A 128", 0, -1, 50, 30), atPoint) << "alignment -1 ignores the box";

    // Style -1 is regular, 0 bold and 1 italic; 3 must give the very same pixels as -1.
    const std::vector<uint8_t> regular = drawnText("Deck A 128", -1, -1, 0, 0);
    EXPECT_EQ(drawnText("Deck A 128", 3, -1, 0, 0), regular);
    EXPECT_NE(drawnText("Deck A 128", 0, -1, 0, 0), regular) << "bold differs";
    EXPECT_NE(drawnText("Deck A 128", 1, -1, 0, 0), regular) << "italic differs";

    const std::vector<uint8_t> sansSerif = drawnText("Deck A 128", 0, -1, 0, 0, ZBString("DejaVu Sans"));
    EXPECT_EQ(drawnText("Deck A 128", 0, -1, 0, 0, ZBString("No Such Face")), sansSerif) << "unknown faces fall back";
    // Needed for the check above to mean anything: if both faces looked alike, falling back to
    // Arial would pass as well.
    EXPECT_NE(sansSerif, atPoint);
}

TEST(DrawContextText, MeasuresIgnoreTrailingBlanksAndAgreeBetweenCanvasAndShared)
{
    ZBDrawContext canvas(50, 20, 2.0f);
    float width = 0, height = 0, blankWidth = 0, blankHeight = 0;
    canvas.measureText(ZBString("A"), kArial, 14, 0, width, height);
    canvas.measureText(ZBString("A  \t"), kArial, 14, 0, blankWidth, blankHeight);
    EXPECT_GT(width, 5);
    EXPECT_GT(height, 10);
    EXPECT_EQ(blankWidth, width);
    EXPECT_EQ(blankHeight, height);

    float wider = 0, unused = 0;
    canvas.measureText(ZBString("A A"), kArial, 14, 0, wider, unused);
    EXPECT_GT(wider, width) << "inner blanks count";

    float sharedWidth = 0, sharedHeight = 0;
    // The shared measure has no canvas to take the scale from, so it is passed in; with the
    // canvas's 2.0 both must agree exactly.
    ZBDrawContext::measureTextShared(ZBString("A"), kArial, 14, 0, 2.0f, sharedWidth, sharedHeight);
    EXPECT_EQ(sharedWidth, width);
    EXPECT_EQ(sharedHeight, height);
    float largeWidth = 0;
    ZBDrawContext::measureTextShared(ZBString("A"), kArial, 28, 0, 1.0f, largeWidth, unused);
    // The pixel added by the measure does not grow with the font, so it is taken off both sides
    // before the widths are compared.
    EXPECT_NEAR(largeWidth - 1, 2 * (width - 1), 2) << "sizes are in node units";
}

TEST(DrawContextText, TextBoxWrapsWordsAndShowsOnlyWholeLines)
{
    const ZBString words("one two three four five six seven eight nine ten");
    float lineWidth = 0, lineHeight = 0;
    ZBDrawContext::measureTextShared(ZBString("Ag"), kArial, 14, 0, 1.0f, lineWidth, lineHeight);
    // Without the added pixel this is the height of one line, the unit in which the checks below
    // count.
    lineHeight -= 1;

    ZBDrawContext tall(100, 200, 1.0f);
    tall.setTextColor(1, 1, 1, 1);
    tall.drawTextBox(0, 0, 100, 200, words, kArial, 14, 0);
    const InkBox all = inkBox(tall);
    EXPECT_LE(all.right, 100);
    EXPECT_GT(all.bottom, 2 * lineHeight) << "wrapped into at least three lines";

    // A box two and a half lines high shows two lines and nothing of the third.
    ZBDrawContext cut(100, 200, 1.0f);
    cut.setTextColor(1, 1, 1, 1);
    cut.drawTextBox(0, 0, 100, 2.5f * lineHeight, words, kArial, 14, 0);
    const InkBox two = inkBox(cut);
    EXPECT_LT(two.bottom, 2 * lineHeight + 1);
    EXPECT_GT(two.bottom, lineHeight) << "the second line is there";
    const std::vector<uint8_t> shown = pixelsOf(cut), full = pixelsOf(tall);
    // Counts the bytes in the rows of the first two lines, two rows short so that rounding cannot
    // reach the third line, where the two canvases differ. With a line height of 16 that is 30
    // rows of 100 pixels, 12000 bytes.
    const size_t twoLines = size_t(2 * lineHeight - 2) * 100 * 4;
    EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + twoLines, full.begin())) << "whole lines are drawn unchanged";
}

TEST(DrawContextText, FontsAreSharedWithoutRegardToCaseAndMadeAfreshAfterTheLastUser)
{
    // Two users are taken so that the first release below can be shown to keep the cache and the
    // second to empty it. The final count of 0 also needs that nobody else is a user when the test
    // starts.
    ZBDrawContext::acquireShared();
    ZBDrawContext::acquireShared();
    const PangoFontDescription* font = ZBDrawContext::getFont(ZBString("Arial"), 13, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(ZBDrawContext::getFont(ZBString("ARIAL"), 13, 0), font);
    EXPECT_NE(ZBDrawContext::getFont(ZBString("Arial"), 13, 1), font);
    EXPECT_EQ(ZBDrawContext::getFont(ZBString("Arial"), 13, 3), ZBDrawContext::getFont(ZBString("Arial"), 13, -1));
    EXPECT_EQ(ZBDrawContext::getFont(ZBString("Arial"), 0, 0), nullptr) << "no font of size 0";
    const size_t fonts = ZBDrawContext::cachedFontCount();
    EXPECT_GE(fonts, 4u);

    ZBDrawContext::releaseShared();
    EXPECT_EQ(ZBDrawContext::cachedFontCount(), fonts) << "one user is left";
    // The cache is emptied here, so the pointer in font must not be used any more.
    ZBDrawContext::releaseShared();
    EXPECT_EQ(ZBDrawContext::sharedUserCount(), 0);
    EXPECT_EQ(ZBDrawContext::cachedFontCount(), 0u);
    ZBDrawContext::releaseShared();
    EXPECT_EQ(ZBDrawContext::sharedUserCount(), 0) << "never below zero";

    // Had the surplus release taken the count to -1, this user would bring it only to 0. The text
    // drawn next makes its font anew, the single one in the cache.
    ZBDrawContext::acquireShared();
    ZBDrawContext canvas(60, 20, 1.0f);
    canvas.setTextColor(1, 1, 1, 1);
    canvas.drawText(0, 0, ZBString("again"), kArial, 13, 0, -1, 0, 0);
    EXPECT_FALSE(inkBox(canvas).empty());
    EXPECT_EQ(ZBDrawContext::cachedFontCount(), 1u);
    ZBDrawContext::releaseShared();
}

TEST(DrawContextText, TextDrawnOnSeveralThreadsAtOnceComesOutTheSame)
{
    // This user stays until the threads are joined, so the cache cannot be emptied while they
    // draw.
    ZBDrawContext::acquireShared();
    ZBDrawContext reference(150, 30, 1.0f);
    reference.setTextColor(1, 1, 1, 1);
    reference.drawText(2, 2, ZBString("Now playing"), kArial, 14, 0, 7, 140, 26);
    const std::vector<uint8_t> expected = pixelsOf(reference);

    // The threads wait at this gate until all have been created, so that their drawing overlaps
    // instead of running one after the other.
    std::mutex startLock;
    std::condition_variable startSignal;
    bool go = false;
    // Each thread writes only its own element, so no lock is needed, and the main thread reads
    // them after the joins.
    std::vector<int> mismatches(3, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            {
                std::unique_lock guard(startLock);
                // The predicate covers waking without a signal, and also a thread that gets here
                // after notify_all: it sees go set and does not wait.
                startSignal.wait(guard, [&] { return go; });
            }
            for (int round = 0; round < 30; ++round) {
                ZBDrawContext canvas(150, 30, 1.0f);
                canvas.setTextColor(1, 1, 1, 1);
                canvas.drawText(2, 2, ZBString("Now playing"), kArial, 14, 0, 7, 140, 26);
                if (pixelsOf(canvas) != expected)
                    ++mismatches[t];
                float width = 0, height = 0;
                ZBDrawContext::measureTextShared(ZBString("Next"), kArial, 11 + round % 3, t, 1.0f + t, width, height);
                // Sizes 10 to 39 and changing styles keep asking for new fonts, so the cache grows
                // while the other threads draw from it.
                ZBDrawContext::getFont(ZBString("DejaVu Sans"), float(10 + round), round % 4);
            }
        });
    {
        // Setting go under the lock keeps the change from falling between a thread's check and its
        // wait, where the signal would be lost.
        std::lock_guard guard(startLock);
        go = true;
    }
    startSignal.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(3, 0));
    ZBDrawContext::releaseShared();
}

TEST(DrawContextText, CharacterBoundariesAgreeWithTheMeasuredPrefixes)
{
    ZBDrawContext::acquireShared();
    // Latin with kerning pairs and accents, Greek, Cyrillic, a character only the fallback font has,
    // scripts side by side, a right-to-left word and a pair of UTF-16 units.
    for (const char* text : {"AVATAR Wave, To. 1234", "Ünïcödé ÅÆØ", "Καλημέρα", "Привет мир", "snow \xE2\x98\x83 man",
                             "Zoë Δέλτα", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "a\xF0\x9F\x8E\xB5" "b"}) {
        SCOPED_TRACE(text);
        const ZBString whole(text);
        std::vector<float> boundaries;
        ZBDrawContext::measureBoundariesShared(whole, kArial, 13, -1, 1.0f, boundaries);
        // One boundary before each UTF-16 unit and one after the last: an a, a pair and a b are 4
        // units and 5 boundaries. The indexing below needs this size, hence ASSERT.
        ASSERT_EQ(boundaries.size(), size_t(whole.length()) + 1);
        EXPECT_EQ(boundaries[0], 0.0f);
        const char16_t* units = whole.c_str();
        for (int k = 1; k <= whole.length(); ++k) {
            // Boundaries never go back, not even in the right-to-left word, so they follow the
            // order of the text and not the places on screen.
            EXPECT_GE(boundaries[size_t(k)], boundaries[size_t(k) - 1]) << k;
            // The measure leaves blanks at the end out, and a pair is measured whole.
            if (units[k - 1] == u' ' || (units[k - 1] >= 0xD800 && units[k - 1] <= 0xDBFF))
                continue;
            float width = 0, height = 0;
            ZBDrawContext::measureTextShared(whole.left(k), kArial, 13, -1, 1.0f, width, height);
            // The boundary lacks the pixel that the measure adds, so it is put on before
            // comparing.
            EXPECT_NEAR(boundaries[size_t(k)] + 1, width, 1.0f) << "boundary " << k;
        }
    }
    ZBDrawContext::releaseShared();
}
