/*
 * Checks a singers list through the XML file it loads from and saves to: ids, name matching,
 * sorting, escaping, size limits, and what becomes of missing, damaged or oversized files. The
 * fixture gives each test a fresh temporary folder with a path to singers.xml in it. Loading
 * happens in the constructor and the destructor saves pending changes, so the inner blocks decide
 * when the file on disk is complete. Log messages are checked by capturing stderr around a call.
 */
#include <gtest/gtest.h>

#include <wx/arrstr.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/ZBSingersList.h"
#include "tests/common/TempFolder.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/SingerNames.h"

namespace {

// The byte order mark at the front is part of the expected output, so comparisons of whole files
// fail without it.
const std::string kHeader = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";

// GoogleTest allows one stderr capture at a time, so calls must not be nested. An action that
// throws would leave the capture running.
std::string stderrOf(const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

struct Entry {
    int32_t id;
    std::string name;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> entriesOf(const ZBSingersList& list)
{
    std::vector<Entry> entries;
    for (const ZBSingerEntry& entry : list.getEntries())
        entries.push_back({entry.id, entry.name.toStdString()});
    return entries;
}

std::vector<std::string> namesOf(const ZBSingersList& list)
{
    std::vector<std::string> names;
    for (const ZBSingerEntry& entry : list.getEntries())
        names.push_back(entry.name.toStdString());
    return names;
}

// directory_iterator gives no fixed order, so the names are sorted. The tests index the result:
// singers.xml comes first, then names starting with singers.xml.bad-, then singers.xml.bak,
// because 'd' sorts before 'k'.
std::vector<std::string> leftovers(const TempFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder.path()))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SingersListTest : public ::testing::Test {
protected:
    // Members are initialised in this order: path is built from file and file from temp, so temp
    // must stay first.
    TempFolder temp;
    std::string file = temp / "singers.xml";
    ZBString path{file};
};

TEST_F(SingersListTest, NamesThatNeedEscapingAreWrittenByteForByteAndReadBackUnchanged)
{
    {
        // The third name is split before "ck" because a hex escape takes in every hex digit that
        // follows: joined, the c would become part of the escape.
        ZBSingersList list(path);
        for (const char* name : {"Anna \"Ace\" Berg", "Rock & Roll <Duo>", "\xC3\x84rger > Gl\xC3\xBC" "ck",
                                 "\xE7\x8E\x8B\xE5\xB0\x8F\xE9\xBE\x99", "\xCE\xA9mega \xD0\x96\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0"})
            list.addSinger(ZBString(name));
        ASSERT_TRUE(list.saveSingers(path));
    }
    // Ids count from 1 in the order of adding, so five names give 1 to 5 and idnext 6. Quotes,
    // ampersands and both angle brackets become entities, while letters outside ASCII stay raw
    // UTF-8.
    const std::string expected = kHeader +
                                 "<singers version=\"1\" idnext=\"6\">\n"
                                 "<singer id=\"1\" name=\"Anna &quot;Ace&quot; Berg\" />\n"
                                 "<singer id=\"2\" name=\"Rock &amp; Roll &lt;Duo&gt;\" />\n"
                                 "<singer id=\"3\" name=\"\xC3\x84rger &gt; Gl\xC3\xBC" "ck\" />\n"
                                 "<singer id=\"4\" name=\"\xE7\x8E\x8B\xE5\xB0\x8F\xE9\xBE\x99\" />\n"
                                 "<singer id=\"5\" name=\"\xCE\xA9mega \xD0\x96\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0\" />\n"
                                 "</singers>\n";
    EXPECT_EQ(TempFolder::read(file), expected);

    ZBSingersList again(path);
    EXPECT_EQ(entriesOf(again),
              (std::vector<Entry>{{1, "Anna \"Ace\" Berg"},
                                  {2, "Rock & Roll <Duo>"},
                                  {3, "\xC3\x84rger > Gl\xC3\xBC" "ck"},
                                  {4, "\xE7\x8E\x8B\xE5\xB0\x8F\xE9\xBE\x99"},
                                  {5, "\xCE\xA9mega \xD0\x96\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0"}}));
    EXPECT_EQ(again.getNextId(), 6);
}

TEST_F(SingersListTest, ManyNamesSurviveASaveAndALoad)
{
    // The names must differ even without regard to case: addSinger returns the existing id for a
    // known name, so one repeat would shorten the list and shift the ids after it.
    const std::vector<ZBString> names = singer_names::make(500);
    {
        ZBSingersList list(path);
        for (const ZBString& name : names)
            list.addSinger(name);
        ASSERT_TRUE(list.saveSingers(path));
    }
    ZBSingersList again(path);
    ASSERT_EQ(again.getEntries().size(), names.size());
    size_t i = 0;
    for (const ZBSingerEntry& entry : again.getEntries()) {
        EXPECT_EQ(entry.id, int32_t(i + 1));
        EXPECT_TRUE(entry.name == names[i]) << i;
        ++i;
    }
}

// The next id is the larger of idnext and the largest id plus one, kept between 1 and INT32_MAX.
// With idnext 3 and ids 2, 2 and 7 it is 7 + 1 = 8. A lower value could give a new singer an id
// already in use.
TEST_F(SingersListTest, TheNextIdFollowsTheFileAndTheLargestId)
{
    struct Case {
        const char* what;
        const char* body;   // inside the root element
        const char* rootAttributes;
        int32_t nextId;
        std::vector<Entry> entries;
    };
    // The table also fixes what loading tolerates: repeated ids and empty names are kept, a
    // missing name reads as empty and a missing id as -1. Element names match exactly, so ids 40
    // and 41 on other and Singer do not raise the next id.
    const Case cases[] = {
        {"no idnext, ids 4 and 9", "<singer id=\"4\" name=\"a\"/><singer id=\"9\" name=\"b\"/>", "", 10,
         {{4, "a"}, {9, "b"}}},
        {"idnext above every id", "<singer id=\"3\" name=\"a\"/>", " idnext=\"20\"", 20, {{3, "a"}}},
        {"a singer without an id", "<singer name=\"a\"/>", " idnext=\"5\"", 5, {{-1, "a"}}},
        {"a negative idnext", "", " idnext=\"-5\"", 1, {}},
        {"no idnext and no singers", "", "", 1, {}},
        {"entries as they stand", "<singer id=\"2\" name=\"\"/><singer id=\"2\" name=\"x\"/><singer id=\"7\"/>"
                                  "<other id=\"40\" name=\"y\"/><Singer id=\"41\" name=\"z\"/>",
         " idnext=\"3\" version=\"9\"", 8, {{2, ""}, {2, "x"}, {7, ""}}},
        {"the largest id", "<singer id=\"2147483647\" name=\"a\"/>", "", INT32_MAX, {{INT32_MAX, "a"}}},
        {"an idnext past the largest id", "", " idnext=\"99999999999\"", INT32_MAX, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        temp.write("singers.xml", std::string("<?xml version=\"1.0\"?>\n<singers") + c.rootAttributes + ">" + c.body +
                                      "</singers>\n");
        ZBSingersList list(path);
        EXPECT_EQ(list.getNextId(), c.nextId);
        EXPECT_EQ(entriesOf(list), c.entries);
    }
}

// INT32_MAX is not given to a new name but marks that the ids have run out. From 2147483645 two
// names fit; the third is refused with -1 instead of overflowing, and changes neither the list nor
// the next id.
TEST_F(SingersListTest, NewNamesTakeTheNextIdUntilNoneIsLeft)
{
    temp.write("singers.xml", "<singers idnext=\"2147483645\"></singers>");
    ZBSingersList list(path);
    EXPECT_EQ(list.addSinger(ZBString("a")), 2147483645);
    EXPECT_EQ(list.addSinger(ZBString("b")), 2147483646);
    EXPECT_EQ(list.getNextId(), INT32_MAX);
    int32_t refused = 0;
    const std::string log = stderrOf([&] { refused = list.addSinger(ZBString("c")); });
    EXPECT_EQ(refused, -1);
    EXPECT_NE(log.find("no singer id is left"), std::string::npos) << log;
    EXPECT_EQ(list.getNextId(), INT32_MAX);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"a", "b"}));
    // A known name still finds its id.
    EXPECT_EQ(list.addSinger(ZBString("B")), 2147483646);
}

