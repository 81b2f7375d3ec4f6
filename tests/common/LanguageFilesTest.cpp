/*
 * Checks how translation files are validated, listed, loaded and installed. Validation looks at
 * the XML, its root element and its target version; the folder scan uses such checks to fill a
 * list control and choose a default, and loading copies labels, hints and texts into tables looked
 * up by id. Those tables and the scan results are shared by the whole process, so tests that look
 * up texts load the English file first, and those that load another one put English back at the
 * end. Temporary folders hold the files that may be deleted or replaced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"
#include "tests/common/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Both paths come from macros set by the build, so the tests do not depend on the working
// directory. The fixtures are only read or copied, because validation may delete the file it is
// given.
const std::string kFixtures = std::string(NORVIK_TEST_DATA_DIR) + "/languages/";
const std::string kEnglish = std::string(NORVIK_SOURCE_DIR) + "/resources/languages/english.xml";

ZBString zb(const std::string& utf8)
{
    return ZBString(utf8);
}

std::string utf8(const ZBString& text)
{
    return text.toStdString();
}

// Records what the folder scan does to the chooser's list.
class RecordingList : public ZBLanguageListControl {
public:
    void clear() override
    {
        items.clear();
        ++clears;
    }
    void append(const ZBString& item) override { items.push_back(item.toStdString()); }
    void select(int index) override { selected = index; }

    std::vector<std::string> items;
    // Starts at -1 so that a scan which never selects anything differs from one that selects the
    // first item.
    int selected = -1;
    int clears = 0;
};

// Overwriting is needed because one test reuses a single target name, and a valid candidate is
// still there when the next one is copied.
std::string copyInto(const TempFolder& temp, const std::string& source, const std::string& name)
{
    fs::copy_file(source, temp / name, fs::copy_options::overwrite_existing);
    return temp / name;
}

// Builds the smallest file that validates: a root element with a language and a target version but
// no entries, so loading it would name no text.
std::string languageFile(const std::string& language, const std::string& version, const std::string& extra = "")
{
    return "<?xml version=\"1.0\"?>\n<languagestrings language=\"" + language + "\" targetversion=\"" + version +
           "\"" + extra + ">\n</languagestrings>\n";
}

} // namespace

TEST(LanguageFiles, ValidationRefusesAndDeletesBadFiles)
{
    TempFolder temp;
    const struct {
        const char* fixture;
        bool valid;
    } cases[] = {
        {"german.xml", true},
        {"broken/no_language.xml", true},   // the language name matters only to the list
        {"broken/malformed.xml", false},
        {"broken/wrong_root.xml", false},
        {"broken/version_99.xml", false},
        {"broken/no_version.xml", false},
        {"broken/empty.xml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string path = copyInto(temp, kFixtures + c.fixture, "candidate.xml");
        // The pass without deletion has to come first, since the second one removes a bad file and
        // would leave nothing to check.
        EXPECT_EQ(validateLanguageFile(zb(path), false), c.valid);
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(validateLanguageFile(zb(path), true), c.valid);
        EXPECT_EQ(fs::exists(path), c.valid);   // deleted exactly when bad
    }
    // A missing file and a path of 5,000 characters must both give a plain false, even with
    // deletion asked for.
    EXPECT_FALSE(validateLanguageFile(zb(temp / "missing.xml"), true));
    EXPECT_FALSE(validateLanguageFile(zb(std::string(5000, 'a')), true));

    // A target version of exactly 100 is still accepted.
    std::string exactly100 = temp.write("v100.xml", languageFile("x", "100"));
    EXPECT_TRUE(validateLanguageFile(zb(exactly100), true));
    EXPECT_TRUE(validateLanguageFile(zb(kEnglish), false));
}

TEST(LanguageFiles, ScanListsValidFilesAndSelectsEnglish)
{
    // Whatever the order of the files, the English one is the default choice.
    for (const auto& names : {std::vector<std::string>{"a.xml", "b.xml"}, std::vector<std::string>{"b.xml", "a.xml"}}) {
        TempFolder temp;
        copyInto(temp, kEnglish, names[0]);
        copyInto(temp, kFixtures + "german.xml", names[1]);
        copyInto(temp, kFixtures + "broken/malformed.xml", "c.xml");
        copyInto(temp, kFixtures + "broken/wrong_root.xml", "d.xml");
        copyInto(temp, kFixtures + "broken/no_language.xml", "e.xml");
        copyInto(temp, kFixtures + "broken/version_99.xml", "f.XML");
        // Of the eight entries in the folder only two may be listed: the text file has valid
        // content but the wrong extension, and the directory has the right extension but is no
        // file.
        temp.write("notes.txt", languageFile("text", "100"));
        fs::create_directory(temp / "folder.xml");

        RecordingList list;
        EXPECT_EQ(findLanguageFiles(zb(temp.path()), &list), 2);
        EXPECT_EQ(getLanguageFileCount(), 2);
        EXPECT_EQ(list.clears, 1);
        // The list follows the order of the file names, so English is at 0 when it is a.xml and at
        // 1 when it is b.xml; 1 - english is then the German one.
        int english = names[0] == "a.xml" ? 0 : 1;
        ASSERT_EQ(list.items.size(), 2u);
        EXPECT_EQ(list.items[english], "English (english)");
        EXPECT_EQ(list.items[1 - english], "Deutsch (german)");
        EXPECT_EQ(list.selected, english);
        EXPECT_EQ(getDefaultLanguageFileIndex(), english);
        EXPECT_EQ(utf8(getLanguageFilePath(english)), temp / names[0]);

        ZBLanguageFileInfo info;
        ASSERT_TRUE(getLanguageFileInfo(1 - english, info));
        EXPECT_EQ(utf8(info.language), "german");
        EXPECT_EQ(utf8(info.locale), "Deutsch");
        EXPECT_EQ(info.targetVersion, 101);
        // With two files the valid indexes are 0 and 1. Anything outside gives an empty path, or
        // false for the info, instead of an error.
        EXPECT_TRUE(getLanguageFilePath(2).isEmpty());
        EXPECT_TRUE(getLanguageFilePath(-1).isEmpty());
        EXPECT_FALSE(getLanguageFileInfo(2, info));
    }
}

TEST(LanguageFiles, ScanDetails)
{
    TempFolder temp;
    // No locale: the language stands in for it.
    temp.write("only.xml", languageFile("english", "100"));
    RecordingList list;
    // The folder may be given with or without a trailing slash.
    EXPECT_EQ(findLanguageFiles(zb(temp.path() + "/"), &list), 1);
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items[0], "english (english)");

    // A too-old English file is not offered and does not move the default onto another file.
    TempFolder mixed;
    mixed.write("a.xml", languageFile("german", "100"));
    copyInto(mixed, kFixtures + "broken/version_99.xml", "b.xml");
    mixed.write("c.xml", languageFile("french", "100"));
    // The refused file sits between the other two, so a default index counted before it was
    // dropped would be 1 and point at French. The list is also the one used above, so leftover
    // items would show here.
    EXPECT_EQ(findLanguageFiles(zb(mixed.path()), &list), 2);
    EXPECT_EQ(list.items, (std::vector<std::string>{"german (german)", "french (french)"}));
    EXPECT_EQ(list.selected, 0);

    // An empty or missing folder gives an empty list with the first item selected.
    TempFolder empty;
    EXPECT_EQ(findLanguageFiles(zb(empty.path()), &list), 0);
    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(list.selected, 0);
    // The list control is optional; a null one must be accepted.
    EXPECT_EQ(findLanguageFiles(zb(empty / "missing"), nullptr), 0);
}

TEST(LanguageFiles, ScanKeepsAtMost32Files)
{
    TempFolder temp;
    for (int i = 0; i < 40; ++i) {
        char name[32];
        // The two-digit number keeps name order equal to number order; without the zero, lang10
        // would sort before lang2 and the file at index 31 would not be lang31.
        std::snprintf(name, sizeof name, "lang%02d.xml", i);
        temp.write(name, languageFile(i == 39 ? "english" : "lang" + std::to_string(i), "100"));
    }
    RecordingList list;
    EXPECT_EQ(findLanguageFiles(zb(temp.path()), &list), kZBMaxLanguageFiles);
    EXPECT_EQ(list.items.size(), 32u);
    EXPECT_EQ(list.selected, 0);   // the English file came after the 32nd
    EXPECT_EQ(utf8(getLanguageFilePath(31)), temp / "lang31.xml");
    EXPECT_TRUE(getLanguageFilePath(32).isEmpty());
}

TEST(LanguageFiles, LoadingFillsTheTables)
{
    // Starts from a full English table, so that whatever the German file leaves out can be
    // recognised below by its English text.
    ASSERT_TRUE(loadLanguageFile(zb(kEnglish)));
    const int playPause = getActionId("deck_play_pause");
    EXPECT_EQ(utf8(getLanguageText(getTextId("txt_ok"))), "OK");
    EXPECT_EQ(utf8(getLanguageText(getTextId("txt_cancel"))), "Cancel");
    EXPECT_EQ(utf8(getActionLabel(playPause)), "Play");
    const std::string englishHint = utf8(getActionHint(playPause));
    EXPECT_FALSE(englishHint.empty());
    const std::string crossfaderLabel = utf8(getActionLabel(getActionId("crossfader")));
    EXPECT_FALSE(crossfaderLabel.empty());
    const std::string englishExit = utf8(getLanguageText(getTextId("txt_confirm_exit")));
    const std::string englishNext = utf8(getActionLabel(getActionId("deck_sync")));

    // The second file replaces only what it names.
    ASSERT_TRUE(loadLanguageFile(zb(kFixtures + "german.xml")));
    EXPECT_EQ(utf8(getLanguageText(getTextId("txt_cancel"))), "Abbrechen");
    EXPECT_EQ(utf8(getActionLabel(playPause)), "Start");
    EXPECT_EQ(utf8(getActionHint(playPause)), "Deck starten oder anhalten");
    // The line break inside the value is expected as a carriage return and a line feed.
    EXPECT_EQ(utf8(getLanguageText(getTextId("txt_add_dialog_msg3"))), "Zeile eins\r\nZeile zwei");
    EXPECT_EQ(utf8(getActionLabel(getActionId("deck_sync"))), englishNext);
    EXPECT_EQ(utf8(getActionLabel(getActionId("crossfader"))), crossfaderLabel);   // no value: skipped
    // The first settings button's strings also go to the second one.
    EXPECT_EQ(utf8(getActionLabel(getActionId("cfg2"))), "Einstellungen");
    // The literal is split because a hex escape takes in all hex digits that follow, and the two
    // letters f would become part of it.
    EXPECT_EQ(utf8(getActionHint(getActionId("cfg2"))), "Einstellungen \xC3\xB6" "ffnen");
    // The sentinel slot is never filled.
    EXPECT_TRUE(getLanguageText(0).isEmpty());
    EXPECT_TRUE(getActionLabel(0).isEmpty());
    // Ids outside the tables are safe.
    EXPECT_TRUE(getLanguageText(kZBTextIdCount).isEmpty());
    EXPECT_TRUE(getActionHint(-1).isEmpty());

    // Files that cannot be used change nothing.
    TempFolder temp;
    for (const char* fixture : {"broken/malformed.xml", "broken/wrong_root.xml", "broken/empty.xml"})
        EXPECT_FALSE(loadLanguageFile(zb(kFixtures + fixture))) << fixture;
    EXPECT_FALSE(loadLanguageFile(zb(temp / "missing.xml")));
    // The version is not examined when loading.
    EXPECT_TRUE(loadLanguageFile(zb(kFixtures + "broken/version_99.xml")));
    EXPECT_EQ(utf8(getLanguageText(getTextId("txt_ok"))), "Old OK");
    // This file replaced the OK text only, so Cancel still carries the German word from the load
    // before.
    EXPECT_EQ(utf8(getLanguageText(getTextId("txt_cancel"))), "Abbrechen");

    ASSERT_TRUE(loadLanguageFile(zb(kEnglish)));
    EXPECT_EQ(utf8(getLanguageText(getTextId("txt_confirm_exit"))), englishExit);
}

TEST(LanguageFiles, OverlongValuesAreCut)
{
    TempFolder temp;
    // 5,006 ASCII bytes and then two-byte characters: the cut may not split one.
    std::string value(5006, 'x');
    // The value grows to 5,206 bytes. A cut at 5,007 would keep the first half of the first
    // two-byte character, so it falls back to 5,006, while the 5,007 one-byte characters of the
    // hint fit whole.
    for (int i = 0; i < 100; ++i)
        value += "\xC3\xA9";
    std::string path = temp.write("long.xml", "<languagestrings language=\"long\" targetversion=\"100\">"
                                              "<string action=\"txt_license_agreement\" value=\"" + value + "\"/>"
                                              "<hint action=\"deck_brake\" value=\"" + std::string(5007, 'y') + "\"/>"
                                              "</languagestrings>");
    ASSERT_TRUE(loadLanguageFile(zb(path)));
    EXPECT_EQ(utf8(getLanguageText(getTextId("txt_license_agreement"))), std::string(5006, 'x'));
    EXPECT_EQ(getActionHint(getActionId("deck_brake")).length(), 5007);
    ASSERT_TRUE(loadLanguageFile(zb(kEnglish)));
}

TEST(LanguageFiles, InstallCopiesIntoTheDataFolder)
{
    TempFolder data;
    ZBString installed;
    ASSERT_TRUE(installLanguageFile(zb(kFixtures + "german.xml"), zb(data.path()), &installed));
    // The copy gets a fixed name, whatever the source was called, so there is one chosen language
    // at a time.
    EXPECT_EQ(utf8(installed), data / "language.xml");
    EXPECT_TRUE(validateLanguageFile(installed, false));
    // A second choice replaces the first.
    ASSERT_TRUE(installLanguageFile(zb(kEnglish), zb(data.path() + "/"), &installed));
    // Equal sizes show that the longer or shorter German copy was replaced as a whole.
    EXPECT_EQ(fs::file_size(data / "language.xml"), fs::file_size(kEnglish));
    EXPECT_FALSE(installLanguageFile(zb(data / "missing.xml"), zb(data.path()), nullptr));
    // A missing target folder is not created; the call fails, and a null result pointer is
    // accepted on that path too.
    EXPECT_FALSE(installLanguageFile(zb(kEnglish), zb(data / "no/such/folder"), nullptr));
}

TEST(LanguageFiles, TheUserFileLivesInTheDataFolder)
{
    TempFolder home;
    const char* previous = std::getenv("XDG_DATA_HOME");
    // The value is copied because the pointer from getenv may become invalid once setenv changes
    // the variable.
    std::string saved = previous ? previous : "";
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    // The folder must exist beforehand, since installing does not create it.
    fs::create_directories(home / "KOVA-QUA3");

    ZBString installed;
    // An empty folder argument selects the user's data folder. Both this call and the path lookup
    // must happen while the variable still points to the temporary folder.
    bool copied = installLanguageFile(zb(kFixtures + "german.xml"), ZBString(), &installed);
    std::string expected = home / "KOVA-QUA3/language.xml";
    std::string userFile = utf8(getUserLanguageFilePath());

    if (previous)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(copied);
    EXPECT_EQ(userFile, expected);
    EXPECT_EQ(utf8(installed), expected);
    EXPECT_TRUE(fs::exists(expected));
}

// The shipped English file names every text and every control, with nothing misspelt.
TEST(LanguageFiles, EnglishCoversTheWholeVocabulary)
{
    ASSERT_TRUE(validateLanguageFile(zb(kEnglish), false));
    ASSERT_TRUE(loadLanguageFile(zb(kEnglish)));
    // Together with 180 to 195 these make 32 ids that have no text. Listing them means that a text
    // missing by accident fails, and so does one added to a free id.
    const std::vector<int> freeTextIds = {41, 43, 67, 68, 69, 70, 71, 72, 73, 74, 96, 97, 100, 101, 102, 273};
    int texts = 0;
    for (int id = 1; id < kZBTextIdCount; ++id) {
        bool isFree = (id >= 180 && id <= 195) ||
                      std::find(freeTextIds.begin(), freeTextIds.end(), id) != freeTextIds.end();
        EXPECT_EQ(getLanguageText(id).isEmpty(), isFree) << id;
        texts += isFree ? 0 : 1;
    }
    EXPECT_EQ(texts, 296);
    for (int id = 1; id < kZBActionLast; ++id) {
        bool isFree = id == 60 || id == 649;
        EXPECT_EQ(getActionLabel(id).isEmpty(), isFree) << getActionName(id);
        EXPECT_EQ(getActionHint(id).isEmpty(), isFree) << getActionName(id);
    }

    // Every entry resolves to a known name.
    xmlDocPtr document = xmlReadFile(kEnglish.c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(document, nullptr);
    int entries = 0;
    for (xmlNodePtr node = xmlDocGetRootElement(document)->children; node; node = node->next) {
        // The whitespace between elements appears as text nodes, which have no action attribute
        // and would trip the assertion below.
        if (node->type != XML_ELEMENT_NODE)
            continue;
        // xmlGetProp returns an allocated copy, so name, which points into it, is valid only until
        // the xmlFree at the end of the round.
        xmlChar* action = xmlGetProp(node, BAD_CAST "action");
        ASSERT_NE(action, nullptr);
        const char* name = reinterpret_cast<const char*>(action);
        if (xmlStrcmp(node->name, BAD_CAST "string") == 0)
            EXPECT_GT(getTextId(name), 0) << name;
        else
            EXPECT_GT(getActionId(name), 0) << name;
        xmlFree(action);
        ++entries;
    }
    xmlFreeDoc(document);
    // One entry for each of 296 texts, plus a label and a hint for each of 756 controls, makes
    // 1,808. A duplicate entry, which the table checks above would not notice, changes this sum.
    EXPECT_EQ(entries, 296 + 2 * 756);
}

// Readers on other threads see either the old or the new text while a file loads.
TEST(LanguageFiles, ReadersRunWhileAFileLoads)
{
    const int playPause = getActionId("deck_play_pause");
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    // The readers only count surprises, and the main thread judges the total after both have
    // ended.
    auto reader = [&] {
        while (!done.load()) {
            std::string label = utf8(getActionLabel(playPause));
            if (label != "Play" && label != "Start")
                ++unexpected;
        }
    };
    // English must be in place before the readers start, or a label left by an earlier state would
    // be counted as unexpected.
    ASSERT_TRUE(loadLanguageFile(zb(kEnglish)));
    std::thread first(reader);
    std::thread second(reader);
    for (int i = 0; i < 10; ++i) {
        // A failed load must not leave the test here: destroying a thread that was not joined ends
        // the process, so these are expectations and not assertions.
        EXPECT_TRUE(loadLanguageFile(zb(kFixtures + "german.xml")));
        EXPECT_TRUE(loadLanguageFile(zb(kEnglish)));
    }
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(unexpected.load(), 0);
}
