#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SkinTestSupport.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBImageLoading.h"
#include "gui/ZBSkinCatalog.h"

namespace {

const std::string kSkinFolder = NORVIK_SOURCE_DIR "/resources/skins";
const std::string kSkinFile = kSkinFolder + "/NorvikDecks.xml";
const char* const kPictures[] = {"NorvikDecks_1280x720.png", "NorvikDecks_1024x576.png"};

// Runs the generator with an argument vector (no shell) and returns its exit status.
int runGenerator(const std::string& outputFolder)
{
    const std::string script = NORVIK_SOURCE_DIR "/tools/make_default_skin.py";
    const pid_t child = fork();
    if (child == 0) {
        execl("/usr/bin/python3", "python3", script.c_str(), outputFolder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Picture {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};

Picture decode(const std::string& path)
{
    std::vector<std::vector<uint8_t>> frames;
    int32_t frameCount = 0;
    uint8_t fourChannels = 0;
    Picture picture;
    EXPECT_TRUE(loadImageFromFile(path.c_str(), false, true, frames, frameCount, fourChannels, picture.width,
                                  picture.height, false))
        << path;
    if (frameCount > 0)
        picture.pixels = std::move(frames[0]);
    return picture;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(DefaultSkin, TheGeneratorReproducesTheCommittedPicturesAndXml)
{
    TempFolder out;
    ASSERT_EQ(runGenerator(out.path()), 0);
    for (const char* name : kPictures) {
        SCOPED_TRACE(name);
        const Picture committed = decode(kSkinFolder + "/" + name);
        const Picture fresh = decode(out.path() + "/" + name);
        EXPECT_EQ(committed.width, fresh.width);
        EXPECT_EQ(committed.height, fresh.height);
        EXPECT_TRUE(committed.pixels == fresh.pixels) << "picture differs: rerun tools/make_default_skin.py";
        EXPECT_LE(std::filesystem::file_size(kSkinFolder + "/" + name), 300u * 1024u);
    }
    // The background above, the state sheet below, each set drawn at its own scale.
    EXPECT_EQ(decode(kSkinFolder + "/" + kPictures[0]).height, 1200u);
    EXPECT_EQ(decode(kSkinFolder + "/" + kPictures[1]).width, 1024u);
    EXPECT_EQ(readText(out.path() + "/NorvikDecks.xml"), readText(kSkinFile));
}

TEST(DefaultSkin, TheCatalogueFindsItWithTheRightImageSet)
{
    ZBSkinCatalog catalog;
    catalog.scanFolder(ZBString(kSkinFolder), nullptr);
    std::string key;
    ASSERT_TRUE(catalog.findSkinFile("NorvikDecks", 1920, 1080, key));
    EXPECT_EQ(key, "NorvikDecks");

    struct Case {
        int32_t screenWidth, screenHeight;
        const char* image;
        int32_t width, height;
    };
    for (const Case& c : {Case{1920, 1080, kPictures[0], 1280, 720}, Case{1366, 768, kPictures[0], 1280, 720},
                          Case{1280, 800, kPictures[1], 1024, 576}}) {
        SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
        std::string xmlPath, imagePath;
        int32_t width = 0, height = 0, count = 0;
        ASSERT_TRUE(catalog.findBestSkin(key.c_str(), c.screenWidth, c.screenHeight, xmlPath, imagePath, width,
                                         height, count));
        EXPECT_EQ(std::filesystem::path(xmlPath), std::filesystem::path(kSkinFile));
        EXPECT_EQ(std::filesystem::path(imagePath).filename(), c.image);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(count, 1);
    }
}

TEST(DefaultSkin, EveryControlIsPlacedWithAHint)
{
    RecordingMakers makers;
    FakeSkinWindow window;
    ZBSkin skin(&window);
    ASSERT_TRUE(skin.loadSkin(ZBString(kSkinFile), ZBString(kSkinFolder + "/" + kPictures[0]), 1280, 720, 1));

    const char* const deckControls[] = {"deck_play_pause", "deck_cue", "deck_sync", "deck_load", "deck_pitch",
                                        "deck_volume", "deck_eq_high", "deck_eq_mid", "deck_eq_low", "deck_gain",
                                        "deck_pos", "deck_titlename", "deck_artistname", "deck_elapsed",
                                        "deck_remained", "deck_bpm"};
    const char* const globalControls[] = {"crossfader", "master_volume", "learn", "time", "playlist", "sidelist"};
    auto check = [&](const char* action, int32_t deck) {
        SCOPED_TRACE(std::string(action) + "/" + std::to_string(deck));
        auto* node = dynamic_cast<RecordingNode*>(skin.getControl(getActionId(action), deck));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->parent, skin.getRoot());
        EXPECT_TRUE(node->visible);
        EXPECT_GT(node->width, 0);
        EXPECT_LE(node->x + node->width, 1280);
        EXPECT_LE(node->y + node->height, 720);
        EXPECT_NE(node->attribute("hint"), "<missing>");
        EXPECT_EQ(node->madeAsType, getActionControlType(getActionId(action)));
    };
    for (int32_t deck : {0, 1})
        for (const char* action : deckControls)
            check(action, deck);
    for (const char* action : globalControls)
        check(action, -1);

    // The play buttons are switches under the table indexes the dump lists.
    EXPECT_EQ(skin.getControlAt(853), skin.getControl(getActionId("deck_play_pause"), 0));
    EXPECT_EQ(skin.getControlAt(1612), skin.getControl(getActionId("deck_play_pause"), 1));
    EXPECT_EQ(dynamic_cast<RecordingNode*>(skin.getControlAt(853))->attribute("isswitch"), "1");
}