// Another spelling of a known name returns its id and keeps the first spelling. Case folding
// reaches past ASCII, so Ä matches ä. The empty name is refused without using up an id, so Anna
// still gets 1.
TEST_F(SingersListTest, NamesMatchWithoutRegardToLetterCase)
{
    ZBSingersList list(path);
    EXPECT_EQ(list.addSinger(ZBString("")), -1);
    EXPECT_EQ(list.addSinger(ZBString("Anna")), 1);
    EXPECT_EQ(list.addSinger(ZBString("ANNA")), 1);
    EXPECT_EQ(list.addSinger(ZBString("\xC3\xA4rger")), 2);
    EXPECT_EQ(list.getNextId(), 3);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"Anna", "\xC3\xA4rger"}));

    EXPECT_EQ(list.getNameForId(2).toStdString(), "\xC3\xA4rger");
    EXPECT_TRUE(list.getNameForId(3).isEmpty());

    EXPECT_FALSE(list.removeSinger(ZBString("")));
    EXPECT_FALSE(list.removeSinger(ZBString("Bob")));
    EXPECT_FALSE(list.removeSinger(ZBString("arger"))) << "an accent is not a letter case";
    EXPECT_TRUE(list.removeSinger(ZBString("\xC3\x84RGER")));
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"Anna"}));
    // Removal gives no id back: the next one stays 3 although id 2 is free, so an old id does not
    // come to mean another singer.
    EXPECT_EQ(list.getNextId(), 3);
}

