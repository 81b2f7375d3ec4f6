// Every loader of the program against the same hostile files: a named pipe, a link to /dev/zero,
// a link loop, an empty file, a truncated file, 4 KB of random bytes and a file ten times the
// loader's cap. Each load must come back by itself (a pipe must not hold it), must not grow the
// process's memory without bound, and must leave the good copy kept beside the file as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "common/ZBXMLHelpers.h"
#include "common/zipExtraction.h"
#include "controllers/ZBControllerScriptCatalog.h"
#include "controllers/ZBJavaScript.h"
#include "database/ZBDatabase.h"
#include "database/ZBITunesLibrary.h"
#include "database/ZBSQLiteSimple.h"
#include "database/ZBSettingsCipherPair.h"
#include "gui/ZBImageLoading.h"
#include "gui/ZBSingersList.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "main_dj/controllers/ShortcutFiles.h"
#include "main_dj/controllers/ZBShortcuts.h"
#include "net/storedValueCipher.h"
#include "opengl_directx/ZBOverlayGraphics.h"
#include "opengl_directx/ZBOverlayList.h"
#include "opengl_directx/ZBTickerRenderer.h"
#include "tests/common/TempFolder.h"
#include "tests/support/PipeWatchdog.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/ZipFixture.h"

namespace fs = std::filesystem;

