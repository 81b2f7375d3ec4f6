/*
 * Drives the controller script catalogue through its whole life: evaluating scripts into entries,
 * scanning folders, saving and loading the XML cache, answering device lookups and filling itself
 * at start-up. Most tests write scripts or caches into a temporary folder, run one catalogue call
 * inside capturedLog, then compare the entries and the log text. Order matters throughout: the
 * folders are set before a cache is loaded or the catalogue is filled, and the folder scanned
 * first wins a lookup. The start-up tests use a fresh catalogue for each simulated start, so only
 * the files on disk carry over between starts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "controllers/ZBControllerScriptCatalog.h"
#include "controllers/ZBControllerManager.h"
#include "common/ZBProgramVersion.h"
#include "tests/common/TempFolder.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ControllerScripts.h"
#include "tests/support/LargeListFiles.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/ScriptSettings.h"

namespace {

using Info = ZBControllerScriptInfo;
using UsbIds = std::vector<std::pair<uint32_t, uint32_t>>;
using Names = std::vector<std::pair<std::string, std::string>>;

// The trailing slash is needed because script names are appended directly, and the joined string
// is later compared with the stored path.
const std::string kScripts = std::string(NORVIK_SOURCE_DIR) + "/tests/controllers/scripts/";

// Records the metadata calls of the scripts that report them through testLog, and the user value
// the catalogue hands to its registration function.
struct Probe {
    std::vector<std::string> calls;
    // Stays null until the catalogue calls the registration function, so a registration that never
    // runs fails the comparison.
    void* registeredUser = nullptr;

    // The returned function keeps a pointer to this Probe, which therefore has to outlive every
    // use the catalogue makes of it. The test declares the probe before the catalogue for that
    // reason.
    ZBJavaScriptRegistration registration()
    {
        return [this](ZBJavaScript* engine, void* user) {
            registeredUser = user;
            engine->registerFunction("testLog", 1, &Probe::log, this);
        };
    }
    // Static because the engine takes a plain function and a user pointer, and the Probe comes
    // back through that pointer. It returns false and leaves the result parameter alone, unlike
    // Machine::isBusy further down, which fills it and returns true.
    static bool log(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
    {
        // A call without arguments has no params[0] to read.
        if (count > 0)
            static_cast<Probe*>(user)->calls.push_back(params[0].text.toStdString());
        return false;
    }
};

// Fixture for the catalogue tests. GoogleTest builds a new one for each test, so a setting changed
// through it belongs to the test that changed it.
class ControllerScriptCatalog : public testing::Test {
protected:
    ScriptSettings settings;

    // A skip raised in SetUp keeps the test body from running, so this one place covers every test
    // of the fixture.
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "V8 runs without ThreadSanitizer";
#endif
    }
};

// --- Evaluating scripts -----------------------------------------------------------------------

TEST_F(ControllerScriptCatalog, ScriptsBecomeEntriesOrAreSkipped)
{
    // Each row pairs a script with the full entry it should give. Rows that are refused leave the
    // entry empty, since it is not compared for them.
    const struct Case {
        const char* script;
        bool accepted;
        const char* logLine;   // expected in the log ("" for none checked)
        Info entry;            // file is filled in from script
    } cases[] = {
        {"t_midi_usb.js", true, "",
         {Info::Midi, 4, "Test MIDI USB", "", UsbIds{{0x1234, 0x5678}, {0x1234, 0x5679}}, {"00112233", "44556677"},
          Names{{"USB Test In", "USB Test Out"}, {"", "USB Test Out 2"}}}},
        {"t_midi_sysex.js", true, "", {Info::Midi, 2, "Test MIDI SysEx", "", {}, {"002A3B4C"}, {}}},
        {"t_midi_name.js", true, "",
         {Info::Midi, 2, "Test MIDI Name", "", {}, {},
          Names{{"Norvik Test Pad MIDI 1", "Norvik Test Pad MIDI 1 Out"}, {"Norvik Test Pad Alt", ""}}}},
        {"t_hid.js", true, "",
         {Info::Hid, 2, "Test HID", "", UsbIds{{0x0ABC, 0x0DEF}, {0x0ABC, 0x0DF0}}, {},
          Names{{"Norvik Test HID Deck", "Norvik Test HID Deck"}}}},
        {"t_probe.js", true, "", {Info::Midi, 2, "Test Probe", "", {}, {}, {}}},
        {"edge/t_version2.js", false, "error - js script getLanguageVersion: 2", {}},
        {"edge/t_no_version.js", false, "error - js script getLanguageVersion: -1", {}},
        {"edge/t_decks_throw.js", true, "", {Info::Midi, 0, "Test Decks Throw", "", {}, {}, {}}},
        {"edge/t_type_hid_space.js", true, "", {Info::Midi, 2, "", "", {}, {}, {}}},
        {"edge/t_type_hId.js", true, "", {Info::Midi, 2, "", "", {}, {}, {}}},
        {"edge/t_type_Hid.js", true, "", {Info::Hid, 2, "", "", UsbIds{{0x0ABC, 0x0DEF}}, {}, {}}},
        {"edge/t_vid_only.js", true, "", {Info::Midi, 2, "", "", {}, {}, {}}},
        {"edge/t_syntax_error.js", false, "error - script was not evaluated ok BOM=0 '", {}},
        {"edge/t_bom.js", true, "", {Info::Midi, 2, "Test BOM \xC3\xA9", "", {}, {}, {}}},
        {"edge/t_bom_syntax_error.js", false, "error - script was not evaluated ok BOM=1 '", {}},
        // Texts are cut to 127 bytes, never inside a character.
        {"edge/t_long_texts.js", true, "",
         {Info::Midi, 2, std::string(126, 'N'), "", {}, {}, Names{{std::string(125, 'I'), std::string(127, 'O')}}}},
        {"edge/t_missing.js", false, "error reading js script '", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // A new catalogue for each script keeps the count at 0 or 1 and stops one row's entry from
        // answering for another.
        ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
        const std::string path = kScripts + c.script;
        bool accepted = false;
        const std::string log = capturedLog([&] { accepted = catalog.queryScriptInfo(path); });
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        // A refused script must leave nothing behind, not even a partly filled entry. The continue
        // also avoids reading entry 0 of an empty list.
        if (!c.accepted) {
            EXPECT_EQ(catalog.count(), 0);
            continue;
        }
        ASSERT_EQ(catalog.count(), 1);
        // The table is const, so the path is filled into a copy. Comparing whole entries makes an
        // unexpected id or name fail as well as a missing one.
        Info expected = c.entry;
        expected.file = path;
        EXPECT_EQ(catalog.getEntries()[0], expected);
    }
}

TEST_F(ControllerScriptCatalog, AsksTheMetadataInOrderAndSkipsFollowUpsWithoutAnAnswer)
{
    // The call lists are compared exactly, so an extra question or a changed order fails too.
    const struct Case {
        const char* script;
        std::vector<std::string> calls;
    } cases[] = {
        {"t_midi_usb.js",
         {"getLanguageVersion", "getFileVersion", "getTotalDecks", "getControllerUserFriendlyName",
          "getControllerType", "getSupportedMidiDeviceVID", "getSupportedMidiDevicePID",
          "getSupportedMidiDeviceVID2", "getSupportedMidiDevicePID2", "getSupportedHidDeviceVID",
          "getSupportedHidDevicePID", "getSupportedHidDeviceName", "getSupportedMidiSysExIdString",
          "getSupportedMidiSysExIdString2", "getSupportedMidiDeviceNameForInput",
          "getSupportedMidiDeviceNameForOutput", "getSupportedMidiDeviceNameForInput2",
          "getSupportedMidiDeviceNameForOutput2"}},
        // No first prefix: the second is not asked. An input name that is no text: no other name.
        {"t_probe.js", {"getLanguageVersion", "getControllerUserFriendlyName", "getSupportedMidiDeviceNameForInput"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // One probe per script, otherwise the second list would begin with the calls of the first.
        Probe probe;
        ZBControllerScriptCatalog catalog(probe.registration());
        ASSERT_TRUE(catalog.queryScriptInfo(kScripts + c.script));
        EXPECT_EQ(probe.calls, c.calls);
        // The user value given to the registration function is the catalogue itself.
        EXPECT_EQ(probe.registeredUser, &catalog);
    }
}

TEST_F(ControllerScriptCatalog, LoadsScriptsUpToTheBufferAndRefusesLarger)
{
    TempFolder folder;
    // The size is that of the whole file, byte order mark included. The limit lies between 131071
    // bytes, which load, and 131072, which are refused.
    const struct Case {
        size_t size;
        bool bom;
        bool loads;
    } cases[] = {{131071, false, true}, {131071, true, true}, {131072, false, false}, {400000, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.bom ? " with BOM" : ""));
        // The three bytes of the mark are taken off first: with BOM, 131071 becomes a script of
        // 131068 bytes, and the prefix brings it back to 131071.
        std::string text = makeControllerScript("Sized", 1, 2, c.size - (c.bom ? 3 : 0));
        if (c.bom)
            text = "\xEF\xBB\xBF" + text;
        // Guards the test's own input, because a script of another length would test the wrong
        // side of the limit.
        ASSERT_EQ(text.size(), c.size);
        const std::string path = folder.write("sized.js", text);
        ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
        const std::string log = capturedLog([&] { catalog.queryScriptInfo(path); });
        EXPECT_EQ(catalog.count(), c.loads ? 1 : 0);
        const bool refused = log.find("error - script larger than 131071 bytes '" + path + "'") != std::string::npos;
        EXPECT_EQ(refused, !c.loads) << log;
        // An oversized script has to be refused for its size. If it were cut to fit and evaluated,
        // this message could appear instead.
        EXPECT_EQ(log.find("not evaluated"), std::string::npos) << log;
    }
}

TEST_F(ControllerScriptCatalog, ScanTakesLowerCaseJsFilesAndLogsFailures)
{
    TempFolder folder;
    folder.write("a.js", makeControllerScript("A", 1, 2));
    folder.write("B.JS", makeControllerScript("B", 3, 4));
    folder.write("c.js", "function getLanguageVersion() { return 2; }\n");
    folder.write("d.txt", makeControllerScript("D", 5, 6));
    // A folder whose name ends in .js must not be taken for a script.
    std::filesystem::create_directory(folder / "e.js");
    ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
    int32_t added = 0;
    const std::string log = capturedLog([&] { added = catalog.scanFolder(folder.path()); });
    // Only a.js counts. c.js is tried but reports language version 2, and the other names are
    // passed over.
    EXPECT_EQ(added, 1);
    ASSERT_EQ(catalog.count(), 1);
    EXPECT_EQ(catalog.getEntries()[0].file, folder / "a.js");
    EXPECT_NE(log.find("script NOT loaded '" + (folder / "c.js") + "'"), std::string::npos) << log;
    // B.JS holds a valid script, so its absence from the log shows that the name alone ruled it
    // out, without an attempt to load it.
    EXPECT_EQ(log.find("B.JS"), std::string::npos) << log;
}

// --- The cache file ----------------------------------------------------------------------------

std::vector<Info> fixedEntries()
{
    // The entries cover what the XML has to carry through: markup characters, quotes, non-ASCII
    // text, an empty name and empty lists. The literals are split after some hex escapes because a
    // following c or d would otherwise be read as another hex digit.
    return {
        {Info::Midi, 4, "Bass & Treble <Pro> \"DJ\" \xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9",
         "/opt/norvik/controllers/bass & treble.js", UsbIds{{0x1234, 0x5678}, {0xABCD, 0x0001}}, {"002A3B4C"},
         Names{{"In <1>", "Out & 1"}}},
        {Info::Hid, 2, "\xC3\x96lfa\xC3\x9F HID", "/opt/norvik/controllers/hid.js", UsbIds{{0x0ABC, 0x0DEF}}, {},
         Names{{"HID \"Deck\"", "HID \"Deck\""}}},
        {Info::Midi, 1, "", "/opt/norvik/controllers/plain.js", {}, {}, {}},
    };
}

TEST_F(ControllerScriptCatalog, SavedCacheMatchesGoldenAndReadsBack)
{
    // Both cache forms must lead back to the same entries: one stores full paths, the other file
    // names only.
    const struct Case {
        bool hasPath;
        const char* golden;
    } cases[] = {{true, "controllers_with_paths.xml"}, {false, "controllers_names_only.xml"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        TempFolder folder;
        ZBControllerScriptCatalog saved{ZBJavaScriptRegistration()};
        for (const Info& entry : fixedEntries())
            saved.addEntry(entry);
        const std::string cache = folder / "_controllers.xml";
        ASSERT_TRUE(saved.saveCache(cache, c.hasPath));
        // The comparison is byte for byte, so a change to the layout, the escaping or the program
        // version means updating both golden files.
        EXPECT_EQ(TempFolder::read(cache), TempFolder::read(std::string(NORVIK_TEST_DATA_DIR) + "/" + c.golden));
        EXPECT_TRUE(ZBControllerScriptCatalog::isCacheCurrent(cache));

        ZBControllerScriptCatalog loaded{ZBJavaScriptRegistration()};
        // Has to match the folder of the fixed entries, or the load would drop them as lying
        // outside. The test creates none of those script files, so loading does not depend on
        // their existence.
        loaded.setScriptFolders({"/opt/norvik/controllers/"});
        // With names only, the second argument supplies the folder that turns "hid.js" back into
        // its full path.
        EXPECT_EQ(loaded.loadCache(cache, c.hasPath ? "" : "/opt/norvik/controllers/"), 3);
        EXPECT_EQ(loaded.getEntries(), fixedEntries());
    }
}

TEST_F(ControllerScriptCatalog, SaveFailsWhereTheCacheCannotBeWritten)
{
    TempFolder folder;
    ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
    // The subfolder was never created, and saveCache must report this by returning false.
    EXPECT_FALSE(catalog.saveCache(folder / "missing/_controllers.xml", true));
}

// Builds a cache text from a root tag and its children. The closing tag is cut from the root: in
// "<controllers version=..." the first space is at index 12, so 11 characters from index 1 give
// "controllers". The root therefore needs a space after its name, and a root that closes itself
// gets no end tag.
std::string cacheWith(const std::string& root, const std::string& body = "")
{
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n" + root + "\n" + body +
           (root.find("/>") == std::string::npos ? "</" + root.substr(1, root.find(' ') - 1) + ">\n" : "");
}

TEST_F(ControllerScriptCatalog, CacheIsCurrentOnlyForThisVersion)
{
    const struct Case {
        const char* content;   // null: no file
        bool current;
    } cases[] = {
        {"<controllers version=\"3.20.7.0\" has_path=\"no\">", true},
        {"<controllers version=\"3.20.7.1\" has_path=\"no\">", false},
        {"<controllers version=\"3.20.7.0 \" has_path=\"no\">", false},
        {"<controllers has_path=\"no\">", false},
        {"<controller version=\"3.20.7.0\" has_path=\"no\">", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "no file");
        TempFolder folder;
        const std::string cache = folder / "_controllers.xml";
        if (c.content)
            folder.write("_controllers.xml", cacheWith(c.content));
        EXPECT_EQ(ZBControllerScriptCatalog::isCacheCurrent(cache), c.current);
    }
    // A file cut off inside the root tag is not current, although the right version can already be
    // read in its text.
    TempFolder folder;
    folder.write("_controllers.xml", "<controllers version=\"3.20.7.0\"");
    EXPECT_FALSE(ZBControllerScriptCatalog::isCacheCurrent(folder / "_controllers.xml"));
}

TEST_F(ControllerScriptCatalog, LoadCacheReadsEntriesAndReportsBadFiles)
{
    const std::string root = "<controllers version=\"3.20.7.0\" has_path=\"no\">";
    // An entry with 0 decks or no decks attribute is given 2, while 3 is kept. The type is matched
    // without regard to case, as "midi" shows.
    const struct Case {
        const char* name;
        std::string content;   // empty: no file
        int32_t read;
        const char* logLine;
        int32_t decks;
        int32_t type;
    } cases[] = {
        {"decks 0", cacheWith(root, "  <controller name=\"A\" type=\"MIDI\" decks=\"0\" file=\"a.js\" >\n  </controller>\n"),
         1, "", 2, Info::Midi},
        {"no decks", cacheWith(root, "  <controller name=\"A\" type=\"midi\" file=\"a.js\" />\n"), 1, "", 2, Info::Midi},
        {"decks 3, HID", cacheWith(root, "  <controller type=\"HID\" decks=\"3\" file=\"a.js\" />\n"), 1, "", 3, Info::Hid},
        {"empty", cacheWith(root), 0, "", 0, 0},
        {"other children", cacheWith(root, "  <other file=\"a.js\" />\n"), 0, "", 0, 0},
        {"missing", "", 0, "error: load controller scripts: xml file not found", 0, 0},
        {"broken", "<controllers version=", 0, "error: load controller scripts: xml file not loaded", 0, 0},
        {"other root", cacheWith("<list version=\"3.20.7.0\">"), 0, "error: load controller scripts: xml file not loaded",
         0, 0},
        {"old version", cacheWith("<controllers version=\"3.20.7.1\" has_path=\"no\">"), 0,
         "error: load controller scripts: version not correct (3.20.7.1)", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (!c.content.empty())
            folder.write("_controllers.xml", c.content);
        ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
        // Starts at -1 so that a result of 0 can only come from loadCache itself.
        int32_t read = -1;
        const std::string log = capturedLog([&] { read = catalog.loadCache(folder / "_controllers.xml", ""); });
        EXPECT_EQ(read, c.read);
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        // Stops the test before entry 0 is read from a list of the wrong length.
        ASSERT_EQ(catalog.count(), c.read);
        if (c.read == 1) {
            EXPECT_EQ(catalog.getEntries()[0].decks, c.decks);
            EXPECT_EQ(catalog.getEntries()[0].type, c.type);
            // Without stored paths the names join the cache's own folder.
            EXPECT_EQ(catalog.getEntries()[0].file, folder / "a.js");
        }
    }
}

// Ten times the cap: a load takes the first entries in bounded memory and logs the cut, and the
// start-up counts such a cache as outdated and makes it again from the scripts.
TEST_F(ControllerScriptCatalog, ACacheBeyondTheCapGivesItsFirstEntriesAndIsMadeAgain)
{
    // Bounds the growth during the load, not the size of the whole process, so memory already in
    // use by the test program does not count.
    constexpr double kPeakGrowthLimitMb = 150.0;
    TempFolder folder;
    const std::string program = folder / "program/";
    const std::string user = folder / "user/";
    folder.write("program/a.js", makeControllerScript("A", 0x10, 0x20));
    const std::string cache = user + "_controllers.xml";
    // The cache is written straight into this folder, and no script file is placed there that
    // would have created it.
    std::filesystem::create_directories(user);
    // Carries the current program version, so only the number of entries can make it count as
    // outdated.
    ASSERT_TRUE(large_list_files::writeControllerCache(cache, ZBControllerScriptCatalog::kMaxCacheEntries * 10,
                                                       kZBProgramVersion));

    ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
    // Without the reset, a peak reached by an earlier test could be charged to this load.
    process_usage::resetPeakResident();
    const double residentBefore = process_usage::residentMb();
    int32_t read = -1;
    std::string log = capturedLog([&] { read = catalog.loadCache(cache, program); });
    const double growthMb = process_usage::peakResidentMb() - residentBefore;
    EXPECT_LT(growthMb, kPeakGrowthLimitMb) << "peak resident memory grew by " << growthMb << " MB";
    EXPECT_EQ(read, int32_t(ZBControllerScriptCatalog::kMaxCacheEntries));
    // Must hold before back() is called, which is undefined on an empty list.
    ASSERT_EQ(catalog.count(), int32_t(ZBControllerScriptCatalog::kMaxCacheEntries));
    // The generated names count from zero, so the last entry kept is numbered one below the cap.
    // This shows that the entries come from the beginning of the file, in order.
    EXPECT_EQ(catalog.getEntries().back().name,
              "C" + std::to_string(ZBControllerScriptCatalog::kMaxCacheEntries - 1));
    EXPECT_NE(log.find("holds more than"), std::string::npos) << log;

    log = capturedLog([&] { EXPECT_FALSE(ZBControllerScriptCatalog::isCacheCurrent(cache)); });
    EXPECT_NE(log.find("holds more than"), std::string::npos) << log;
    // A second catalogue, so that the entries read above cannot mix with those of the start-up.
    ZBControllerScriptCatalog started{ZBJavaScriptRegistration()};
    started.setScriptFolders({program, user});
    capturedLog([&] { fillControllerScriptCatalog(started, program, user); });
    // One script is on disk, so a count of 1 means that the entries came from a scan and the
    // oversized cache was not used.
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.getEntries()[0].file, program + "a.js");
    EXPECT_TRUE(ZBControllerScriptCatalog::isCacheCurrent(cache));
}

TEST_F(ControllerScriptCatalog, CacheEntriesOutsideTheControllerFoldersAreDropped)
{
    TempFolder folder;
    const std::string program = folder / "program/";
    const std::string user = folder / "user/";
    // The scripts can be empty because loadCache takes the metadata from the XML and does not
    // evaluate them.
    folder.write("program/ok.js", "");
    folder.write("user/mine.js", "");
    folder.write("elsewhere/x.js", "");
    // The links have names inside the controller folders but targets outside them, so comparing
    // the path text alone would accept them. The dangling one points to a file that does not exist
    // yet.
    std::filesystem::create_symlink(folder / "elsewhere/x.js", folder / "program/link.js");
    std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "user/linked");
    std::filesystem::create_symlink(folder / "elsewhere/later.js", folder / "program/dangling.js");

    // A missing file such as new.js is kept if its place is allowed. The same "ok.js" is kept as a
    // name, joined to the program folder, but dropped where a full path is promised.
    const struct Case {
        bool hasPath;
        std::string file;
        bool kept;
    } cases[] = {
        {true, program + "ok.js", true},
        {true, user + "mine.js", true},
        {true, program + "new.js", true},
        {true, folder / "elsewhere/x.js", false},
        {true, "/etc/x.js", false},
        {true, program + "../elsewhere/x.js", false},
        {true, program + "../../x.js", false},
        {true, program + "link.js", false},
        {true, program + "dangling.js", false},
        {true, user + "linked/x.js", false},
        {true, program + "ok.sh", false},
        {true, "ok.js", false},
        {true, "", false},
        {false, "ok.js", true},
        {false, "../../x.js", false},
        {false, "../elsewhere/x.js", false},
        {false, "link.js", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.hasPath ? " (full path)" : " (name)"));
        // The cache lies in the user folder while its bare names are joined to the program folder,
        // the second argument of loadCache.
        const std::string cache = folder.write(
            "user/_controllers.xml",
            cacheWith(std::string("<controllers version=\"3.20.7.0\" has_path=\"") + (c.hasPath ? "yes" : "no") + "\">",
                      "  <controller name=\"X\" type=\"MIDI\" decks=\"2\" file=\"" + c.file + "\" />\n"));
        ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
        // Has to come before loadCache, which judges each entry against these folders.
        catalog.setScriptFolders({program, user});
        int32_t read = -1;
        const std::string log = capturedLog([&] { read = catalog.loadCache(cache, program); });
        EXPECT_EQ(read, c.kept ? 1 : 0);
        // The log must mention a dropped entry and stay silent about a kept one.
        EXPECT_EQ(log.find("dropped") != std::string::npos, !c.kept) << log;
    }
}

// --- Lookups ------------------------------------------------------------------------------------

TEST_F(ControllerScriptCatalog, LookupsAnswerTheFirstMatch)
{
    ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
    // The user's folder first, as at start-up.
    capturedLog([&] {
        // The order decides ties: the user script and t_midi_usb.js both answer for 0x1234/0x5678,
        // and the one scanned first is returned.
        catalog.scanFolder(kScripts + "user");
        catalog.scanFolder(kScripts);
    });
    const std::string user = kScripts + "user/t_user_midi_usb.js";
    const std::string usb = kScripts + "t_midi_usb.js", sysex = kScripts + "t_midi_sysex.js";
    const std::string names = kScripts + "t_midi_name.js", hid = kScripts + "t_hid.js";
    using Lookup = std::function<std::string()>;
    // The first lookup argument is the device type, 0 for MIDI and 1 for HID. Each lookup is
    // stored as a function and runs inside the loop, where the trace names the failing row.
    const struct Case {
        const char* name;
        Lookup lookup;
        std::string expected;
    } cases[] = {
        {"user wins", [&] { return catalog.findByVidPid(0, 0x1234, 0x5678); }, user},
        {"second pair", [&] { return catalog.findByVidPid(0, 0x1234, 0x5679); }, usb},
        {"other type", [&] { return catalog.findByVidPid(1, 0x1234, 0x5678); }, ""},
        {"hid pair", [&] { return catalog.findByVidPid(1, 0x0ABC, 0x0DF0); }, hid},
        {"product 0", [&] { return catalog.findByVidPid(0, 0x1234, 0); }, ""},
        {"negative", [&] { return catalog.findByVidPid(0, -1, 0x5678); }, ""},
        {"prefix", [&] { return catalog.findBySysExId(0, "002A3B4C5D6E01020304F7"); }, sysex},
        {"other prefix", [&] { return catalog.findBySysExId(0, "002A3B4D5D6E01020304F7"); }, ""},
        {"reply too short", [&] { return catalog.findBySysExId(0, "002A3B"); }, ""},
        {"sysex for HID", [&] { return catalog.findBySysExId(1, "7E7E7E7E"); }, ""},
        {"empty reply", [&] { return catalog.findBySysExId(0, ""); }, ""},
        {"input name", [&] { return catalog.findByMidiInName(0, "norvik test pad midi 1"); }, names},
        {"output name", [&] { return catalog.findByMidiOutName(0, "NORVIK TEST PAD MIDI 1 OUT"); }, names},
        {"input as output", [&] { return catalog.findByMidiOutName(0, "Norvik Test Pad Alt"); }, ""},
        {"empty name", [&] { return catalog.findByMidiInName(0, ""); }, ""},
        {"hid name", [&] { return catalog.findByMidiInName(1, "norvik test hid deck"); }, hid},
        {"both names", [&] { return catalog.findByMidiNames(0, "norvik test pad alt", ""); }, names},
        {"one name wrong", [&] { return catalog.findByMidiNames(0, "Norvik Test Pad MIDI 1", "x"); }, ""},
        {"no names", [&] { return catalog.findByMidiNames(0, "", ""); }, ""},
    };
    // A SysEx reply matches when it begins with a stored prefix: "002A3B4C5D..." fits "002A3B4C",
    // but "002A3B" is too short. Device names ignore case, and findByMidiNames needs both names of
    // one pair to agree. An empty string as the result means no match.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lookup(), c.expected);
    }

    Info entry;
    ASSERT_TRUE(catalog.getScriptInfo(sysex, entry));
    EXPECT_EQ(entry.name, "Test MIDI SysEx");
    // Unlike device names, script paths are compared with regard to case.
    EXPECT_FALSE(catalog.getScriptInfo(kScripts + "T_MIDI_SYSEX.js", entry));
    catalog.clear();
    EXPECT_EQ(catalog.count(), 0);
    // This pair was found before clear(), so an empty answer shows that the lookups keep nothing
    // of the old entries.
    EXPECT_EQ(catalog.findByVidPid(0, 0x1234, 0x5678), "");
}

// --- Start-up -----------------------------------------------------------------------------------

TEST_F(ControllerScriptCatalog, StartUpRebuildsTheCacheOncePerVersion)
{
    TempFolder folder;
    const std::string program = folder / "program/";
    const std::string user = folder / "user/";
    folder.write("program/a.js", makeControllerScript("A", 0x10, 0x20));
    folder.write("program/b.js", makeControllerScript("B", 0x30, 0x40));
    folder.write("user/mine.js", makeControllerScript("Mine", 0x10, 0x20));
    const std::string cache = user + "_controllers.xml";

    // Plays one program start: a new catalogue, its folders, then the fill. Whatever a later start
    // knows about an earlier one comes from the cache on disk.
    auto fill = [&] {
        auto catalog = std::make_unique<ZBControllerScriptCatalog>(ZBJavaScriptRegistration());
        catalog->setScriptFolders({program, user});
        capturedLog([&] { fillControllerScriptCatalog(*catalog, program, user); });
        return catalog;
    };
    // Lists the paths in catalogue order, which is also the order in which lookups search.
    auto files = [](const ZBControllerScriptCatalog& catalog) {
        std::vector<std::string> result;
        for (const Info& entry : catalog.getEntries())
            result.push_back(entry.file);
        return result;
    };

    auto first = fill();
    EXPECT_EQ(files(*first), (std::vector<std::string>{user + "mine.js", program + "a.js", program + "b.js"}));
    // mine.js and a.js declare the same ids, 0x10/0x20, and the user's script wins because its
    // folder comes first.
    EXPECT_EQ(first->findByVidPid(0, 0x10, 0x20), user + "mine.js");
    ASSERT_TRUE(ZBControllerScriptCatalog::isCacheCurrent(cache));
    // The cache written at start-up stores the bare file name, without the program folder.
    EXPECT_NE(TempFolder::read(cache).find("file=\"a.js\""), std::string::npos);

    // A script added without a new version is not seen: the cache stands.
    folder.write("program/c.js", makeControllerScript("C", 0x50, 0x60));
    EXPECT_EQ(files(*fill()).size(), 3u);

    // Another version's cache is rebuilt from the folder.
    std::string text = TempFolder::read(cache);
    // Swaps in an older version of the same eight characters. If the version were not in the text,
    // find would return npos and replace would throw.
    text.replace(text.find("3.20.7.0"), 8, "3.20.6.9");
    folder.write("user/_controllers.xml", text);
    // The rebuild now sees c.js as well: mine.js, a.js, b.js and c.js make four.
    EXPECT_EQ(files(*fill()).size(), 4u);
    EXPECT_TRUE(ZBControllerScriptCatalog::isCacheCurrent(cache));

    // An unreadable cache is derived data: rebuilt, never fatal.
    folder.write("user/_controllers.xml", "not xml at all");
    EXPECT_EQ(files(*fill()).size(), 4u);
    EXPECT_TRUE(ZBControllerScriptCatalog::isCacheCurrent(cache));
}

// A shipped script cut short by the call budget at its first start (a busy machine) is missing
// from that start only: the scan is not cached, so the next start asks it again.
TEST_F(ControllerScriptCatalog, AScriptStoppedByTheCallBudgetIsNotCachedAndIsAskedAgainAtTheNextStart)
{
    // Shortens the call budget so that the endless loop below is stopped after 100 ms. The
    // expected log text repeats this number.
    settings.setBudget(100);
    TempFolder folder;
    const std::string program = folder / "program/";
    const std::string user = folder / "user/";
    folder.write("program/a.js", makeControllerScript("A", 0x10, 0x20));
    std::string slow = makeControllerScript("Slow", 0x30, 0x40);
    // Makes the script loop for as long as busy() answers 1. The search text has to match what
    // makeControllerScript writes, or replace throws on the npos position.
    slow.replace(slow.find("function getLanguageVersion() { return 1; }"), 44,
                 "function getLanguageVersion() { if (busy()) while (true) {} return 1; }");
    folder.write("program/slow.js", slow);
    // Makes the user folder exist for the cache to be written into. The .txt ending keeps the file
    // from being taken as a script.
    folder.write("user/placeholder.txt", "");
    const std::string cache = user + "_controllers.xml";

    // Stands for the computer's load, as seen by the script through busy(). The engine gets a
    // pointer to it, so it is declared before the catalogues that use it.
    struct Machine {
        bool busy = true;
        static bool isBusy(int32_t, const ZBJavaScriptParam*, ZBJavaScriptParam* result, void* user)
        {
            *result = integerScriptParam(static_cast<Machine*>(user)->busy ? 1 : 0);
            return true;
        }
    } machine;
    auto fill = [&](std::string* log) {
        auto catalog = std::make_unique<ZBControllerScriptCatalog>([&](ZBJavaScript* engine, void*) {
            engine->registerFunction("busy", 0, Machine::isBusy, &machine);
        });
        catalog->setScriptFolders({program, user});
        *log = capturedLog([&] { fillControllerScriptCatalog(*catalog, program, user); });
        return catalog;
    };

    std::string log;
    auto first = fill(&log);
    // One stopped script does not end the scan: a.js is still found at the same start.
    EXPECT_EQ(first->findByVidPid(0, 0x10, 0x20), program + "a.js");
    EXPECT_EQ(first->findByVidPid(0, 0x30, 0x40), "");
    EXPECT_TRUE(logContains(log, "'getLanguageVersion' ran longer than 100 ms and was stopped")) << log;
    EXPECT_TRUE(logContains(log, "error - js script stopped by the call budget or the heap cap, asked again at the "
                                 "next start '" + program + "slow.js'"))
        << log;
    // Nothing current may be left on disk, even though a.js was accepted. A cache without slow.js
    // would hide that script from later starts.
    EXPECT_FALSE(ZBControllerScriptCatalog::isCacheCurrent(cache));

    // Only the load changes and the script files stay as they were, so finding slow.js now shows
    // that it was evaluated again.
    machine.busy = false;
    auto second = fill(&log);
    EXPECT_EQ(second->findByVidPid(0, 0x30, 0x40), program + "slow.js");
    EXPECT_TRUE(ZBControllerScriptCatalog::isCacheCurrent(cache));
    EXPECT_NE(TempFolder::read(cache).find("file=\"slow.js\""), std::string::npos);
}

TEST_F(ControllerScriptCatalog, ShippedExampleScriptIsAccepted)
{
    ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
    const std::string example = std::string(NORVIK_SOURCE_DIR) + "/resources/controllers/norvik-example-pad.js";
    ASSERT_TRUE(catalog.queryScriptInfo(example));
    EXPECT_EQ(catalog.findByMidiInName(0, "norvik example pad"), example);
    // Without USB ids the example cannot be found by vendor and product, which leaves its device
    // name as the way to it in this test.
    EXPECT_TRUE(catalog.getEntries()[0].usbIds.empty());
}

} // namespace