// The sort must be stable: ids 1, 3 and 6 are one name in three spellings and keep the file's
// order. The name with ä goes between anna and bob; by raw bytes it would follow Carl, since its
// first byte is 0xC3.
TEST_F(SingersListTest, SortingIsCaseInsensitiveAndKeepsEqualNamesInTheirOrder)
{
    temp.write("singers.xml", "<singers idnext=\"9\"><singer id=\"1\" name=\"bob\"/><singer id=\"2\" name=\"Anna\"/>"
                              "<singer id=\"3\" name=\"BOB\"/><singer id=\"4\" name=\"anna\"/>"
                              "<singer id=\"5\" name=\"Carl\"/><singer id=\"6\" name=\"Bob\"/>"
                              "<singer id=\"7\" name=\"\xC3\xA4rger\"/><singer id=\"8\" name=\"Adam\"/></singers>");
    ZBSingersList list(path);
    list.sortByName();
    EXPECT_EQ(entriesOf(list), (std::vector<Entry>{{8, "Adam"},
                                                   {2, "Anna"},
                                                   {4, "anna"},
                                                   {7, "\xC3\xA4rger"},
                                                   {1, "bob"},
                                                   {3, "BOB"},
                                                   {6, "Bob"},
                                                   {5, "Carl"}}));

    // The array starts with one item to show that getNames replaces its contents: appending would
    // give nine names, not eight.
    wxArrayString names;
    names.Add("stale");
    list.getNames(names);
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names[0], "Adam");
    EXPECT_EQ(names[3], wxString::FromUTF8("\xC3\xA4rger"));
    EXPECT_EQ(names[7], "Carl");
}

// Clearing drops the names but not the next id, so later singers do not reuse ids 1 and 2. It
// counts as a change, so the save writes the empty frame.
TEST_F(SingersListTest, ClearingAndShuttingDownLeavesOnlyTheFrame)
{
    temp.write("singers.xml", "<singers idnext=\"3\"><singer id=\"1\" name=\"a\"/><singer id=\"2\" name=\"b\"/></singers>");
    ZBSingersList list(path);
    list.clear();
    EXPECT_TRUE(list.getEntries().empty());
    EXPECT_EQ(list.getNextId(), 3);
    ASSERT_TRUE(list.saveIfChanged());
    EXPECT_EQ(TempFolder::read(file), kHeader + "<singers version=\"1\" idnext=\"3\">\n</singers>\n");
}

// The backup tells whether a write took place: the first save has no earlier file to keep, while a
// save over an existing file leaves singers.xml.bak.
TEST_F(SingersListTest, AnUnchangedListIsNotWrittenAgain)
{
    {
        ZBSingersList list(path);
        list.addSinger(ZBString("Anna"));
        ASSERT_TRUE(list.saveIfChanged());
    }
    EXPECT_EQ(leftovers(temp), (std::vector<std::string>{"singers.xml"}));
    ZBSingersList list(path);
    ASSERT_TRUE(list.saveIfChanged());
    EXPECT_EQ(leftovers(temp), (std::vector<std::string>{"singers.xml"})) << "no backup: nothing was written";
    list.addSinger(ZBString("Bob"));
    ASSERT_TRUE(list.saveIfChanged());
    EXPECT_EQ(leftovers(temp), (std::vector<std::string>{"singers.xml", "singers.xml.bak"}));
}