namespace {

// The units are 64-bit so that products of them stay exact: the largest cap in the table is 1 GiB,
// and ten times that is 10,737,418,240 bytes, which does not fit in 32 bits.
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
// More than any loader may take for a file it refuses or reads in part.
constexpr double kMaxPeakGrowthMb = 256;

// One loader: the file name it reads, a good file of its format, the size it refuses beyond
// (a nominal one where the loader has none of its own), and its public entry point. load runs
// on a thread of the watchdog and may outlive the test: it owns what it uses.
struct Loader {
    const char* name;
    const char* fileName;
    // Used in three ways: written whole as the .bak copy, cut in half for the truncated case, and
    // placed at the start of the oversized file.
    std::string goodContent;
    // Sets only the length of the oversized file. The loader never receives it, so a changed limit
    // in a loader has to be carried over here unless the row takes the loader's own constant.
    uint64_t capBytes;
    // True means loaded, false refused. The result goes only into the printed table; no
    // expectation depends on it.
    std::function<bool(const std::string& path)> load;
};

// The declaration and its newline take 40 characters, so for a short body the truncated case ends
// inside the declaration. The shortcuts file has 62 characters and is cut to 31, just after the U
// of UTF-8.
std::string xmlText(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n" + body;
}

// Builds the archive on disk and returns its bytes, so the result does not depend on the temporary
// folder after the call.
std::string goodZip()
{
    TempFolder temp;
    const std::string path = temp / "good.zip";
    writeZipFixture(path, {{"song.cdg", std::string(300, 'g')}, {"song.mp3", std::string(300, 'm')}});
    return TempFolder::read(path);
}

std::string goodPng()
{
    // A 1 x 1 grey picture.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x7E, 0x9B,
        0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0x68, 0x00, 0x00, 0x00,
        0x82, 0x00, 0x81, 0xDD, 0x43, 0x6A, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE,
        0x42, 0x60, 0x82};
    // The length is passed explicitly because the data holds zero bytes: built from the pointer
    // alone, the string would end at the first of them and keep 8 of the 67 bytes.
    return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

// Each row fills Loader's fields in their declared order, and the test runs a new row against all
// the hostile inputs without further changes. The lambdas capture nothing and build their helper
// objects inside the call, so a load that is still running after the test holds no reference into
// this table.
std::vector<Loader> loaders()
{
    return {
        // Without entries: a load that succeeds leaves the process's tables as they were.
        {"language file", "language.xml",
         xmlText("<languagestrings locale=\"English\" targetversion=\"100\"></languagestrings>\n"),
         16 * kMiB, [](const std::string& path) { return loadLanguageFile(ZBString(path)); }},
        {"controller script", "deck.js", "var controller = { version: 1 };\n",
         uint64_t(ZBControllerScriptCatalog::kMaxScriptBytes) + 1,
         [](const std::string& path) {
             std::unique_ptr<ZBJavaScript> engine(ZBControllerScriptCatalog::loadScript(path, {}, nullptr));
             return engine != nullptr;
         }},
        {"controller script cache", "controllers.cache", xmlText("<controllers version=\"1\"></controllers>\n"),
         16 * kMiB,
         [](const std::string& path) {
             ZBControllerScriptCatalog catalogue({});
             return catalogue.loadCache(path, fs::path(path).parent_path().string()) > 0;
         }},
        {"iTunes library", "iTunes Music Library.xml",
         xmlText("<plist version=\"1.0\"><dict><key>Tracks</key><dict></dict></dict></plist>\n"), kMiB * 1024,
         [](const std::string& path) { return ZBITunesLibrary(ZBString(path)).loaded; }},
        {"library file", "database.xml", xmlText("<database version=\"8\"><tracks></tracks></database>\n"),
         16 * kMiB,
         [](const std::string& path) {
             // This row works on the shared database instance rather than on a local object, so
             // whatever a load leaves in it is still there for the cases that follow.
             return ZBDatabase::getInstance()->load(
                 ZBString(path), [](const ZBString&, int, int, void*) -> ZBList* { return nullptr; }, nullptr);
         }},
        {"preferences", "preferences.xml", xmlText("<preferences><int name=\"a\" value=\"1\"/></preferences>\n"),
         16 * kMiB,
         [](const std::string& path) {
             ZBPreferences preferences(path.c_str(), nullptr);
             return preferences.load(path.c_str(), false);
         }},
        {"keyboard shortcuts", "shortcuts_kb.xml", xmlText("<settings></settings>\n"), 16 * kMiB,
         [](const std::string& path) {
             ZBSkin skin(nullptr);
             ZBShortcuts tables;
             // Any read result other than Loaded is reported as refused.
             return readKeyboardShortcutFile(path, skin, tables) == ZBShortcutFileRead::Loaded;
         }},
        {"singers list", "singers.xml", xmlText("<singers><singer id=\"1\" name=\"Ann\"/></singers>\n"), 16 * kMiB,
         [](const std::string& path) {
             // The list is constructed with a different file name, so the hostile file is reached
             // through loadSingers and not through the constructor.
             ZBSingersList singers{ZBString(path + ".unused")};
             return singers.loadSingers(ZBString(path));
         }},
        {"overlay list", "overlays.xml", xmlText("<overlays></overlays>\n"), 16 * kMiB,
         [](const std::string& path) {
             ZBOverlayList overlays;
             return overlays.loadFromXml(ZBString(path), ZBString(), true);
         }},
        {"service store", "data.db", "SQLite format 3", 16 * kMiB,
         [](const std::string& path) {
             ZBSQLiteSimple store(getSettingsCipherPair(nullptr), {encryptTextValue, decryptTextValue});
             std::string value;
             // SQLite opens a database file lazily, so a successful open alone says little about
             // its content; the query after init makes the row depend on reading it.
             return store.init(path.c_str()) && store.getValue("x", &value, "", false);
         }},
        {"karaoke zip", "song.zip", goodZip(), 16 * kMiB,
         [](const std::string& path) {
             // The output folder lies beside the archive in the case's own temporary folder. Its
             // name, song.zip.out, does not start with song.zip.bad-, so hasBadCopy does not
             // mistake it for a file set aside.
             const std::string out = path + ".out";
             fs::create_directory(out);
             const bool unpacked = unzipToFolder(path.c_str(), out.c_str(), 1) == 1;
             // The overload with an error code keeps a failed clean-up from throwing and hiding
             // the result of the extraction.
             std::error_code ignored;
             fs::remove_all(out, ignored);
             return unpacked;
         }},
        {"skin file", "skin.xml", xmlText("<skin></skin>\n"), ZBSkin::kMaxSkinFileBytes,
         [](const std::string& path) {
             ZBSkin skin(nullptr);
             return skin.loadSkin(ZBString(path), ZBString(), 1280, 720, 0);
         }},
        {"favourites", "favorites.xml", xmlText("<favorites version=\"1\"></favorites>\n"), uint64_t(kMaxXMLFileBytes),
         [](const std::string& path) {
             ZBSkin skin(nullptr);
             ZBNodeBrowser browser(&skin, nullptr, 1.0f, -1, -1);
             return browser.loadFavorites(ZBString(path));
         }},
        {"ticker items", "ticker.xml", xmlText("<items><item type=\"text\" value=\"Next up\"/></items>\n"),
         uint64_t(kMaxXMLFileBytes),
         [](const std::string& path) {
             ZBTickerRenderer ticker(path.c_str(), "Sans", 30.0f, -1, 1.0f, 1.0f, 1.0f, 0.9f, 0.05f, 0.02f, 8.0, 0,
                                     false);
             return ticker.addNewItemsFromXML(path.c_str(), nullptr);
         }},
        {"overlay pages", "pages.xml", xmlText("<overlay><pages><page duration=\"1000\"></page></pages></overlay>\n"),
         ZBOverlayGraphics::kMaxDocumentBytes,
         [](const std::string& path) {
             ZBOverlayGraphics pages([](ZBOverlayItem*, ZBOverlayPage*, void*, double, std::shared_ptr<ZBRenderContext>,
                                        float, float) {},
                                     nullptr, false);
             pages.addNewPagesFromXML(path.c_str(), nullptr, 0, true, true);
             // Success is read from the pages waiting after the call. The good document holds one
             // page so that a load has something to count.
             return pages.getIncomingCount() > 0;
         }},
        {"picture", "cover.png", goodPng(), kMaxImageFileBytes,
         [](const std::string& path) {
             std::vector<std::vector<uint8_t>> frames;
             int32_t count = 0;
             uint8_t fourChannels = 0;
             uint32_t width = 0, height = 0;
             return loadImageFromFile(path.c_str(), false, false, frames, count, fourChannels, width, height, false);
         }},
    };
}

// A new kind also needs a case in describe and in plant, and an entry in the list the test loops
// over, which is written out by hand.
enum class Hostile { Pipe, DeviceLink, LinkLoop, Empty, Truncated, Random4K, TenTimesCap };

const char* describe(Hostile hostile)
{
    switch (hostile) {
    case Hostile::Pipe: return "named pipe";
    case Hostile::DeviceLink: return "link to /dev/zero";
    case Hostile::LinkLoop: return "link loop";
    case Hostile::Empty: return "empty file";
    case Hostile::Truncated: return "truncated";
    case Hostile::Random4K: return "4 KB random";
    case Hostile::TenTimesCap: return "10x the cap";
    }
    return "?";
}

// Puts the hostile input at path. The oversized file starts as a good one and is sparse beyond
// it, so it costs no disk.
void plant(Hostile hostile, const std::string& path, const Loader& loader)
{
    switch (hostile) {
    // Opening a pipe for reading normally blocks until a writer opens the other end, and none does
    // here. This is the case the watchdog is needed for.
    case Hostile::Pipe: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    // The device never reaches an end of file and reports a size of 0, so a loader that only
    // compares the reported size with its cap would read on without end.
    case Hostile::DeviceLink: fs::create_symlink("/dev/zero", path); break;
    case Hostile::LinkLoop:
        // The two links point at each other, so opening either one fails with ELOOP. The first can
        // be made before its target exists because creating a symbolic link does not check the
        // target.
        fs::create_symlink(path + ".loop", path);
        fs::create_symlink(path, path + ".loop");
        break;
    case Hostile::Empty: std::ofstream(path, std::ios::binary).flush(); break;
    case Hostile::Truncated:
        // The half is rounded down: the 15 bytes of the service store become 7.
        std::ofstream(path, std::ios::binary) << loader.goodContent.substr(0, loader.goodContent.size() / 2);
        break;
    case Hostile::Random4K: {
        // The fixed seed gives the same 4096 bytes for every loader and on every run, so a failure
        // can be repeated.
        std::mt19937 random(4096);
        std::string bytes(4096, '\0');
        for (char& byte : bytes)
            byte = char(random());
        std::ofstream(path, std::ios::binary) << bytes;
        break;
    }
    case Hostile::TenTimesCap: {
        // The temporary stream closes at the end of this statement, so the good content is in the
        // file before truncate changes its length.
        std::ofstream(path, std::ios::binary) << loader.goodContent;
        // Extending a file this way fills the rest with zeros. A cap of 16 MiB gives 167,772,160
        // bytes, and the good beginning means a loader cannot turn the file down by its first
        // bytes alone.
        ASSERT_EQ(truncate(path.c_str(), off_t(loader.capBytes * 10)), 0);
        break;
    }
    }
}

// Looks for names that begin with the file name followed by .bad-, since rfind with position 0 can
// match only at the start. For skin.xml it finds skin.xml.bad-1 but not the good copy
// skin.xml.bak.
bool hasBadCopy(const std::string& folder, const std::string& fileName)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(fileName + ".bad-", 0) == 0)
            return true;
    return false;
}

} // namespace

