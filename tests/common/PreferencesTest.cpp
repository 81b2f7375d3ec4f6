/*
 * Tests the preference store from single setters up to the process-wide instance and the table of
 * start-up defaults. Fixture tests share a temporary folder, a store whose file lies in it and a
 * list of what the store's listener heard, so they can check values, notifications and the file on
 * disk together. Round trips save with one store and load with a second one on the same path, so
 * that nothing left in memory can pass for a loaded value. The last two tests use no fixture: one
 * has to redirect the environment and put it back, the other only needs a store that records the
 * order of insertions.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <wx/string.h>

#include "common/ZBPreferenceCatalogue.h"
#include "common/ZBPreferences.h"
#include "common/ZBSafeFile.h"
#include "common/ZBSystemUtils.h"
#include "tests/common/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// One listener call, with its texts copied into strings so that a test can check them after the
// callback has returned.
struct Heard {
    std::string name;
    ZBPreferenceType type;
    int32_t intValue;
    float floatValue;
    std::string text;
    ZBPreferences::NotificationSource source;
};

class PreferencesTest : public ::testing::Test {
protected:
    // Member order matters here: path is built from temp, and prefs takes path and a callback that
    // fills heard, so prefs has to be constructed last and destroyed first.
    TempFolder temp;
    std::string path = temp / "preferences.xml";
    std::vector<Heard> heard;
    ZBPreferences prefs{path.c_str(), [this](void* store, const char* name, ZBPreferenceType type, int32_t i, float f,
                                             const char* text, ZBPreferences::NotificationSource source) {
                            EXPECT_EQ(store, &prefs);
                            heard.push_back({name, type, i, f, text, source});
                        }};

    std::string text(const char* name)
    {
        char buffer[128];
        return prefs.getString(name, buffer) ? std::string(buffer) : std::string("<none>");
    }
    static mode_t modeOf(const std::string& file)
    {
        // Zeroed so that a failed stat gives mode 0, which no expectation here accepts.
        struct stat info{};
        stat(file.c_str(), &info);
        return info.st_mode & 0777;
    }
    // Wraps pref lines in the byte order mark, XML declaration and root element of a preferences
    // file. The caller ends its own lines with a newline.
    static std::string prefsFile(const std::string& lines)
    {
        return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
               "<preferences version=\"100\">\n" + lines + "</preferences>\n";
    }
};

TEST_F(PreferencesTest, SettersReplaceOrKeepAndAlwaysTell)
{
    prefs.setString("Mode", "fast", false, ZBPreferences::Program);
    // Drops the call caused by the line above, so that heard shows only what the steps under test
    // cause.
    heard.clear();

    // onlyIfMissing on an existing name of another type: nothing changes, nobody hears.
    prefs.setInt("Mode", 3, true, ZBPreferences::Program);
    EXPECT_EQ(text("Mode"), "fast");
    EXPECT_TRUE(heard.empty());

    // Without it the name becomes an Int entry, and the listener hears the new type.
    prefs.setInt("Mode", 3, false, ZBPreferences::PreferencesDialog);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].type, ZBPreferenceType::Int);
    EXPECT_EQ(heard[0].intValue, 3);
    EXPECT_EQ(heard[0].source, ZBPreferences::PreferencesDialog);
    EXPECT_EQ(prefs.getType("Mode"), 1);
    EXPECT_EQ(text("Mode"), "<none>");

    // The same value again still notifies.
    prefs.setInt("Mode", 3, false, ZBPreferences::SkinControl);
    EXPECT_EQ(heard.size(), 2u);

    prefs.setFloat("Gain", 0.5f, false, ZBPreferences::Program);
    // Starts at 99 to show that a failed getInt still writes its output: 0.5 has no exact integer,
    // so the call returns false and sets 0.
    int32_t i = 99;
    EXPECT_FALSE(prefs.getInt("Gain", &i));
    EXPECT_EQ(i, 0);
    float f = 9;
    EXPECT_TRUE(prefs.getFloat("Gain", &f));
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(prefs.getType("Missing"), 0);

    ZBString zb("kept");
    // Unlike getInt, a failed getStringZB leaves its target as it was.
    EXPECT_FALSE(prefs.getStringZB("Gain", &zb));
    EXPECT_EQ(zb.toStdString(), "kept");
    prefs.setStringWx("Web", wxString::FromUTF8("caf\xC3\xA9"), false, ZBPreferences::Program);
    wxString wx;
    EXPECT_TRUE(prefs.getStringWx("Web", &wx));
    EXPECT_EQ(std::string(wx.utf8_str()), "caf\xC3\xA9");
    // A null buffer gives false even though the entry exists and is a text.
    EXPECT_FALSE(prefs.getString("Web", nullptr));
}

TEST_F(PreferencesTest, BadNamesAreRefused)
{
    // One byte over the longest accepted name; the 127 bytes at the end of this test go through.
    // In the last name of the loop, C3 opens a two-byte UTF-8 sequence that the letter after it
    // does not complete.
    const std::string tooLong(128, 'n');
    for (const char* name : {"", "tab\there", "line\nfeed", tooLong.c_str(), "bad\xC3utf8"})
        prefs.setInt(name, 1, false, ZBPreferences::Program);
    EXPECT_TRUE(heard.empty());
    // A refused name must not mark the store as changed either, or the next save would write for
    // nothing.
    EXPECT_FALSE(prefs.isDirty());
    prefs.setInt(nullptr, 1, false, ZBPreferences::Program);
    EXPECT_TRUE(heard.empty());
    const std::string longest(127, 'n');
    prefs.setInt(longest.c_str(), 1, false, ZBPreferences::Program);
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(PreferencesTest, TextsAreCutOnACharacterBoundary)
{
    // 100 Cyrillic letters (200 bytes): the cut at 127 bytes would split a letter.
    std::string cyrillic;
    for (int n = 0; n < 100; ++n)
        cyrillic += "\xD0\xB6";
    prefs.setString("Name", cyrillic.c_str(), false, ZBPreferences::Program);
    // Each letter takes two bytes, so 63 whole letters give 126 bytes; the 127th byte would be the
    // first half of letter 64 and is left out.
    EXPECT_EQ(text("Name"), cyrillic.substr(0, 126));

    const std::string ascii(200, 'a');
    prefs.setString("Ascii", ascii.c_str(), false, ZBPreferences::Program);
    // With one byte per character, all 127 bytes are used.
    EXPECT_EQ(text("Ascii"), ascii.substr(0, 127));

    // Malformed input never reaches the file as such.
    prefs.setString("Latin1", "caf\xE9", false, ZBPreferences::Program);
    // A lone E9 byte is not UTF-8 and is replaced by U+FFFD, whose encoding is the three bytes EF
    // BF BD.
    EXPECT_EQ(text("Latin1"), "caf\xEF\xBF\xBD");
    prefs.setString("Null", nullptr, false, ZBPreferences::Program);
    EXPECT_EQ(text("Null"), "");

    ASSERT_TRUE(prefs.save(nullptr));
    // A second store without a listener reads the file back, which shows that the cut text passes
    // through XML unchanged.
    ZBPreferences again(path.c_str(), nullptr);
    ASSERT_TRUE(again.load(nullptr, false));
    char buffer[128];
    ASSERT_TRUE(again.getString("Name", buffer));
    EXPECT_EQ(std::string(buffer), cyrillic.substr(0, 126));
}

TEST_F(PreferencesTest, SavedFileMatchesTheGoldenFileAndValidates)
{
    prefs.setInt("AutoMixFadeTime", 60, false, ZBPreferences::Program);
    prefs.setString("BroadcastMount", "/stream", false, ZBPreferences::Program);
    prefs.setFloat("__skin_deck__browser_w", 412.5f, false, ZBPreferences::Program);
    prefs.setFloat("Negative", -1.0f, false, ZBPreferences::Program);
    prefs.setFloat("Half", 0.5f, false, ZBPreferences::Program);
    // Holds the five characters that XML markup reserves, the three whitespace controls, and
    // U+0001 and U+FFFE, which XML 1.0 does not allow at all. The last two cannot be written as
    // they are, or xmllint below would reject the file.
    prefs.setString("Escaped", "a\"b&c'd<e>f\tg\nh\ri\x01j\xEF\xBF\xBEk", false, ZBPreferences::Program);
    prefs.setInt("Script \"name\" <x>", -7, false, ZBPreferences::Program);
    ASSERT_TRUE(prefs.save(nullptr));
    // The comparison is byte for byte, so a change in entry order, number format, escaping or line
    // ends shows up here.
    EXPECT_EQ(TempFolder::read(path), TempFolder::read(NORVIK_TEST_DATA_DIR "/preferences-golden.xml"));
    // With --noout, xmllint prints nothing for a well-formed file, so an empty result means it
    // parsed.
    EXPECT_EQ(runCommand({"xmllint", "--noout", path}), "");
    // Read and write for the owner only.
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(PreferencesTest, ValuesSurviveASaveAndALoad)
{
    // The newline is the hard part: an XML parser turns a raw newline inside an attribute into a
    // space, so it only survives when it is written as a character reference.
    prefs.setString("Text", "<tag> & \"quoted\"\nnext line", false, ZBPreferences::Program);
    prefs.setString("Quote\"Name", "v", false, ZBPreferences::Program);
    prefs.setFloat("Float", 412.5f, false, ZBPreferences::Program);
    prefs.setInt("Int", -12, false, ZBPreferences::Program);
    ASSERT_TRUE(prefs.save(nullptr));

    ZBPreferences again(path.c_str(), nullptr);
    ASSERT_TRUE(again.load(nullptr, false));
    char buffer[128];
    ASSERT_TRUE(again.getString("Text", buffer));
    EXPECT_STREQ(buffer, "<tag> & \"quoted\"\nnext line");
    ASSERT_TRUE(again.getString("Quote\"Name", buffer));
    EXPECT_STREQ(buffer, "v");
    float f = 0;
    EXPECT_TRUE(again.getFloat("Float", &f));
    EXPECT_EQ(f, 412.5f);
    int32_t i = 0;
    EXPECT_TRUE(again.getInt("Int", &i));
    EXPECT_EQ(i, -12);
}

TEST_F(PreferencesTest, NumbersReadTheSameWhateverTypeTheyWereStoredWith)
{
    // A script's numbers arrive as floats, a hand-edited file may hold either type.
    struct Case {
        ZBPreferenceType stored;
        float number;
        // A float reads as an integer only when it is whole and fits in int32_t: -2.0 gives -2,
        // while 0.5 has a fraction and 3e9 lies above 2147483647. An integer always reads as a
        // float here, and a text reads as neither, even when it is "1".
        bool readsAsInt;
        int32_t intValue;
        bool readsAsFloat;
    } cases[] = {
        {ZBPreferenceType::Float, 0.0f, true, 0, true},   {ZBPreferenceType::Float, 1.0f, true, 1, true},
        {ZBPreferenceType::Float, -2.0f, true, -2, true}, {ZBPreferenceType::Float, 0.5f, false, 0, true},
        {ZBPreferenceType::Float, 3e9f, false, 0, true},  {ZBPreferenceType::Int, 0.0f, true, 0, true},
        {ZBPreferenceType::Int, 412.0f, true, 412, true}, {ZBPreferenceType::String, 1.0f, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.stored)) + " " + std::to_string(c.number));
        if (c.stored == ZBPreferenceType::Float)
            prefs.setFloat("n", c.number, false, ZBPreferences::Program);
        else if (c.stored == ZBPreferenceType::Int)
            prefs.setInt("n", int32_t(c.number), false, ZBPreferences::Program);
        else
            prefs.setString("n", "1", false, ZBPreferences::Program);
        // Both outputs start at 99, a value no case expects, so a getter that left its output
        // alone on failure would be caught.
        int32_t i = 99;
        float f = 99;
        EXPECT_EQ(prefs.getInt("n", &i), c.readsAsInt);
        EXPECT_EQ(i, c.intValue);
        EXPECT_EQ(prefs.getFloat("n", &f), c.readsAsFloat);
        // A failed getFloat sets 0 as well, as the text case shows.
        EXPECT_EQ(f, c.readsAsFloat ? c.number : 0.0f);
        EXPECT_EQ(prefs.getType("n"), int32_t(c.stored)) << "reading leaves the entry as it was";
    }
}

TEST_F(PreferencesTest, LoadReadsEveryFormOfEntry)
{
    // One pref line and what the store should answer for it. Type 0 means no entry was made; a
    // missing value gives -1 for an integer and 0 for a float, but drops a text entry.
    struct Case {
        const char* label;
        const char* line;
        const char* name;
        int32_t type;      // expected getType
        int32_t intValue;
        float floatValue;
    } cases[] = {
        {"int", "<pref name=\"a\" value=\"42\" type=\"1\" />", "a", 1, 42, 42},
        {"int without value", "<pref name=\"a\" type=\"1\" />", "a", 1, -1, -1},
        {"float with exponent", "<pref name=\"a\" value=\"1e3\" type=\"2\" />", "a", 2, 1000, 1000},
        {"float without value", "<pref name=\"a\" type=\"2\" />", "a", 2, 0, 0},
        {"text without value", "<pref name=\"a\" type=\"3\" />", "a", 0, 0, 0},
        {"unknown type", "<pref name=\"a\" value=\"1\" type=\"4\" />", "a", 0, 0, 0},
        {"no name", "<pref value=\"1\" type=\"1\" />", "", 0, 0, 0},
        {"other element", "<setting name=\"a\" value=\"1\" type=\"1\" />", "a", 0, 0, 0},
        {"last of two wins", "<pref name=\"a\" value=\"1\" type=\"1\" /><pref name=\"a\" value=\"2\" type=\"1\" />",
         "a", 1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        const std::string file = folder.write("p.xml", prefsFile(std::string("\t") + c.line + "\n"));
        ZBPreferences loaded(file.c_str(), nullptr);
        // A line that is skipped, such as one of unknown type, does not make the load fail.
        ASSERT_TRUE(loaded.load(nullptr, false));
        EXPECT_TRUE(loaded.isLoaded());
        EXPECT_EQ(loaded.getType(c.name), c.type);
        int32_t i = 0;
        float f = 0;
        // The results are ignored because several cases have nothing to read; the values compared
        // below are 0 then.
        loaded.getInt(c.name, &i);
        loaded.getFloat(c.name, &f);
        EXPECT_EQ(i, c.intValue);
        EXPECT_EQ(f, c.floatValue);
    }
}

TEST_F(PreferencesTest, LoadIsSilentAndAnnouncesOnlyWhenAsked)
{
    // The file lists b before a, so hearing a first proves that announcements follow name order
    // and not file order.
    temp.write("preferences.xml", prefsFile("\t<pref name=\"b\" value=\"2\" type=\"1\" />\n"
                                            "\t<pref name=\"a\" value=\"x\" type=\"3\" />\n"));
    prefs.setInt("old", 1, false, ZBPreferences::Program);
    heard.clear();
    ASSERT_TRUE(prefs.load(nullptr, false));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(prefs.getType("old"), 0);   // the file replaces every entry
    // The store is still dirty after the load, so a save right after it would write the file.
    EXPECT_TRUE(prefs.isDirty());

    // Loading the same file again announces both entries although neither value has changed.
    ASSERT_TRUE(prefs.load(nullptr, true));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].name, "a");   // name order
    EXPECT_EQ(heard[0].text, "x");
    EXPECT_EQ(heard[1].name, "b");
    EXPECT_EQ(heard[1].source, ZBPreferences::Load);
}

TEST_F(PreferencesTest, LoadDoesNotDependOnTheLocale)
{
    temp.write("preferences.xml", prefsFile("\t<pref name=\"f\" value=\"412.50000\" type=\"2\" />\n"));
    // Copied at once, because later setlocale calls may overwrite the string that the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Systems spell the name differently, so both are tried. German uses a decimal comma, so a
    // parser that follows the locale would stop at the point and read 412 instead of 412.5. A
    // failed setlocale changes nothing, so the skip has nothing to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const bool loaded = prefs.load(nullptr, false);
    float f = 0;
    prefs.getFloat("f", &f);
    prefs.setFloat("g", 0.25f, false, ZBPreferences::Program);
    const std::string saved = prefs.serialize();
    // The locale belongs to the whole process, so it is put back before any check; results are
    // gathered first and compared afterwards.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_TRUE(loaded);
    EXPECT_EQ(f, 412.5f);
    EXPECT_NE(saved.find("value=\"0.25000\""), std::string::npos);
}

TEST_F(PreferencesTest, MissingAndDamagedFiles)
{
    prefs.setInt("kept", 5, false, ZBPreferences::Program);
    EXPECT_FALSE(prefs.load(nullptr, false));   // missing: nothing changes
    EXPECT_EQ(prefs.getType("kept"), 1);
    EXPECT_FALSE(prefs.isLoaded());

    // A file cut off in the middle, a well-formed one with the wrong root element, and an empty
    // one. All three count as damaged, not as missing.
    for (const char* damaged : {"<preferences><pref name=\"a\"", "<settings/>", ""}) {
        SCOPED_TRACE(damaged);
        TempFolder folder;
        const std::string file = folder.write("preferences.xml", damaged);
        ZBPreferences store(file.c_str(), nullptr);
        store.setInt("default", 1, false, ZBPreferences::Program);
        EXPECT_FALSE(store.load(nullptr, false));
        // The failed load keeps the entries set before it, so defaults survive a damaged file.
        EXPECT_EQ(store.getType("default"), 1);
        // Kept aside under a new name; the next save writes a fresh file beside it.
        EXPECT_FALSE(fs::exists(file));
        std::vector<std::string> aside;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            aside.push_back(entry.path().filename().string());
        // Exactly one file in the folder: the damaged one was renamed, not copied, and the load
        // made nothing else.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(aside[0].starts_with("preferences.xml.bad-")) << aside[0];
        EXPECT_EQ(TempFolder::read(folder / aside[0]), damaged);
        ASSERT_TRUE(store.save(nullptr));
        // The save must leave the set-aside file alone, as it may be the only copy of the user's
        // settings.
        EXPECT_EQ(TempFolder::read(folder / aside[0]), damaged);
    }
}

// A damaged file falls back to the backup the last save kept, when that one parses; the damaged
// file is kept aside either way and the backup is never changed by the load.
TEST_F(PreferencesTest, DamagedFileFallsBackToTheBackup)
{
    const std::string good = prefsFile("\t<pref name=\"volume\" value=\"7\" type=\"1\" />\n");
    // One state of the backup and the outcome expected from it. With a good backup the volume
    // becomes 7; with a damaged one the load fails and the default of 1 stays.
    struct Case {
        const char* what;
        std::string backup;
        bool loaded;
        int32_t volume;   // after the load; the store's default is 1
        const char* logged;
    };
    const Case cases[] = {
        {"good backup", good, true, 7, "its backup '"},
        {"damaged backup", "<preferences><pref", false, 1, "has no usable backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string damaged = "<preferences><pref name=\"volume\" value=";
        const std::string file = folder.write("preferences.xml", damaged);
        folder.write("preferences.xml.bak", c.backup);
        ZBPreferences store(file.c_str(), nullptr);
        store.setInt("volume", 1, false, ZBPreferences::Program);
        // Only the load is captured, so the log text checked below cannot come from another step.
        testing::internal::CaptureStderr();
        EXPECT_EQ(store.load(nullptr, false), c.loaded);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        int32_t volume = 0;
        EXPECT_TRUE(store.getInt("volume", &volume));
        EXPECT_EQ(volume, c.volume);
        EXPECT_EQ(TempFolder::read(file + ".bak"), c.backup);
        std::vector<std::string> aside;
        // Filtered by prefix because the backup, and in the first case the restored file, lie in
        // the same folder.
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with("preferences.xml.bad-"))
                aside.push_back(entry.path().string());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(TempFolder::read(aside[0]), damaged);
        // The file in use holds what was loaded, so a start before the next save finds it too.
        EXPECT_EQ(fs::exists(file), c.loaded);
        if (c.loaded) {
            EXPECT_EQ(TempFolder::read(file), good);
            store.setInt("volume", 9, false, ZBPreferences::Program);
            ASSERT_TRUE(store.save(nullptr));
            // The save keeps the version it replaces, here the restored file with volume 7, so the
            // damaged text never gets into the backup.
            EXPECT_EQ(TempFolder::read(file + ".bak"), good);
            ZBPreferences again(file.c_str(), nullptr);
            EXPECT_TRUE(again.load(nullptr, false));
            EXPECT_TRUE(again.getInt("volume", &volume));
            EXPECT_EQ(volume, 9);
        }
    }
}

TEST_F(PreferencesTest, SavesAreSafeAndKeepTheLastVersion)
{
    EXPECT_TRUE(prefs.save(nullptr));           // nothing changed yet: no file
    EXPECT_FALSE(fs::exists(path));

    prefs.setInt("a", 1, false, ZBPreferences::Program);
    ASSERT_TRUE(prefs.save(nullptr));
    const std::string first = TempFolder::read(path);
    // Both files are removed so that either one turning up again would have to come from a later
    // save.
    fs::remove(path + ".bak");
    fs::remove(path);
    EXPECT_TRUE(prefs.save(nullptr));           // not dirty: the file is not written again
    EXPECT_FALSE(fs::exists(path));
    // Setting the value it already has still marks the store dirty. The save therefore makes the
    // file again, with the same text as first, which is why the backup can be compared with first
    // further down.
    prefs.setInt("a", 1, false, ZBPreferences::Program);
    ASSERT_TRUE(prefs.save(nullptr));

    prefs.setInt("a", 2, false, ZBPreferences::Program);
    ASSERT_TRUE(prefs.save(nullptr));
    EXPECT_EQ(TempFolder::read(path + ".bak"), first);
    EXPECT_NE(TempFolder::read(path), first);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(path + ".bak"), 0600u);

    // A failure before the rename (the temporary file cannot be made) leaves the file whole
    // and the store dirty.
    const std::string second = TempFolder::read(path);
    // A directory under the temporary file's name cannot be opened for writing, which makes the
    // save fail early whatever rights the test runs with.
    fs::create_directory(path + ".tmp");
    prefs.setInt("a", 3, false, ZBPreferences::Program);
    EXPECT_FALSE(prefs.save(nullptr));
    EXPECT_EQ(TempFolder::read(path), second);
    // Staying dirty is what lets the retry below write the value 3 without another setter call.
    EXPECT_TRUE(prefs.isDirty());
    fs::remove(path + ".tmp");
    EXPECT_TRUE(prefs.save(nullptr));
    EXPECT_FALSE(prefs.isDirty());
}

TEST_F(PreferencesTest, ReadersAndAWriterRunTogether)
{
    // Four readers run against one writer that also saves. The test has most to say in a thread
    // sanitizer build, but it also checks that texts stay terminated and that the last write wins.
    std::vector<std::thread> readers;
    for (int n = 0; n < 4; ++n) {
        readers.emplace_back([this] {
            // The buffer has no starting value, so strlen below relies on getString leaving a
            // terminated text even when "text" is not stored yet.
            char buffer[128];
            for (int k = 0; k < 5000; ++k) {
                int32_t value = 0;
                prefs.getInt("counter", &value);
                prefs.getString("text", buffer);
                EXPECT_LE(std::strlen(buffer), 127u);
                prefs.getType("counter");
            }
        });
    }
    // Only this thread calls setters, because the fixture's heard list has no lock of its own.
    std::thread writer([this] {
        for (int n = 0; n < 2000; ++n) {
            prefs.setInt("counter", n, false, ZBPreferences::Program);
            prefs.setString("text", n % 2 ? "odd" : "even", false, ZBPreferences::Program);
            // Saves at 0, 500, 1000 and 1500, while the readers may still be running.
            if (n % 500 == 0)
                prefs.save(nullptr);
        }
    });
    writer.join();
    for (std::thread& reader : readers)
        reader.join();
    // The writer's last value is 1999, since n stops below 2000.
    int32_t value = 0;
    EXPECT_TRUE(prefs.getInt("counter", &value));
    EXPECT_EQ(value, 1999);
}

TEST(PreferenceStore, ProcessWideStoreAndItsShortcuts)
{
    TempFolder temp;
    const std::string xdg = temp.path();
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate what getenv returned; after that, old only tells
    // whether the variable was set at all.
    const std::string keep = old ? old : "";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    // Has no byte order mark or XML declaration, and the load must accept it all the same.
    temp.write("KOVA-QUA3/Settings/preferences.xml",
               "<preferences version=\"100\"><pref name=\"RenderMaxFramerate\" value=\"1\" type=\"1\" />"
               "<pref name=\"Zoom\" value=\"1.5\" type=\"2\" /></preferences>");
    int calls = 0;
    // Set before the store exists, and still heard by the store made later. It captures a local by
    // reference, so it has to be removed before this test returns.
    setPreferenceChangeListener([&calls](void*, const char*, ZBPreferenceType, int32_t, float, const char*,
                                         ZBPreferences::NotificationSource) { ++calls; });
    EXPECT_EQ(getPreferenceInt("RenderMaxFramerate", 7), 7);   // no store yet
    loadPreferences();
    ASSERT_NE(getPreferences(), nullptr);
    EXPECT_TRUE(getPreferences()->isLoaded());
    // The start-up load is silent, so the count stays 0 until the first setter.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(getPreferenceInt("RenderMaxFramerate", 7), 1);
    // 1.5 is not a whole number, so the integer shortcut falls back to the caller's 7, just as for
    // a missing entry.
    EXPECT_EQ(getPreferenceInt("Zoom", 7), 7);
    EXPECT_EQ(getPreferenceFloat(ZBString("Zoom"), 0), 1.5f);
    ZBPreferences* first = getPreferences();
    loadPreferences();
    // A second load keeps the existing store, so pointers handed out earlier stay valid until
    // deletePreferences.
    EXPECT_EQ(getPreferences(), first);
    first->setInt("x", 1, false, ZBPreferences::Program);
    EXPECT_EQ(calls, 1);
    deletePreferences();
    EXPECT_EQ(getPreferences(), nullptr);
    setPreferenceChangeListener(nullptr);
    if (old) setenv("XDG_DATA_HOME", keep.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

TEST(PreferenceCatalogue, StartUpDefaultsInTheirOrder)
{
    size_t count = 0;
    const ZBPreferenceCatalogueEntry* catalogue = getPreferenceCatalogue(&count);
    size_t withDefault = 0;
    for (size_t n = 0; n < count; ++n)
        withDefault += catalogue[n].kind != ZBPreferenceDefaultKind::None;
    EXPECT_EQ(withDefault, 126u);
    EXPECT_STREQ(catalogue[0].name, "HighQualityTimeStretch");
    EXPECT_STREQ(catalogue[125].name, "Limiter");

    std::vector<std::string> order;
    ZBPreferences store("", [&order](void*, const char* name, ZBPreferenceType, int32_t, float, const char*,
                                     ZBPreferences::NotificationSource source) {
        EXPECT_EQ(source, ZBPreferences::Program);
        order.push_back(name);
    });
    // Stands for a value the user already has; the defaults must neither replace it nor announce
    // it.
    store.setInt("PitchRange", 5, false, ZBPreferences::Program);
    order.clear();
    // The two strings become the defaults of AudioDevice and UserInterface, as the table below
    // checks.
    insertPreferenceDefaults(store, ZBString("Speakers"), ZBString("deck.xml"));
    ASSERT_EQ(order.size(), 125u);   // the stored PitchRange is kept
    EXPECT_EQ(order[0], "HighQualityTimeStretch");
    EXPECT_EQ(order[1], "ResetDeckAfterLoad");
    // 126 defaults less the kept PitchRange make 125 calls, so Limiter, at index 125 in the
    // catalogue, is heard at index 124.
    EXPECT_EQ(order[124], "Limiter");

    // A non-null text selects the string check, so an empty text is still compared as a text; with
    // a null text, intValue is compared.
    struct Expect { const char* name; int32_t intValue; const char* text; } expected[] = {
        {"PitchRange", 5, nullptr}, {"AutoMixFadeTime", 60, nullptr}, {"ALatencyNew", 10, nullptr},
        {"BMQFillerPlayerVolume", 127, nullptr}, {"VideoW2", 480, nullptr}, {"KeyLockC", 0, nullptr},
        {"UseSoftAutoCueDetection", 1, nullptr}, {"BroadcastPass", 0, "vozevi"}, {"BroadcastStreamWeb", 0, ""},
        {"BroadcastStreamDesc", 0, "Live DJ mixing stream"}, {"AudioDevice", 0, "Speakers"},
        {"UserInterface", 0, "deck.xml"},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        if (e.text) {
            char buffer[128];
            ASSERT_TRUE(store.getString(e.name, buffer));
            EXPECT_STREQ(buffer, e.text);
        } else {
            int32_t value = -99;
            ASSERT_TRUE(store.getInt(e.name, &value));
            EXPECT_EQ(value, e.intValue);
        }
    }
    // These names are in the catalogue but have no default, so they can be found there while the
    // store has no entry for them.
    for (const char* none : {"LinkVideoEnabled", "CurrentOverlaysFilename", "DisableBPMSupreme", "BMQBackgroundFile"}) {
        EXPECT_EQ(store.getType(none), 0) << none;
        ASSERT_NE(findPreferenceCatalogueEntry(none), nullptr) << none;
    }
    EXPECT_EQ(store.getType("BMQCustomMessageUpcoming"), 3);
}

} // namespace