// The list is built and destroyed inside the captured call, so the check that the folder is empty
// covers the destructor too.
TEST_F(SingersListTest, AMissingFileStartsAnEmptyListAndWritesNothingUnchanged)
{
    std::string log;
    {
        log = stderrOf([&] {
            ZBSingersList list(path);
            EXPECT_TRUE(list.getEntries().empty());
            EXPECT_EQ(list.getNextId(), 1);
        });
    }
    EXPECT_NE(log.find("error: load singers: xml file not found"), std::string::npos) << log;
    EXPECT_TRUE(leftovers(temp).empty());
}

TEST_F(SingersListTest, ADamagedFileIsKeptAsideAndNeverWrittenOver)
{
    // The text breaks off inside the second singer. Anna's element is complete, yet the list must
    // be empty with next id 1, not 2 or 4: a partly read file contributes nothing.
    const std::string damaged = "<singers idnext=\"4\"><singer id=\"1\" name=\"Anna\"/><singer id=";
    temp.write("singers.xml", damaged);
    std::string log;
    {
        std::unique_ptr<ZBSingersList> list;
        log = stderrOf([&] { list = std::make_unique<ZBSingersList>(path); });
        EXPECT_TRUE(list->getEntries().empty());
        EXPECT_EQ(list->getNextId(), 1);
        // The shutdown's save and the destructor leave the place of the damaged file empty.
        EXPECT_TRUE(list->saveIfChanged());
    }
    EXPECT_NE(log.find("error: load singers: xml file not loaded"), std::string::npos) << log;
    const std::vector<std::string> kept = leftovers(temp);
    ASSERT_EQ(kept.size(), 1u);
    // With position 0, rfind looks at the start alone, so this is a prefix test that leaves the
    // rest of the name open.
    EXPECT_EQ(kept[0].rfind("singers.xml.bad-", 0), 0u) << kept[0];
    EXPECT_EQ(TempFolder::read(temp / kept[0]), damaged);

    // New names are written to a new file; the damaged one stays where it was put.
    {
        // This list finds no singers.xml, so its destructor writes Bob with no file to back up:
        // two files, not three.
        ZBSingersList list(path);
        list.addSinger(ZBString("Bob"));
    }
    EXPECT_EQ(leftovers(temp).size(), 2u);
    EXPECT_EQ(TempFolder::read(temp / kept[0]), damaged);
    EXPECT_NE(TempFolder::read(file).find("name=\"Bob\""), std::string::npos);
}

// Ten times the cap: the first singers are read in bounded memory, the cut is logged, the whole
// file is kept aside and the list's own file then holds what was kept.
TEST_F(SingersListTest, AFileBeyondTheCapGivesItsFirstSingersAndIsKeptWhole)
{
    constexpr double kPeakGrowthLimitMb = 200.0;
    constexpr int kWritten = int(ZBSingersList::kMaxSingers) * 10;
    ASSERT_TRUE(singer_names::writeFile(file, kWritten));
    const auto writtenBytes = std::filesystem::file_size(file);
    // The peak covers the process's past, so without a reset the memory of an earlier test could
    // count as growth of this load.
    process_usage::resetPeakResident();
    const double residentBefore = process_usage::residentMb();
    std::string log;
    {
        std::unique_ptr<ZBSingersList> list;
        log = stderrOf([&] { list = std::make_unique<ZBSingersList>(path); });
        const double growthMb = process_usage::peakResidentMb() - residentBefore;
        EXPECT_LT(growthMb, kPeakGrowthLimitMb) << "peak resident memory grew by " << growthMb << " MB";
        ASSERT_EQ(list->getEntries().size(), ZBSingersList::kMaxSingers);
        EXPECT_EQ(list->getEntries().front().name.toStdString(), singer_names::name(0));
        EXPECT_EQ(list->getEntries().back().name.toStdString(), singer_names::name(int(ZBSingersList::kMaxSingers) - 1));
        // The next id follows the last singer in the file, not the last one kept, so ids of
        // singers that were cut are not given to new names.
        EXPECT_EQ(list->getNextId(), kWritten + 1);
    }
    EXPECT_NE(log.find("holds more than"), std::string::npos) << log;
    const std::vector<std::string> kept = leftovers(temp);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].rfind("singers.xml.bad-", 0), 0u) << kept[1];
    EXPECT_EQ(std::filesystem::file_size(temp / kept[1]), writtenBytes);

    // A file with exactly as many singers as the cap is not beyond it, so loading the rewritten
    // file logs no cut.
    log = stderrOf([&] { EXPECT_EQ(ZBSingersList(path).getEntries().size(), ZBSingersList::kMaxSingers); });
    EXPECT_EQ(log.find("holds more than"), std::string::npos) << log;
}

