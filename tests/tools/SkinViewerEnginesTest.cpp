/*
 * Runs the viewer program once with each of its two engines and compares the screenshots the runs
 * leave behind. The rectangles to leave out are read from the skin's own XML and blacked out in
 * both pictures, so they follow the skin when its layout moves. A second test expects exit code 2
 * for engine arguments that the program refuses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/TempFolder.h"
#include "tests/support/Screenshot.h"
#include "tests/tools/ViewerTestSupport.h"

namespace {

const std::string kSkinFile = NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml";

struct Area {
    int x, y, width, height;
};

// The waveforms (scrolling ones and the overviews of the position sliders): their lines are drawn
// by each engine in its own way (thin GL lines, or quads of the line width), so only the rest of
// the picture has to agree.
std::vector<Area> waveformAreas()
{
    std::ifstream file(kSkinFile);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Sliders count only when they have a datacolor; the others, such as plain faders, stay in the
    // comparison. Excluding ">" keeps a match within one tag.
    const std::regex element(R"(<sounddisplay[^>]*>|<slider [^>]*datacolor=[^>]*>)");
    const auto number = [](const std::string& tag, const char* name) {
        std::smatch match;
        // The leading space makes the whole attribute name match: "width" is not found at the end
        // of a longer name. An absent attribute counts as 0.
        const std::regex attribute(std::string(" ") + name + "=\"(-?[0-9]+)\"");
        return std::regex_search(tag, match, attribute) ? std::stoi(match[1]) : 0;
    };
    std::vector<Area> areas;
    // The iterator refers to xml and element while it runs, so both have to be named objects that
    // outlive the loop.
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string tag = it->str();
        areas.push_back({number(tag, "posx"), number(tag, "posy"), number(tag, "width"), number(tag, "height")});
    }
    return areas;
}

void blackOut(RgbaPicture& picture, const Area& area)
{
    // The area is cut to the picture, so a negative position or an overhanging edge does not index
    // outside the pixels. Alpha stays as it was.
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, picture.height); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, picture.width); ++x)
            for (int c = 0; c < 3; ++c)
                picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4 + size_t(c)] = 0;
}

} // namespace

TEST(SkinViewerProgram, BothEnginesShowTheDefaultSkinAlike)
{
    ASSERT_EQ(viewerDisplayError(), "");
    TempFolder folder;
    RgbaPicture pictures[2];
    for (const int engine : {0, 1}) {
        const std::string shot = folder.path() + "/engine" + std::to_string(engine) + ".png";
        ASSERT_EQ(runPumping({NORVIK_SKINVIEWER, kSkinFile, "--engine", std::to_string(engine), "--screenshot", shot}),
                  0)
            << "engine " << engine;
        ASSERT_TRUE(loadPng(shot, pictures[engine]));
        EXPECT_EQ(pictures[engine].width, 1280);
        EXPECT_EQ(pictures[engine].height, 720);
    }
    const std::vector<Area> areas = waveformAreas();
    // Another count means that the skin changed or the pattern no longer fits it, and the
    // comparison below would then cover the wrong pixels.
    ASSERT_EQ(areas.size(), 4u) << "both decks' waveforms and overviews";
    for (RgbaPicture& picture : pictures)
        for (const Area& area : areas)
            blackOut(picture, area);
    const ScreenshotComparison comparison = compareScreenshots(pictures[0], pictures[1], 8);
    EXPECT_TRUE(comparison.sameSize);
    // Of 1280 x 720 = 921600 pixels, 4608 may differ by more than 8. The blacked-out pixels count
    // as matching.
    EXPECT_GE(comparison.matchingShare, 0.995) << "worst channel difference " << comparison.worstDifference;
}

TEST(SkinViewerProgram, RefusesAnUnknownEngine)
{
    ASSERT_EQ(viewerDisplayError(), "");
    // Code 2 is asked for exactly, since runPumping gives -1 for a crash or a timeout.
    for (const char* engine : {"2", "-1", "x", ""})
        EXPECT_EQ(runPumping({NORVIK_SKINVIEWER, kSkinFile, "--engine", engine}), 2) << engine;
    EXPECT_EQ(runPumping({NORVIK_SKINVIEWER, kSkinFile, "--engine", "0", "--engine", "1"}), 2) << "given twice";
    EXPECT_EQ(runPumping({NORVIK_SKINVIEWER, kSkinFile, "--engine"}), 2) << "no value";
}
