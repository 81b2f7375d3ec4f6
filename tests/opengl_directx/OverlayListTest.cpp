/*
 * Drives ZBOverlayList from outside: editing, saving to XML, loading, filling list box rows and
 * handing entries to a layer. The OverlayListTest fixture gives each test an empty list and its
 * own temporary folder, and add() fills the list before the call under test. What the list sends
 * out is caught by two recorders that turn calls into strings, by reading the written files back,
 * or by capturing the log. Some tests change state of the whole process, such as the locale, the
 * file size limit or the settings migration, and put it back before their first assertion on the
 * result.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <locale>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "common/ZBAppFolders.h"
#include "common/ZBSettingsMigration.h"
#include "opengl_directx/ZBOverlayItemTarget.h"
#include "opengl_directx/ZBOverlayList.h"
#include "tests/common/TempFolder.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/LargeListFiles.h"

namespace fs = std::filesystem;

namespace {

// What a layer was asked to add, one line per call.
struct RecordingTarget : ZBOverlayItemTarget {
    // Builds one string per call in an order of its own: text, font, box, size, colour, opacity,
    // rotation, style, alignment. Expected strings in the tests must follow this order, not that
    // of the parameters.
    bool addText(const char* text, float x, float y, float width, float height, int fontSize, const char* font,
                 float r, float g, float b, float opacity, float rotation, int fontStyle, int align) override
    {
        // Holds only the font and the numbers. The text is joined on as a std::string, because one
        // test sends over 4000 bytes, which snprintf would cut at 255 characters.
        char line[256];
        snprintf(line, sizeof line, "|%s|%g,%g,%g,%g|%d|%g,%g,%g|%g|%g|%d|%d", font, x, y, width, height, fontSize,
                 r, g, b, opacity, rotation, fontStyle, align);
        calls.push_back("text " + std::string(text) + line);
        return true;
    }
    // The "file " prefix tells these calls from "text " ones, so a single vector also shows the
    // order in which the two kinds arrive.
    bool addImageOrVideo(const char* path, float x, float y, float width, float height, float opacity,
                         float rotation, int align) override
    {
        char line[256];
        snprintf(line, sizeof line, "|%g,%g,%g,%g|%g|%g|%d", x, y, width, height, opacity, rotation, align);
        calls.push_back("file " + std::string(path) + line);
        return true;
    }
    std::vector<std::string> calls;
};

struct RecordingRows : ZBOverlayListRows {
    void appendRow(const ZBString& text, bool checked) override
    {
        rows.push_back((checked ? "[x] " : "[ ] ") + text.toStdString());
    }
    std::vector<std::string> rows;
};

// Writes a file at an absolute path, making its folders.
std::string writeAt(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Reads the order through getCount and getItem, so the editing tests can compare the whole list at
// once after each step.
std::vector<std::string> namesOf(ZBOverlayList& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.getCount(); ++i)
        names.push_back(list.getItem(i)->nametext.toStdString());
    return names;
}

struct OverlayListTest : testing::Test {
    // Position -1 appends, and the index that addNewItem returns leads to the new entry. Fields
    // not set here keep the defaults of a new item. Tests finish with the returned reference
    // before they call add again, so none relies on it staying valid while the list grows.
    ZBOverlayListEntry& add(const char* name, int type, bool enabled = true)
    {
        ZBOverlayListEntry& entry = *list.getItem(list.addNewItem(enabled, -1));
        entry.nametext = ZBString(name);
        entry.type = type;
        return entry;
    }

    TempFolder folder;
    ZBOverlayList list;
};

TEST_F(OverlayListTest, SavedBytesAreTheKnownFormat)
{
    // Holds each character that needs escaping in a quoted attribute, plus a line break. The break
    // must be written as &#x0A;, since an XML reader turns a raw one in an attribute into a space.
    ZBOverlayListEntry& text = add("Hello \"DJ\" & <friends>\nline two", 0);
    // Alignment -1 is saved as "center", while font style 7 has no name and its attribute is left
    // out altogether.
    text.align = -1;
    text.fontstyle = 7;
    // Written with six significant digits, so 0.123456789 becomes 0.123457.
    text.posx = 0.123456789f;
    text.cr = 0.5f;
    ZBOverlayListEntry& logo = add("Logo", 1, false);
    logo.file = ZBString("/media/logo.png");
    logo.fontstyle = 2;
    logo.align = 2;
    logo.rotation = -12.5f;
    // Neither type 5 nor alignment 11 has a name, so both attributes are missing from the third
    // element. Its untouched font style -1 is written as "normal".
    add("Odd", 5).align = 11;
    const std::string expected =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
        "<overlays version=\"1\">\n"
        "<overlay index=\"1\" enabled=\"1\" type=\"text\" nametext=\"Hello &quot;DJ&quot; &amp; &lt;friends&gt;&#x0A;"
        "line two\" file=\"\" font=\"Arial\" fontsize=\"48\" align=\"center\" cr=\"0.5\" cg=\"1\" cb=\"1\" "
        "opacity=\"1\" posx=\"0.123457\" posy=\"0.5\" width=\"0.25\" height=\"0.25\" rotation=\"0\" />\n"
        "<overlay index=\"2\" enabled=\"0\" type=\"imageOrVideo\" nametext=\"Logo\" file=\"/media/logo.png\" "
        "font=\"Arial\" fontstyle=\"italicbold\" fontsize=\"48\" align=\"topright\" cr=\"1\" cg=\"1\" cb=\"1\" "
        "opacity=\"1\" posx=\"0.5\" posy=\"0.5\" width=\"0.25\" height=\"0.25\" rotation=\"-12.5\" />\n"
        "<overlay index=\"3\" enabled=\"1\" nametext=\"Odd\" file=\"\" font=\"Arial\" fontstyle=\"normal\" "
        "fontsize=\"48\" cr=\"1\" cg=\"1\" cb=\"1\" opacity=\"1\" posx=\"0.5\" posy=\"0.5\" width=\"0.25\" "
        "height=\"0.25\" rotation=\"0\" />\n"
        "</overlays>\n";
    EXPECT_EQ(list.toXml(), expected);
    // The file must match the string byte for byte, including the byte order mark at its start.
    const std::string path = folder / "list.xml";
    ASSERT_TRUE(list.saveToXml(ZBString(path)));
    EXPECT_EQ(TempFolder::read(path), expected);
}

TEST_F(OverlayListTest, AListComesBackAsSavedWithTheFileFormsLimits)
{
    const std::string logo = folder.write("logo.png", "picture");
    // The first values of a row go into the entry and the last four are expected after loading.
    // Differences come from the file form: type 9 is saved without a type and reads as -1, font
    // style 7 is dropped and reads as -1, and alignment -1 is saved as "center" and reads as 0.
    const struct {
        const char* what;
        int type, fontstyle, align;
        float posx;
        const char* name;
        // What comes back.
        int typeBack, fontstyleBack, alignBack;
        float posxBack;
    } cases[] = {
        {"text", 0, 1, 8, 0.25f, "Plain", 0, 1, 8, 0.25f},
        {"picture", 1, -1, 4, 0.75f, "Logo", 1, -1, 4, 0.75f},
        {"unknown type", 9, 0, 1, 0.5f, "Odd", -1, 0, 1, 0.5f},
        {"no anchor comes back centred", 0, 3, -1, 0.3f, "Free", 0, 3, 0, 0.3f},
        {"font style out of range", 0, 7, 0, 0.5f, "Style", 0, -1, 0, 0.5f},
        {"six significant digits", 0, -1, 0, 0.123456789f, "Digits", 0, -1, 0, 0.123457f},
        {"markup and line breaks", 0, -1, 0, 0.5f, "a \"b\" & <c> 'd'\n\te\r", 0, -1, 0, 0.5f},
    };
    for (const auto& c : cases) {
        // Only the picture row is disabled, so both values of the flag make the round trip.
        ZBOverlayListEntry& entry = add(c.name, c.type, c.type != 1);
        entry.fontstyle = c.fontstyle;
        entry.align = c.align;
        entry.posx = c.posx;
        // The picture must really exist, because loading looks names up on disk, and a relative
        // name found nowhere comes back empty.
        entry.file = ZBString(c.type == 1 ? logo : std::string());
        // Gives 20, 21 or 29 depending on the type, none of them the default of 48, so a size that
        // was not read would show.
        entry.fontsize = 20 + c.type;
        entry.cg = 0.2f;
        entry.rotation = 33;
    }
    const std::string path = folder / "list.xml";
    ASSERT_TRUE(list.saveToXml(ZBString(path)));
    ZBOverlayList loaded;
    loaded.addNewItem(true, 0);   // replaced by the file's entries
    ASSERT_TRUE(loaded.loadFromXml(ZBString(path), ZBString()));
    // Stops here if the counts differ, since the loop uses the same index for the entries and for
    // the table.
    ASSERT_EQ(loaded.getCount(), int(std::size(cases)));
    for (int i = 0; i < loaded.getCount(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const ZBOverlayListEntry& entry = *loaded.getItem(i);
        EXPECT_EQ(entry.nametext.toStdString(), c.name);
        EXPECT_EQ(entry.enabled, c.type != 1);
        EXPECT_EQ(entry.type, c.typeBack);
        EXPECT_EQ(entry.fontstyle, c.fontstyleBack);
        EXPECT_EQ(entry.align, c.alignBack);
        EXPECT_FLOAT_EQ(entry.posx, c.posxBack);
        EXPECT_EQ(entry.file.toStdString(), c.type == 1 ? logo : "");
        EXPECT_EQ(entry.fontsize, 20 + c.type);
        EXPECT_FLOAT_EQ(entry.cg, 0.2f);
        EXPECT_FLOAT_EQ(entry.rotation, 33.0f);
        EXPECT_EQ(entry.font.toStdString(), "Arial");
    }
}

TEST_F(OverlayListTest, EditingAtTheEdgesChangesNothing)
{
    for (const char* name : {"a", "b", "c"})
        add(name, 0);
    const std::vector<std::string> abc = {"a", "b", "c"};
    // With three entries the valid indexes are 0 to 2. The first cannot go up, the last cannot go
    // down, and 3 and -1 lie just outside at either end.
    EXPECT_FALSE(list.moveItemUp(0));
    EXPECT_FALSE(list.moveItemUp(3));
    EXPECT_FALSE(list.moveItemDown(2));
    EXPECT_FALSE(list.moveItemDown(-1));
    EXPECT_FALSE(list.removeItem(3));
    EXPECT_FALSE(list.removeItem(-1));
    EXPECT_EQ(list.getItem(3), nullptr);
    EXPECT_EQ(list.getItem(-1), nullptr);
    EXPECT_EQ(namesOf(list), abc);

    // Each step starts from the result of the one before: a b c becomes a c b, then c a b, and
    // removing index 1 leaves c b.
    EXPECT_TRUE(list.moveItemUp(2));
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_TRUE(list.moveItemDown(0));
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_TRUE(list.removeItem(1));
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"c", "b"}));

    // The return value is the index the item ended up at. With two entries, position 1 inserts
    // between them; -1 and 99 are both out of range and append, giving 3 and then 4.
    EXPECT_EQ(list.addNewItem(false, 1), 1) << "inserted before position 1";
    EXPECT_EQ(list.addNewItem(false, -1), 3) << "appended";
    EXPECT_EQ(list.addNewItem(false, 99), 4) << "appended";
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"c", "New Item", "b", "New Item", "New Item"}));
    const ZBOverlayListEntry& fresh = *list.getItem(1);
    EXPECT_EQ(fresh.fontsize, 48);
    EXPECT_EQ(fresh.align, 0);
    EXPECT_FLOAT_EQ(fresh.width, 0.25f);

    // The result tells whether there was anything to remove: true with five entries, false once
    // the list is empty.
    EXPECT_TRUE(list.clear());
    EXPECT_FALSE(list.clear());
    EXPECT_EQ(list.getCount(), 0);
}

TEST_F(OverlayListTest, ListBoxRowsNameTheTypeAndAreCheckedWhenEnabled)
{
    add("Hello", 0);
    add("Logo", 1, false);
    add("Odd", 4);
    RecordingRows rows;
    // A row that is already there must survive, which shows that fillListBox appends and leaves
    // any clearing to its caller.
    rows.rows.push_back("kept");
    list.fillListBox(&rows);
    // A null target must be accepted and do nothing.
    list.fillListBox(nullptr);
    EXPECT_EQ(rows.rows, (std::vector<std::string>{"kept", "[x] Hello (text)", "[ ] Logo (image/video)",
                                                   "[x] Odd (unknown type)"}));
}

TEST_F(OverlayListTest, OnlyEnabledEntriesReachTheLayerInOrder)
{
    ZBOverlayListEntry& text = add("Hello", 0);
    text.font = ZBString("Serif");
    text.fontsize = 30;
    text.cr = 0.5f;
    text.fontstyle = 1;
    text.align = 3;
    add("Hidden", 0, false);
    ZBOverlayListEntry& logo = add("Logo", 1);
    logo.file = ZBString("/pictures/logo.png");
    logo.opacity = 0.75f;
    logo.align = -1;
    logo.posx = 0.1f;
    // Enabled but of an unknown type, so it produces an error in the log instead of a call, and
    // the entries after it are still added.
    add("Odd", 7);
    add("Last", 0).fontsize = 12;
    // The last character takes two bytes, numbers 4095 and 4096. The text handed on must end after
    // the 4094 x, so that a cut never leaves half a UTF-8 character.
    add(std::string(4094, 'x').append("\xc3\xa9").c_str(), 0);   // 4096 bytes
    RecordingTarget layer;
    const std::string log = capturedLog([&] { list.applyToLayer(&layer); });
    list.applyToLayer(nullptr);
    // Six entries were added; the disabled one and the one of unknown type make no call.
    ASSERT_EQ(layer.calls.size(), 4u);
    EXPECT_EQ(layer.calls[0], "text Hello|Serif|0.5,0.5,0.25,0.25|30|0.5,1,1|1|0|1|3");
    // The layer gets alignment -1 as it stands, whereas saving turns it into "center".
    EXPECT_EQ(layer.calls[1], "file /pictures/logo.png|0.1,0.5,0.25,0.25|0.75|0|-1");
    EXPECT_EQ(layer.calls[2], "text Last|Arial|0.5,0.5,0.25,0.25|12|1,1,1|1|0|-1|0");
    // Compares 5 bytes for "text ", the 4094 x and the separator, which proves that nothing
    // follows the x.
    EXPECT_EQ(layer.calls[3].substr(0, 5 + 4094 + 1), "text " + std::string(4094, 'x') + "|")
        << "cut before the character that does not fit";
    EXPECT_TRUE(logContains(log, "error: adding unknown type to layer")) << log;
}

TEST_F(OverlayListTest, FilesThatAreNoOverlayListLeaveTheEntriesAlone)
{
    add("Mine", 0);
    const std::string wrongRoot = folder.write("wrong.xml", "<overlay><overlay nametext=\"x\"/></overlay>");
    // The backup the last save kept is read in place of a damaged list.
    const std::string backup = "<overlays version=\"1\"><overlay type=\"text\" nametext=\"a\"/>"
                               "<overlay type=\"text\" nametext=\"b\"/></overlays>";
    folder.write("saved.xml.bak", backup);
    // The rows share one list, so their order matters. Three failed loads must leave the single
    // entry from above, the empty root then clears it, and the backup finally brings two.
    const struct {
        const char* what;
        std::string path;
        bool result;
        int count;
    } cases[] = {
        {"missing file", folder / "missing.xml", false, 1},
        {"wrong root", wrongRoot, false, 1},
        {"not XML", folder.write("broken.xml", "<overlays><overlay"), false, 1},
        {"empty root", folder.write("empty.xml", "<overlays version=\"1\"/>"), true, 0},
        {"not XML, its backup good", folder.write("saved.xml", "<overlays><overlay"), true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(list.loadFromXml(ZBString(c.path), ZBString()), c.result);
        EXPECT_EQ(list.getCount(), c.count);
    }
    EXPECT_FALSE(fs::exists(wrongRoot)) << "moved aside, so a save cannot overwrite it";
    int keptAside = 0;
    // rfind with start position 0 matches only at the beginning, so this counts names that start
    // with the given prefix, whatever suffix was added.
    for (const auto& file : fs::directory_iterator(folder.path()))
        keptAside += file.path().filename().string().rfind("wrong.xml.bad-", 0) == 0;
    EXPECT_EQ(keptAside, 1);
    // Reading from the backup also repairs the damaged list file, and the backup itself stays as
    // it was.
    EXPECT_EQ(TempFolder::read(folder / "saved.xml"), backup);
    EXPECT_EQ(TempFolder::read(folder / "saved.xml.bak"), backup);
}

// Ten times the cap: the first overlays are used and the cut is logged; the program's own list is
// kept aside whole, so that a save of what was read cannot lose the rest, and a file the user
// picked is left where it is.
TEST_F(OverlayListTest, AFileBeyondTheCapGivesItsFirstOverlays)
{
    const std::string path = folder / "many.xml";
    for (const bool keepAside : {true, false}) {
        SCOPED_TRACE(keepAside ? "the program's list" : "a file the user picked");
        // Written anew in each pass, because the first load moves the file away.
        ASSERT_TRUE(large_list_files::writeOverlayList(path, ZBOverlayList::kMaxEntries * 10));
        // Measured before loading, as the path may no longer exist afterwards.
        const auto written = fs::file_size(path);
        ZBOverlayList loaded;
        bool result = false;
        const std::string log = capturedLog([&] { result = loaded.loadFromXml(ZBString(path), ZBString(), keepAside); });
        EXPECT_TRUE(result);
        ASSERT_EQ(size_t(loaded.getCount()), ZBOverlayList::kMaxEntries);
        // Names count up from "o0", so the first and last of them show that the entries kept are
        // the leading ones, in order.
        EXPECT_EQ(loaded.getItem(0)->nametext.toStdString(), "o0");
        EXPECT_EQ(loaded.getItem(loaded.getCount() - 1)->nametext.toStdString(),
                  "o" + std::to_string(ZBOverlayList::kMaxEntries - 1));
        EXPECT_NE(log.find("holds more than"), std::string::npos) << log;
        EXPECT_EQ(fs::exists(path), !keepAside);
        int keptAside = 0;
        // A copy counts only if it has the full original size, so a shortened one would not pass.
        for (const auto& file : fs::directory_iterator(folder.path()))
            keptAside += file.path().filename().string().rfind("many.xml.bad-", 0) == 0 &&
                         fs::file_size(file.path()) == written;
        // One in both passes: the first pass creates the copy, and the second finds that same copy
        // and must not add another.
        EXPECT_EQ(keptAside, 1);
    }
}

TEST_F(OverlayListTest, FileNamesResolveInsideTheirFoldersOnly)
{
    // This folder comes from the application and not from the test's temporary folder, so the
    // names put there carry the process id to keep test runs from meeting each other's files.
    const std::string overlays = getOverlaysFolder().toStdString();
    fs::create_directories(overlays);
    const std::string base = folder.path() + "/base/";
    fs::create_directories(base);
    const std::string listFolder = folder.path() + "/lists/";
    const std::string stamp = std::to_string(getpid());
    // Each name exists in the places listed; the first of base, list folder, Overlays wins.
    const std::string inAll = "all-" + stamp + ".png", inListAndOverlays = "two-" + stamp + ".png",
                      inOverlays = "sub/only-" + stamp + ".png";
    // Places and names are joined by plain concatenation, so each place must end in a separator.
    for (const std::string& place : {base, listFolder, overlays})
        writeAt(place + inAll, "x");
    writeAt(listFolder + inListAndOverlays, "x");
    writeAt(overlays + inListAndOverlays, "x");
    writeAt(overlays + inOverlays, "x");
    // Lies directly above both base and lists, so the "../" rows point at a file that exists.
    // Their empty result therefore comes from the refusal and not from a failed search.
    const std::string outside = folder.write("outside.png", "x");
    const struct {
        std::string attribute;
        std::string expected;
        const char* logLine;
    } cases[] = {
        {inAll, base + inAll, nullptr},
        {inListAndOverlays, listFolder + inListAndOverlays, nullptr},
        {"sub\\only-" + stamp + ".png", overlays + inOverlays, nullptr},
        {"nowhere.png", "", nullptr},
        {"", "", nullptr},
        {"../outside.png", "", "leaves its folder"},
        {"sub/../../outside.png", "", "leaves its folder"},
        {outside, outside, "absolute path"},
    };
    std::string xml = "<overlays>\n";
    for (const auto& c : cases)
        xml += "<overlay type=\"imageOrVideo\" file=\"" + c.attribute + "\"/>\n";
    xml += "</overlays>\n";
    const std::string path = writeAt(listFolder + "list.xml", xml);
    // ASSERT_TRUE inside the lambda leaves only the lambda. The count check below is what stops
    // the test after a failed load.
    std::string log = capturedLog([&] { ASSERT_TRUE(list.loadFromXml(ZBString(path), ZBString(base))); });
    ASSERT_EQ(list.getCount(), int(std::size(cases)));
    for (int i = 0; i < list.getCount(); ++i) {
        SCOPED_TRACE(cases[i].attribute);
        // Both paths are normalised, so that a different spelling of the same place does not count
        // as a difference.
        EXPECT_EQ(fs::path(list.getItem(i)->file.toStdString()).lexically_normal(),
                  fs::path(cases[i].expected).lexically_normal());
        if (cases[i].logLine) {
            EXPECT_TRUE(logContains(log, cases[i].logLine)) << log;
        }
    }
    // Without a base folder the list's own folder comes first.
    ASSERT_TRUE(list.loadFromXml(ZBString(path), ZBString()));
    EXPECT_EQ(list.getItem(0)->file.toStdString(), listFolder + inAll);
}

TEST_F(OverlayListTest, AMovedDataFolderIsRewrittenInThePath)
{
    const std::string oldFolder = folder.path() + "/old-data/";
    const std::string newFolder = folder.path() + "/new-data/";
    // The list exists only under the new folder, so the load from the old path below can succeed
    // only if the path is rewritten.
    const std::string path = folder.write("new-data/Overlays/list.xml",
                                          "<overlays><overlay type=\"text\" nametext=\"Moved\"/></overlays>");
    setSettingsMigration(ZBString(oldFolder), ZBString(newFolder));
    const bool loaded = list.loadFromXml(ZBString(oldFolder + "Overlays/list.xml"), ZBString());
    // Cleared before the first assertion, because a failing ASSERT returns at once and would leave
    // the migration set for later tests.
    setSettingsMigration(ZBString(), ZBString());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.getItem(0)->nametext.toStdString(), "Moved");
    // Attributes missing from the file do not get the values of a new item: the size is -1 and not
    // 48, and the entry is disabled.
    EXPECT_EQ(list.getItem(0)->fontsize, -1) << "missing font size";
    EXPECT_FALSE(list.getItem(0)->enabled);
}

TEST_F(OverlayListTest, NumbersAreWrittenAndReadTheSameUnderADecimalCommaLocale)
{
    ZBOverlayListEntry& entry = add("Komma", 0);
    entry.posx = 0.25f;
    entry.opacity = 0.5f;
    // Above a thousand on purpose: a stream using the German locale would write 1.234,5, with a
    // grouping point as well as a decimal comma.
    entry.rotation = 1234.5f;
    const std::string path = folder / "komma.xml";
    // Throws if this locale is not installed on the machine. The C++ locale governs new streams
    // and the C locale functions such as printf and strtof, so both are switched.
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    setlocale(LC_ALL, "de_DE.UTF-8");
    const bool saved = list.saveToXml(ZBString(path));
    ZBOverlayList loaded;
    const bool read = loaded.loadFromXml(ZBString(path), ZBString());
    // Both locales go back before any ASSERT can end the test, or later tests would run with
    // decimal commas.
    std::locale::global(previous);
    setlocale(LC_ALL, "C");
    ASSERT_TRUE(saved);
    ASSERT_TRUE(read);
    EXPECT_NE(TempFolder::read(path).find("posx=\"0.25\" "), std::string::npos);
    EXPECT_NE(TempFolder::read(path).find("rotation=\"1234.5\" "), std::string::npos);
    EXPECT_FLOAT_EQ(loaded.getItem(0)->posx, 0.25f);
    EXPECT_FLOAT_EQ(loaded.getItem(0)->opacity, 0.5f);
    EXPECT_FLOAT_EQ(loaded.getItem(0)->rotation, 1234.5f);
}

TEST_F(OverlayListTest, ASaveThatFailsHalfWayLeavesTheFileAndItsBackup)
{
    const std::string path = folder / "list.xml";
    add("First", 0);
    ASSERT_TRUE(list.saveToXml(ZBString(path)));
    add("Second", 0);
    ASSERT_TRUE(list.saveToXml(ZBString(path)));
    // The exact bytes after two good saves, to be compared once the third save has failed.
    const std::string saved = TempFolder::read(path), backup = TempFolder::read(path + ".bak");
    // The names alone come to 40 times 56, or 2240 bytes, well over the limit set below.
    for (int i = 0; i < 40; ++i)
        add("A longer entry that makes the file larger than the limit", 0);
    // Writes past 1000 bytes fail with EFBIG (the signal that would end the process is ignored).
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary process may raise the
    // soft one again afterwards.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Starts as true, so the false expected below can come only from the save.
    bool result = true;
    const std::string log = capturedLog([&] { result = list.saveToXml(ZBString(path)); });
    // Limit and signal handler are restored before the checks, so that nothing the process writes
    // later runs into them.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(result);
    EXPECT_TRUE(logContains(log, "overlay list not saved")) << log;
    EXPECT_EQ(TempFolder::read(path), saved);
    EXPECT_EQ(TempFolder::read(path + ".bak"), backup);
    // A failed save must also clear away its temporary file beside the list.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

}  // namespace
