/*
 * Checks how the track database and its lists are written to an XML file and read back: exact
 * bytes, old or odd values, ids, text limits, damaged files and failing writes. A test either
 * fills the database and saves it, or writes XML by hand, and then looks at the loaded records and
 * lists. The fixture gives each test a temporary folder and path, and the list factory collects
 * loaded lists in owned. Between saving and loading, memory must be emptied with forgetEverything,
 * or the checks would see the old objects instead of the file.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/resource.h>

#include "common/ZBSettingsMigration.h"
#include "tests/database/LibraryTestSupport.h"
#include "tests/database/SyntheticLibrary.h"

namespace {

// Binary mode keeps the bytes as they are, so results can be compared exactly. A file that cannot
// be opened gives an empty string, not an error.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete before the caller loads it. Existing content is replaced.
void writeAll(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// The UTF-8 byte order mark and the XML declaration that a saved file starts with; loadText puts
// the same bytes before its hand-written bodies.
const std::string kHeader = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";

class LibraryFileTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/norvik-libfile-XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/database.xml";
        // The migration pair is set outside the fixture and outlives a test, so it is reset here
        // before any load can apply it to the track paths.
        setSettingsMigration(ZBString(), ZBString());
    }
    void TearDown() override
    {
        // The base class finishes first, while the folder still exists; the files go last.
        LibraryTest::TearDown();
        std::filesystem::remove_all(folder);
    }

    // Drops the lists and the records, as a new start of the program would find them.
    void forgetEverything()
    {
        // A list leaves the registry before it is deleted, so that a walk over the registry cannot
        // meet a dead pointer.
        for (ZBList* list : owned) {
            ZBList::unregister(list);
            delete list;
        }
        // The pointers are dead after the loop. Clearing them also lets the tests count what the
        // next load creates: owned.size() and owned[0] then speak of loaded lists only.
        owned.clear();
        db().removeAllTracks();
    }

    // A factory that makes a new list for every saved list.
    static ZBList* makeListFor(const ZBString& name, int type, int subtype, void* user)
    {
        // The callback is static, so the fixture arrives through the user pointer that load()
        // passes as its last argument.
        auto* self = static_cast<LibraryFileTest*>(user);
        // The second argument decides whether a list belongs in the file: the layout test creates
        // one list with true, which is written, and one with false, which is not.
        ZBList* list = ZBList::create(name, true, type, subtype);
        self->owned.push_back(list);
        return list;
    }

    // Reads whatever lies at path at that moment and adds the lists to owned. It does not empty
    // the database first; tests that need that call forgetEverything.
    bool load() { return db().load(ZBString(path), &LibraryFileTest::makeListFor, this); }

    // The body starts at the root element, as the header is put before it here.
    bool loadText(const std::string& body)
    {
        writeAll(path, kHeader + body);
        return load();
    }

    // Looks a record up by its file name, with -1 in place of an id. A gtest ASSERT cannot be used
    // in a function that returns a value, so a missing record is reported with its name and the
    // caller goes on with a default record.
    TZBDatabaseTrack byName(const char* name)
    {
        TZBDatabaseTrack rec;
        EXPECT_TRUE(db().findTrack(-1, ZBString(name), &rec)) << name;
        return rec;
    }

    std::string folder;
    std::string path;
};

}  // namespace

// Compares a whole saved file with a literal, so a change in attribute order, spacing, number
// format or escaping fails here. The values are picked to hit the special cases: escaped
// characters, sizes beyond 32 bits, rounding, skipped records and skipped lists.
TEST_F(LibraryFileTest, WritesTheDocumentedLayoutByteForByte)
{
    TZBDatabaseTrack a;
    a.tags[TAG_ARTIST] = ZBString("AC/DC & \"Friends\"");
    a.tags[TAG_TITLE] = ZBString("Hells <Bells>");
    a.tags[TAG_BPM] = ZBString("128.0");
    a.tags[TAG_TIME] = ZBString("03:35");
    a.tags[TAG_KEY] = ZBString("Am");  // never written
    a.tags[TAG_FILENAME] = ZBString("/m/a.mp3");
    // Numbers are written with six significant digits: 127.983333 becomes 127.983 and 1234567
    // becomes 1.23457e+06. The second section, at 30 BPM, counts towards bgs="2" but gets no s2bpm
    // or s2cdb.
    a.bgs = {{127.983333, 1234567.0}, {30.0, 5.0}};
    a.duration_ms = 215000;
    a.pgainValid = true;
    a.pgain = -3.25f;
    a.pitch_key = 13;
    a.eqm = 0.5f;
    // The file counts cues from one: 3 is written as currentcue="4" and cue[0] as cue1, and
    // loading takes the one off again.
    a.currentcue = 3;
    a.cue[0] = 4410;
    a.cue_in_user = true;
    a.loop[0] = {100, 200};
    a.size = 3'000'000'000LL;
    a.gnr1 = 17;
    // Colour parts go from 0..1 to two hex digits each: 1.0 gives FF, 0.5 gives 80 and the
    // untouched third part gives 00, together #FF8000.
    a.highlightColor[0] = 1.0f;
    a.highlightColor[1] = 0.5f;
    a.highlightColorValid = true;
    a.mediatype = 0;
    a.isnew = true;
    a.stripe = ZBString("ab-00000001");
    a.playCount = 2;
    a.bitRate = 320000;
    a.sr = 44100;
    a.ch = 2;
    a.dtAdded = 4102444800LL;  // 2100-01-01: past 2038
    db().addTrack(&a);

    TZBDatabaseTrack shop;
    shop.tags[TAG_FILENAME] = ZBString("karnet://song/1");
    db().addTrack(&shop);

    TZBDatabaseTrack b;
    // An id set beforehand is kept by addTrack. The record is otherwise nearly bare, so its line
    // in the expected text shows which attributes are written even at their defaults and which are
    // left out.
    b.id = 7;
    b.tags[TAG_FILENAME] = ZBString("/m/b.mp3");
    db().addTrack(&b);

    ZBList* list = ZBList::create(ZBString("Rock & Roll"), true, 3, 1);
    owned.push_back(list);
    ZBListItem first(0);
    first.ins = true;
    first.added = 1700000000;
    // Row -1 appends, so the rows end up in the order of these calls: ids 0, 7, 1.
    list->insertItem(first, -1, false, true);
    ZBListItem line(7);
    line.singerName = ZBString("Ann");
    line.kadj = 1.5f;
    // Further songs are numbered from 2, as the line's own song is the first: they become id2 with
    // kadj2 and id3. The zero adjustment of the second one is left out, so there is no kadj3.
    line.moreSongs = {{0, -2.0f}, {7, 0.0f}};
    line.coll = true;
    line.needsApproval = true;
    list->insertItem(line, -1, false, true);
    list->insertItem(ZBListItem(1), -1, false, true);  // the shop track: its entry stays
    list->setCursor(1, false);
    // Created with false as its second argument, so it must not appear in the file.
    ZBList* transient = ZBList::create(ZBString("transient"), false, 0, 0);
    owned.push_back(transient);

    ASSERT_TRUE(db().save(ZBString(path), true));
    // The double space after singerName and the missing space before the slash in item lines are
    // part of the layout. So is the place of kadj, which comes after the further songs and not
    // beside singerName.
    const std::string expected =
        kHeader +
        "<database version=\"1\">\n"
        "<tracks>\n"
        "<track id=\"0\" arti=\"AC/DC &amp; &quot;Friends&quot;\" titl=\"Hells &lt;Bells&gt;\" bpmt=\"128.0\" "
        "time=\"03:35\" fnam=\"/m/a.mp3\" bgs=\"2\" s1bpm=\"127.983\" s1cdb=\"1.23457e+06\" duration_ms=\"215000\" "
        "pgain=\"-3.25\" pitch_key=\"13\" eql=\"0\" eqm=\"0.5\" eqh=\"0\" currentcue=\"4\" cue1=\"4410\" cue_in=\"0\" "
        "cue_out=\"-1\" cue_in_user=\"true\" loop1_in=\"100\" loop1_out=\"200\" size=\"3000000000\" gnr1=\"17\" "
        "highlightColor=\"#FF8000\" mediatype=\"0\" isnew=\"true\" explicit=\"false\" stripe=\"ab-00000001\" "
        "playCount=\"2\" bitRate=\"320000\" sr=\"44100\" ch=\"2\" dtAdded=\"4102444800\" dtPlayed=\"0\" />\n"
        "<track id=\"7\" fnam=\"/m/b.mp3\" duration_ms=\"-1\" pitch_key=\"0\" eql=\"0\" eqm=\"0\" eqh=\"0\" "
        "currentcue=\"1\" cue_in=\"0\" cue_out=\"-1\" size=\"0\" mediatype=\"-1\" isnew=\"false\" explicit=\"false\" "
        "playCount=\"0\" dtAdded=\"0\" dtPlayed=\"0\" />\n"
        "</tracks>\n"
        "<lists>\n"
        "  <list name=\"Rock &amp; Roll\" type=\"3\" subtype=\"1\" cursor=\"1\">\n"
        "    <item id=\"0\" added=\"1700000000\"/>\n"  // saving ends every filter, which deselects
        "    <item id=\"7\" singerName=\"Ann\"  id2=\"0\" kadj2=\"-2\" id3=\"7\" kadj=\"1.5\" coll=\"1\" needsApproval=\"1\"/>\n"
        "    <item id=\"1\"/>\n"
        "  </list>\n"
        "</lists>\n"
        "</database>\n";
    EXPECT_EQ(readAll(path), expected);

    // And it reads back into the same values.
    forgetEverything();
    ASSERT_TRUE(load());
    const TZBDatabaseTrack rec = byName("/m/a.mp3");
    EXPECT_EQ(rec.tags[TAG_ARTIST].toStdString(), "AC/DC & \"Friends\"");
    ASSERT_EQ(rec.bgs.size(), 2u);
    EXPECT_EQ(rec.bgs[0].cdb, 1234570.0);  // six digits: three frames later
    // The count of 2 brings back both sections, and the one without attributes is left at zero.
    EXPECT_EQ(rec.bgs[1].bpm, 0.0);        // a slow section is counted, not written
    EXPECT_EQ(rec.currentcue, 3);
    EXPECT_EQ(rec.size, 3'000'000'000LL);
    EXPECT_EQ(rec.dtAdded, 4102444800LL);
    EXPECT_TRUE(rec.pgainValid);
    // The colour comes back as 80 hex, which is 128 of 255 or about 0.502, and not as the 0.5 that
    // was set.
    EXPECT_EQ(rec.highlightColor[1], 128.0f / 255.0f);
    EXPECT_EQ(rec.sr, 44100);
    EXPECT_EQ(byName("/m/b.mp3").sr, -1);  // missing numbers read as -1
    // The record was not saved, so its name is unknown after loading, while the list row that
    // points to id 1 was written all the same.
    EXPECT_EQ(db().findTrackId(-1, ZBString("karnet://song/1")), -1);
    // One list and not two: the transient one never reached the file.
    ASSERT_EQ(owned.size(), 1u);
    ZBList* loaded = owned[0];
    EXPECT_EQ(loaded->getCursor(), 1);
    ZBListItem item;
    ASSERT_TRUE(loaded->getItemAt(1, &item));
    EXPECT_EQ(item.singerName.toStdString(), "Ann");
    EXPECT_EQ(item.moreSongs.size(), 2u);
    EXPECT_EQ(item.moreSongs[0].kadj, -2.0f);
    EXPECT_TRUE(item.needsApproval);
    EXPECT_TRUE(std::filesystem::exists(path));
    // A finished save must leave no .tmp file beside the library.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// Saves, loads and saves again; equal bytes mean that loading lost or reordered nothing that
// saving writes. Both random sources have fixed arguments, so a failure can be repeated.
TEST_F(LibraryFileTest, RoundTripOfAGeneratedLibraryGivesIdenticalBytes)
{
    std::mt19937 random(11);
    for (TZBDatabaseTrack& rec : synthetic::makeLibrary(10000, 5)) db().addTrack(&rec);
    for (int l = 0; l < 20; ++l) {
        // The ampersand needs escaping and the other letters take several bytes in UTF-8, so list
        // names go through both paths.
        ZBList* list = makeList(("List " + std::to_string(l) + " & ünïcode").c_str());
        for (int n = 0; n < 300; ++n) {
            ZBListItem item(static_cast<int>(random() % 10000));
            item.ins = random() % 9 == 0;
            // Half of the rows have no time (-1); the others lie between 1600000000 and
            // 1699999999.
            item.added = random() % 2 ? 1600000000 + static_cast<int64_t>(random() % 100000000) : -1;
            // Lists 0, 5, 10 and 15 get singer data, the other sixteen hold plain rows.
            if (l % 5 == 0) {
                item.singerName = ZBString("Sänger " + std::to_string(random() % 20));
                // The cast to int has to come before the subtraction, as the generator gives
                // unsigned numbers and 0 - 6 would wrap round. The result runs from -3.0 to 3.0 in
                // steps of 0.5.
                item.kadj = static_cast<float>(static_cast<int>(random() % 13) - 6) * 0.5f;
                // Gives 0 to 11 further songs, so the written attributes reach id12 at most.
                for (int s = static_cast<int>(random() % 12); s > 0; --s)
                    item.moreSongs.push_back({static_cast<int>(random() % 10000), static_cast<float>(random() % 3)});
                item.coll = random() % 2;
            }
            list->insertItem(item, -1, false, true);
        }
        // A row from 0 to 299, so the cursor stays inside the 300 rows just added.
        list->setCursor(static_cast<int>(random() % 300), false);
    }
    ASSERT_TRUE(db().save(ZBString(path), true));
    const std::string first = readAll(path);

    forgetEverything();
    ASSERT_TRUE(load());
    EXPECT_EQ(db().getTrackCount(), 10000);
    EXPECT_EQ(owned.size(), 20u);
    // The loader hashed the bytes as it parsed them: saving what it loaded writes nothing (a
    // write would have kept the file as the backup).
    std::filesystem::remove(path + ".bak");
    // With the backup removed above, a new .bak can only come from this call, which makes its
    // absence the sign that nothing was written.
    ASSERT_TRUE(db().saveIfChanged(ZBString(path), true));
    EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
    // An unconditional save this time: it writes the loaded data again and moves the earlier
    // content to .bak, so both files must equal the first save.
    ASSERT_TRUE(db().save(ZBString(path), true));
    EXPECT_EQ(readAll(path), first);
    EXPECT_EQ(readAll(path + ".bak"), first);  // the previous file is kept
}

// Saves once in the starting locale and once in a German one, where the C library prints and
// parses a comma as decimal sign, and expects the same bytes and values.
TEST_F(LibraryFileTest, NumbersIgnoreADecimalCommaLocale)
{
    for (TZBDatabaseTrack& rec : synthetic::makeLibrary(200, 3)) {
        rec.pgainValid = true;
        // -7.125 is exact in binary and fits in six digits, so it can be compared for equality
        // after the round trip.
        rec.pgain = -7.125f;
        rec.eql = 0.25f;
        db().addTrack(&rec);
    }
    ASSERT_TRUE(db().save(ZBString(path), false));
    const std::string plain = readAll(path);
    // Makes sure that a number with a decimal point is in the file; without one the comparison
    // below would prove nothing.
    ASSERT_NE(plain.find("pgain=\"-7.125\""), std::string::npos);
    // The name of the same locale differs between systems. setlocale returns null for a name it
    // does not know, and the test is skipped when both fail.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale installed";
    const bool saved = db().save(ZBString(path), false);
    const std::string german = readAll(path);
    forgetEverything();
    const bool loaded = load();
    // The locale holds for the whole process, and a failing ASSERT leaves the function at once.
    // That is why the results are kept in variables and checked only after the locale is back.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(saved);
    EXPECT_EQ(german, plain);
    ASSERT_TRUE(loaded);
    // Relies on makeLibrary(1, 3) giving the same first record as makeLibrary(200, 3) above. The
    // temporaries live until the end of the statement, so the name pointer stays valid during the
    // lookup.
    EXPECT_EQ(byName(synthetic::makeLibrary(1, 3)[0].tags[TAG_FILENAME].toStdString().c_str()).pgain, -7.125f);
}

// Saves one track, then lets a much larger save fail and expects the first file to be there
// unchanged, with no temporary file left over.
TEST_F(LibraryFileTest, AFailingWriteKeepsThePreviousFile)
{
    addTrack("/kept.mp3", "Kept", "Track");
    ASSERT_TRUE(db().save(ZBString(path), true));
    const std::string before = readAll(path);
    for (TZBDatabaseTrack& rec : synthetic::makeLibrary(3000, 9)) db().addTrack(&rec);

    // A file size limit makes the write fail half-way, as a full disk would.
    struct rlimit previous;
    getrlimit(RLIMIT_FSIZE, &previous);
    // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write returns an error instead, which is what the save has to handle. This must be in
    // place before the limit drops.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = db().save(ZBString(path), true);
    // The limit counts for all files this process writes, so it is lifted before anything is
    // checked or reported, and the signal handler comes back after it.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(readAll(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    forgetEverything();
    ASSERT_TRUE(load());
    // Only /kept.mp3 is read back; the 3000 records added later existed in memory alone.
    EXPECT_EQ(db().getTrackCount(), 1);

    // A folder that does not exist is a failed save with a return value of false, not an
    // exception.
    EXPECT_FALSE(db().save(ZBString(folder + "/no/such/folder/database.xml"), false));
}

TEST_F(LibraryFileTest, IdsAreKeptAndMissingOnesGoAboveTheFilesIds)
{
    // The record without an id stands before the highest id of the file, and 9 is used twice, so
    // ids cannot simply be handed out in reading order.
    ASSERT_TRUE(loadText("<database version=\"1\"><tracks>\n"
                         "<track id=\"5\" fnam=\"/5.mp3\" />\n"
                         "<track fnam=\"/noid.mp3\" />\n"
                         "<track id=\"3\" fnam=\"/3.mp3\" />\n"
                         "<track id=\"9\" fnam=\"/9.mp3\" />\n"
                         "<track id=\"0\" fnam=\"/0.mp3\" />\n"
                         "<track id=\"9\" fnam=\"/9b.mp3\" />\n"
                         "</tracks></database>\n"));
    EXPECT_EQ(db().findTrackId(-1, ZBString("/5.mp3")), 5);
    EXPECT_EQ(db().findTrackId(-1, ZBString("/3.mp3")), 3);
    EXPECT_EQ(db().findTrackId(-1, ZBString("/0.mp3")), 0);
    // The highest id in the file is 9, which comes only later, so the fresh ids start at 10. The
    // displaced first 9 then gets 11 and the next new track 12.
    EXPECT_EQ(db().findTrackId(-1, ZBString("/noid.mp3")), 10);
    // The same id twice: the second record takes the id, the first moves to a fresh one.
    EXPECT_EQ(db().findTrackId(-1, ZBString("/9b.mp3")), 9);
    EXPECT_EQ(db().findTrackId(-1, ZBString("/9.mp3")), 11);
    // The moved record must still be found by name with its own data, not with that of the record
    // that took its id.
    EXPECT_EQ(byName("/9.mp3").tags[TAG_FILENAME].toStdString(), "/9.mp3");
    EXPECT_EQ(db().getTrackCount(), 6);
    EXPECT_EQ(addTrack("/new.mp3"), 12);
}

TEST_F(LibraryFileTest, AnIdWithNoRoomAboveItGetsAFreshOne)
{
    // 2147483647 is the largest 32-bit int, so an id above it would overflow. The record is
    // numbered anew above the remaining ids: 5 stays, /max.mp3 gets 6 and the next track 7.
    ASSERT_TRUE(loadText("<database version=\"1\"><tracks>\n"
                         "<track id=\"2147483647\" fnam=\"/max.mp3\" />\n"
                         "<track id=\"5\" fnam=\"/5.mp3\" />\n"
                         "</tracks></database>\n"));
    EXPECT_EQ(db().findTrackId(-1, ZBString("/5.mp3")), 5);
    EXPECT_EQ(db().findTrackId(-1, ZBString("/max.mp3")), 6);
    EXPECT_EQ(addTrack("/new.mp3"), 7);
}

// Texts longer than the file allows are cut at a character, never dropped or split.
TEST_F(LibraryFileTest, OverlongTextsAreCutAtACharacterBoundary)
{
    std::u16string cjk(3000, u'\u6F22');  // 3 bytes each in UTF-8
    // The single letter shifts the pairs by one unit: 1 + 2 * 2046 = 4093 is a whole text, while
    // unit 4094 would be the first half of a pair.
    std::u16string emoji = u"a";
    for (int i = 0; i < 2100; ++i)
        emoji += u"\U0001F3B5";  // a surrogate pair each; 4094 units end inside a pair
    TZBDatabaseTrack rec;
    rec.tags[TAG_FILENAME] = ZBString("/long.mp3");
    rec.tags[TAG_COMMENT] = ZBString(cjk.c_str());
    rec.tags[TAG_TITLE] = ZBString(emoji.c_str());
    db().addTrack(&rec);
    ZBList* list = makeList();
    list->setName(ZBString(cjk.c_str()));
    fill(list, {rec.id});
    ASSERT_TRUE(db().save(ZBString(path), true));
    forgetEverything();
    ASSERT_TRUE(load());

    const TZBDatabaseTrack loaded = byName("/long.mp3");
    // Here the limit in bytes counts, as 3000 units are below 4094: 8189 / 3 is 2729 characters or
    // 8187 bytes, and one more would need 8190.
    EXPECT_EQ(std::u16string(loaded.tags[TAG_COMMENT].c_str()), cjk.substr(0, 8189 / 3));
    // Here the limit in units counts: the cut falls back from 4094 to 4093, so that no half pair
    // is written.
    EXPECT_EQ(std::u16string(loaded.tags[TAG_TITLE].c_str()), emoji.substr(0, 4093));
    ASSERT_EQ(owned.size(), 1u);
    // A list name has a smaller limit: 4095 / 3 gives 1365 characters, which fill it exactly.
    EXPECT_EQ(std::u16string(owned[0]->getName().c_str()), cjk.substr(0, 4095 / 3));
}

// One file with many odd values at once: lists before tracks, another version number, attributes
// out of range and more numbered attributes than are kept. Nothing of this may make the load fail.
TEST_F(LibraryFileTest, ReadsOlderAndOddValuesTolerantly)
{
    std::string longTitle(5000, 'x');
    std::string songs;
    // id2 to id12, eleven further songs.
    for (int k = 2; k <= 12; ++k) songs += " id" + std::to_string(k) + "=\"" + std::to_string(k) + "\"";
    std::string sections;
    for (int k = 1; k <= 70; ++k) sections += " s" + std::to_string(k) + "bpm=\"120\" s" + std::to_string(k) + "cdb=\"1\"";
    ASSERT_TRUE(loadText("<database version=\"2\">\n<lists>\n"
                         "  <list name=\"Singers\" type=\"9\" subtype=\"0\" cursor=\"0\">\n"
                         "    <item id=\"1\" ins=\"1\" singerName=\"Ann\" " + songs + " added=\"4102444800\"/>\n"
                         "  </list>\n"
                         "</lists>\n<tracks>\n"
                         "<track id=\"1\" fnam=\"/old.mp3\" duration=\"215\" currentcue=\"21\" ostatus=\"1\" mediatype=\"3\" "
                         "cue1=\"-5\" playCount=\"-2\" bgs=\"70\"" + sections + " titl=\"" + longTitle + "\" />\n"
                         "<track id=\"2\" fnam=\"/shop.mp3\" ostatus=\"6\" mediatype=\"2\" currentcue=\"20\" />\n"
                         "</tracks>\n</database>\n"));
    const TZBDatabaseTrack old = byName("/old.mp3");
    // There is no duration_ms here; the older duration attribute is in seconds, so 215 becomes
    // 215000.
    EXPECT_EQ(old.duration_ms, 215000);
    // Cues count from one in the file, so 20 is the last valid value and reads as 19 below, while
    // 21 is out of range and falls back to 0.
    EXPECT_EQ(old.currentcue, 0);
    // An ostatus of 1 and a mediatype of 3 are not kept and read as 0 and -1. The second track
    // shows values that are kept, 6 and 2.
    EXPECT_EQ(old.ostatus, 0);
    EXPECT_EQ(old.mediatype, -1);
    EXPECT_EQ(old.cue[0], 0);
    EXPECT_EQ(old.playCount, 0);
    // 70 sections are written in the file, but a record takes 64 at most.
    ASSERT_EQ(old.bgs.size(), 64u);
    EXPECT_EQ(old.bgs[63].bpm, 120.0);  // the 64th of 140 numbered attributes is still found
    EXPECT_GT(old.dtAdded, 0);  // missing: the time of reading
    const TZBDatabaseTrack shop = byName("/shop.mp3");
    EXPECT_TRUE(shop.bgs.empty());  // nothing of the record before it
    EXPECT_EQ(shop.ostatus, 6);
    EXPECT_EQ(shop.mediatype, 2);
    EXPECT_EQ(shop.currentcue, 19);

    ASSERT_EQ(owned.size(), 1u);
    ZBListItem line;
    ASSERT_TRUE(owned[0]->getItemAt(0, &line));
    EXPECT_EQ(line.moreSongs.size(), 11u);  // every further song that was written
    EXPECT_EQ(line.added, 4102444800LL);
    EXPECT_TRUE(line.ins);
    // The selected count has to follow from the ins flags of the loaded rows.
    EXPECT_EQ(owned[0]->getSelectedCount(), 1);

    // A text of 5000 characters is written cut to 4094.
    ASSERT_TRUE(db().save(ZBString(path), false));
    const std::string saved = readAll(path);
    EXPECT_NE(saved.find("titl=\"" + std::string(4094, 'x') + "\""), std::string::npos);
}

TEST_F(LibraryFileTest, ColourMarksAreReadIntoTheirRangeUpToTheIntLimits)
{
    // Values above the range become kMaxHid and values below -1 become -1; those in between stay
    // as written. The two int limits check that the clamping itself does not overflow.
    const struct {
        const char* written;
        int32_t read;
    } cases[] = {
        {"2147483647", TZBDatabaseTrack::kMaxHid}, {"-2147483648", -1}, {"10000", TZBDatabaseTrack::kMaxHid},
        {"9999", 9999}, {"3", 3}, {"0", 0}, {"-1", -1}, {"-7", -1},
    };
    std::string tracks;
    // The index serves as id and as file name, so each record can be found again and a failure
    // names the written value.
    for (size_t i = 0; i < std::size(cases); ++i)
        tracks += "<track id=\"" + std::to_string(i) + "\" fnam=\"/" + std::to_string(i) + ".mp3\" hid=\"" +
                  cases[i].written + "\" />\n";
    ASSERT_TRUE(loadText("<database version=\"1\"><tracks>\n" + tracks + "</tracks></database>\n"));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(byName(("/" + std::to_string(i) + ".mp3").c_str()).hid, cases[i].read) << cases[i].written;
}

TEST_F(LibraryFileTest, BrokenAndForeignFilesAreReportedAndKeepWhatWasRead)
{
    EXPECT_FALSE(load());  // no file at all
    // A well-formed file with another root element is no error: the load returns true but takes no
    // track.
    EXPECT_TRUE(loadText("<library><tracks><track id=\"1\" fnam=\"/x.mp3\" /></tracks></library>\n"));
    EXPECT_EQ(db().getTrackCount(), 0);  // not a library file: nothing taken
    // The text ends inside the third record. With no backup beside it the load returns false, but
    // the two records that were complete stay.
    EXPECT_FALSE(loadText("<database version=\"1\"><tracks>\n<track id=\"1\" fnam=\"/a.mp3\" />\n"
                          "<track id=\"2\" fnam=\"/b.mp3\" />\n<track id=\"3\" fn"));
    EXPECT_EQ(db().findTrackId(-1, ZBString("/a.mp3")), 1);
    EXPECT_EQ(db().findTrackId(-1, ZBString("/b.mp3")), 2);
}

// A damaged library file with the backup the safe write kept beside it: the backup is read whole
// in its place and the damaged file is kept aside. A backup that is damaged too changes nothing:
// the damaged file's first records stay and the backup is left as it was.
TEST_F(LibraryFileTest, ADamagedFileGivesWayToItsBackupWhenTheBackupReadsWhole)
{
    // One whole track and then a cut. The backup below has another id, another name and a list, so
    // the checks can tell which file the data came from.
    const std::string damaged = kHeader + "<database version=\"1\"><tracks>\n<track id=\"1\" fnam=\"/new.mp3\" />\n<track id";
    const std::string good = kHeader + "<database version=\"1\"><tracks>\n<track id=\"7\" fnam=\"/old.mp3\" />\n"
                                       "</tracks><lists>\n<list name=\"kept\" type=\"1\" subtype=\"0\" cursor=\"0\">"
                                       "<item id=\"7\"/></list>\n</lists></database>\n";
    // Counts the damaged files kept aside. rfind with position 0 matches only at the start of the
    // name, so it is a test for the prefix.
    const auto badCopies = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            count += entry.path().filename().string().rfind("database.xml.bad-", 0) == 0;
        return count;
    };

    writeAll(path, damaged);
    writeAll(path + ".bak", good);
    EXPECT_TRUE(load());
    EXPECT_EQ(db().getTrackCount(), 1);
    EXPECT_EQ(db().findTrackId(-1, ZBString("/old.mp3")), 7);
    // The track already read from the damaged file must be gone again, as the backup replaces that
    // content and is not merged with it.
    EXPECT_EQ(db().findTrackId(-1, ZBString("/new.mp3")), -1);
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_EQ(owned[0]->getCount(), 1);
    // The backup's content now stands at the path too, and the backup itself is still there.
    EXPECT_EQ(readAll(path), good);
    EXPECT_EQ(readAll(path + ".bak"), good);
    EXPECT_EQ(badCopies(), 1);
    EXPECT_EQ(db().getFileState().outcome(), ZBSavedFileState::Outcome::Loaded);

    forgetEverything();
    // The file put in place may share the backup's storage: both are made anew.
    std::filesystem::remove(path);
    // writeAll overwrites a file in place, so with shared storage writing the damaged text to path
    // would change the backup as well.
    std::filesystem::remove(path + ".bak");
    // Half of the good text lacks the closing tags, so the backup cannot be read whole either.
    const std::string alsoDamaged = good.substr(0, good.size() / 2);
    writeAll(path, damaged);
    writeAll(path + ".bak", alsoDamaged);
    EXPECT_FALSE(load());
    // The one track is that of the damaged file; the attempt to read the backup must leave neither
    // tracks nor lists behind.
    EXPECT_EQ(db().getTrackCount(), 1);
    EXPECT_EQ(db().findTrackId(-1, ZBString("/new.mp3")), 1);
    EXPECT_TRUE(owned.empty());
    // The damaged file is moved aside even though nothing takes its place, so the path is empty
    // afterwards and the count of bad copies goes from one to two.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(readAll(path + ".bak"), alsoDamaged);
    EXPECT_EQ(badCopies(), 2);
    EXPECT_EQ(db().getFileState().outcome(), ZBSavedFileState::Outcome::Damaged);
}

TEST_F(LibraryFileTest, ListsTheFactoryDeclinesAreSkipped)
{
    writeAll(path, kHeader + "<database version=\"1\"><lists>\n"
                             "  <list name=\"a\" type=\"1\" subtype=\"0\" cursor=\"-1\">\n    <item id=\"1\"/>\n  </list>\n"
                             "</lists><tracks><track id=\"1\" fnam=\"/a.mp3\" /></tracks></database>\n");
    // A lambda without captures converts to the plain function pointer. It returns null for the
    // list, whose item must then be skipped, while the tracks after it are read and the load still
    // succeeds.
    EXPECT_TRUE(db().load(ZBString(path), [](const ZBString&, int, int, void*) -> ZBList* { return nullptr; }, nullptr));
    EXPECT_EQ(db().getTrackCount(), 1);
}

TEST_F(LibraryFileTest, MovedSettingsFolderRewritesTrackPaths)
{
    // Paths that begin with the first folder get the second in its place while a file is loaded:
    // /old/data/DemoSongs/a.mp3 becomes /new/data/DemoSongs/a.mp3. Other paths stay.
    setSettingsMigration(ZBString("/old/data/"), ZBString("/new/data/"));
    ASSERT_TRUE(loadText("<database version=\"1\"><tracks>\n"
                         "<track id=\"1\" fnam=\"/old/data/DemoSongs/a.mp3\" />\n"
                         "<track id=\"2\" fnam=\"/music/b.mp3\" />\n"
                         "</tracks></database>\n"));
    // Put back before the checks, so that the setting does not reach into later tests.
    setSettingsMigration(ZBString(), ZBString());
    EXPECT_EQ(db().findTrackId(-1, ZBString("/new/data/DemoSongs/a.mp3")), 1);
    EXPECT_EQ(db().findTrackId(-1, ZBString("/music/b.mp3")), 2);
}