TEST_F(SingersListTest, ADamagedFileFallsBackToTheBackupOfTheLastSave)
{
    // The two texts differ in name and idnext, so the result tells which was read: Bob and 3 come
    // from the backup, Anna and 4 from the damaged file.
    const std::string damaged = "<singers idnext=\"4\"><singer id=\"1\" name=\"Anna\"/><singer id=";
    const std::string backup = "<singers idnext=\"3\"><singer id=\"2\" name=\"Bob\"/></singers>";
    temp.write("singers.xml", damaged);
    temp.write("singers.xml.bak", backup);
    std::string log;
    {
        std::unique_ptr<ZBSingersList> list;
        log = stderrOf([&] { list = std::make_unique<ZBSingersList>(path); });
        ASSERT_EQ(list->getEntries().size(), 1u);
        EXPECT_EQ(list->getEntries().front().name.toStdString(), "Bob");
        EXPECT_EQ(list->getNextId(), 3);
        list->addSinger(ZBString("Cleo"));
    }
    EXPECT_NE(log.find("its backup"), std::string::npos) << log;
    const std::vector<std::string> kept = leftovers(temp);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], "singers.xml");
    EXPECT_EQ(kept[1].rfind("singers.xml.bad-", 0), 0u) << kept[1];
    EXPECT_EQ(kept[2], "singers.xml.bak");
    EXPECT_EQ(TempFolder::read(temp / kept[1]), damaged);
    // The save keeps what was loaded as the backup and writes both names.
    EXPECT_EQ(TempFolder::read(temp / kept[2]), backup);
    EXPECT_NE(TempFolder::read(file).find("name=\"Bob\""), std::string::npos);
    EXPECT_NE(TempFolder::read(file).find("name=\"Cleo\""), std::string::npos);
}

TEST_F(SingersListTest, TheDestructorWritesWhatTheShutdownDidNotAndLogsAFailure)
{
    {
        ZBSingersList list(path);
        list.addSinger(ZBString("Anna"));
    }
    EXPECT_NE(TempFolder::read(file).find("<singer id=\"1\" name=\"Anna\" />"), std::string::npos);

    // The folder gone is not created, so the save cannot succeed. A destructor has no return
    // value, which leaves the log to report the failure.
    const ZBString nowhere((temp / "gone/singers.xml").c_str());
    std::string log = stderrOf([&] {
        ZBSingersList list(nowhere);
        list.addSinger(ZBString("Bob"));
    });
    EXPECT_NE(log.find("error saving singers"), std::string::npos) << log;
}

// The limit for a new name is 4,095 bytes, counted before escaping. Accents take two bytes each,
// so 5,000 bytes are cut to 4,094, or 2,047 letters. The 4,095 ampersands fit exactly, though they
// fill 20,475 bytes in the file.
TEST_F(SingersListTest, LongNamesAreCutOnACharacterBoundaryAndEscapedWhole)
{
    std::string accents;
    for (int i = 0; i < 2500; ++i)
        accents += "\xC3\xA9";   // 5,000 bytes
    const std::string ampersands(4095, '&');
    {
        ZBSingersList list(path);
        list.addSinger(ZBString(accents));
        list.addSinger(ZBString(ampersands));
        ASSERT_TRUE(list.saveSingers(path));
    }
    ZBSingersList again(path);
    const std::vector<std::string> names = namesOf(again);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], accents.substr(0, 4094)) << "4,095 bytes would split a letter";
    EXPECT_EQ(names[1], ampersands) << "escaped to five times its length, not cut";

    // Read: at most 8,191 bytes, again without splitting a letter.
    std::string longer;
    // This makes 9,000 bytes, of which 8,190, or 4,095 letters, remain. A name read from a file
    // may thus be longer than a newly added one.
    for (int i = 0; i < 4500; ++i)
        longer += "\xC3\xA9";
    temp.write("singers.xml", "<singers><singer id=\"1\" name=\"" + longer + "\"/></singers>");
    ZBSingersList read(path);
    ASSERT_EQ(read.getEntries().size(), 1u);
    EXPECT_EQ(read.getEntries().front().name.toStdString(), longer.substr(0, 8190));
}

}  // namespace