// Runs each loader against each hostile input in a fresh folder, so no case sees files left by
// another. The checks inside the loop are EXPECTs: a failing case is recorded under its loader and
// input, and the remaining cases still run.
TEST(HostileFileLoaders, EveryLoaderReturnsOnEveryHostileFileAndKeepsTheGoodCopy)
{
    std::ostringstream table;
    for (const Loader& loader : loaders()) {
        for (Hostile hostile : {Hostile::Pipe, Hostile::DeviceLink, Hostile::LinkLoop, Hostile::Empty,
                                Hostile::Truncated, Hostile::Random4K, Hostile::TenTimesCap}) {
            SCOPED_TRACE(std::string(loader.name) + " / " + describe(hostile));
            // The folder outlives the test when the watchdog has to abandon a load.
            auto temp = std::make_shared<TempFolder>();
            const std::string path = *temp / loader.fileName;
            const std::string goodCopy = temp->write(std::string(loader.fileName) + ".bak", loader.goodContent);
            plant(hostile, path, loader);

            // The peak is a high-water mark. Without the reset, an earlier case's peak would count
            // against this one. With 180 MB before the load and a peak of 230 MB, the growth is 50
            // MB, below the limit of 256.
            process_usage::resetPeakResident();
            const double residentBefore = process_usage::residentMb();
            auto loaded = std::make_shared<bool>(false);
            // Everything is captured by value, the folder and the flag as shared pointers. A load
            // that outlasts this iteration therefore keeps its folder, its flag and its own copy
            // of the function.
            const PipeWatchdogOutcome outcome = runWatchingPipe(
                path, [temp, loaded, path, load = loader.load] { *loaded = load(path); });
            const double peakGrowth = process_usage::peakResidentMb() - residentBefore;

            EXPECT_EQ(outcome, PipeWatchdogOutcome::Returned) << describe(outcome);
            EXPECT_LT(peakGrowth, kMaxPeakGrowthMb);
            // Compares the bytes of the .bak file, so a loader that rewrites, empties or removes
            // it fails here.
            EXPECT_EQ(TempFolder::read(goodCopy), loader.goodContent);
            // A load that is still blocked may yet write the flag and change the folder, so
            // neither is read in that case and the table gets no row for it.
            if (outcome == PipeWatchdogOutcome::StillBlocked)
                continue;
            // Whether the loader renamed the hostile file is only reported; both behaviours pass.
            const bool setAside = hasBadCopy(temp->path(), loader.fileName);
            table << loader.name << " | " << describe(hostile) << " | " << describe(outcome) << ", "
                  << (*loaded ? "loaded" : "refused") << (setAside ? ", set aside as .bad-<time>" : "") << "\n";
        }
    }
    std::printf("%s", table.str().c_str());
}
