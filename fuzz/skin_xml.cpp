// Skin files: the catalogue's head reading and folder scan, the best image set, and loading the
// whole skin into an engine. Whatever the file holds, a kept head has usable aspect ratios and
// image sets whose names stay in the skin's folder, the best set is one of them, and a load
// either takes the skin whole (within the script limit) or leaves the engine as it was.

#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinCatalog.h"
#include "gui/ZBSkinWindow.h"

namespace {

// Stands in for the program's window so that a skin can be loaded without a real one: it answers
// as the main window, has no owner skin and ignores full screen and cursor requests.
class QuietWindow : public ZBSkinWindow {
public:
    int32_t getWindowKind() const override { return Main; }
    ZBSkin* getOwnerSkin() const override { return nullptr; }
    void setFullScreenState(int32_t) override {}
    void setCursorKind(int32_t) override {}
};

// Called only for a head that readSkinInfo kept; path must be the very text given to that call,
// since it is compared as a string.
void checkHead(const ZBSkinInfo& info, const std::string& key, const std::string& path)
{
    FUZZ_CHECK(info.xmlPath == path, "the head names another file");
    // A skin named "Blue" must give the key "Blue [t]", so this tag has to match the one passed to
    // readSkinInfo and scanFolder.
    FUZZ_CHECK(key == info.skinName + " [t]", "the key is not the name and the tag");
    FUZZ_CHECK(!info.aspectRatios.empty(), "a kept skin has no aspect ratio");
    for (const ZBSkinAspectRatio& ratio : info.aspectRatios) {
        // A NaN ratio fails this comparison too.
        FUZZ_CHECK(ratio.aspectRatio >= 1.0f, "an aspect ratio below 1 was kept");
        FUZZ_CHECK(!ratio.images.empty(), "an aspect ratio without images was kept");
        for (const ZBSkinImage& image : ratio.images) {
            FUZZ_CHECK(image.imageCount >= 1, "an image set of no files");
            const std::string name = image.name.toStdString();
            // The name is later joined as folder + "/" + name, so it has to be a single path
            // component.
            FUZZ_CHECK(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos,
                       "an image name leaves the skin's folder");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzzsupport::scratchPath("skins");
    // create_directories answers false when the folder already exists, as after an earlier run,
    // hence the second test.
    static const bool made = std::filesystem::create_directories(folder) || std::filesystem::is_directory(folder);
    FUZZ_CHECK(made, "cannot make the skin folder");
    const std::string path = folder + "/fuzzed.xml";
    const std::string picture = folder + "/skin.png";
    const std::string& png = fuzzsupport::kGreyPicture;
    // The comma expression turns the write into a static initializer, so the picture is written
    // once per process while the XML is rewritten for each input.
    static const bool pictureWritten =
        (fuzzsupport::writeFile(picture, reinterpret_cast<const uint8_t*>(png.data()), png.size()), true);
    (void)pictureWritten;
    fuzzsupport::writeFile(path, data, size);

    ZBSkinInfo info;
    std::string key;
    const bool kept = ZBSkinCatalog::readSkinInfo(path, "[t]", info, key, true);
    if (kept)
        checkHead(info, key, path);

    ZBSkinCatalog catalog;
    catalog.scanFolder(ZBString(folder), "[t]");
    // The count can be compared with 1 or 0 because fuzzed.xml is the only skin file this target
    // puts in the folder.
    FUZZ_CHECK(catalog.getSkinCount() == (kept ? 1 : 0), "the scan and the head reading disagree");
    if (kept) {
        // Two wide screens and a tall one, 800 by 1280.
        for (const auto& screen : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{800, 1280}}) {
            std::string xmlPath, imagePath;
            int32_t width = 0, height = 0, count = 0;
            FUZZ_CHECK(catalog.findBestSkin(key, screen.first, screen.second, xmlPath, imagePath, width, height, count),
                       "a kept skin is not found by its key");
            FUZZ_CHECK(xmlPath == path, "the best skin names another file");
            // All zeros means that no image set was chosen. Otherwise size, file count and path
            // must all match the same set: values mixed from two sets fail.
            bool known = count == 0 && width == 0 && height == 0;
            for (const ZBSkinAspectRatio& ratio : info.aspectRatios)
                for (const ZBSkinImage& image : ratio.images)
                    known = known || (image.resolutionX == width && image.resolutionY == height &&
                                      image.imageCount == count && imagePath == folder + "/" + image.name.toStdString());
            FUZZ_CHECK(known, "the best image set is none of the skin's");
        }
    }

    // One engine for the whole run: a refused skin must leave the one before it in place.
    static QuietWindow window;
    // The skin keeps using the window, which is declared first and so is destroyed after it.
    static ZBSkin skin(&window);
    // Path and script are copied, as a load may replace them. Every input uses the same path, so
    // once a load has succeeded, the script and the root are what tell the old skin from a new
    // one.
    const std::string pathBefore = skin.getSkinPath().toStdString();
    const std::string scriptBefore = skin.getScriptText();
    ZBDrawNode* rootBefore = skin.getRoot();
    // Tried even when the head was not kept, so the loader meets those files too.
    if (skin.loadSkin(ZBString(path), ZBString(picture), 1280, 720, 1)) {
        FUZZ_CHECK(skin.getSkinPath().toStdString() == path, "a loaded skin is not the one asked for");
        FUZZ_CHECK(skin.getScriptText().size() <= ZBSkin::kMaxScriptBytes, "the script outgrew its limit");
        // The expected height belongs to kGreyPicture, so the two must change together.
        FUZZ_CHECK(skin.getMainImageHeight() == 2, "the main image was not taken");
    } else {
        FUZZ_CHECK(skin.getSkinPath().toStdString() == pathBefore, "a refused skin changed the skin path");
        FUZZ_CHECK(skin.getScriptText() == scriptBefore, "a refused skin changed the script");
        // Compares the pointer: an equal tree built anew would fail.
        FUZZ_CHECK(skin.getRoot() == rootBefore, "a refused skin changed the tree");
    }
    return 0;
}
