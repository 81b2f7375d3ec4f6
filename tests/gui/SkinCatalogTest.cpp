/*
 * Writes small skin XML files into temporary folders, has a ZBSkinCatalog scan them, and checks
 * what it lists and which skin or image it picks for a given size. The helpers build just the head
 * of a skin and create no image files. Files must be in place before the scan. One catalog can
 * take several folders, with a tag to tell equal skin names apart.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/ZBSkinCatalog.h"
#include "tests/common/TempFolder.h"

namespace {

struct ImageSet {
    std::string name;
    int width, height;
    // Text rather than a number, so a test can write any attribute value; findBestSkin reports the
    // value 0 as a count of 1.
    std::string images = "1";
};

// The ratio is written as given, not computed from the sets, so the two may disagree and the sets
// may be empty.
struct Ratio {
    std::string value;
    std::vector<ImageSet> sets;
};

// A head-only skin file.
std::string skinHead(const std::string& name, int width, int height, const std::vector<Ratio>& ratios,
                     const std::string& extra = "targetversion=\"3\"")
{
    // Names go into the attributes without escaping, so callers must not pass quotes, ampersands
    // or angle brackets.
    std::string xml = "<skin skinname=\"" + name + "\" screenwidth=\"" + std::to_string(width) +
                      "\" screenheight=\"" + std::to_string(height) + "\" " + extra + "><aspectratios_supported>";
    for (const Ratio& ratio : ratios) {
        xml += "<aspectratio_supported name=\"r\" aspectratio=\"" + ratio.value + "\">";
        for (const ImageSet& set : ratio.sets)
            xml += "<image name=\"" + set.name + "\" resolutionx=\"" + std::to_string(set.width) +
                   "\" resolutiony=\"" + std::to_string(set.height) + "\" images=\"" + set.images + "\"/>";
        // An extra element closes each ratio, so the scans also show that elements other than
        // image are skipped there.
        xml += "<other/></aspectratio_supported>";
    }
    return xml + "</aspectratios_supported><window action=\"w\"/></skin>";
}

// The ratio stays 1.78 whatever size is passed, so a design of another shape needs skinHead.
std::string hd(const std::string& name, int width = 1920, int height = 1080)
{
    return skinHead(name, width, height, {{"1.78", {{name + ".png", width, height}}}});
}

}  // namespace

class SkinCatalogTest : public testing::Test {
protected:
    void scan(const TempFolder& folder, const char* tag = nullptr) { catalog.scanFolder(ZBString(folder.path()), tag); }

    TempFolder folder;
    ZBSkinCatalog catalog;
};

// Both files name their skin Club, and the tag keeps the second from taking the first one's key. A
// name match ignores case and goes before size: club is found for 800x600 although the design is
// 1920x1080.
TEST_F(SkinCatalogTest, KeysCarryTheFolderTagAndNamesMatchWithoutCase)
{
    TempFolder tagged;
    folder.write("club.xml", hd("Club"));
    tagged.write("club.xml", hd("Club"));
    scan(folder);
    scan(tagged, "[kova]");
    ASSERT_EQ(catalog.getSkinCount(), 2);
    EXPECT_EQ(catalog.getListedKeys(), (std::vector<std::string>{"Club", "Club [kova]"}));
    std::string key;
    EXPECT_TRUE(catalog.findSkinFile("club", 800, 600, key));
    EXPECT_EQ(key, "Club");

    std::string xmlPath, skinName;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(catalog.getSkinInfo("Club [kova]", xmlPath, skinName, width, height));
    EXPECT_EQ(xmlPath, tagged / "club.xml");
    EXPECT_EQ(skinName, "Club");
    EXPECT_EQ(width, 1920);
    // A failed lookup clears the outputs, so the values of the successful call above do not linger
    // for a caller to mistake for a result.
    EXPECT_FALSE(catalog.getSkinInfo("Nope", xmlPath, skinName, width, height));
    EXPECT_TRUE(xmlPath.empty());
    EXPECT_EQ(width, 0);
}

// The same skin name from the same file replaces the first entry instead of adding a second: the
// count stays 1 while the width goes from 1280 to 1920.
TEST_F(SkinCatalogTest, RescanningTakesTheNewerFile)
{
    folder.write("a.xml", hd("Same", 1280, 720));
    scan(folder);
    folder.write("a.xml", hd("Same", 1920, 1080));
    scan(folder);
    ASSERT_EQ(catalog.getSkinCount(), 1);
    std::string path, name;
    int32_t width = 0, height = 0;
    catalog.getSkinInfo("Same", path, name, width, height);
    EXPECT_EQ(width, 1920);
}

// The ratio is chosen first, then an image set within it. For 1024x600 the ratio is about 1.71,
// nearer to 1.78 than to 1.6, so small.png is taken although four.png is exactly 1024 wide. At
// 1600x900 big.png is too large and small.png fits.
TEST_F(SkinCatalogTest, TheNearestRatioAndTheBestImageSetAreChosen)
{
    folder.write("s.xml", skinHead("S", 1920, 1080,
                                   {{"1.6", {{"wide.png", 1920, 1200}}},
                                    {"1.78", {{"big.png", 1920, 1080, "3"}, {"small.png", 1280, 720, "0"}}},
                                    {"1.33", {{"four.png", 1024, 768}}}}));
    scan(folder);
    struct Case {
        int width, height;
        std::string image;
        int resolutionX, resolutionY, count;
    };
    // Exact, then the widest that fits with its frame, then the smallest to be scaled down.
    for (const Case& c : {Case{1920, 1080, "big.png", 1920, 1080, 3}, Case{1600, 900, "small.png", 1280, 720, 1},
                          Case{1392, 784, "small.png", 1280, 720, 1},
                          Case{1024, 600, "small.png", 1280, 720, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::string xmlPath, imagePath;
        int32_t resolutionX = -5, resolutionY = -5, count = -5;
        ASSERT_TRUE(catalog.findBestSkin("S", c.width, c.height, xmlPath, imagePath, resolutionX, resolutionY, count));
        EXPECT_EQ(xmlPath, folder / "s.xml");
        EXPECT_EQ(imagePath, folder.path() + "/" + c.image);
        EXPECT_EQ(resolutionX, c.resolutionX);
        EXPECT_EQ(resolutionY, c.resolutionY);
        EXPECT_EQ(count, c.count);
    }
    std::string xmlPath, imagePath;
    int32_t x, y, n;
    // Unlike findSkinFile, this lookup puts no other skin in place of an unknown name, even when
    // one fits the size.
    EXPECT_FALSE(catalog.findBestSkin("Unknown", 1920, 1080, xmlPath, imagePath, x, y, n));
}

// At 1366x768 the 1920x1080 design is too large, which leaves Small; at 2560x1440 both fit and the
// larger wins. A null name counts as unknown. At 800x600 neither fits, so the call fails.
TEST_F(SkinCatalogTest, AnUnknownNameTakesTheLargestDesignThatFits)
{
    folder.write("small.xml", hd("Small", 1280, 720));
    folder.write("large.xml", hd("Large", 1920, 1080));
    scan(folder);
    std::string key;
    EXPECT_TRUE(catalog.findSkinFile("Other", 1366, 768, key));
    EXPECT_EQ(key, "Small");
    EXPECT_TRUE(catalog.findSkinFile(nullptr, 2560, 1440, key));
    EXPECT_EQ(key, "Large");
    EXPECT_FALSE(catalog.findSkinFile("Other", 800, 600, key));
}

// The key is the skin's name, not the file's: the pattern Club matches Club.xml, whose key is
// Zulu. No file name holds norvik-, so that search goes on to the paths.
TEST_F(SkinCatalogTest, PatternsMatchFileNamesBeforePaths)
{
    TempFolder clubFolder;
    clubFolder.write("aaa.xml", hd("Alpha"));   // its path contains "norvik-" and is first by key
    folder.write("Club.xml", hd("Zulu"));
    scan(clubFolder);
    scan(folder);
    std::string key;
    EXPECT_TRUE(catalog.findSkinByPattern("Club", key));
    EXPECT_EQ(key, "Zulu");
    EXPECT_TRUE(catalog.findSkinByPattern("norvik-", key));
    EXPECT_EQ(key, "Alpha");
    EXPECT_FALSE(catalog.findSkinByPattern("missing", key));
}

// The count includes controller skins while the listed keys leave them out, so the count must not
// be used as the length of that list.
TEST_F(SkinCatalogTest, ControllerSkinsAreFoundButNotListed)
{
    folder.write("pad.xml", skinHead("Pad", 800, 480, {{"1.67", {{"pad.png", 800, 480}}}},
                                     "targetversion=\"3\" controllerskin=\"yes\""));
    folder.write("main.xml", hd("Main"));
    scan(folder);
    EXPECT_EQ(catalog.getSkinCount(), 2);
    EXPECT_EQ(catalog.getListedKeys(), (std::vector<std::string>{"Main"}));
    std::string key;
    EXPECT_TRUE(catalog.findSkinFile("pad", 1920, 1080, key));
    EXPECT_EQ(key, "Pad");
}

// The last two files hold valid skins and are left out for their extensions alone: the match on
// .xml is case-sensitive. Among the others, none.xml lacks a targetversion and empty.xml has a
// ratio without image sets.
TEST_F(SkinCatalogTest, FilesThatAreNotUsableSkinsAreLeftOut)
{
    folder.write("v2.xml", skinHead("Old", 800, 600, {{"1.33", {{"a.png", 800, 600}}}}, "targetversion=\"2\""));
    folder.write("none.xml", skinHead("None", 800, 600, {{"1.33", {{"a.png", 800, 600}}}}, ""));
    folder.write("empty.xml", skinHead("Empty", 800, 600, {{"1.33", {}}}));
    folder.write("broken.xml", "<skin targetversion=\"3\"");
    folder.write("upper.XML", hd("Upper"));
    folder.write("notes.txt", hd("Text"));
    testing::internal::CaptureStderr();
    scan(folder);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(catalog.getSkinCount(), 0);
    EXPECT_NE(log.find("error: cannot read skin xml file '" + (folder / "broken.xml") + "'"), std::string::npos);
    EXPECT_EQ(log.find("cannot read skin xml file '" + (folder / "v2.xml")), std::string::npos)
        << "another version is skipped silently";
}

// A named pipe or device among the skins would hold start-up for ever: it is refused unread.
TEST_F(SkinCatalogTest, PipesAndDevicesAmongTheSkinsAreRefusedWithOneLine)
{
    // Opening a named pipe for reading waits for a writer, and /dev/zero never ends. The device is
    // reached through a link, so the check has to look at the link's target.
    ASSERT_EQ(mkfifo((folder / "pipe.xml").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.xml");
    folder.write("good.xml", hd("Good"));
    testing::internal::CaptureStderr();
    scan(folder);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(catalog.getSkinCount(), 1);
    for (const auto& [name, kind] : {std::pair{"pipe.xml", "a named pipe"}, std::pair{"zero.xml", "a device"}}) {
        const std::string line = "refused to open skin file '" + (folder / name) + "': it is " + kind;
        EXPECT_NE(log.find(line), std::string::npos) << log;
        // The first and last positions agree when the line occurs exactly once.
        EXPECT_EQ(log.find(line), log.rfind(line));
        EXPECT_EQ(log.find("cannot read skin xml file '" + (folder / name)), std::string::npos);
    }
}

TEST_F(SkinCatalogTest, ImageNamesMustStayInsideTheSkinFolder)
{
    TempFolder outside;
    outside.write("x.png", "x");
    // A plain name inside the folder can still lead out of it, so the link has to be resolved to
    // be refused.
    std::filesystem::create_symlink(outside / "x.png", folder / "link.png");
    const std::vector<std::string> refused = {"../x.png", "/etc/x.png", "a/x.png", "link.png", ".."};
    std::vector<ImageSet> sets;
    for (const std::string& name : refused)
        sets.push_back({name, 640, 480});
    sets.push_back({"good.png", 800, 600});
    // The size looked up below is nearest to 1.78, but that ratio's one image is refused. The
    // ratio must go with it, so that 1.33 can answer with good.png.
    folder.write("s.xml", skinHead("S", 800, 600, {{"1.33", sets}, {"1.78", {{"../y.png", 1920, 1080}}}}));
    testing::internal::CaptureStderr();
    scan(folder);
    const std::string log = testing::internal::GetCapturedStderr();
    for (const std::string& name : refused)
        EXPECT_NE(log.find("names image '" + name + "' outside its folder"), std::string::npos) << name;

    std::string xmlPath, imagePath;
    int32_t x = 0, y = 0, n = 0;
    ASSERT_TRUE(catalog.findBestSkin("S", 1920, 1080, xmlPath, imagePath, x, y, n));
    EXPECT_EQ(imagePath, folder / "good.png") << "the ratio left without images is dropped";
}

TEST_F(SkinCatalogTest, LongNamesAndPathsAreKeptWhole)
{
    const std::string longName(300, 'n');
    std::string deep;
    // The letters d to n give eleven folder names of 200 characters, which make 2,210 with the ten
    // slashes. The length is spread over nested folders because file systems commonly limit a
    // single name to 255 bytes.
    for (char letter = 'd'; letter <= 'n'; ++letter)
        deep += std::string(deep.empty() ? "" : "/") + std::string(200, letter);
    const std::string path =
        folder.write(deep + "/long.xml", skinHead(longName, 1920, 1080, {{"1.78", {{"long.png", 1920, 1080}}}}));
    ASSERT_GE(path.size(), 2048u);
    catalog.scanFolder(ZBString(folder / deep), "[u]");
    std::string xmlPath, skinName;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(catalog.getSkinInfo(longName + " [u]", xmlPath, skinName, width, height));
    EXPECT_EQ(skinName, longName);
    EXPECT_EQ(xmlPath, path);
}
